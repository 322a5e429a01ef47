// The dbase reader's parse step on plain XML (no deciphering), with the look-ups a
// livery title and a registration make afterwards. The registration index must give
// the answer of walking the records, and the reading in pieces (as readDbase reads the
// file) must give the tables of the whole document, or leave the text to it.

#include "refdata/code_tables.h"
#include "refdata/dbase.h"
#include "refdata/dbase_queries.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void lf_fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_dbase_reader: %s\n", what.c_str());
    std::abort();
}

// The records and code tables, to hold the reading in pieces against the whole one.
std::vector<std::string> lf_tables() {
    std::vector<std::string> image;
    for (const auto& record : ovd::dbaseRecords)
        image.push_back(record.registration + "/" + std::to_string(record.key.packed()));
    for (uint16_t i = 0; i < ovd::airlineCodes.size(); ++i)
        image.push_back("a:" + ovd::airlineCodes.text(i));
    for (uint16_t i = 0; i < ovd::modelCodes.size(); ++i)
        image.push_back("m:" + ovd::modelCodes.text(i));
    return image;
}

// The reading in pieces (pieces of a few dozen bytes, so that the input is cut often):
// nothing for a text it leaves to the whole document, else the tables it gives; the
// error text when it throws.
std::optional<std::vector<std::string>> lf_readInPieces(const uint8_t* data, size_t size,
                                                        std::string& error) {
    ovd::gf_clearCodeTables();
    ovd::dbaseRecords.clear();
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        if (!ovd::lf_readDbaseInPieces(text, 48))
            return std::nullopt;
    } catch (const std::exception& e) {
        error = e.what();
        return std::vector<std::string>{};
    }
    return lf_tables();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string piecesError;
    const std::optional<std::vector<std::string>> pieces = lf_readInPieces(data, size, piecesError);
    pugi::xml_document document;
    if (!document.load_buffer(data, size)) {
        // A text the whole document refuses must never be read in pieces.
        if (pieces)
            lf_fail("a text the whole document refuses was read in pieces");
        return 0;
    }
    try {
        ovd::gf_readDbaseDocument(document);
    } catch (const std::exception& e) {
        if (pieces && piecesError != e.what())
            lf_fail("the pieces failed otherwise: '" + piecesError + "' against '" + e.what() + "'");
        return 0;
    }
    if (pieces && !piecesError.empty())
        lf_fail("the pieces failed alone: " + piecesError);
    if (pieces && *pieces != lf_tables())
        lf_fail("the pieces gave other tables");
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
