// The client interface, served by the embedded stand-in simulator.

#include "platform/simconnect/simconnect.h"

#include "platform/simconnect/standin_world.h"

using ovd::standin::detail::World;

HRESULT SimConnect_Open(HANDLE* phSimConnect, const char* szName, HWND /*hWnd*/, DWORD /*UserEventWin32*/,
                        HANDLE /*hEventHandle*/, DWORD /*ConfigIndex*/) {
    return World::instance().open(phSimConnect, szName);
}

HRESULT SimConnect_Close(HANDLE hSimConnect) {
    return World::instance().close(hSimConnect);
}

HRESULT SimConnect_CallDispatch(HANDLE hSimConnect, DispatchProc pfcnDispatch, void* pContext) {
    return World::instance().callDispatch(hSimConnect, pfcnDispatch, pContext);
}

HRESULT SimConnect_GetNextDispatch(HANDLE hSimConnect, SIMCONNECT_RECV** ppData, DWORD* pcbData) {
    return World::instance().getNextDispatch(hSimConnect, ppData, pcbData);
}

HRESULT SimConnect_SubscribeToSystemEvent(HANDLE hSimConnect, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                          const char* SystemEventName) {
    return World::instance().subscribe(hSimConnect, EventID, SystemEventName);
}

HRESULT SimConnect_AddToDataDefinition(HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                       const char* DatumName, const char* UnitsName,
                                       SIMCONNECT_DATATYPE DatumType, float /*fEpsilon*/, DWORD /*DatumID*/) {
    return World::instance().addToDefinition(hSimConnect, DefineID, DatumName, UnitsName, DatumType);
}

HRESULT SimConnect_MapClientEventToSimEvent(HANDLE hSimConnect, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                            const char* EventName) {
    return World::instance().mapEvent(hSimConnect, EventID, EventName);
}

HRESULT SimConnect_AddClientEventToNotificationGroup(HANDLE hSimConnect,
                                                     SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                     SIMCONNECT_CLIENT_EVENT_ID EventID, BOOL /*bMaskable*/) {
    return World::instance().addToGroup(hSimConnect, GroupID, EventID);
}

HRESULT SimConnect_SetNotificationGroupPriority(HANDLE hSimConnect, SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                DWORD uPriority) {
    return World::instance().setGroupPriority(hSimConnect, GroupID, uPriority);
}

HRESULT SimConnect_RequestDataOnSimObject(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                          SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                          SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_PERIOD Period,
                                          SIMCONNECT_DATA_REQUEST_FLAG /*Flags*/, DWORD /*origin*/,
                                          DWORD /*interval*/, DWORD /*limit*/) {
    return World::instance().requestData(hSimConnect, RequestID, DefineID, ObjectID, Period);
}

HRESULT SimConnect_RequestDataOnSimObjectType(HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                              SIMCONNECT_DATA_DEFINITION_ID DefineID, DWORD dwRadiusMeters,
                                              SIMCONNECT_SIMOBJECT_TYPE type) {
    return World::instance().requestDataByType(hSimConnect, RequestID, DefineID, dwRadiusMeters, type);
}

HRESULT SimConnect_SetDataOnSimObject(HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                      SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_DATA_SET_FLAG /*Flags*/,
                                      DWORD ArrayCount, DWORD cbUnitSize, void* pDataSet) {
    return World::instance().setData(hSimConnect, DefineID, ObjectID, ArrayCount, cbUnitSize, pDataSet);
}

HRESULT SimConnect_TransmitClientEvent(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                       SIMCONNECT_CLIENT_EVENT_ID EventID, DWORD dwData,
                                       SIMCONNECT_NOTIFICATION_GROUP_ID /*GroupID*/,
                                       SIMCONNECT_EVENT_FLAG /*Flags*/) {
    return World::instance().transmitEvent(hSimConnect, ObjectID, EventID, dwData);
}

HRESULT SimConnect_AICreateNonATCAircraft(HANDLE hSimConnect, const char* szContainerTitle,
                                          const char* szTailNumber, SIMCONNECT_DATA_INITPOSITION InitPos,
                                          SIMCONNECT_DATA_REQUEST_ID RequestID) {
    return World::instance().createAircraft(hSimConnect, szContainerTitle, szTailNumber, InitPos, RequestID);
}

HRESULT SimConnect_GetLastSentPacketID(HANDLE hSimConnect, DWORD* pdwSendID) {
    return World::instance().lastSentPacket(hSimConnect, pdwSendID);
}

HRESULT SimConnect_AIReleaseControl(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                    SIMCONNECT_DATA_REQUEST_ID /*RequestID*/) {
    return World::instance().releaseControl(hSimConnect, ObjectID);
}

HRESULT SimConnect_AIRemoveObject(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                  SIMCONNECT_DATA_REQUEST_ID /*RequestID*/) {
    return World::instance().removeAircraft(hSimConnect, ObjectID);
}

HRESULT SimConnect_AISetAircraftFlightPlan(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                           const char* szFlightPlanPath,
                                           SIMCONNECT_DATA_REQUEST_ID /*RequestID*/) {
    return World::instance().setFlightPlan(hSimConnect, ObjectID, szFlightPlanPath);
}
