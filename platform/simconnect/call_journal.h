#pragma once

// A journal of the calls the stand-in simulator received through the client interface,
// for tests that check what the program told the simulator and in which order. Off
// unless a test switches it on, so that a long run keeps nothing.

#include "platform/win32/win_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovd::standin {

// One call: the connection's handle (after the call, for Open), the operation's name
// without "SimConnect_", its arguments as texts (numbers in decimal, a null text as
// "(null)") and its result.
struct ClientCall {
    std::uintptr_t connection = 0;
    std::string operation;
    std::vector<std::string> arguments;
    HRESULT result = S_OK;
};

// Switching the journal on or off empties it.
void setCallJournal(bool on);
std::vector<ClientCall> clientCalls();
void clearClientCalls();

namespace detail {
bool callJournalOn();
void recordCall(HANDLE connection, std::string operation, std::vector<std::string> arguments, HRESULT result);
} // namespace detail

} // namespace ovd::standin
