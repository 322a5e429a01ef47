#pragma once

// The few Windows base types the program's code uses, as our own definitions.
// Every platform stand-in (windowing, shell, sockets, simulator link) takes them
// from here, so that one translation unit can include several of them.

#include <cstdint>
#include <string>
#include <string_view>

#ifdef _WIN32

// The real system headers. UNICODE makes every name without a suffix the wide one;
// NOMINMAX keeps std::min and std::max usable.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

// Words the system headers make macros that ordinary code uses as names.
#undef near
#undef far
#undef NEAR
#undef FAR
#define NEAR
#define FAR

#else

// The UTF-16 code unit of the wide interfaces: wchar_t is 32 bits here.
using WCHAR = char16_t;
// A wide literal: TEXT("x") is L"x" on Windows.
#define OVD_TEXT_WIDE(quote) u##quote
#define TEXT(quote) OVD_TEXT_WIDE(quote)

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using HRESULT = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HANDLE = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// A window of the control model (platform/win32/windows.h): an opaque handle.
struct HWND__;
using HWND = HWND__*;

#endif

namespace ovd {

namespace platform {
// Whether this is the Windows build: for the tests that a system cannot run, to say why
// where they are skipped.
#ifdef _WIN32
inline constexpr bool isWindows = true;
#else
inline constexpr bool isWindows = false;
#endif
} // namespace platform

// The program's wide texts: UTF-16 on both systems, in the character type of the
// system's wide interfaces.
using wide_string = std::basic_string<WCHAR>;
using wide_string_view = std::basic_string_view<WCHAR>;

} // namespace ovd
