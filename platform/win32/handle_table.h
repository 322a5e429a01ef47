#pragma once

// Internal to platform/win32: the objects behind the kernel handles of the
// stand-ins, so that one CloseHandle closes them all.

#include "platform/win32/win_types.h"

#include <string>

namespace ovd::platform::detail {

enum class HandleKind { file, process, token, mutex };

struct HandleObject {
    HandleKind kind = HandleKind::file;
    int fd = -1;
    // A FILE_FLAG_DELETE_ON_CLOSE file: removed when the handle closes.
    std::string deleteOnClose;
    // Token: the elevation it reports.
    bool elevated = false;
    // Mutex: the lock file's name of a named one (empty for an unnamed one).
    std::string mutexName;
};

HANDLE newHandle(HandleObject object);
// The object, or null for a handle that is not open (INVALID_HANDLE_VALUE included).
// The pointer stays valid until the handle is closed.
HandleObject* findHandle(HANDLE handle);
// A mutex handle was closed (platform/win32/process.cpp): the name is released once no
// handle of this process holds it.
void releaseNamedMutex(const std::string& mutexName);

} // namespace ovd::platform::detail
