/*
 * Saves the scanned liveries as XML and loads them again, one element with short attribute names
 * per livery. Codes are written as text and turned back into table indices on reading, so the file
 * does not depend on how the code tables happen to be numbered. The folder number and the database
 * flag are not saved and come back as 0. Reading goes through a separate parse step that fills a
 * list of its own, and only a complete, sorted result is moved to liveryList.
 */
#include "liveries/liveries_file.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "foundation/xml.h"

#include <fmt/format.h>
#include <pugixml.hpp>

namespace ovd {

bool writeLiveriesScanned() {
    // With nothing to save, a file from an earlier scan stays as it is.
    if (liveryList.empty())
        return false;

    pugi::xml_document document;
    gf_writeMeta(document, versionToString(programVersion), simNumber.load());
    pugi::xml_node liveries = document.child("root").append_child("liveries");
    for (const LiveryData& livery : liveryList) {
        pugi::xml_node l = liveries.append_child("l");
        gf_appendAttribute(l, "a", gf_airlineCode(livery.key.airlineIndex));
        // Index 0 means no operator. The attribute is then left out, and the reader turns its
        // absence back into 0.
        if (livery.key.operatorIndex != 0)
            gf_appendAttribute(l, "o", gf_airlineCode(livery.key.operatorIndex));
        gf_appendAttribute(l, "m", gf_modelCode(livery.key.modelIndex));
        if (livery.key.cargo != 0)
            gf_appendAttribute(l, "c", "true");
        gf_appendAttribute(l, "t", livery.title);
        if (!livery.regcode.empty())
            gf_appendAttribute(l, "r", livery.regcode);
    }

    const std::string pathText = gf_pathToUtf8(liveriesScannedPath);
    const bool saved = gf_saveXml(document, liveriesScannedPath);
    gf_log(fmt::format("{} liveries in {}", liveryList.size(), pathText));
    // Without the file the next start-up has nothing to match with; say so here rather
    // than leave the line above as the only word on it.
    if (!saved)
        gf_logWarning(fmt::format("Failed to write {}", pathText));
    return saved;
}

namespace {

// Only a missing attribute throws; one that is present but empty passes. The text returned belongs
// to the document and is valid only as long as that lives.
const char* lf_requiredAttribute(const pugi::xml_node& element, const char* name) {
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        throw UserErrorException(
            999, fmt::format("Missing required attribute '{}' in <{}>", name, element.name()));
    return attribute.value();
}

} // namespace

void gf_readLiveriesDocument(const pugi::xml_document& document, const std::filesystem::path& path,
                             std::list<LiveryData>& liveries) {
    std::optional<MetaInfo> meta = gf_readMeta(document, false); // read, not used
    destroyMetaInfo(meta);

    // The caller's list may already hold liveries, so error 533 is decided by what this call
    // added. A document without a root element also ends there, since the whole block below is
    // skipped.
    const size_t before = liveries.size();
    if (const pugi::xml_node root = document.child("root")) {
        const pugi::xml_node section = root.child("liveries");
        if (!section)
            throw UserErrorException(
                52, fmt::format("{} does not contain a <liveries> section", gf_pathToUtf8(path)));
        // Any element counts as a livery whatever its name; other nodes, such as text, are
        // skipped.
        for (const pugi::xml_node element : section.children()) {
            if (element.type() != pugi::node_element)
                continue;
            const char* airline = lf_requiredAttribute(element, "a");
            const char* model = lf_requiredAttribute(element, "m");
            const char* title = lf_requiredAttribute(element, "t");
            const std::string_view operatorCode = element.attribute("o").as_string();

            LiveryData livery;
            livery.title = title;
            livery.regcode = element.attribute("r").as_string();
            livery.key.airlineIndex = gf_airlineIndex(airline);
            livery.key.operatorIndex = operatorCode.empty() ? 0 : gf_airlineIndex(operatorCode);
            livery.key.modelIndex = gf_modelIndex(model);
            livery.key.cargo = element.attribute("c").as_bool(false) ? 1 : 0;
            livery.key.fromDatabase = 0;
            livery.folder = 0;
            liveries.push_back(std::move(livery));
        }
    }
    if (liveries.size() == before)
        throw UserErrorException(533, fmt::format("{} does not contain liveries", gf_pathToUtf8(path)));
}

void readLiveriesScanned() {
    // Emptied before anything can throw, which gives callers an empty list after each of the
    // errors.
    liveryList.clear();
    const std::string pathText = gf_pathToUtf8(liveriesScannedPath);

    pugi::xml_document document;
    if (!document.load_file(liveriesScannedPath.c_str(), pugi::parse_default, pugi::encoding_auto))
        throw UserErrorException(51, fmt::format("File {} not found", pathText));

    // Built aside so that a bad element leaves liveryList empty, not half filled.
    std::list<LiveryData> liveries;
    gf_readLiveriesDocument(document, liveriesScannedPath, liveries);
    if (liveries.size() >= 2)
        liveries.sort(liveryLess);
    // Moves the nodes without copying and leaves the local list empty, so the count logged next
    // comes from liveryList.
    liveryList.splice(liveryList.end(), liveries);
    gf_log(fmt::format("{:5} liveries read from {}", liveryList.size(), pathText));
}

} // namespace ovd
