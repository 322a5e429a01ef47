// Answering the message boxes of a test program on Windows: a thread looks for them a
// few times a second and presses each one's default button.

#include "platform/win32/shell.h"
#include "platform/win32/unicode.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace ovd::platform {

namespace {

ovd::wide_string lf_windowText(HWND window) {
    WCHAR text[2048] = {};
    const int length = GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return ovd::wide_string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

BOOL CALLBACK lf_answer(HWND window, LPARAM /*unused*/) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    WCHAR className[16] = {};
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) ||
        GetClassNameW(window, className, static_cast<int>(std::size(className))) == 0 ||
        std::wstring(className) != L"#32770")
        return TRUE;
    // A message box shows its text in the static control 0xFFFF.
    const HWND textControl = GetDlgItem(window, 0xFFFF);
    try {
        std::fprintf(stderr, "[%s] %s (answered)\n", ovd::wide_to_utf8(lf_windowText(window)).c_str(),
                     ovd::wide_to_utf8(textControl != nullptr ? lf_windowText(textControl) : L"").c_str());
    } catch (const std::exception&) {
    }
    const LRESULT defaultId = SendMessageW(window, DM_GETDEFID, 0, 0);
    const WORD button = HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : IDOK;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    return TRUE;
}

} // namespace

void answerMessageBoxes() {
    static const bool started = [] {
        std::thread([] {
            for (;;) {
                EnumWindows(&lf_answer, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }).detach();
        return true;
    }();
    (void)started;
}

} // namespace ovd::platform
