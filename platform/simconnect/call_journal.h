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

// How often a call on a connection came from one thread while another thread was inside
// a call on the same connection (a dispatch callback calling in is the same thread).
// The stand-in serialises such calls; the real client library need not, so the program
// is to make none. Counted always; reset with resetConcurrentCalls.
std::uint64_t concurrentCalls();
void resetConcurrentCalls();

namespace detail {
bool callJournalOn();
// Marks a thread inside a call on the connection for the guard's life.
class CallOnConnection {
  public:
    explicit CallOnConnection(HANDLE connection);
    ~CallOnConnection();
    CallOnConnection(const CallOnConnection&) = delete;
    CallOnConnection& operator=(const CallOnConnection&) = delete;

  private:
    HANDLE connection_;
};
void recordCall(HANDLE connection, std::string operation, std::vector<std::string> arguments, HRESULT result);
} // namespace detail

} // namespace ovd::standin
