// Feeds arbitrary bytes to the dispatch of simulator messages as one record each: the
// first byte picks the kind of record, the rest is its body. Creations are pending and
// objects announced, so that the recognition of new objects is reached. Whatever comes
// in, the dispatch reads no byte beyond the record and the SimClient's lists stay
// consistent (an object adopted leaves the announced ones).
#include "links/simconnect/sim_dispatch.h"
#include "foundation/strings.h"
#include "links/simconnect/sim_ids.h"
#include "links/simconnect/sim_queues.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kinds[] = {SIMCONNECT_RECV_ID_EXCEPTION,      SIMCONNECT_RECV_ID_OPEN,
                           SIMCONNECT_RECV_ID_QUIT,           SIMCONNECT_RECV_ID_EVENT_FILENAME,
                           SIMCONNECT_RECV_ID_EVENT,          SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE,
                           SIMCONNECT_RECV_ID_SIMOBJECT_DATA, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    {
        std::lock_guard lock(ovd::pendingListsMutex);
        ovd::pendingCreates.assign({ovd::PendingCreate{1, 20001, "KLM1", {}, "Livery A"},
                                    ovd::PendingCreate{2, 20002, "KLM1", {}, "Livery B"}});
        ovd::justAddedObjects.assign({1000, 1001});
        ovd::givenUpCreates.assign({ovd::GivenUpCreate{"KLM2", "Livery C", {}}});
    }
    // The record exactly as long as the input says, on the heap, so that a read beyond
    // it is seen.
    const size_t bodySize = size - 1;
    const size_t recordSize = sizeof(SIMCONNECT_RECV) + bodySize;
    std::vector<char> exact(recordSize);
    SIMCONNECT_RECV header{};
    header.dwSize = static_cast<DWORD>(recordSize);
    header.dwVersion = 4;
    header.dwID = kinds[data[0] % std::size(kinds)];
    std::memcpy(exact.data(), &header, sizeof header);
    std::memcpy(exact.data() + sizeof header, data + 1, bodySize);
    try {
        ovd::gf_simDispatch(reinterpret_cast<SIMCONNECT_RECV*>(exact.data()), static_cast<DWORD>(recordSize),
                            nullptr);
    } catch (const ovd::UserErrorException&) {
        // A wrong simulator or version: reaches the SimClient thread as it should.
    }
    std::lock_guard lock(ovd::pendingListsMutex);
    if (ovd::pendingCreates.size() > 2 || ovd::justAddedObjects.size() > 3)
        std::abort();
    return 0;
}
