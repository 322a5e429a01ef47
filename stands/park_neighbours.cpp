// Stand-ins for neighbouring code of the park-airport loading (see park_neighbours.h).

#include "stands/park_neighbours.h"

#include "foundation/files.h"
#include "foundation/status_line.h"
#include "platform/win32/windows.h"

#include <cmath>

namespace ovd {

namespace {

void lf_selectComboIndex(const ComboParameter& parameter) {
    const HWND combo = parameter.hwnd.load();
    const int index = parameter.indexOf(parameter.value.load());
    if (combo != nullptr && index >= 0)
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::atomic<bool> rememberedRangeSet{false};
std::atomic<int32_t> rememberedRange{0};

} // namespace

void gf_setRange(int32_t nm) {
    RANGE.value = RANGE.clamped(nm);
    lf_selectComboIndex(RANGE);
    rangeNm = static_cast<double>(nm);
    rangeMeters = nm * 1852;
}

void gf_applyAutoRange() {
    if (!rememberedRangeSet.exchange(true))
        rememberedRange = RANGE.defaultValue;
    if (AUTO_RANGE.value.load()) {
        rememberedRange = RANGE.value.load();
    } else {
        gf_setRange(rememberedRange.load());
        gf_clearInfoText();
    }
    gf_enableControl(RANGE, !AUTO_RANGE.value.load());
}

float gf_maxFitHours(int32_t m) {
    if (m >= 44)
        return 24.0F;
    if (m >= 38)
        return 21.0F;
    if (m >= 32)
        return 18.0F;
    if (m >= 26)
        return 15.0F;
    if (m >= 22)
        return 12.0F;
    if (m >= 20)
        return 11.0F;
    if (m >= 10)
        return static_cast<float>(m / 2 + 1);
    if (m >= 1)
        return static_cast<float>(m + 1) / 2.0F;
    return 0.5F;
}

void gf_selectMaxFit() {
    AMAX_FIT_FL.value = gf_maxFitHours(MAX_FIT.value.load());
    const HWND combo = AMAX_FIT_FL.hwnd.load();
    const int index = AMAX_FIT_FL.indexOf(AMAX_FIT_FL.value.load());
    if (combo != nullptr && index >= 0)
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

CommandButton nowButton("Now", 32847, 313);
CommandButton flushStaticButton("Flush static", 32857, 369);
std::atomic<bool> controlsReady{false};

void gf_enableControl(const ControlBinding& binding, bool enable) {
    if (const HWND control = binding.hwnd.load(); control != nullptr)
        EnableWindow(control, enable ? TRUE : FALSE);
}

SyncString shownParkPublisher;
std::atomic<bool> shownHandmade{false};
std::atomic<int64_t> shownStandCount{0};
SyncString shownQualityText;
std::atomic<int32_t> shownRtTrafficWeek{0};

void gf_repaintMainWindow() {
    if (const HWND window = mainWindow.load(); window != nullptr)
        InvalidateRect(window, nullptr, TRUE);
}

} // namespace ovd
