#include "foundation/log.h"

#include "foundation/files.h"
#include "foundation/run_state.h"
#include "foundation/value_types.h"

#include <algorithm>
#include <ctime>
#include <fmt/format.h>
#include <stdexcept>

namespace ovd {

std::ofstream logStream;
std::mutex logMutex;

namespace {

constexpr std::string_view indent = "          ";

void lf_write(std::string_view prefix, std::string_view text, bool flush) {
    std::lock_guard lock(logMutex);
    if (!logStream.is_open())
        return;
    logStream << prefix << text << '\n';
    if (flush)
        logStream.flush();
}

} // namespace

void gf_log(std::string_view text) {
    lf_write({}, text, false);
}
void gf_logWarning(std::string_view text) {
    lf_write("==> ", text, true);
}
void gf_logIndented(std::string_view text) {
    lf_write(indent, text, false);
}
void gf_logFlush(std::string_view text) {
    lf_write({}, text, true);
}

void gf_flushLog() {
    std::lock_guard lock(logMutex);
    if (logStream.is_open())
        logStream.flush();
}

void gf_logUnlessClosing(std::string_view text) {
    if (gf_stopOrCloseRequested())
        return;
    lf_write({}, text, false);
}

void gf_openLog() {
    // A log this process opened before is closed first, so that its backup copy holds
    // everything written to it. The program itself opens the log once; a second call
    // behaves like the next start.
    {
        std::lock_guard lock(logMutex);
        if (logStream.is_open())
            logStream.close();
    }
    // The rotation's own warnings go nowhere: the log is not open. Its result is not
    // looked at; a log that cannot keep its backups is still opened.
    gf_saveUpto3GenerationsOf(logFileName);
    {
        std::lock_guard lock(logMutex);
        logStream.clear();
        logStream.open(logFileName, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!logStream.is_open())
            throw std::runtime_error(fmt::format("Failed to write file {}", logFileName));
    }
    gf_log(fmt::format("{} (utc) {} version {} for {}", gf_timeText(std::time(nullptr)), productName,
                       versionToString(programVersion), simulatorName));
}

std::string gf_bannerLine(int width, int extra, bool leadingNewline, bool trailingNewline,
                          std::string_view text) {
    std::string result = leadingNewline ? "\n" : "";
    int bannerWidth = width + extra;
    if (bannerWidth % 2 != 0)
        ++bannerWidth;
    if (text.empty()) {
        result.append(static_cast<size_t>(std::max(bannerWidth, 0)), '*');
    } else {
        const int half = bannerWidth / 2;
        const size_t run = static_cast<size_t>(std::max(half - 1, 0));
        result.append(run, '*');
        result += ' ';
        result += text;
        result += ' ';
        result.append(run, '*');
    }
    if (trailingNewline)
        result += '\n';
    return result;
}

} // namespace ovd
