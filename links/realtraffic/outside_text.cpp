/*
 * Makes outside text fit for a single log line and thins out the lines about dropped input. The
 * two jobs share no state: a caller escapes its text first, then passes the finished line with a
 * fixed reason. Times and counts per reason sit in one map behind one mutex, which is released
 * before the log is written.
 */
#include "links/realtraffic/outside_text.h"

#include "foundation/log.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace ovd {

namespace {

struct DropLogState {
    std::chrono::steady_clock::time_point lastLogged{};
    uint64_t heldBack = 0;
};

// The reasons are the program's own few texts: the map stays small.
std::mutex dropLogMutex;
std::map<std::string, DropLogState, std::less<>> dropLogStates;

} // namespace

std::atomic<int32_t> droppedLogIntervalMs{defaultDroppedLogIntervalMs};

std::string gf_outsideText(std::string_view text) {
    // The limit counts bytes before escaping, so 512 bytes of 0x01 give 2048 characters.
    const std::string_view shown = text.substr(0, maxOutsideTextBytes);
    std::string out;
    out.reserve(shown.size() + 16);
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
            out += fmt::format("\\x{:02X}", byte);
        else
            out += c;
    }
    if (text.size() > shown.size())
        out += fmt::format("... ({} bytes)", text.size());
    return out;
}

void gf_logDropped(std::string_view reason, std::string_view line) {
    uint64_t heldBack = 0;
    {
        std::lock_guard lock(dropLogMutex);
        auto found = dropLogStates.find(reason);
        if (found == dropLogStates.end())
            found = dropLogStates.emplace(std::string(reason), DropLogState{}).first;
        DropLogState& state = found->second;
        const auto now = std::chrono::steady_clock::now();
        // A zero time marks a reason not logged yet, whose first line passes at once. Held-back
        // lines leave lastLogged alone: at 1000 ms, lines at 0, 400, 900 and 1100 ms log the first
        // and the last, the latter with "2 more".
        if (state.lastLogged != std::chrono::steady_clock::time_point{} &&
            now - state.lastLogged < std::chrono::milliseconds(droppedLogIntervalMs.load())) {
            ++state.heldBack;
            return;
        }
        state.lastLogged = now;
        heldBack = state.heldBack;
        state.heldBack = 0;
    }
    if (heldBack == 0)
        gf_log(line);
    else
        gf_log(fmt::format("{} (and {} more of this kind not logged)", line, heldBack));
}

void gf_resetDroppedLogLimits() {
    std::lock_guard lock(dropLogMutex);
    // Counts not yet reported are lost too.
    dropLogStates.clear();
}

} // namespace ovd
