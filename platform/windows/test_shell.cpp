// The shell of a test program on Windows: the program's own calls of MessageBoxW and
// ShellExecuteW are redirected, through the import table of the executable, to
// recorders that behave as the Linux stand-ins do; a thread answers every other message
// box of the process.

#include "platform/win32/shell.h"
#include "platform/win32/shell_records.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace ovd::platform {

namespace {

using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

ShellExecuteFunction realShellExecute = nullptr;

HINSTANCE WINAPI lf_recordShellExecute(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                       LPCWSTR directory, INT show) {
    if (recordShellCall(verb, file))
        return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(42));
    return realShellExecute(owner, verb, file, parameters, directory, show);
}

int WINAPI lf_recordMessageBox(HWND /*owner*/, LPCWSTR text, LPCWSTR caption, UINT type) {
    recordMessageBox(text, caption, type);
    writeMessageBox(text, caption);
    return IDOK;
}

// Points the executable's import of `function` from `library` at `replacement`; the
// function it called so far, or nullptr when the executable does not import it.
void* lf_redirectImport(const char* library, const char* function, void* replacement) {
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0)
                continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection))
                return nullptr;
            void* const previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

ovd::wide_string lf_windowText(HWND window) {
    WCHAR text[2048] = {};
    const int length = GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return ovd::wide_string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// Presses the default button of a message box (a dialog of class #32770) of this process.
BOOL CALLBACK lf_answer(HWND window, LPARAM /*unused*/) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    WCHAR className[16] = {};
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) ||
        GetClassNameW(window, className, static_cast<int>(std::size(className))) == 0 ||
        std::wstring(className) != L"#32770")
        return TRUE;
    const HWND textControl = GetDlgItem(window, 0xFFFF); // a message box's text
    std::fprintf(
        stderr, "[%s] %s (answered)\n", shellTextUtf8(lf_windowText(window)).c_str(),
        shellTextUtf8(textControl != nullptr ? lf_windowText(textControl) : ovd::wide_string()).c_str());
    const LRESULT defaultId = SendMessageW(window, DM_GETDEFID, 0, 0);
    const WORD button = HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : IDOK;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    return TRUE;
}

} // namespace

void startTestShell() {
    static const bool started = [] {
        realShellExecute = reinterpret_cast<ShellExecuteFunction>(lf_redirectImport(
            "shell32.dll", "ShellExecuteW", reinterpret_cast<void*>(&lf_recordShellExecute)));
        if (realShellExecute == nullptr)
            realShellExecute = &ShellExecuteW;
        lf_redirectImport("user32.dll", "MessageBoxW", reinterpret_cast<void*>(&lf_recordMessageBox));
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
