#include "platform/simconnect/call_journal.h"

#include <atomic>
#include <mutex>

namespace ovd::standin {

namespace {

std::atomic<bool> journalOn{false};
std::mutex journalMutex;
std::vector<ClientCall> journal;

} // namespace

void setCallJournal(bool on) {
    std::lock_guard lock(journalMutex);
    journal.clear();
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
    if (!journalOn.load())
        return;
    journal.push_back(ClientCall{reinterpret_cast<std::uintptr_t>(connection), std::move(operation),
                                 std::move(arguments), result});
}

} // namespace detail

} // namespace ovd::standin
