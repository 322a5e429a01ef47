// Feeds arbitrary bytes to the reader of the update server's version list. Whatever
// comes in, the list is either rejected as a whole with a reason or gives each member
// as absent, unusable or a version, and nothing crashes.
#include "app/updater.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ovd::VersionList list =
        ovd::gf_parseVersionList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!list.valid && list.error.empty())
        std::abort();
    for (const char* name : ovd::versionListMembers) {
        const ovd::VersionMember& member = list.member(name);
        if (!list.valid && member.state != ovd::VersionMember::State::absent)
            std::abort();
        if (member.state != ovd::VersionMember::State::present && member.version != ovd::VersionData())
            std::abort();
    }
    return 0;
}
