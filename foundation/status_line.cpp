#include "foundation/status_line.h"

#include "foundation/log.h"

#include <algorithm>

#include <fmt/format.h>

namespace ovd {

std::atomic<HWND> mainWindow{nullptr};
std::mutex statusMutex;
std::string errorText;
std::string infoText;
int32_t infoTextStamp = 0;
std::atomic<int32_t> statusSecondCount{0};

namespace {

void lf_postRepaint() {
    // Before the window exists there is nothing to repaint; Windows would turn a post to
    // no window into a message of the calling thread.
    if (const HWND window = mainWindow.load(); window != nullptr)
        PostMessageW(window, WM_APP_STATUS, 0, 0);
}

} // namespace

void gf_setErrorText(std::string_view text) {
    {
        std::lock_guard lock(statusMutex);
        infoText.clear();
        infoTextStamp = 0;
        errorText.assign(text);
        gf_log(fmt::format("Error {}", text));
    }
    lf_postRepaint();
}

void gf_setInfoText(std::string_view text, bool log) {
    {
        std::lock_guard lock(statusMutex);
        if (!errorText.empty())
            return;
        infoText.assign(text);
        infoTextStamp = text.empty() ? 0 : std::max<int32_t>(1, statusSecondCount.load());
    }
    if (log && !text.empty())
        gf_log(text);
    lf_postRepaint();
}

void gf_clearInfoText() {
    gf_setInfoText({}, false);
}

void gf_clearErrorText() {
    std::lock_guard lock(statusMutex);
    errorText.clear();
}

void gf_countStatusSecond() {
    const int32_t count = statusSecondCount.fetch_add(1) + 1;
    {
        std::lock_guard lock(statusMutex);
        // Tested and cleared in one step, so a text set meanwhile by another thread
        // (with a fresh stamp) is not taken away early.
        if (infoTextStamp <= 0 || count - infoTextStamp < infoTextSeconds)
            return;
        infoText.clear();
        infoTextStamp = 0;
    }
    lf_postRepaint();
}

void gf_resetStatusLine() {
    std::lock_guard lock(statusMutex);
    errorText.clear();
    infoText.clear();
    infoTextStamp = 0;
    statusSecondCount = 0;
}

StatusTexts gf_statusTexts() {
    std::lock_guard lock(statusMutex);
    return StatusTexts{errorText, infoText};
}

} // namespace ovd
