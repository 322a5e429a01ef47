#pragma once

// The main window as the program makes it: a window procedure that creates the child
// controls on WM_CREATE and hands WM_COMMAND to the handlers, in the window model with
// its message loop; parameters.xml in the test folder.

#include "app/controls.h"
#include "app/edit_boxes.h"
#include "app/main_loop_requests.h"
#include "app/main_window.h"
#include "engine/engine_state.h"
#include "foundation/parameters.h"
#include "foundation/parameters_xml.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "links/realtraffic/rt_tcp_link.h"
#include "links/simconnect/sim_queues.h"
#include "platform/win32/gdi.h"
#include "platform/win32/shell.h"
#include "platform/win32/unicode.h"
#include "platform/win32/windows.h"
#include "records/user_ac_state.h"
#include "stands/park_airport.h"
#include "stands/tblo_zip.h"
#include "support/settings_file.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace ovd::test {

// Tests that show the window on a display let it paint as the program does.
inline std::atomic<bool> controlsTestPaints{false};

inline LRESULT controlsTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        if (controlsTestPaints.load()) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            lf_paintWindow(dc);
            EndPaint(window, &ps);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        if (controlsTestPaints.load())
            return 1;
        break;
    case WM_CREATE:
        lookupWindow = window;
        mainWindow = window;
        lf_createControls(window, nullptr);
        return 0;
    case WM_COMMAND:
        if (lf_HandleWMCOMMAND(window, wParam))
            return 0;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class ControlsTest : public SettingsFileTest {
  protected:
    void SetUp() override {
        SettingsFileTest::SetUp();
        gf_clearControlRequests();
        controlsReady = false;
        rtNotYetConnected = false;
        standsLoaded = false;
        parkingBusy = false;
        exitReason = ExitReason::notYetSet;
        restartDelay = 0;
        gf_resetStatusLine();
        platform::setShellRecordOnly(true);
        platform::clearShellRecords();
        startHost();
        if (IsSkipped() || HasFatalFailure())
            return;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &controlsTestWindowProc;
        wc.lpszClassName = TEXT("NimbControlsTest");
        ASSERT_NE(RegisterClassExW(&wc), 0);
        main_ = CreateWindowExW(0, TEXT("NimbControlsTest"), TEXT("Nimbara_P3D"), WS_CAPTION | WS_SYSMENU,
                                400, 20, 880, 516, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        for (const ControlPlace& place : controlPlaces()) {
            place.binding->hwnd = nullptr;
            place.binding->oldWndProc = nullptr;
        }
        CALLSIGN_2_OBJECTID.setListAndValue(SyncTextList::Texts{std::string()}, std::string());
        mainWindow = nullptr;
        gf_clearControlRequests();
        controlsReady = false;
        rtNotYetConnected = true;
        standsLoaded = false;
        parkingBusy = false;
        stopRequested = false;
        exitReason = ExitReason::notYetSet;
        restartDelay = 0;
        liveAircraft.clear();
        staticAircraft.clear();
        removeBacklog.clear();
        {
            std::lock_guard lock(simConnectMutex);
            eventQueue.clear();
        }
        userAcState = UserAcState{};
        gf_resetStatusLine();
        platform::clearShellRecords();
        platform::setShellRecordOnly(false);
        SettingsFileTest::TearDown();
    }

    // Before the main window is made: a test that shows it on a display starts that here.
    virtual void startHost() {}

    // Runs the message loop until nothing is left to deliver.
    static void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                break;
            DispatchMessageW(&msg);
        }
    }
    static void click(const ControlBinding& binding) {
        ASSERT_TRUE(platform::postClickInput(binding.hwnd.load()));
        pump();
    }
    static void pick(const ControlBinding& binding, int index) {
        ASSERT_TRUE(platform::postComboPickInput(binding.hwnd.load(), index));
        pump();
    }
    // Types the text into the edit box (after emptying it) and presses Enter.
    static void typeAndEnter(const ControlBinding& binding, ovd::wide_string_view text) {
        const HWND h = binding.hwnd.load();
        SetWindowTextW(h, TEXT(""));
        for (const WCHAR c : text)
            ASSERT_TRUE(platform::postCharInput(h, c));
        ASSERT_TRUE(platform::postCharInput(h, 13));
        pump();
    }
    static void enable(const ControlBinding& binding) { EnableWindow(binding.hwnd.load(), TRUE); }

    static platform::WindowState state(const ControlBinding& binding) {
        return platform::windowState(binding.hwnd.load()).value();
    }
    static bool enabled(const ControlBinding& binding) { return state(binding).enabled; }
    static std::string text(const ControlBinding& binding) { return wide_to_utf8(state(binding).text); }
    static std::string info() { return gf_statusTexts().info; }

    // The value parameters.xml holds for the name; nothing when it holds none.
    static std::optional<std::string> stored(const std::string& name) {
        pugi::xml_document document;
        if (!document.load_file(parametersXmlPath.c_str()))
            return std::nullopt;
        const std::string query = "//parameter[@name='" + name + "']";
        const pugi::xpath_node node = document.select_node(query.c_str());
        if (!node)
            return std::nullopt;
        return std::string(node.node().attribute("value").as_string());
    }

    // Index of the choice in an integer combo's list.
    static int indexOf(const ComboParameter& combo, int32_t choice) {
        const int index = combo.indexOf(choice);
        EXPECT_GE(index, 0) << combo.name << " has no choice " << choice;
        return index;
    }
};

} // namespace ovd::test
