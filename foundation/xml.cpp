#include "foundation/xml.h"

#include "foundation/log.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"

#include <fmt/format.h>

namespace ovd {

std::atomic<int32_t> simNumber{1};

std::string gf_attributeString(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).as_string();
}

bool gf_setAttribute(pugi::xml_node node, const char* name, std::string_view text) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        attribute = node.append_attribute(name);
    if (!attribute)
        return false;
    return attribute.set_value(text.data(), text.size());
}

bool gf_appendAttribute(pugi::xml_node node, const char* name, std::string_view text) {
    pugi::xml_attribute attribute = node.append_attribute(name);
    if (!attribute)
        return false;
    return attribute.set_value(text.data(), text.size());
}

bool gf_appendAttribute(pugi::xml_node node, const char* name, const std::string& text) {
    return gf_appendAttribute(node, name, std::string_view(text));
}

bool gf_appendAttribute(pugi::xml_node node, const char* name, const char* text) {
    return gf_appendAttribute(node, name, std::string_view(text));
}

bool gf_saveXml(pugi::xml_document& document, const fs::path& path) {
    pugi::xml_node declaration;
    for (pugi::xml_node node : document.children()) {
        if (node.type() == pugi::node_declaration) {
            declaration = node;
            break;
        }
    }
    if (!declaration)
        declaration = document.prepend_child(pugi::node_declaration);
    else if (declaration != document.first_child())
        declaration = document.prepend_move(declaration); // a declaration is only valid first
    if (!declaration)
        return false;
    // A declaration of another version or encoding would not describe what is written;
    // version has to come before encoding.
    pugi::xml_attribute version = declaration.attribute("version");
    if (!version)
        version = declaration.prepend_attribute("version");
    pugi::xml_attribute encoding = declaration.attribute("encoding");
    if (!encoding && version)
        encoding = declaration.insert_attribute_after("encoding", version);
    if (!version || !encoding || !version.set_value("1.0") || !encoding.set_value("UTF-8"))
        return false;
    return document.save_file(path.c_str(), "  ", pugi::format_indent, pugi::encoding_utf8);
}

void readSectionList(const pugi::xml_document& document, std::string_view section, std::set<std::string>& set,
                     std::string_view element, std::string_view attribute) {
    const pugi::xml_node root = document.child("root");
    if (!root)
        throw UserErrorException(61, "XML root missing: root");
    const std::string sectionName(section);
    const std::string elementName(element);
    const std::string attributeName(attribute);
    const pugi::xml_node node = root.child(sectionName.c_str());
    if (!node)
        throw UserErrorException(61, fmt::format("Missing section: {}", section));
    size_t pieces = 0;
    for (const pugi::xml_node entry : node.children(elementName.c_str())) {
        for (auto& piece : gf_splitBy(entry.attribute(attributeName.c_str()).as_string(), ',')) {
            set.insert(std::move(piece));
            ++pieces;
        }
    }
    if (pieces == 0) {
        throw UserErrorException(
            61, fmt::format("In XML file section [{}], element [{}], attribute [{}] is empty.", section,
                            element, attribute));
    }
}

namespace {

bool lf_appendInfo(pugi::xml_node meta, const char* name, std::string_view value) {
    pugi::xml_node info = meta.append_child("info");
    if (!info)
        return false;
    return gf_appendAttribute(info, "name", std::string_view(name)) &&
           gf_appendAttribute(info, "value", value);
}

} // namespace

bool gf_writeMeta(pugi::xml_document& document, std::string_view version, int32_t sim) {
    pugi::xml_node root = document.child("root");
    if (!root)
        root = document.append_child("root");
    if (!root)
        return false;
    pugi::xml_node meta = root.append_child("meta");
    if (!meta)
        return false;
    bool ok = lf_appendInfo(meta, "author", productName);
    ok = lf_appendInfo(meta, "version", version) && ok;
    ok = lf_appendInfo(meta, "date", gf_dateText()) && ok;
    ok = lf_appendInfo(meta, "copyright", copyrightNotice) && ok;
    if (!lf_appendInfo(meta, "sim", fmt::format("{}", sim)))
        return false;
    return ok;
}

std::optional<MetaInfo> gf_readMeta(const pugi::xml_document& document, bool simOptional) {
    const pugi::xml_node root = document.child("root");
    const pugi::xml_node meta = root ? root.child("meta") : document.child("meta");
    if (!meta)
        return std::nullopt;

    MetaInfo info;
    bool copyright = false, author = false, date = false, version = false;
    bool sim = false, p3d = false, msfs = false;
    for (const pugi::xml_node entry : meta.children("info")) {
        const std::string_view name = entry.attribute("name").as_string();
        const pugi::xml_attribute value = entry.attribute("value");
        // Only the first entry of each name counts.
        const auto take = [&](bool& seen, std::string* text) {
            if (seen)
                return false;
            seen = true;
            if (text)
                *text = value.as_string();
            return true;
        };
        if (name == "copyright") {
            if (take(copyright, nullptr) && std::string_view(value.as_string()).empty()) {
                gf_logWarning("no copyright info in the file?");
                return std::nullopt;
            }
        } else if (name == "author") {
            take(author, &info.author);
        } else if (name == "date") {
            take(date, &info.date);
        } else if (name == "version") {
            take(version, &info.version);
        } else if (name == "sim") {
            if (take(sim, nullptr))
                info.sim = value.as_int(0);
        } else if (name == "P3D") {
            take(p3d, &info.P3D);
        } else if (name == "MSFS") {
            take(msfs, &info.MSFS);
        }
    }
    if (!copyright)
        return std::nullopt;
    if (!simOptional && !p3d && !msfs && !sim)
        return std::nullopt;
    return info;
}

void destroyMetaInfo(std::optional<MetaInfo>& info) {
    info.reset();
}

} // namespace ovd
