#include "platform/win32/process_token.h"
#include "platform/win32/file_handles.h"
#include "platform/win32/handle_table.h"

#include <mutex>

#include <unistd.h>

namespace {

using ovd::platform::detail::HandleKind;
using ovd::platform::detail::HandleObject;

std::mutex elevationMutex;
bool elevationSet = false;
std::optional<bool> elevationValue;

// GetCurrentProcess gives a pseudo handle that needs no closing (-1, as on Windows).
const HANDLE currentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

} // namespace

HANDLE GetCurrentProcess() {
    return currentProcess;
}

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token) {
    if (token == nullptr || process != currentProcess || (desiredAccess & TOKEN_QUERY) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = nullptr;
    std::optional<bool> elevated;
    {
        std::lock_guard lock(elevationMutex);
        elevated = elevationSet ? elevationValue : std::optional<bool>(::geteuid() == 0);
    }
    if (!elevated) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    HandleObject object;
    object.kind = HandleKind::token;
    object.elevated = *elevated;
    *token = ovd::platform::detail::newHandle(std::move(object));
    SetLastError(0);
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, void* information,
                         DWORD informationLength, DWORD* returnLength) {
    const HandleObject* object = ovd::platform::detail::findHandle(token);
    if (object == nullptr || object->kind != HandleKind::token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (returnLength != nullptr)
        *returnLength = sizeof(TOKEN_ELEVATION);
    if (informationClass != TokenElevation || information == nullptr ||
        informationLength < sizeof(TOKEN_ELEVATION)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    static_cast<TOKEN_ELEVATION*>(information)->TokenIsElevated = object->elevated ? 1 : 0;
    SetLastError(0);
    return TRUE;
}

namespace ovd::platform {

void setProcessElevation(std::optional<bool> elevated) {
    std::lock_guard lock(elevationMutex);
    elevationSet = true;
    elevationValue = elevated;
}

void resetProcessElevation() {
    std::lock_guard lock(elevationMutex);
    elevationSet = false;
    elevationValue.reset();
}

} // namespace ovd::platform
