// Feeds arbitrary bytes to the traffic datagram parser as one datagram each.
#include "foundation/parameters.h"
#include "links/realtraffic/traffic_parser.h"
#include "refdata/code_tables.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace {

// Built on the first call and kept for the whole process, so what one input leaves in the parser
// is still there for the next. The pointer is never deleted, so no destructor runs at exit.
ovd::TrafficParser& lf_parser() {
    static ovd::TrafficParser* parser = [] {
        ovd::gf_modelIndex("");
        ovd::gf_airlineIndex("");
        {
            std::lock_guard lock(ovd::trafficMutex);
            ovd::trafficProcessing = true;
        }
        ovd::rangeNm = 20000.0; // the whole world is in range
        auto* p = new ovd::TrafficParser;
        p->setReferencePos({52.31, 4.77});
        ovd::AirportData airport;
        airport.code = ovd::AirportCode("EHAM");
        airport.lat = 52.3086;
        airport.lon = 4.7639;
        airport.alt = -11.0F;
        p->setParkAirport(airport);
        p->setParkElevation(-11.0);
        p->startCollectingCallsigns();
        return p;
    }();
    return *parser;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The setting follows from the input's length alone, so the same bytes choose it again on a
    // repeat: 10 bytes turn it off, 11 turn it on.
    ovd::TrafficParser& parser = lf_parser();
    // Alternate the setting that changes the altitude rule.
    ovd::AIRBORNE_ONLY.value = (size % 2) == 1;
    parser.processLine(std::string_view(reinterpret_cast<const char*>(data), size));
    {
        // Emptied after each input, so that reports cannot pile up over a long run.
        std::lock_guard lock(ovd::trafficMutex);
        ovd::reportQueue.clear();
    }
    // Sizes 0, 64, 128 and so on.
    if (size % 64 == 0) {
        (void)parser.takeCollectedCallsigns();
        parser.startCollectingCallsigns();
    }
    return 0;
}
