// Stand-ins for neighbouring code of the park-airport loading (see park_neighbours.h).

#include "stands/park_neighbours.h"

#include "foundation/files.h"
#include "foundation/status_line.h"
#include "platform/win32/windows.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ovd {

namespace fs = std::filesystem;

std::string trimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

namespace {

bool lf_startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool lf_endsWithXml(std::string_view text) {
    if (text.size() < 4)
        return false;
    std::string tail(text.substr(text.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".xml";
}

// "/" and "\" made blanks, outer blanks trimmed; "." and ".." are no folder names.
std::string lf_folderName(std::string_view text) {
    std::string name(text);
    std::replace(name.begin(), name.end(), '/', ' ');
    std::replace(name.begin(), name.end(), '\\', ' ');
    name = trimBlanks(name);
    if (name == "." || name == "..")
        return {};
    return name;
}

bool lf_hasParentStep(std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('/', start), text.size());
        if (text.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

fs::path learnedFilePath(std::string_view pathText, std::string_view publisher) {
    if (pathText.empty())
        return {};
    std::string text(pathText);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (!lf_endsWithXml(text) || lf_hasParentStep(text))
        return {};
    const std::string fileName = text.substr(text.rfind('/') + 1);

    if (lf_startsWith(text, "archive/stock/"))
        return learnedStockFolder / fileName;
    if (lf_startsWith(text, "archive/simaddon/"))
        return learnedSimaddonFolder / fileName;
    constexpr std::string_view thirdparty = "archive/thirdparty/";
    if (const size_t at = text.find(thirdparty); at != std::string::npos) {
        const size_t start = at + thirdparty.size();
        const size_t end = text.find('/', start);
        if (end == std::string::npos)
            return {};
        std::string folder = text.substr(start, end - start);
        for (size_t p = folder.find("%20"); p != std::string::npos; p = folder.find("%20", p + 1))
            folder.replace(p, 3, " ");
        const std::string name = lf_folderName(folder);
        if (name.empty())
            return {};
        return learnedThirdpartyFolder / name / fileName;
    }
    constexpr std::string_view airports = "airports/";
    if (lf_startsWith(text, airports)) {
        const std::string rest = text.substr(airports.size());
        if (lf_startsWith(rest, "my_thirdparty2024/") || lf_startsWith(rest, "my_thirdparty/")) {
            const std::string name = lf_folderName(publisher);
            if (name.empty())
                return {};
            return learnedThirdpartyFolder / name / fileName;
        }
        return learnedFolder / rest;
    }
    return {};
}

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
