#include "app/entry.h"

#include "app/closing.h"
#include "app/connecting.h"
#include "app/controls.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "platform/win32/gdi.h"
#include "platform/win32/placement.h"
#include "platform/win32/process.h"
#include "platform/win32/resources.h"
#include "platform/win32/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace ovd {

namespace {

namespace fs = std::filesystem;

// The start-up thread of the current run; UI thread only.
std::jthread startUpThread;
// The single-instance mutex, kept open for the life of the process.
HANDLE singleInstance = nullptr;

constexpr RECT statusLineBand{0, 448, 880, 476};
constexpr COLORREF controlBackground = 0xFFCC99;

ovd::wide_string lf_lower(ovd::wide_string text) {
    for (WCHAR& c : text)
        if (c >= TEXT('A') && c <= TEXT('Z'))
            c = static_cast<WCHAR>(c - TEXT('A') + TEXT('a'));
    return text;
}

void lf_startRun() {
    if (startUpThread.joinable()) {
        // The previous run has posted its last message; it only flushes the log now.
        startUpThread.request_stop();
        startUpThread.join();
    }
    startUpThread = std::jthread([] { lf_startUpNIMB(); });
}

int32_t lf_clampPosition(LONG value) {
    return std::clamp<int32_t>(value, MAIN_WINDOW_X.minimum, MAIN_WINDOW_X.maximum);
}

// The window position of the last run is saved and the message loop ends.
void lf_quitApplication(HWND window) {
    RECT rect{};
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (GetWindowPlacement(window, &placement) &&
        (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_SHOWMAXIMIZED)) {
        // The restored rectangle is kept in workspace coordinates.
        const RECT area = win32::workArea();
        rect = placement.rcNormalPosition;
        rect.left += area.left;
        rect.top += area.top;
    } else {
        GetWindowRect(window, &rect);
    }
    const int32_t fallbackX = MAIN_WINDOW_X.value.load();
    const int32_t fallbackY = MAIN_WINDOW_Y.value.load();
    MAIN_WINDOW_X.value = lf_clampPosition(rect.left);
    MAIN_WINDOW_X.saveParameter();
    MAIN_WINDOW_Y.value = lf_clampPosition(rect.top);
    MAIN_WINDOW_Y.saveParameter();
    lf_keepWindowOnScreen(fallbackX, fallbackY);
    gf_log(gf_timeText(std::time(nullptr)));
    PostQuitMessage(exitCode.load());
}

LRESULT lf_handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        lf_createControls(window, nullptr);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(window, &paint);
        lf_paintWindow(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE:
        gf_setInfoText(fmt::format("Close window button clicked, closing {} ...", productName), false);
        gf_requestUserClose();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_COMMAND:
        if (lf_HandleWMCOMMAND(window, wParam))
            return 0;
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, controlBackground);
        return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    }
    case WM_APP_START:
        lf_startRun();
        return 0;
    case WM_APP_QUIT:
        lf_quitApplication(window);
        return 0;
    case WM_APP_STATUS:
        InvalidateRect(window, &statusLineBand, FALSE);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The end of the process: every thread of the runs has ended before the entry returns,
// so no static destructor meets a running thread.
void lf_joinRunThreads() {
    if (startUpThread.joinable()) {
        // The loop may have ended without the run's last message (the window destroyed):
        // the run is asked to end too.
        if (!stopRequested.load())
            gf_requestUserClose();
        startUpThread.join();
    }
    gf_joinSimClient();
    gf_joinReaders();
}

} // namespace

std::optional<bool> lf_productionOption(const std::vector<ovd::wide_string>& arguments) {
    std::optional<bool> option;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const ovd::wide_string lower = lf_lower(arguments[i]);
        if (lower == TEXT("--production") || lower == TEXT("/production"))
            option = true;
        else if (lower == TEXT("--no-production") || lower == TEXT("/no-production"))
            option = false;
    }
    return option;
}

LRESULT wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    lookupWindow = window;
    // No exception may cross the window procedure.
    try {
        return lf_handleMessage(window, message, wParam, lParam);
    } catch (const std::exception& e) {
        gf_logWarning(fmt::format("wndProc message {:#x}: {}", message, e.what()));
    } catch (...) {
        gf_logWarning(fmt::format("wndProc message {:#x}: unknown exception", message));
    }
    return 0;
}

int runApplication(HINSTANCE instance) {
    std::vector<ovd::wide_string> arguments;
    {
        int count = 0;
        if (WCHAR** argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
            for (int i = 0; i < count; ++i)
                arguments.emplace_back(argv[i]);
            LocalFree(argv);
        }
    }
    const std::optional<bool> production = lf_productionOption(arguments);

    WCHAR title[101] = {};
    if (LoadStringW(instance, titleResourceId, title, 100) <= 0) {
        gf_log("Failed to load application title");
        return exitCodeStartFailed;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &wndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(iconResourceId));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = title;
    windowClass.hIconSm = windowClass.hIcon;
    if (RegisterClassExW(&windowClass) == 0) {
        gf_log("Failed to register window class");
        return exitCodeStartFailed;
    }
    try {
        if (!fs::exists(appDataFolder))
            fs::create_directories(appDataFolder);
    } catch (const fs::filesystem_error& e) {
        gf_log(fmt::format("Failed to create directory: {}", e.what()));
        return exitCodeStartFailed;
    }
    gf_probeP3dInstallations();
    if (!initInstance(instance, title, SW_SHOW)) {
        gf_logWarning("initInstance failed");
        return exitCodeStartFailed;
    }
    productionMode = production.value_or(false);
    if (const HWND window = mainWindow.load())
        PostMessageW(window, WM_APP_START, 0, 0);

    MSG message{};
    int code = 0;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0) {
            code = exitCodeRunError;
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    lf_joinRunThreads();
    return code;
}

int wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPWSTR /*commandLine*/, int /*showCommand*/) {
    singleInstance = CreateMutexW(nullptr, FALSE, singleInstanceMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        return -1;
    try {
        gf_openLog();
    } catch (const std::exception&) {
        return exitCodeNoLog;
    }
    return runApplication(instance);
}

} // namespace ovd
