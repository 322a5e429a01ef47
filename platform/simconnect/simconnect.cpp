// The client interface, served by the embedded stand-in simulator.

#include "platform/simconnect/simconnect.h"

#include "platform/simconnect/call_journal.h"
#include "platform/simconnect/standin_world.h"

#include <fmt/format.h>

#include <string>
#include <type_traits>

using ovd::standin::detail::World;

namespace {

// The journal of received calls (call_journal.h): each call's arguments as texts.
std::string callArgument(const char* text) {
    return text != nullptr ? std::string(text) : std::string("(null)");
}
template <typename T>
requires std::is_arithmetic_v<T> || std::is_enum_v<T> std::string callArgument(T value) {
    if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<std::underlying_type_t<T>>(value));
    else
        return fmt::format("{}", value);
}
std::string callArgument(const SIMCONNECT_DATA_INITPOSITION& p) {
    return fmt::format("{},{},{},{},{},{},{},{}", p.Latitude, p.Longitude, p.Altitude, p.Pitch, p.Bank,
                       p.Heading, p.OnGround, p.Airspeed);
}
template <typename... Args>
HRESULT journal(HANDLE connection, const char* operation, HRESULT result, const Args&... args) {
    if (ovd::standin::detail::callJournalOn())
        ovd::standin::detail::recordCall(connection, operation, {callArgument(args)...}, result);
    return result;
}

} // namespace

HRESULT SimConnect_Open(HANDLE* phSimConnect, const char* szName, HWND /*hWnd*/, DWORD /*UserEventWin32*/,
                        HANDLE /*hEventHandle*/, DWORD ConfigIndex) {
    const HRESULT result = World::instance().open(phSimConnect, szName);
    return journal(phSimConnect != nullptr ? *phSimConnect : nullptr, "Open", result, szName, ConfigIndex);
}

HRESULT SimConnect_Close(HANDLE hSimConnect) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "Close", World::instance().close(hSimConnect));
}

HRESULT SimConnect_CallDispatch(HANDLE hSimConnect, DispatchProc pfcnDispatch, void* pContext) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return World::instance().callDispatch(hSimConnect, pfcnDispatch, pContext);
}

HRESULT SimConnect_GetNextDispatch(HANDLE hSimConnect, SIMCONNECT_RECV** ppData, DWORD* pcbData) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return World::instance().getNextDispatch(hSimConnect, ppData, pcbData);
}

HRESULT SimConnect_SubscribeToSystemEvent(HANDLE hSimConnect, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                          const char* SystemEventName) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "SubscribeToSystemEvent",
                   World::instance().subscribe(hSimConnect, EventID, SystemEventName), EventID,
                   SystemEventName);
}

HRESULT SimConnect_AddToDataDefinition(HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                       const char* DatumName, const char* UnitsName,
                                       SIMCONNECT_DATATYPE DatumType, float fEpsilon, DWORD DatumID) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "AddToDataDefinition",
                   World::instance().addToDefinition(hSimConnect, DefineID, DatumName, UnitsName, DatumType),
                   DefineID, DatumName, UnitsName, DatumType, fEpsilon, DatumID);
}

HRESULT SimConnect_MapClientEventToSimEvent(HANDLE hSimConnect, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                            const char* EventName) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "MapClientEventToSimEvent",
                   World::instance().mapEvent(hSimConnect, EventID, EventName), EventID, EventName);
}

HRESULT SimConnect_AddClientEventToNotificationGroup(HANDLE hSimConnect,
                                                     SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                     SIMCONNECT_CLIENT_EVENT_ID EventID, BOOL bMaskable) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "AddClientEventToNotificationGroup",
                   World::instance().addToGroup(hSimConnect, GroupID, EventID), GroupID, EventID, bMaskable);
}

HRESULT SimConnect_SetNotificationGroupPriority(HANDLE hSimConnect, SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                DWORD uPriority) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "SetNotificationGroupPriority",
                   World::instance().setGroupPriority(hSimConnect, GroupID, uPriority), GroupID, uPriority);
}

HRESULT SimConnect_RequestDataOnSimObject(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                          SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                          SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_PERIOD Period,
                                          SIMCONNECT_DATA_REQUEST_FLAG /*Flags*/, DWORD /*origin*/,
                                          DWORD /*interval*/, DWORD /*limit*/) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "RequestDataOnSimObject",
                   World::instance().requestData(hSimConnect, RequestID, DefineID, ObjectID, Period),
                   RequestID, DefineID, ObjectID, Period);
}

HRESULT SimConnect_RequestDataOnSimObjectType(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                              SIMCONNECT_DATA_DEFINITION_ID DefineID, DWORD dwRadiusMeters,
                                              SIMCONNECT_SIMOBJECT_TYPE type) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(
        hSimConnect, "RequestDataOnSimObjectType",
        World::instance().requestDataByType(hSimConnect, RequestID, DefineID, dwRadiusMeters, type),
        RequestID, DefineID, dwRadiusMeters, type);
}

HRESULT SimConnect_SetDataOnSimObject(HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                      SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_DATA_SET_FLAG Flags,
                                      DWORD ArrayCount, DWORD cbUnitSize, void* pDataSet) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(
        hSimConnect, "SetDataOnSimObject",
        World::instance().setData(hSimConnect, DefineID, ObjectID, ArrayCount, cbUnitSize, pDataSet),
        DefineID, ObjectID, Flags, ArrayCount, cbUnitSize);
}

HRESULT SimConnect_TransmitClientEvent(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                       SIMCONNECT_CLIENT_EVENT_ID EventID, DWORD dwData,
                                       SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                       SIMCONNECT_EVENT_FLAG Flags) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "TransmitClientEvent",
                   World::instance().transmitEvent(hSimConnect, ObjectID, EventID, dwData), ObjectID, EventID,
                   dwData, GroupID, Flags);
}

HRESULT SimConnect_AICreateNonATCAircraft(HANDLE hSimConnect, const char* szContainerTitle,
                                          const char* szTailNumber, SIMCONNECT_DATA_INITPOSITION InitPos,
                                          SIMCONNECT_DATA_REQUEST_ID RequestID) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(
        hSimConnect, "AICreateNonATCAircraft",
        World::instance().createAircraft(hSimConnect, szContainerTitle, szTailNumber, InitPos, RequestID),
        szContainerTitle, szTailNumber, InitPos, RequestID);
}

HRESULT SimConnect_GetLastSentPacketID(HANDLE hSimConnect, DWORD* pdwSendID) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "GetLastSentPacketID",
                   World::instance().lastSentPacket(hSimConnect, pdwSendID));
}

HRESULT SimConnect_AIReleaseControl(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                    SIMCONNECT_DATA_REQUEST_ID RequestID) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "AIReleaseControl", World::instance().releaseControl(hSimConnect, ObjectID),
                   ObjectID, RequestID);
}

HRESULT SimConnect_AIRemoveObject(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                  SIMCONNECT_DATA_REQUEST_ID RequestID) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "AIRemoveObject", World::instance().removeAircraft(hSimConnect, ObjectID),
                   ObjectID, RequestID);
}

HRESULT SimConnect_AISetAircraftFlightPlan(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                           const char* szFlightPlanPath,
                                           SIMCONNECT_DATA_REQUEST_ID RequestID) {
    const ovd::standin::detail::CallOnConnection inCall(hSimConnect);
    return journal(hSimConnect, "AISetAircraftFlightPlan",
                   World::instance().setFlightPlan(hSimConnect, ObjectID, szFlightPlanPath), ObjectID,
                   szFlightPlanPath, RequestID);
}

#ifndef OVD_SIMCONNECT_DLL
namespace ovd::simconnect {

// The stand-in is built into the program: there is no library to look for.
std::string libraryProblem() {
    return {};
}

void setLibraryFolders(const std::vector<std::string>& /*utf8Folders*/) {}

void* libraryFunction(const char* /*name*/) {
    return nullptr;
}

} // namespace ovd::simconnect
#endif
