// Feeds arbitrary bytes to the QNH Reader's handler as one datagram each. Whatever
// comes in, the published QNH stays within 900..1100 hPa.
#include "links/realtraffic/qnh.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ovd::QnhReader* const reader = new ovd::QnhReader;
    reader->lastQnh = 0;
    ovd::lf_handleQnh(*reader, std::string_view(reinterpret_cast<const char*>(data), size));
    const int32_t qnh = ovd::engineQnh.load();
    if (qnh < 900 || qnh > 1100)
        std::abort();
    if (reader->lastQnh.load() != 0 && reader->lastQnh.load() != qnh)
        std::abort();
    return 0;
}
