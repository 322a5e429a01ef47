#pragma once

// The simulator's client interface as this program uses it: a C-style API in the
// global namespace, so that the simulator link reads like ordinary client code.
//
// On this machine there is no simulator. Every call below is served by an embedded
// stand-in simulator that runs inside the process (its own thread ticks the frames);
// platform/simconnect/standin_control.h lets tests and the person running the program
// steer it. docs/simulator-standin.md describes it in short.
//
// Messages are queued by the stand-in and taken by the caller's thread with
// SimConnect_CallDispatch or SimConnect_GetNextDispatch. A failed HRESULT (FAILED(hr))
// means the call was not accepted (bad handle, connection gone, an injected failure).
// Faults found later (an unknown object, a creation the simulator refuses, an
// unreadable flight plan, ...) come back as SIMCONNECT_RECV_EXCEPTION records that
// carry the send id of the call (SimConnect_GetLastSentPacketID right after it).
//
// Object data (SIMCONNECT_RECV_SIMOBJECT_DATA and _BYTYPE) starts at dwData and is
// packed in the order the datums were added to the data definition, without gaps:
// FLOAT64 and INT64 take 8 bytes, FLOAT32 and INT32 4, STRINGn n bytes (NUL padded,
// cut to n-1 characters), STRINGV the text, its NUL and NUL padding up to the next
// multiple of 8 bytes. dwData is 8-byte aligned.
//
// World file: the stand-in's user aircraft, clock and behaviour come from a small text
// file named by ovd::standin::setWorldFile or the environment variable OVD_SIM_WORLD;
// without one the built-in world is used (the user aircraft parked on the ground at
// Amsterdam Schiphol, EHAM, elevation -11 ft). One "key = value" per line, a line that
// starts with '#' is a comment (none after a value: titles may hold '#'); angles in
// degrees, altitudes in feet, times in seconds. The keys (explanations on the right):
//   simulator = Prepar3D v5           application name in the open message
//   version = 5.4.9.28482             major.minor.buildMajor.buildMinor of it
//   frame_rate = 30                   "Frame" events per simulated second (1..1000)
//   time_scale = 1                    simulated seconds per wall-clock second
//   paused = 0                        1: the flight starts paused ("Sim" 0)
//   zulu = 2024-06-01T10:30:00Z       simulated UTC at start (default: the PC's clock)
//   ground_elevation_ft = -11         the flat ground everything stands on
//   max_objects = 1000                AI objects before TOO_MANY_OBJECTS
//   static_cg_ft = 8                  "Static CG to Ground" of every AI object
//   static_pitch_deg = 0.5            "Static Pitch" of every AI object
//   title_cg = cg_ft, pitch_deg, title              per-title static CG (repeatable)
//   refuse_title = title              creation fails with CREATE_OBJECT_FAILED (repeatable)
//   user_title = ..., user_atc_model = B738, user_atc_id = PH-SIM
//   user_position = lat, lon, alt_ft, heading_deg [, pitch_deg, bank_deg]
//   user_on_ground = 1                default: altitude within 15 ft of the ground
//   user_ground_speed_kt = 0, user_lights = 0 (LIGHT STATES mask)
//   user_point = t_s, lat, lon, alt_ft, heading_deg [, ground_speed_kt [, on_ground]]
//                                     timed points the user aircraft moves along (repeatable)
//   aircraft = atc_id, lat, lon, alt_ft, heading_deg, title   other traffic (repeatable)
//   trace = trace.csv                 CSV trace of what the stand-in was told
//                                     (relative paths: to the world file's folder)

#include "platform/win32/win_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The functions' linkage: the program calls them as ordinary functions (on Windows they
// forward to the simulator's SimConnect.dll, loaded at run time); the stand-in built as
// SimConnect.dll exports them under their C names, as the simulator's library does.
#if defined(_WIN32) && defined(OVD_SIMCONNECT_DLL)
#define OVD_SIMCONNECT_API extern "C" __declspec(dllexport)
#else
#define OVD_SIMCONNECT_API
#endif

// The Windows base types (DWORD, HANDLE, HRESULT, BOOL, HWND, S_OK, E_FAIL, SUCCEEDED,
// FAILED) come from the platform's shared definitions above.

typedef DWORD SIMCONNECT_OBJECT_ID;
typedef DWORD SIMCONNECT_DATA_DEFINITION_ID;
typedef DWORD SIMCONNECT_DATA_REQUEST_ID;
typedef DWORD SIMCONNECT_CLIENT_EVENT_ID;
typedef DWORD SIMCONNECT_NOTIFICATION_GROUP_ID;

inline constexpr DWORD SIMCONNECT_UNUSED = 0xFFFFFFFFu;
inline constexpr SIMCONNECT_OBJECT_ID SIMCONNECT_OBJECT_ID_USER = 0;
inline constexpr DWORD SIMCONNECT_GROUP_PRIORITY_HIGHEST = 1;
inline constexpr DWORD SIMCONNECT_GROUP_PRIORITY_STANDARD = 1900000000u;
inline constexpr DWORD SIMCONNECT_GROUP_PRIORITY_LOWEST = 4000000000u;

// ---------------------------------------------------------------- enumerations

enum SIMCONNECT_RECV_ID : DWORD {
    SIMCONNECT_RECV_ID_NULL = 0,
    SIMCONNECT_RECV_ID_EXCEPTION = 1,
    SIMCONNECT_RECV_ID_OPEN = 2,
    SIMCONNECT_RECV_ID_QUIT = 3,
    SIMCONNECT_RECV_ID_EVENT = 4,
    SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE = 5,
    SIMCONNECT_RECV_ID_EVENT_FILENAME = 6,
    SIMCONNECT_RECV_ID_EVENT_FRAME = 7,
    SIMCONNECT_RECV_ID_SIMOBJECT_DATA = 8,
    SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE = 9,
    SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID = 12,
};

enum SIMCONNECT_DATATYPE : DWORD {
    SIMCONNECT_DATATYPE_INVALID = 0,
    SIMCONNECT_DATATYPE_INT32 = 1,
    SIMCONNECT_DATATYPE_INT64 = 2,
    SIMCONNECT_DATATYPE_FLOAT32 = 3,
    SIMCONNECT_DATATYPE_FLOAT64 = 4,
    SIMCONNECT_DATATYPE_STRING8 = 5,
    SIMCONNECT_DATATYPE_STRING32 = 6,
    SIMCONNECT_DATATYPE_STRING64 = 7,
    SIMCONNECT_DATATYPE_STRING128 = 8,
    SIMCONNECT_DATATYPE_STRING256 = 9,
    SIMCONNECT_DATATYPE_STRING260 = 10,
    SIMCONNECT_DATATYPE_STRINGV = 11,
};

// The numbers are those of the simulator's published interface.
enum SIMCONNECT_EXCEPTION : DWORD {
    SIMCONNECT_EXCEPTION_NONE = 0,
    SIMCONNECT_EXCEPTION_ERROR = 1,
    SIMCONNECT_EXCEPTION_SIZE_MISMATCH = 2,
    SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID = 3,
    SIMCONNECT_EXCEPTION_UNOPENED = 4,
    SIMCONNECT_EXCEPTION_VERSION_MISMATCH = 5,
    SIMCONNECT_EXCEPTION_TOO_MANY_GROUPS = 6,
    SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED = 7,
    SIMCONNECT_EXCEPTION_TOO_MANY_EVENT_NAMES = 8,
    SIMCONNECT_EXCEPTION_EVENT_ID_DUPLICATE = 9,
    SIMCONNECT_EXCEPTION_TOO_MANY_MAPS = 10,
    SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS = 11,
    SIMCONNECT_EXCEPTION_TOO_MANY_REQUESTS = 12,
    SIMCONNECT_EXCEPTION_INVALID_DATA_TYPE = 18,
    SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE = 19,
    SIMCONNECT_EXCEPTION_DATA_ERROR = 20,
    SIMCONNECT_EXCEPTION_INVALID_ARRAY = 21,
    SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED = 22,
    SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED = 23,
    SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE = 24,
    SIMCONNECT_EXCEPTION_ILLEGAL_OPERATION = 25,
    SIMCONNECT_EXCEPTION_ALREADY_SUBSCRIBED = 26,
    SIMCONNECT_EXCEPTION_INVALID_ENUM = 27,
    SIMCONNECT_EXCEPTION_DEFINITION_ERROR = 28,
    SIMCONNECT_EXCEPTION_DUPLICATE_ID = 29,
    SIMCONNECT_EXCEPTION_DATUM_ID = 30,
    SIMCONNECT_EXCEPTION_OUT_OF_BOUNDS = 31,
};

enum SIMCONNECT_SIMOBJECT_TYPE : DWORD {
    SIMCONNECT_SIMOBJECT_TYPE_USER = 0,
    SIMCONNECT_SIMOBJECT_TYPE_ALL = 1,
    SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT = 2,
    SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER = 3,
    SIMCONNECT_SIMOBJECT_TYPE_BOAT = 4,
    SIMCONNECT_SIMOBJECT_TYPE_GROUND = 5,
};

enum SIMCONNECT_PERIOD : DWORD {
    SIMCONNECT_PERIOD_NEVER = 0,
    SIMCONNECT_PERIOD_ONCE = 1,
    SIMCONNECT_PERIOD_VISUAL_FRAME = 2,
    SIMCONNECT_PERIOD_SIM_FRAME = 3,
    SIMCONNECT_PERIOD_SECOND = 4,
};

typedef DWORD SIMCONNECT_DATA_REQUEST_FLAG;
typedef DWORD SIMCONNECT_DATA_SET_FLAG;
typedef DWORD SIMCONNECT_EVENT_FLAG;
inline constexpr DWORD SIMCONNECT_DATA_REQUEST_FLAG_DEFAULT = 0;
inline constexpr DWORD SIMCONNECT_DATA_SET_FLAG_DEFAULT = 0;
inline constexpr DWORD SIMCONNECT_EVENT_FLAG_DEFAULT = 0;

// ---------------------------------------------------------------- records

// Byte-packed, as the simulator's library lays them out.
#pragma pack(push, 1)

// Initial position of a created AI object: degrees, feet, knots.
struct SIMCONNECT_DATA_INITPOSITION {
    double Latitude;
    double Longitude;
    double Altitude;
    double Pitch;
    double Bank;
    double Heading;
    DWORD OnGround;
    DWORD Airspeed;
};

struct SIMCONNECT_RECV {
    DWORD dwSize; // bytes of the whole record, data included
    DWORD dwVersion;
    DWORD dwID; // SIMCONNECT_RECV_ID
};

struct SIMCONNECT_RECV_EXCEPTION : SIMCONNECT_RECV {
    DWORD dwException; // SIMCONNECT_EXCEPTION
    DWORD dwSendID;    // packet id of the call that failed
    DWORD dwIndex;     // 1-based number of the offending argument, 0 when none
};

struct SIMCONNECT_RECV_OPEN : SIMCONNECT_RECV {
    char szApplicationName[256];
    DWORD dwApplicationVersionMajor;
    DWORD dwApplicationVersionMinor;
    DWORD dwApplicationBuildMajor;
    DWORD dwApplicationBuildMinor;
    DWORD dwSimConnectVersionMajor;
    DWORD dwSimConnectVersionMinor;
    DWORD dwSimConnectBuildMajor;
    DWORD dwSimConnectBuildMinor;
    DWORD dwReserved1;
    DWORD dwReserved2;
};

struct SIMCONNECT_RECV_QUIT : SIMCONNECT_RECV {};

// A subscribed system event: uEventID is the client's id given when subscribing.
// "Sim": dwData 1 running, 0 paused.
struct SIMCONNECT_RECV_EVENT : SIMCONNECT_RECV {
    DWORD uGroupID; // SIMCONNECT_UNUSED for system events
    DWORD uEventID;
    DWORD dwData;
};

// "ObjectAdded" / "ObjectRemoved": dwData is the object id.
struct SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE : SIMCONNECT_RECV_EVENT {
    SIMCONNECT_SIMOBJECT_TYPE eObjType;
};

// "FlightLoaded": the flight file's name.
struct SIMCONNECT_RECV_EVENT_FILENAME : SIMCONNECT_RECV_EVENT {
    char szFileName[260];
    DWORD dwFlags;
};

struct SIMCONNECT_RECV_EVENT_FRAME : SIMCONNECT_RECV_EVENT {
    float fFrameRate;
    float fSimSpeed;
};

struct SIMCONNECT_RECV_SIMOBJECT_DATA : SIMCONNECT_RECV {
    DWORD dwRequestID;
    DWORD dwObjectID;
    DWORD dwDefineID;
    DWORD dwFlags;
    DWORD dwentrynumber; // 1-based entry of a by-type answer, 0 otherwise
    DWORD dwoutof;       // number of entries of a by-type answer, 0 otherwise
    DWORD dwDefineCount; // number of datums in the data
    DWORD dwData;        // first 4 bytes of the packed data
};

struct SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE : SIMCONNECT_RECV_SIMOBJECT_DATA {};

// Sent after a successful creation: the new object's id.
struct SIMCONNECT_RECV_ASSIGNED_OBJECT_ID : SIMCONNECT_RECV {
    DWORD dwRequestID;
    DWORD dwObjectID;
};

#pragma pack(pop)

static_assert(sizeof(SIMCONNECT_DATA_INITPOSITION) == 56);
static_assert(sizeof(SIMCONNECT_RECV) == 12);
static_assert(sizeof(SIMCONNECT_RECV_EXCEPTION) == 24);
static_assert(sizeof(SIMCONNECT_RECV_OPEN) == 308);
static_assert(sizeof(SIMCONNECT_RECV_EVENT) == 24);
static_assert(sizeof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE) == 28);
static_assert(sizeof(SIMCONNECT_RECV_EVENT_FILENAME) == 288);
static_assert(sizeof(SIMCONNECT_RECV_EVENT_FRAME) == 32);
static_assert(sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA) == 44);
static_assert(sizeof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID) == 20);
// The records extend one another as the published ones do, so they are not standard
// layout; their offsets are still fixed by the packing above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(SIMCONNECT_RECV_EXCEPTION, dwException) == 12);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, dwApplicationVersionMajor) == 268);
static_assert(offsetof(SIMCONNECT_RECV_EVENT, dwData) == 20);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE, eObjType) == 24);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_FRAME, fFrameRate) == 24);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, dwDefineCount) == 36);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, dwData) == 40);
static_assert(offsetof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID, dwObjectID) == 16);
static_assert(offsetof(SIMCONNECT_DATA_INITPOSITION, OnGround) == 48);
#pragma GCC diagnostic pop

typedef void (*DispatchProc)(SIMCONNECT_RECV* pData, DWORD cbData, void* pContext);

// ---------------------------------------------------------------- operations

// Opens a connection; *phSimConnect gets its handle. Fails while the simulator does not
// run (or a failure was asked for). The first message is SIMCONNECT_RECV_OPEN.
OVD_SIMCONNECT_API HRESULT SimConnect_Open(HANDLE* phSimConnect, const char* szName, HWND hWnd,
                                           DWORD UserEventWin32, HANDLE hEventHandle, DWORD ConfigIndex);
// Ends the connection; the AI objects it created are removed.
OVD_SIMCONNECT_API HRESULT SimConnect_Close(HANDLE hSimConnect);

// Hands the messages queued at the time of the call, one by one in order, to pfcnDispatch
// on the calling thread. An exception thrown by the callback leaves this function; the
// message it was given counts as delivered, the rest stay queued. After a quit message,
// once the queue is empty, the call fails: the simulator is gone.
OVD_SIMCONNECT_API HRESULT SimConnect_CallDispatch(HANDLE hSimConnect, DispatchProc pfcnDispatch,
                                                   void* pContext);
// Takes the next message; *ppData stays valid until this thread's next call. Fails when
// none is queued.
OVD_SIMCONNECT_API HRESULT SimConnect_GetNextDispatch(HANDLE hSimConnect, SIMCONNECT_RECV** ppData,
                                                      DWORD* pcbData);

// System events: "Sim", "ObjectAdded", "ObjectRemoved", "Frame", "PositionChanged",
// "FlightLoaded". Subscribing to "Sim" reports the current state at once.
OVD_SIMCONNECT_API HRESULT SimConnect_SubscribeToSystemEvent(HANDLE hSimConnect,
                                                             SIMCONNECT_CLIENT_EVENT_ID EventID,
                                                             const char* SystemEventName);

OVD_SIMCONNECT_API HRESULT SimConnect_AddToDataDefinition(
    HANDLE hSimConnect, SIMCONNECT_DATA_DEFINITION_ID DefineID, const char* DatumName, const char* UnitsName,
    SIMCONNECT_DATATYPE DatumType = SIMCONNECT_DATATYPE_FLOAT64, float fEpsilon = 0,
    DWORD DatumID = SIMCONNECT_UNUSED);

OVD_SIMCONNECT_API HRESULT SimConnect_MapClientEventToSimEvent(HANDLE hSimConnect,
                                                               SIMCONNECT_CLIENT_EVENT_ID EventID,
                                                               const char* EventName = "");
OVD_SIMCONNECT_API HRESULT
SimConnect_AddClientEventToNotificationGroup(HANDLE hSimConnect, SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                             SIMCONNECT_CLIENT_EVENT_ID EventID, BOOL bMaskable = FALSE);
OVD_SIMCONNECT_API HRESULT SimConnect_SetNotificationGroupPriority(HANDLE hSimConnect,
                                                                   SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                                   DWORD uPriority);

// ONCE: one SIMCONNECT_RECV_SIMOBJECT_DATA at once. SECOND: one each simulated second
// (none while paused); SIM_FRAME: one each running frame; NEVER: stops the request with
// that id. ObjectID SIMCONNECT_OBJECT_ID_USER is the user aircraft.
OVD_SIMCONNECT_API HRESULT SimConnect_RequestDataOnSimObject(
    HANDLE hSimConnect, SIMCONNECT_DATA_REQUEST_ID RequestID, SIMCONNECT_DATA_DEFINITION_ID DefineID,
    SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_PERIOD Period,
    SIMCONNECT_DATA_REQUEST_FLAG Flags = SIMCONNECT_DATA_REQUEST_FLAG_DEFAULT, DWORD origin = 0,
    DWORD interval = 0, DWORD limit = 0);
// One SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE per object of the type within the radius of
// the user aircraft (the user aircraft included, as entry 1).
OVD_SIMCONNECT_API HRESULT SimConnect_RequestDataOnSimObjectType(HANDLE hSimConnect,
                                                                 SIMCONNECT_DATA_REQUEST_ID RequestID,
                                                                 SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                                                 DWORD dwRadiusMeters,
                                                                 SIMCONNECT_SIMOBJECT_TYPE type);
// cbUnitSize must equal the definition's packed size (ArrayCount 0 or 1).
OVD_SIMCONNECT_API HRESULT SimConnect_SetDataOnSimObject(HANDLE hSimConnect,
                                                         SIMCONNECT_DATA_DEFINITION_ID DefineID,
                                                         SIMCONNECT_OBJECT_ID ObjectID,
                                                         SIMCONNECT_DATA_SET_FLAG Flags, DWORD ArrayCount,
                                                         DWORD cbUnitSize, void* pDataSet);

OVD_SIMCONNECT_API HRESULT SimConnect_TransmitClientEvent(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                                          SIMCONNECT_CLIENT_EVENT_ID EventID, DWORD dwData,
                                                          SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                          SIMCONNECT_EVENT_FLAG Flags);

// The object appears with ATC ID = szTailNumber ("ObjectAdded", then
// SIMCONNECT_RECV_ASSIGNED_OBJECT_ID); a refused title gives the exception
// CREATE_OBJECT_FAILED with this call's send id.
OVD_SIMCONNECT_API HRESULT SimConnect_AICreateNonATCAircraft(HANDLE hSimConnect, const char* szContainerTitle,
                                                             const char* szTailNumber,
                                                             SIMCONNECT_DATA_INITPOSITION InitPos,
                                                             SIMCONNECT_DATA_REQUEST_ID RequestID);
OVD_SIMCONNECT_API HRESULT SimConnect_GetLastSentPacketID(HANDLE hSimConnect, DWORD* pdwSendID);
OVD_SIMCONNECT_API HRESULT SimConnect_AIReleaseControl(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                                       SIMCONNECT_DATA_REQUEST_ID RequestID);
OVD_SIMCONNECT_API HRESULT SimConnect_AIRemoveObject(HANDLE hSimConnect, SIMCONNECT_OBJECT_ID ObjectID,
                                                     SIMCONNECT_DATA_REQUEST_ID RequestID);
// szFlightPlanPath: the plan file in the ANSI code page, with or without its ".pln"; a
// plan that cannot be read gives the exception LOAD_FLIGHTPLAN_FAILED.
OVD_SIMCONNECT_API HRESULT SimConnect_AISetAircraftFlightPlan(HANDLE hSimConnect,
                                                              SIMCONNECT_OBJECT_ID ObjectID,
                                                              const char* szFlightPlanPath,
                                                              SIMCONNECT_DATA_REQUEST_ID RequestID);

namespace ovd::simconnect {

// Where the client library was looked for and why it could not be used: empty while it
// loads (and always on systems where the stand-in is built in). The simulator link
// shows it as a user error; SimConnect_Open fails while it is not empty.
std::string libraryProblem();
// The folders SimConnect.dll is looked for in after the program's own folder (the
// simulator's installation folder); a later open loads it from the first that has it.
void setLibraryFolders(const std::vector<std::string>& utf8Folders);
// Another function the client library exports, by name, loading the library when it is
// not loaded yet: null when none loads or it has no such function, and always where the
// stand-in is built in. (The stand-in built as SimConnect.dll exports its steering so.)
void* libraryFunction(const char* name);

} // namespace ovd::simconnect
