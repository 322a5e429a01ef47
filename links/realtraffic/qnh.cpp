#include "links/realtraffic/qnh.h"

#include "foundation/log.h"
#include "foundation/window_requests.h"
#include "links/realtraffic/outside_text.h"
#include "links/realtraffic/rt_status.h"

#include <fmt/format.h>
#include <gsl/narrow>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace ovd {

std::atomic<int32_t> engineQnh{1013};

namespace {

constexpr int32_t lowestQnh = 900;
constexpr int32_t highestQnh = 1100;
constexpr double hpaPerHundredthInHg = 0.33865307;

// Rounds to the nearest integer, which must fit 32 bits (else gsl's narrowing error).
// The range is checked before the conversion: converting a double that does not fit
// would be undefined.
int32_t lf_roundToInt32(double value) {
    const double rounded = std::round(value);
    if (!(rounded >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<int32_t>::max())))
        throw gsl::narrowing_error();
    return static_cast<int32_t>(rounded);
}

// The value of the member as a whole number of the unit it came in; none when the
// datagram has no usable value (logged here).
std::optional<int32_t> lf_readQnhValue(const nlohmann::json& member, std::string_view datagram) {
    switch (member.type()) {
    case nlohmann::json::value_t::number_integer:
        return gsl::narrow<int32_t>(member.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return gsl::narrow<int32_t>(member.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
        return lf_roundToInt32(member.get<double>());
    case nlohmann::json::value_t::string: {
        // The leading integer: an optional minus sign and digits; the rest is ignored,
        // so "1013.25" gives 1013.
        const std::string& text = member.get_ref<const std::string&>();
        int32_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        (void)end;
        if (ec == std::errc::result_out_of_range)
            throw gsl::narrowing_error();
        if (ec != std::errc()) {
            gf_logDropped("QNH string parse error",
                          fmt::format("==> QNH string parse error: {} in {}", gf_outsideText(text),
                                      gf_outsideText(datagram)));
            return std::nullopt;
        }
        return value;
    }
    default:
        gf_logDropped("no QNH", fmt::format("no QNH {}", gf_outsideText(datagram)));
        return std::nullopt;
    }
}

} // namespace

void lf_handleQnh(QnhReader& reader, std::string_view datagram) noexcept {
    try {
        try {
            const nlohmann::json document = nlohmann::json::parse(datagram.begin(), datagram.end());
            if (!document.is_object())
                (void)document.at("QNH"); // throws the library's "cannot use at() with ..." error
            const auto found = document.find("QNH");
            if (found == document.end() || found->is_null() ||
                ((found->is_object() || found->is_array()) && found->empty())) {
                gf_logDropped("no QNH", fmt::format("no QNH {}", gf_outsideText(datagram)));
                return;
            }
            const std::optional<int32_t> value = lf_readQnhValue(*found, datagram);
            if (!value)
                return;
            int32_t qnh = *value;
            if (qnh > highestQnh)
                qnh = lf_roundToInt32(qnh * hpaPerHundredthInHg);
            qnh = std::clamp(qnh, lowestQnh, highestQnh);
            // 1013 is published every time: it is also what a reset leaves behind.
            if (qnh != reader.lastQnh.load() || qnh == 1013) {
                reader.lastQnh.store(qnh);
                engineQnh.store(qnh);
                qnhShown.store(qnh);
                uint32_t idle = readerLightIdle;
                qnhReaderLight.compare_exchange_strong(idle, readerLightFlowing);
                gf_repaintStatusBlock();
            }
        } catch (const std::exception& e) {
            gf_logDropped("QNH exception", fmt::format("Exception {}, in {}", gf_outsideText(e.what()),
                                                       gf_outsideText(datagram)));
        }
    } catch (...) {
        // Only a failing log write gets here; the datagram is lost either way.
    }
}

} // namespace ovd
