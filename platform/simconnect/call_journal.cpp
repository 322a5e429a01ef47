#include "platform/simconnect/call_journal.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ovd::standin {

namespace {

std::atomic<bool> journalOn{false};
std::mutex journalMutex;
std::vector<ClientCall> journal;

} // namespace

void setCallJournal(bool on) {
    std::lock_guard lock(journalMutex);
    journal.clear();
    // Changed under the mutex, so recordCall cannot slip an entry into the list just emptied.
    journalOn.store(on);
}

std::vector<ClientCall> clientCalls() {
    std::lock_guard lock(journalMutex);
    return journal;
}

void clearClientCalls() {
    std::lock_guard lock(journalMutex);
    journal.clear();
}

namespace detail {

bool callJournalOn() {
    return journalOn.load();
}

void recordCall(HANDLE connection, std::string operation, std::vector<std::string> arguments,
                HRESULT result) {
    std::lock_guard lock(journalMutex);
    // The caller tested the flag without the lock; the journal may have been switched off since.
    if (!journalOn.load())
        return;
    journal.push_back(ClientCall{reinterpret_cast<std::uintptr_t>(connection), std::move(operation),
                                 std::move(arguments), result});
}

} // namespace detail

namespace {

std::mutex activeMutex;
// The threads inside a call, per connection (a thread more than once when it calls in
// from a dispatch callback).
std::map<HANDLE, std::vector<std::thread::id>> activeCalls;
std::atomic<std::uint64_t> overlappingCalls{0};

} // namespace

std::uint64_t concurrentCalls() {
    return overlappingCalls.load();
}

void resetConcurrentCalls() {
    overlappingCalls.store(0);
}

namespace detail {

CallOnConnection::CallOnConnection(HANDLE connection) : connection_(connection) {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(activeMutex);
    auto& threads = activeCalls[connection_];
    // Adds one per entering call, however many other threads are inside. Thread A re-entering
    // alone adds nothing; B entering while A is inside adds one.
    if (std::any_of(threads.begin(), threads.end(), [&](std::thread::id t) { return t != self; }))
        overlappingCalls.fetch_add(1);
    threads.push_back(self);
}

CallOnConnection::~CallOnConnection() {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(activeMutex);
    auto& threads = activeCalls[connection_];
    // Removes a single entry, so a nested call leaves its outer call listed.
    if (const auto it = std::find(threads.begin(), threads.end(), self); it != threads.end())
        threads.erase(it);
    if (threads.empty())
        activeCalls.erase(connection_);
}

} // namespace detail

} // namespace ovd::standin
