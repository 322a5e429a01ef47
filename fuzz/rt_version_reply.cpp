// RealTraffic's version reply (JSON over the TCP link) from any bytes: no exception
// escapes; the professional edition only for a JSON object whose level is 2.

#include "links/realtraffic/rt_tcp_link.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    ovd::rtProfessional.store(true);
    ovd::lf_processRTVersion(reply);
    if (ovd::rtProfessional.load()) {
        const nlohmann::json document = nlohmann::json::parse(reply.begin(), reply.end());
        if (!document.is_object() || document.at("level") != 2)
            std::abort();
    }
    return 0;
}
