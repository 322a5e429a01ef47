#pragma once

// The steering of the stand-in simulator (standin_control.h, call_journal.h) for a
// program that reaches the stand-in through SimConnect.dll, loaded at run time as the
// real client library is: the stand-in built as that DLL exports one table of the
// steering functions under a name no real SimConnect.dll has. The program and the DLL
// are built by the same compiler and library, so the table holds the functions as they
// are; its size tells a DLL of another build.

#include "platform/simconnect/call_journal.h"
#include "platform/simconnect/standin_control.h"

#include <cstdint>

// Every steering function of the table, in its order.
#define OVD_STANDIN_CONTROLS(X)                                                                              \
    X(setWorldFile)                                                                                          \
    X(reset)                                                                                                 \
    X(worldError)                                                                                            \
    X(setManualClock)                                                                                        \
    X(step)                                                                                                  \
    X(setFrameRate)                                                                                          \
    X(setTimeScale)                                                                                          \
    X(frameCount)                                                                                            \
    X(simSeconds)                                                                                            \
    X(zuluUnixSeconds)                                                                                       \
    X(pause)                                                                                                 \
    X(resume)                                                                                                \
    X(paused)                                                                                                \
    X(setFlightRunning)                                                                                      \
    X(flightRunning)                                                                                         \
    X(quit)                                                                                                  \
    X(setAvailable)                                                                                          \
    X(failNextOpens)                                                                                         \
    X(failedOpens)                                                                                           \
    X(connectionCount)                                                                                       \
    X(setSimulator)                                                                                          \
    X(loadFlight)                                                                                            \
    X(moveUser)                                                                                              \
    X(setUserOnGround)                                                                                       \
    X(user)                                                                                                  \
    X(refuseNextCreations)                                                                                   \
    X(refuseTitle)                                                                                           \
    X(failNextRemovals)                                                                                      \
    X(failFlightPlanOf)                                                                                      \
    X(addAircraft)                                                                                           \
    X(removeObject)                                                                                          \
    X(objects)                                                                                               \
    X(object)                                                                                                \
    X(objectByAtcId)                                                                                         \
    X(waitFrames)                                                                                            \
    X(waitForObject)                                                                                         \
    X(waitForConnections)                                                                                    \
    X(waitUntil)                                                                                             \
    X(setCallJournal)                                                                                        \
    X(clientCalls)                                                                                           \
    X(clearClientCalls)                                                                                      \
    X(concurrentCalls)                                                                                       \
    X(resetConcurrentCalls)

namespace ovd::standin {

struct Controls {
    std::uint32_t size = sizeof(Controls);
#define OVD_CONTROL_POINTER(name) decltype(&::ovd::standin::name) name = nullptr;
    OVD_STANDIN_CONTROLS(OVD_CONTROL_POINTER)
#undef OVD_CONTROL_POINTER
};

// The table of this build's stand-in.
const Controls& controls();

// The name the DLL exports it under: a function without arguments that returns the
// table's address.
inline constexpr const char* controlsExport = "OvdStandin_Controls";
using ControlsFunction = const Controls* (*)();

} // namespace ovd::standin
