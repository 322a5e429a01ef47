#include "app/main_window.h"

#include "app/main_loop_requests.h"
#include "engine/engine_state.h"
#include "engine/park_airport_handling.h"
#include "engine/static_selection.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters_xml.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "links/realtraffic/rt_status.h"
#include "links/simconnect/sim_state.h"
#include "links/simconnect/sim_status.h"
#include "liveries/livery_tables.h"
#include "platform/win32/unicode.h"
#include "stands/addon_scan.h"
#include "stands/park_airport.h"
#include "stands/stand.h"
#include "stands/tblo_zip.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace ovd {

std::atomic<int64_t> liveCountShown{0};
std::atomic<int64_t> parkedLiveCountShown{0};
std::atomic<int64_t> staticCountShown{0};
std::atomic<int64_t> placementCountShown{0};

void gf_resetWindowDisplayValues() {
    rtStoppedMark = true;
    liveCountShown = 0;
    parkedLiveCountShown = 0;
    staticCountShown = 0;
    placementCountShown = 0;
    averageParkedHours = -1.0f;
}

namespace {

// The brushes and pens the paint uses, made once when the process starts and kept
// for its whole life.
struct WindowResources {
    HBRUSH red = CreateSolidBrush(colourRed);
    HBRUSH lightBlue = CreateSolidBrush(colourLightBlue);
    HBRUSH black = CreateSolidBrush(colourBlack);
    HBRUSH lime = CreateSolidBrush(colourLime);
    HBRUSH yellow = CreateSolidBrush(colourYellow);
    HPEN blackPen = CreatePen(PS_SOLID, 1, colourBlack);
    HPEN whitePen = CreatePen(PS_SOLID, 1, colourWhite);

    bool ready() const {
        return red != nullptr && lightBlue != nullptr && black != nullptr && lime != nullptr &&
               yellow != nullptr && blackPen != nullptr && whitePen != nullptr;
    }
};

const WindowResources windowResources;

// UTF-8 to UTF-16 that takes any bytes: what is no well-formed sequence becomes U+FFFD.
ovd::wide_string lf_wideLenient(std::string_view text) {
    if (is_utf8(text))
        return utf8_to_wide(text);
    ovd::wide_string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        if (length > 1 && i + length <= text.size() && is_utf8(text.substr(i, length))) {
            out += utf8_to_wide(text.substr(i, length));
            i += length;
        } else if (lead < 0x80) {
            out.push_back(static_cast<WCHAR>(lead));
            ++i;
        } else {
            out.push_back(TEXT('\uFFFD'));
            ++i;
        }
    }
    return out;
}

void lf_line(HDC dc, int x0, int y0, int x1, int y1) {
    const POINT points[2] = {{x0, y0}, {x1, y1}};
    Polyline(dc, points, 2);
}

void lf_fill(HDC dc, RECT r, HBRUSH brush) {
    FillRect(dc, &r, brush);
}

bool lf_enabled(const ControlBinding& binding) {
    const HWND control = binding.hwnd.load();
    return control != nullptr && IsWindowEnabled(control);
}

void lf_paintStatusBlock(HDC dc) {
    const WindowResources& res = windowResources;
    const std::string title = userAcTitle.get();
    const bool sim = simLight.load();
    COLORREF light = colourRed;
    HBRUSH lightBrush = res.red;
    if (sim && flightRunningMark.load() && !title.empty()) {
        light = colourLime;
        lightBrush = res.lime;
    } else if (sim) {
        light = colourYellow;
        lightBrush = res.yellow;
    }
    lf_fill(dc, RECT{397, 30, 426, 113}, lightBrush);
    lf_drawText(dc, 398, 63, "Sim", colourLime);
    const COLORREF lineColour = light; // the lines below take the light's colour
    if (sim) {
        std::string line1 = simulatorText.get();
        if (const std::string stand = userStandText.get(); !stand.empty())
            line1 += ", user stand " + stand;
        lf_drawText(dc, 5, 35, line1, lineColour);
        lf_drawText(dc, 5, 63, title, userModelKnown.load() ? lineColour : colourYellow);
    }
    const int32_t liveries = scannedLiveryCount.load();
    if (liveries == 0)
        lf_drawText(dc, 5, 91, "# liveries: ...", colourRed);
    else
        lf_drawText(dc, 5, 91, fmt::format("# liveries: {}", liveries), colourLime);
    const int64_t orbx = myOrbxCount.load();
    lf_drawText(dc, 141, 91, orbx == 0 ? std::string("# simaddon: ...") : fmt::format("# simaddon: {}", orbx),
                orbx == 0 ? colourYellow : colourLime);
    const int64_t thirdp = myThirdpartyCount.load();
    lf_drawText(dc, 278, 91, thirdp == 0 ? std::string("# thirdp: ...") : fmt::format("# thirdp: {}", thirdp),
                thirdp == 0 ? colourYellow : colourLime);

    const bool rt = rtLight.load();
    const uint32_t traffic = trafficReaderLight.load();
    const uint32_t qnh = qnhReaderLight.load();
    HBRUSH rtBrush = res.red;
    if (rtStoppedMark.load())
        rtBrush = res.black;
    else if (rt && traffic == readerLightFlowing)
        rtBrush = res.lime;
    else if (rt)
        rtBrush = res.yellow;
    lf_fill(dc, RECT{425, 30, 454, 113}, rtBrush);
    lf_drawText(dc, 430, 63, "RT", colourLime);
    if (rt) {
        lf_drawText(dc, 458, 35, rtEditionText.get(),
                    traffic == readerLightFlowing ? colourLime : colourYellow);
        if (qnh != readerLightStopped)
            lf_drawText(dc, 458, 63, "Weather", qnh == readerLightFlowing ? colourLime : colourYellow);
        if (traffic != readerLightStopped)
            lf_drawText(dc, 458, 91, "Traffic", traffic == readerLightFlowing ? colourLime : colourYellow);
    }
    HGDIOBJ old = SelectObject(dc, res.blackPen);
    lf_line(dc, 425, 29, 425, 112);
    SelectObject(dc, old);
}

void lf_paintLabels(HDC dc) {
    auto text = [dc](int x, const ControlBinding& row, std::string_view label, COLORREF colour) {
        lf_drawText(dc, x, row.y, label, colour);
    };
    auto onYellow = [](const CheckBoxParameter& p) { return p.value.load() ? colourYellow : colourBlack; };
    auto enabledBlack = [](const ControlBinding& b) { return lf_enabled(b) ? colourBlack : colourGrey; };

    text(5, ALL_INSTALL_PATH, "Install path:", colourBlack);
    text(25, SCAN_LIVERIES, "Scan for liveries", onYellow(SCAN_LIVERIES));
    text(556, LIG_PRIORITIZE, "Prioritize", colourBlack);
    text(652, ALWAYS_ON_TOP, "Meta:", colourBlack);
    text(768, ALWAYS_ON_TOP, "Stay on top", colourBlack);
    text(25, SCAN_AIRPORTS, "Scan for addon airports", onYellow(SCAN_AIRPORTS));
    if (tbloCount.load() > 0)
        text(303, SCAN_AIRPORTS, fmt::format("Please send tblo\\tblo.zip to {}", supportAddress),
             colourYellow);
    text(768, NAV_LIGHTS_WHILE_PARKED, "Nav lights", colourBlack);
    text(5, MATCHING_DEPTH, "Max aircraft matching depth", colourBlack);
    text(258, LIGHT_AIRCRAFT, "Optional:", colourBlack);
    text(343, LIGHT_AIRCRAFT, "Light aircraft", enabledBlack(LIGHT_AIRCRAFT));
    text(450, HELICOPTERS, "Helicopters", enabledBlack(HELICOPTERS));
    text(556, HIGH_PERF_AIRCRAFT, "FighterJets", enabledBlack(HIGH_PERF_AIRCRAFT));
    text(672, AEROWINX, "Aerowinx", onYellow(AEROWINX));
    text(768, GUID_CHANGES, "GUID changes", GUID_CHANGES.value.load() ? colourBlack : colourYellow);
    text(5, RANGE, "Traffic injection", colourBlack);
    text(163, RANGE, "Radius:", colourBlack);
    text(270, RANGE, "nm, or", colourBlack);
    text(343, AUTO_RANGE, "Auto radius", colourBlack);
    const COLORREF autoColour = AUTO_RANGE.value.load() ? colourBlack : colourGrey;
    text(430, AR_ABOVE_HEIGHT, "Ah:", autoColour);
    text(536, AR_ABOVE_HEIGHT, "ft", autoColour);
    text(592, AIRBORNE_ONLY, "AirOnly", onYellow(AIRBORNE_ONLY));
    text(5, BLOCK_CALLSIGN, "Block callsign:", colourBlack);
    text(5, COLLISION_USER_GND, "Collision avoidance", colourBlack);
    text(237, COLLISION_USER_GND, "User ground", colourBlack);
    text(343, COLLISION_USER_AIR, "User air", colourBlack);
    text(450, COLLISION_LIVE_PARKED_GND, "Live X parked", colourBlack);
    const bool busy = parkingBusy.load();
    text(5, MAX_PARK_SEL, "Airport parking", busy ? colourYellow : colourBlack);
    const bool parkZero = MAX_PARK_SEL.value.load() == 0;
    const bool liveZero = MAX_LIVE_SEL.value.load() == 0;
    text(171, MAX_PARK_SEL, "Max park (static+live):",
         parkZero && liveZero ? colourRed
         : parkZero           ? colourYellow
                              : colourBlack);
    text(401, MAX_LIVE_SEL, "Max live (park incl):",
         parkZero && liveZero ? colourRed
         : liveZero           ? colourYellow
                              : colourBlack);
    text(672, STRAIGHT_PBS_ONLY, "Straight push backs only",
         STRAIGHT_PBS_ONLY.value.load() ? colourBlack : colourGrey);
    text(137, DESTINATION, "Destination:", colourBlack);
    text(303, AIRP_RANGE, "Range:", colourBlack);
    text(403, AIRP_RANGE, "nm", colourBlack);
    text(440, AIRP_HEIGHT, "Height above gnd:", colourBlack);
    text(646, AIRP_HEIGHT, "ft", colourBlack);
    if (standsLoaded.load() && !busy) {
        const int32_t minutes = parkingMinutesShown.load();
        if (INITIAL_LOAD_ONLY.value.load())
            text(5, AIRP_RANGE, "(no next ... )", colourBlack);
        else if (minutes >= 1 && minutes <= 19)
            text(5, AIRP_RANGE, fmt::format("(next in {} min)", minutes), colourBlack);
    }
    text(25, INITIAL_LOAD_ONLY, "ILO", onYellow(INITIAL_LOAD_ONLY));
    text(91, WEEK, "Week", colourBlack);
    text(171, PARK_SOFT, "Soft", colourBlack);
    text(264, parking_percentage, "Target: ", colourBlack);
    text(378, parking_percentage, "%", colourBlack);
    text(506, AMAX_FIT_FL, "Max fit:", colourBlack);
    text(632, AMAX_FIT_FL, "hrs", colourBlack);
}

void lf_paintParkingPanel(HDC dc) {
    const std::string code = parkAirportCodeText.get();
    if (code.empty())
        return;
    constexpr int y0 = 399;
    constexpr int y1 = y0 + 28;
    const bool read = airportFileOk.load();
    lf_drawText(dc, 5, y0, code, read ? colourLime : colourYellow);
    if (!read)
        return;
    lf_drawText(dc, 45, y0,
                fmt::format(" {}, {}{}, wk={}", parkAirportNameText.get(), shownParkPublisher.get(),
                            shownHandmade.load() ? " (h)" : "", shownRtTrafficWeek.load()),
                colourLime);
    const bool soft = softPassUsed.load(), week = weekPassUsed.load();
    if (soft || week)
        lf_drawText(dc, 370, y0, soft && week ? "*WS*" : soft ? "*S*" : "*W*", colourLime);
    lf_drawText(dc, 430, y0, fmt::format("qf: {}", shownQualityText.get()), colourLime);
    if (const std::string reserved = reservedStandText.get(); !reserved.empty())
        lf_drawText(dc, 571, y0, fmt::format("reserved stand: {}", reserved),
                    reservedStandKnown.load() ? colourLime : colourRed);
    lf_drawText(dc, 748, y0, fmt::format("# updates: {:4}", learnedUpdates.load()), colourLime);

    lf_drawText(dc, 5, y1, fmt::format("# stands: {:3}", shownStandCount.load()), colourLime);
    lf_drawText(dc, 111, y1, fmt::format("parked live: {:3}", parkedLiveCountShown.load()), colourLime);
    if (const float parked = averageParkedHours.load(); parked > 0)
        lf_drawText(dc, 249, y1, fmt::format("average fit: {}", gf_formatDecimal(parked)), colourLime);
    const int32_t wanted = wantedParkedShown.load();
    if (wanted > 0) {
        lf_drawText(dc, 430, y1, fmt::format("static: {:3}", staticCountShown.load()), colourLime);
        if (const int64_t placements = placementCountShown.load(); placements != 0)
            lf_drawText(dc, 500, y1, fmt::format(" ({})", placements), colourYellow);
        if (const float fit = averageFitShown.load(); !week && fit > 0)
            lf_drawText(dc, 571, y1, fmt::format("average fit: {}", gf_formatDecimal(fit)), colourLime);
    }
    lf_drawText(dc, 708, y1,
                wanted != 0 ? fmt::format("max park: {:3} (={} %)", wanted, wantedPercentShown.load())
                            : std::string("no max park live"),
                colourLime);
}

void lf_paintStatusLine(HDC dc) {
    const StatusTexts texts = gf_statusTexts(); // copied under statusMutex
    if (!texts.error.empty()) {
        lf_fill(dc, RECT{0, 448, 881, 477}, windowResources.red);
        lf_drawText(dc, 3, 455, texts.error, colourYellow);
    } else {
        lf_fill(dc, RECT{0, 448, 881, 477}, windowResources.lime);
        if (!texts.info.empty())
            lf_drawText(dc, 3, 455, texts.info, colourYellow);
    }
}

// Clamped to the parameter's limits.
int32_t lf_clampedTo(const IntParameter& p, int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, p.minimum, p.maximum));
}

} // namespace

void lf_drawText(HDC dc, int x, int y, std::string_view text, COLORREF colour) {
    try {
        // The texts' line feeds end a line (a last one ends the text); other control
        // characters have no picture and are left out.
        std::vector<ovd::wide_string> lines(1);
        for (const WCHAR c : lf_wideLenient(text)) {
            if (c == TEXT('\n'))
                lines.emplace_back();
            else if (!gf_isControlCharacter(c))
                lines.back().push_back(c);
        }
        SIZE cell{};
        if (lines.size() > 1 && !GetTextExtentPoint32W(dc, TEXT("Ag"), 2, &cell))
            cell.cy = 16;
        const COLORREF previous = SetTextColor(dc, colour);
        SetBkMode(dc, TRANSPARENT);
        for (size_t i = 0; i < lines.size(); ++i)
            if (!lines[i].empty())
                TextOutW(dc, x, y + static_cast<int>(i) * cell.cy, lines[i].c_str(),
                         static_cast<int>(lines[i].size()));
        if (previous != CLR_INVALID)
            SetTextColor(dc, previous);
    } catch (const std::exception&) {
        // Nothing to show beats a paint that ends half-way.
    }
}

void lf_paintWindow(HDC windowDc) {
    const WindowResources& res = windowResources;
    HDC dc = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, mainWindowWidth, mainWindowHeight);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const int saved = SaveDC(dc);
    // The dialog font: a window's own default on Windows is the bold system font, whose
    // labels run into the controls beside them.
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));

    lf_fill(dc, titleBandRect, res.black);
    lf_fill(dc, statusBlockRect, res.black);
    lf_fill(dc, controlsAreaRect, res.lightBlue);
    lf_fill(dc, parkingPanelRect, res.black);
    lf_fill(dc, statusLineRect, res.lime);

    SelectObject(dc, res.whitePen);
    lf_line(dc, 0, 28, 880, 28);
    lf_line(dc, 0, 113, 880, 113);
    lf_line(dc, 0, 449, 880, 449);
    lf_line(dc, 0, 392, 880, 392);

    SetBkMode(dc, TRANSPARENT);
    lf_drawText(dc, 3, 7, fmt::format("Version {}", versionToString(programVersion)), colourLime);
    lf_drawText(dc, 390, 7, "Nimbara_P3D", colourLime);
    lf_drawText(dc, 632, 7, titleBandMotto, colourLime);

    SelectObject(dc, res.blackPen);
    lf_line(dc, 0, 140, 880, 140);
    for (int y : {168, 196, 224, 252, 280})
        lf_line(dc, 0, y, 642, y);
    lf_line(dc, 0, 308, 880, 308);
    lf_line(dc, 642, 140, 642, 308);

    lf_paintStatusBlock(dc);

    if (rtLight.load()) {
        const uint32_t qnh = qnhReaderLight.load();
        if ((qnh == readerLightFlowing || qnh == readerLightIdle) && qnhShown.load() > 0)
            lf_drawText(dc, 642, 63, fmt::format("qnh: {:4}", qnhShown.load()), colourLime);
        const uint32_t traffic = trafficReaderLight.load();
        if (traffic == readerLightFlowing || traffic == readerLightIdle)
            lf_drawText(dc, 642, 91, fmt::format("live: {:3}", liveCountShown.load()), colourLime);
    }

    lf_paintLabels(dc);
    lf_paintParkingPanel(dc);
    lf_paintStatusLine(dc);

    RestoreDC(dc, saved);
    BitBlt(windowDc, 0, 0, mainWindowWidth, mainWindowHeight, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

void lf_keepWindowOnScreen(int fallbackX, int fallbackY) {
    if (MAIN_WINDOW_X.value.load() == MAIN_WINDOW_X.minimum ||
        MAIN_WINDOW_X.value.load() == MAIN_WINDOW_X.maximum) {
        MAIN_WINDOW_X.value = lf_clampedTo(MAIN_WINDOW_X, fallbackX);
        MAIN_WINDOW_X.saveParameter();
    }
    if (MAIN_WINDOW_Y.value.load() == MAIN_WINDOW_Y.minimum ||
        MAIN_WINDOW_Y.value.load() == MAIN_WINDOW_Y.maximum) {
        MAIN_WINDOW_Y.value = lf_clampedTo(MAIN_WINDOW_Y, fallbackY);
        MAIN_WINDOW_Y.saveParameter();
    }
    const HWND window = mainWindow.load();
    // Before the window exists, the size it will be made with: an empty rectangle would
    // move a window that is mostly on screen already, as if none of it were.
    RECT current{0, 0, mainWindowWidth, mainWindowHeight};
    if (window != nullptr)
        GetWindowRect(window, &current);
    const LONG width = current.right - current.left;
    const LONG height = current.bottom - current.top;
    RECT r{MAIN_WINDOW_X.value.load(), MAIN_WINDOW_Y.value.load(), 0, 0};
    r.right = r.left + width;
    r.bottom = r.top + height;

    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info))
        return;
    const RECT& work = info.rcWork;
    constexpr LONG reach = 48;
    auto fit = [](LONG low, LONG high, LONG workLow, LONG workHigh) {
        const LONG size = high - low;
        if (size > workHigh - workLow) {
            low = workLow;
            high = low + size;
        }
        if (high < workLow + reach) {
            low += workLow + reach - high;
            high = low + size;
        }
        return std::min(low, workHigh - reach);
    };
    const LONG left = fit(r.left, r.right, work.left, work.right);
    const LONG top = fit(r.top, r.bottom, work.top, work.bottom);
    if (left != r.left || top != r.top) {
        MAIN_WINDOW_X.value = lf_clampedTo(MAIN_WINDOW_X, left);
        MAIN_WINDOW_Y.value = lf_clampedTo(MAIN_WINDOW_Y, top);
        MAIN_WINDOW_X.saveParameter();
        MAIN_WINDOW_Y.saveParameter();
        if (window != nullptr)
            SetWindowPos(window, nullptr, MAIN_WINDOW_X.value.load(), MAIN_WINDOW_Y.value.load(), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool initInstance(HINSTANCE instance, const ovd::wide_string& title, int showCommand) {
    // The brushes and pens come with the process; a paint without them would be blank.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!windowResources.ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const std::filesystem::path path = parametersXmlPath;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        pugi::xml_document document;
        const pugi::xml_parse_result result = document.load_file(path.c_str());
        if (result) {
            const auto x = gf_readIntParameter(document, MAIN_WINDOW_X.name);
            const auto y = gf_readIntParameter(document, MAIN_WINDOW_Y.name);
            MAIN_WINDOW_X.value = lf_clampedTo(MAIN_WINDOW_X, x.value_or(MAIN_WINDOW_X.defaultValue));
            MAIN_WINDOW_Y.value = lf_clampedTo(MAIN_WINDOW_Y, y.value_or(MAIN_WINDOW_Y.defaultValue));
            lf_keepWindowOnScreen(MAIN_WINDOW_X.defaultValue, MAIN_WINDOW_Y.defaultValue);
        } else {
            gf_logWarning(fmt::format("{} failed to load ({}). Saved as 0.xml and removed.",
                                      gf_pathToUtf8(path), result.description()));
            gf_save1GenerationOf(path);
            std::filesystem::remove(path, ec);
        }
    }

    const HWND window = CreateWindowExW(
        0, title.c_str(), title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, MAIN_WINDOW_X.value.load(),
        MAIN_WINDOW_Y.value.load(), mainWindowWidth, mainWindowHeight, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return false;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    mainWindow = window;
    return true;
}

void lf_updateDisplayCounts() {
    // The parked count comes with its average parked time, the static count (aircraft
    // still in the simulator, also those being removed) with the average fit: both
    // averages are computed anew each time and repaint the parking panel when they change.
    const int64_t parked = gf_updateAverageParkedTime(true);
    int64_t moving = 0;
    for (const LiveAc& ac : liveAircraft)
        if (ac.simState == SimState::active && ac.phase != AcPhase::parked)
            ++moving;
    if (moving != liveCountShown.load()) {
        liveCountShown = moving;
        gf_repaintStatusBlock();
    }
    const int64_t statics = gf_updateAverageFit(true);
    const auto placements = static_cast<int64_t>(staticPlacements.size());
    if (statics != staticCountShown.load() || parked != parkedLiveCountShown.load() ||
        placements != placementCountShown.load()) {
        staticCountShown = statics;
        parkedLiveCountShown = parked;
        placementCountShown = placements;
        gf_repaintParkingPanel();
    }
}

void gf_repaintStatusLine() {
    if (const HWND window = mainWindow.load(); window != nullptr)
        InvalidateRect(window, &statusLineRect, FALSE);
}

} // namespace ovd
