#include "platform/win32/file_handles.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/unicode.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ovd::platform::detail::HandleKind;
using ovd::platform::detail::HandleObject;

thread_local DWORD lastError = 0;

std::mutex handlesMutex;
std::unordered_map<HANDLE, std::unique_ptr<HandleObject>> handles;
std::vector<fs::path> readOnlyFolders;

DWORD lf_errorOf(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

fs::path lf_absolute(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

bool lf_inReadOnlyFolder(const fs::path& file) {
    const fs::path folder = lf_absolute(file).parent_path();
    std::lock_guard lock(handlesMutex);
    for (const fs::path& readOnly : readOnlyFolders)
        if (folder == readOnly)
            return true;
    return false;
}

} // namespace

namespace ovd::platform::detail {

HANDLE newHandle(HandleObject object) {
    auto owned = std::make_unique<HandleObject>(std::move(object));
    HANDLE handle = owned.get();
    std::lock_guard lock(handlesMutex);
    handles.emplace(handle, std::move(owned));
    return handle;
}

HandleObject* findHandle(HANDLE handle) {
    std::lock_guard lock(handlesMutex);
    const auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second.get();
}

} // namespace ovd::platform::detail

HANDLE CreateFileW(const WCHAR* fileName, DWORD desiredAccess, DWORD, SECURITY_ATTRIBUTES*,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (fileName == nullptr || desiredAccess != GENERIC_WRITE || creationDisposition != CREATE_ALWAYS) {
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    std::string path;
    try {
        path = ovd::wide_to_utf8(fileName);
    } catch (const std::exception&) {
        lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    if (path.empty()) {
        lastError = ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    if (lf_inReadOnlyFolder(path)) {
        lastError = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        lastError = lf_errorOf(errno);
        return INVALID_HANDLE_VALUE;
    }
    HandleObject object;
    object.fd = fd;
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE)
        object.deleteOnClose = path;
    lastError = 0;
    return ovd::platform::detail::newHandle(std::move(object));
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, OVERLAPPED*) {
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    HandleObject* object = ovd::platform::detail::findHandle(file);
    if (object == nullptr || object->kind != ovd::platform::detail::HandleKind::file) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (bytesToWrite > 0 && buffer == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    const ssize_t written = ::write(object->fd, buffer, bytesToWrite);
    if (written < 0) {
        lastError = lf_errorOf(errno);
        return FALSE;
    }
    if (bytesWritten != nullptr)
        *bytesWritten = static_cast<DWORD>(written);
    lastError = 0;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    std::unique_ptr<HandleObject> object;
    {
        std::lock_guard lock(handlesMutex);
        const auto it = handles.find(handle);
        if (it == handles.end()) {
            lastError = ERROR_INVALID_HANDLE;
            return FALSE;
        }
        object = std::move(it->second);
        handles.erase(it);
    }
    if (object->kind == HandleKind::mutex)
        ovd::platform::detail::releaseNamedMutex(object->mutexName);
    if (object->fd >= 0)
        ::close(object->fd);
    if (!object->deleteOnClose.empty())
        ::unlink(object->deleteOnClose.c_str());
    lastError = 0;
    return TRUE;
}

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}

namespace ovd::platform {

void setReadOnlyFolders(std::vector<std::filesystem::path> folders) {
    for (auto& folder : folders)
        folder = lf_absolute(folder);
    std::lock_guard lock(handlesMutex);
    readOnlyFolders = std::move(folders);
}

} // namespace ovd::platform
