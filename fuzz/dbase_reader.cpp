// The dbase reader's parse step on plain XML (no deciphering), with the look-ups a
// livery title and a registration make afterwards. The registration index must give
// the answer of walking the records.

#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <pugixml.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pugi::xml_document document;
    if (!document.load_buffer(data, size))
        return 0;
    try {
        ovd::gf_readDbaseDocument(document);
    } catch (const std::exception&) {
        return 0;
    }
    // The input's own bytes as a title and as registrations.
    const std::string_view text(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
    if (ovd::findRegistrationInText(text) != ovd::lf_findRegistrationInTextByScan(text))
        std::abort();
    for (const auto& record : ovd::dbaseRecords) {
        if (record.registration.empty())
            std::abort();
        if (!ovd::dbaseLookup(record.registration))
            std::abort();
        if (record.registration.size() <= 5 && !ovd::findRegistrationInText(record.registration))
            std::abort();
    }
    for (const auto& group : ovd::publisherGroups) {
        if (group.empty())
            std::abort();
        for (const auto& name : group)
            if (name.empty())
                std::abort();
    }
    (void)ovd::lf_publisherOfText(text);
    for (const auto& [prefix, others] : ovd::prefixAlternativesMap)
        (void)ovd::prefixAlternatives(prefix);
    for (size_t i = 0; i < 8; ++i)
        (void)ovd::gf_halfWingspan(static_cast<uint16_t>(i * 9000));
    return 0;
}
