#pragma once

// The process calls of the program's entry: the thread's last error, named mutexes
// (single instance), handles, and the command line with its splitting into arguments.
//
// A named mutex lives in a session: a folder of lock files (the environment variable
// OVD_SESSION_DIR, else $XDG_RUNTIME_DIR, else /tmp/ovd-session-UID). Each name is one
// file there, locked for as long as a handle to it is open in some process, so a second
// process that creates the same name sees ERROR_ALREADY_EXISTS. The system releases the
// lock when the holding process ends, however it ends.

#ifdef _WIN32

// The real interface of the system.
#include "platform/win32/win_types.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace ovd::win32 {

// CommandLineToArgvW as a vector (for callers that do not want to free).
std::vector<ovd::wide_string> splitCommandLine(const ovd::wide_string& commandLine);

} // namespace ovd::win32

#else

#include "platform/win32/file_handles.h"
#include "platform/win32/win_types.h"

#include <string>
#include <vector>

// (GetLastError, SetLastError, CloseHandle and the common error codes come with the
// file handles: platform/win32/file_handles.h.)
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;

// Creates the named mutex, or opens it when it exists already (in this process or in
// another one of the session); the last error is then ERROR_ALREADY_EXISTS, else
// ERROR_SUCCESS. An initial owner is not supported (the program never asks for one):
// `initialOwner` must be FALSE. Null, with the last error set, when the session folder
// or the lock file cannot be made. A "Local\" or "Global\" prefix names the session
// namespace and is not part of the file name. A null name gives an unnamed mutex.
HANDLE CreateMutexW(void* attributes, BOOL initialOwner, const WCHAR* name);
// CloseHandle closes a mutex handle; the name is free again once no handle of any
// process holds it.

// The command line of the process, as the system keeps it: the arguments joined by
// blanks, each quoted by the system's rules where needed. Empty until
// ovd::win32::setCommandLine ran.
const WCHAR* GetCommandLineW();
// Splits a command line into arguments by the system's rules: the program name ends
// at the first blank (or its closing quote when it starts with one); in the other
// arguments, blanks and tabs outside quotes separate, 2n backslashes before a quote
// give n backslashes and the quote opens or closes quoting, 2n+1 give n backslashes and
// a literal quote, other backslashes are literal, and three quotes in a row inside
// quoting give one literal quote. An empty line gives the program's path alone. The
// array (and its texts) is freed with LocalFree; `count` gets the number of entries.
WCHAR** CommandLineToArgvW(const WCHAR* commandLine, int* count);
void* LocalFree(void* memory);

namespace ovd::win32 {

// Makes the command line from the arguments main received (UTF-8), each quoted so
// that CommandLineToArgvW gives it back unchanged.
void setCommandLine(int argc, const char* const* argv);
// The text CommandLineToArgvW gives back as the one argument.
ovd::wide_string quoteArgument(const ovd::wide_string& argument);
// CommandLineToArgvW as a vector (for callers that do not want to free).
std::vector<ovd::wide_string> splitCommandLine(const ovd::wide_string& commandLine);

// While it lives, the system's termination requests (SIGTERM, SIGINT, SIGHUP) no longer
// end the process: each calls `onRequest` on a thread of its own. A request that
// `onRequest` cannot take yet (it gives false: the window that would close is not made
// yet) is kept and offered again every 100 ms until it is taken. Make it before any
// other thread starts (the signals are blocked for the threads started after it).
class TerminationWatch {
  public:
    explicit TerminationWatch(bool (*onRequest)());
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

  private:
    struct State;
    State* state_;
};

} // namespace ovd::win32

#endif // _WIN32
