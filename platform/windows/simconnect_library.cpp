// The simulator's client library on Windows: SimConnect.dll, which the user has from the
// simulator's SDK, loaded at run time. Every operation the program calls forwards to the
// library's function of the same name; while the library cannot be loaded the
// operations fail and libraryProblem() says why.

#include "platform/simconnect/simconnect.h"
#include "platform/win32/unicode.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

#define OVD_SIMCONNECT_FUNCTIONS(X)                                                                          \
    X(SimConnect_Open)                                                                                       \
    X(SimConnect_Close)                                                                                      \
    X(SimConnect_CallDispatch)                                                                               \
    X(SimConnect_GetNextDispatch)                                                                            \
    X(SimConnect_SubscribeToSystemEvent)                                                                     \
    X(SimConnect_AddToDataDefinition)                                                                        \
    X(SimConnect_MapClientEventToSimEvent)                                                                   \
    X(SimConnect_AddClientEventToNotificationGroup)                                                          \
    X(SimConnect_SetNotificationGroupPriority)                                                               \
    X(SimConnect_RequestDataOnSimObject)                                                                     \
    X(SimConnect_RequestDataOnSimObjectType)                                                                 \
    X(SimConnect_SetDataOnSimObject)                                                                         \
    X(SimConnect_TransmitClientEvent)                                                                        \
    X(SimConnect_AICreateNonATCAircraft)                                                                     \
    X(SimConnect_GetLastSentPacketID)                                                                        \
    X(SimConnect_AIReleaseControl)                                                                           \
    X(SimConnect_AIRemoveObject)                                                                             \
    X(SimConnect_AISetAircraftFlightPlan)

struct Library {
    std::mutex lock;
    HMODULE module = nullptr;
    std::vector<std::string> folders; // UTF-8, after the program's own folder
    std::string problem = "SimConnect.dll not loaded yet";
#define OVD_POINTER(name) decltype(&::name) name = nullptr;
    OVD_SIMCONNECT_FUNCTIONS(OVD_POINTER)
#undef OVD_POINTER
};

Library& library() {
    static auto* instance = new Library; // never destroyed: threads may call late
    return *instance;
}

fs::path lf_programFolder() {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer).parent_path();
}

std::string lf_folderList(const std::vector<fs::path>& folders) {
    std::string text;
    for (const fs::path& folder : folders) {
        if (!text.empty())
            text += " or ";
        text += ovd::path_to_utf8(folder);
    }
    return text;
}

// Loads the library when it is not loaded; under the library's lock.
bool lf_load(Library& lib) {
    if (lib.module != nullptr)
        return true;
    std::vector<fs::path> folders{lf_programFolder()};
    for (const std::string& folder : lib.folders)
        if (!folder.empty())
            folders.push_back(ovd::path_from_utf8(folder));
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / L"SimConnect.dll";
        std::error_code error;
        if (!fs::is_regular_file(candidate, error))
            continue;
        const HMODULE module = LoadLibraryExW(candidate.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module == nullptr) {
            lib.problem = "SimConnect.dll in " + ovd::path_to_utf8(folder) + " could not be loaded (error " +
                          std::to_string(GetLastError()) + ")";
            continue;
        }
        std::string missing;
#define OVD_RESOLVE(name)                                                                                    \
    lib.name = reinterpret_cast<decltype(&::name)>(reinterpret_cast<void*>(GetProcAddress(module, #name)));  \
    if (lib.name == nullptr && missing.empty())                                                              \
        missing = #name;
        OVD_SIMCONNECT_FUNCTIONS(OVD_RESOLVE)
#undef OVD_RESOLVE
        if (!missing.empty()) {
            FreeLibrary(module);
#define OVD_CLEAR(name) lib.name = nullptr;
            OVD_SIMCONNECT_FUNCTIONS(OVD_CLEAR)
#undef OVD_CLEAR
            lib.problem = "SimConnect.dll in " + ovd::path_to_utf8(folder) + " has no " + missing;
            continue;
        }
        lib.module = module;
        lib.problem.clear();
        return true;
    }
    if (lib.problem.empty() || lib.problem == "SimConnect.dll not loaded yet" ||
        lib.problem.starts_with("SimConnect.dll not found in "))
        lib.problem = "SimConnect.dll not found in " + lf_folderList(folders);
    return false;
}

// The function of a loaded library; nullptr while none loads.
template <typename Pointer> Pointer lf_function(Pointer Library::*member, bool loadWhenMissing) {
    Library& lib = library();
    std::lock_guard guard(lib.lock);
    if (lib.module == nullptr && (!loadWhenMissing || !lf_load(lib)))
        return nullptr;
    return lib.*member;
}

} // namespace

namespace ovd::simconnect {

std::string libraryProblem() {
    Library& lib = library();
    std::lock_guard guard(lib.lock);
    // SimConnect_Open has just looked for the library; its finding is all there is.
    return lib.module != nullptr ? std::string() : lib.problem;
}

void setLibraryFolders(const std::vector<std::string>& utf8Folders) {
    Library& lib = library();
    std::lock_guard guard(lib.lock);
    lib.folders = utf8Folders;
}

void* libraryFunction(const char* name) {
    Library& lib = library();
    std::lock_guard guard(lib.lock);
    if (!lf_load(lib))
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(lib.module, name));
}

} // namespace ovd::simconnect

// Only an open loads the library; every other call needs an open connection first.
HRESULT SimConnect_Open(HANDLE* phSimConnect, const char* szName, HWND hWnd, DWORD UserEventWin32,
                        HANDLE hEventHandle, DWORD ConfigIndex) {
    const auto call = lf_function(&Library::SimConnect_Open, true);
    return call != nullptr ? call(phSimConnect, szName, hWnd, UserEventWin32, hEventHandle, ConfigIndex)
                           : E_FAIL;
}

#define OVD_FORWARD(name, params, args)                                                                      \
    HRESULT name params {                                                                                    \
        const auto call = lf_function(&Library::name, false);                                                \
        return call != nullptr ? call args : E_FAIL;                                                         \
    }

OVD_FORWARD(SimConnect_Close, (HANDLE h), (h))
OVD_FORWARD(SimConnect_CallDispatch, (HANDLE h, DispatchProc proc, void* context), (h, proc, context))
OVD_FORWARD(SimConnect_GetNextDispatch, (HANDLE h, SIMCONNECT_RECV** data, DWORD* size), (h, data, size))
OVD_FORWARD(SimConnect_SubscribeToSystemEvent, (HANDLE h, SIMCONNECT_CLIENT_EVENT_ID id, const char* name),
            (h, id, name))
OVD_FORWARD(SimConnect_AddToDataDefinition,
            (HANDLE h, SIMCONNECT_DATA_DEFINITION_ID id, const char* datum, const char* units,
             SIMCONNECT_DATATYPE type, float epsilon, DWORD datumId),
            (h, id, datum, units, type, epsilon, datumId))
OVD_FORWARD(SimConnect_MapClientEventToSimEvent, (HANDLE h, SIMCONNECT_CLIENT_EVENT_ID id, const char* name),
            (h, id, name))
OVD_FORWARD(SimConnect_AddClientEventToNotificationGroup,
            (HANDLE h, SIMCONNECT_NOTIFICATION_GROUP_ID group, SIMCONNECT_CLIENT_EVENT_ID id, BOOL maskable),
            (h, group, id, maskable))
OVD_FORWARD(SimConnect_SetNotificationGroupPriority,
            (HANDLE h, SIMCONNECT_NOTIFICATION_GROUP_ID group, DWORD priority), (h, group, priority))
OVD_FORWARD(SimConnect_RequestDataOnSimObject,
            (HANDLE h, SIMCONNECT_DATA_REQUEST_ID request, SIMCONNECT_DATA_DEFINITION_ID define,
             SIMCONNECT_OBJECT_ID object, SIMCONNECT_PERIOD period, SIMCONNECT_DATA_REQUEST_FLAG flags,
             DWORD origin, DWORD interval, DWORD limit),
            (h, request, define, object, period, flags, origin, interval, limit))
OVD_FORWARD(SimConnect_RequestDataOnSimObjectType,
            (HANDLE h, SIMCONNECT_DATA_REQUEST_ID request, SIMCONNECT_DATA_DEFINITION_ID define, DWORD radius,
             SIMCONNECT_SIMOBJECT_TYPE type),
            (h, request, define, radius, type))
OVD_FORWARD(SimConnect_SetDataOnSimObject,
            (HANDLE h, SIMCONNECT_DATA_DEFINITION_ID define, SIMCONNECT_OBJECT_ID object,
             SIMCONNECT_DATA_SET_FLAG flags, DWORD count, DWORD unitSize, void* data),
            (h, define, object, flags, count, unitSize, data))
OVD_FORWARD(SimConnect_TransmitClientEvent,
            (HANDLE h, SIMCONNECT_OBJECT_ID object, SIMCONNECT_CLIENT_EVENT_ID id, DWORD data,
             SIMCONNECT_NOTIFICATION_GROUP_ID group, SIMCONNECT_EVENT_FLAG flags),
            (h, object, id, data, group, flags))
OVD_FORWARD(SimConnect_AICreateNonATCAircraft,
            (HANDLE h, const char* title, const char* tail, SIMCONNECT_DATA_INITPOSITION position,
             SIMCONNECT_DATA_REQUEST_ID request),
            (h, title, tail, position, request))
OVD_FORWARD(SimConnect_GetLastSentPacketID, (HANDLE h, DWORD* sendId), (h, sendId))
OVD_FORWARD(SimConnect_AIReleaseControl,
            (HANDLE h, SIMCONNECT_OBJECT_ID object, SIMCONNECT_DATA_REQUEST_ID request), (h, object, request))
OVD_FORWARD(SimConnect_AIRemoveObject,
            (HANDLE h, SIMCONNECT_OBJECT_ID object, SIMCONNECT_DATA_REQUEST_ID request), (h, object, request))
OVD_FORWARD(SimConnect_AISetAircraftFlightPlan,
            (HANDLE h, SIMCONNECT_OBJECT_ID object, const char* path, SIMCONNECT_DATA_REQUEST_ID request),
            (h, object, path, request))
