#pragma once

// The few things the program builds on top of pugixml: attribute access with
// defaults, saving with a guaranteed XML declaration, comma-separated lists out of a
// section of a data file, and the meta block that names the writer of a generated file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>

namespace ovd {

namespace fs = std::filesystem;

// The simulator number every writer of a generated file puts into its meta block:
// 1 from the start until the main window enables its controls, then 3.
extern std::atomic<int32_t> simNumber;

// The value of the copyright entry written into every meta block.
inline constexpr const char* copyrightNotice = "(c) Nimbara_P3D. All rights reserved.";

// The attribute's value; the empty text when the node has no such attribute.
std::string gf_attributeString(const pugi::xml_node& node, const char* name);
// Sets the attribute, appending it when the node lacks it. False when it could not be added.
bool gf_setAttribute(pugi::xml_node node, const char* name, std::string_view text);
// Appends a new attribute. False when it could not be added.
bool gf_appendAttribute(pugi::xml_node node, const char* name, std::string_view text);
bool gf_appendAttribute(pugi::xml_node node, const char* name, const std::string& text);
bool gf_appendAttribute(pugi::xml_node node, const char* name, const char* text);

// Makes sure the document starts with <?xml version="1.0" encoding="UTF-8"?> and
// writes it, indented by two blanks per level, in UTF-8. True when the file was written.
bool gf_saveXml(pugi::xml_document& document, const fs::path& path);

// Collects the comma-separated, trimmed, non-empty pieces of `attribute` of every
// `element` in root/`section`. Throws UserErrorException 61 when root or the section
// is missing, or when no piece at all was found.
void readSectionList(const pugi::xml_document& document, std::string_view section, std::set<std::string>& set,
                     std::string_view element, std::string_view attribute);

// Appends root (when missing) / meta with the entries author, version, date, copyright
// and sim. True when every entry was written.
bool gf_writeMeta(pugi::xml_document& document, std::string_view version, int32_t sim);

struct MetaInfo {
    std::string author;
    std::string version;
    std::string date;
    std::string P3D;
    std::string MSFS;
    int32_t sim = -1; // -1: no sim entry; 0: an entry without value
};

// The meta block under root (or at the top level of a document without root). Empty
// when there is none, when it has no copyright entry, when its first copyright entry
// is empty (warning "no copyright info in the file?"), and, unless simOptional, when
// none of P3D, MSFS and sim is there.
std::optional<MetaInfo> gf_readMeta(const pugi::xml_document& document, bool simOptional);
void destroyMetaInfo(std::optional<MetaInfo>& info);

} // namespace ovd
