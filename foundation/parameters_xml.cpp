#include "foundation/parameters_xml.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"
#include "foundation/xml.h"

#include <fmt/format.h>

#include <system_error>

namespace ovd {

std::mutex parametersFileMutex;

namespace {

const char* lf_boolText(bool value) {
    return value ? "true" : "false";
}

std::string lf_pathText() {
    return gf_pathToUtf8(parametersXmlPath);
}

// The first `parameter` of the document's `parameters` element named `key`; an empty
// node when there is none.
pugi::xml_node lf_findParameter(const pugi::xml_document& document, std::string_view key) {
    const pugi::xml_node parameters = gf_parametersNode(document);
    for (pugi::xml_node parameter : parameters.children("parameter"))
        if (std::string_view(parameter.attribute("name").value()) == key)
            return parameter;
    return {};
}

void lf_logAppendFailed(std::string_view key, std::string_view valueText) {
    gf_logUnlessClosing(fmt::format("{}adding xml parameter {} with {} failed!", "===> ", key, valueText));
}

void lf_logSaveFailed() {
    gf_logWarning(fmt::format("saving: {} failed", lf_pathText()));
}

void lf_logClosingBanner() {
    gf_log(gf_bannerLine(70, 10, false, true, ""));
}

// Check marks, combo and edit texts from the current values. Runs without the file
// lock: the window code behind the controls may save a parameter itself.
void lf_showControls() {
    for (CheckBoxParameter* p : checkBoxParameters)
        p->showInControl();
    for (ComboParameter* p : comboParameters)
        p->showInControl();
    for (EditParameter* p : editParameters)
        p->showInControl();
}

// A file that exists but cannot be used is copied to its backup generation before
// anything replaces it. False when that copy failed: the file must then stay as it is.
bool lf_keepUnusableFile(const pugi::xml_parse_result& result) {
    if (result.status == pugi::status_file_not_found)
        return true;
    const std::string backup = gf_generationName(lf_pathText());
    if (!gf_save1GenerationOf(parametersXmlPath)) {
        gf_logWarning(fmt::format("{} cannot be read ({}) and could not be kept as {}; it is left as it is",
                                  lf_pathText(), result.description(), backup));
        return false;
    }
    gf_logWarning(
        fmt::format("{} cannot be read ({}), kept as {}", lf_pathText(), result.description(), backup));
    return true;
}

// A value saved on its own that the registries may not hold (parking_percentage): a
// whole-file write made on its behalf must keep it.
struct SavedValue {
    const std::string& key;
    const std::string& valueText;
};

// Builds the whole file from the registries (plus `saved` when they lack it) and writes
// it. Caller holds the file lock.
// False (and logged) when the file could not be written.
bool lf_writeWholeFile(bool writeDefaults, const SavedValue* saved = nullptr) {
    pugi::xml_document document;
    pugi::xml_node parameters = document.append_child("root").append_child("parameters");
    if (writeDefaults)
        PROGRAM_VERSION.defaultValue = versionToString(programVersion);
    for (BoolParameter* p : boolParameters)
        p->appendTo(parameters, writeDefaults);
    for (CheckBoxParameter* p : checkBoxParameters)
        p->appendTo(parameters, writeDefaults);
    for (IntParameter* p : intParameters)
        p->appendTo(parameters, writeDefaults);
    for (ComboParameter* p : comboParameters)
        p->appendTo(parameters, writeDefaults);
    for (StringParameter* p : stringParameters)
        p->appendTo(parameters, writeDefaults);
    for (EditParameter* p : editParameters)
        p->appendTo(parameters, writeDefaults);
    if (saved != nullptr && !lf_findParameter(document, saved->key) &&
        !gf_appendStringParameter(parameters, saved->key, saved->valueText))
        lf_logAppendFailed(saved->key, saved->valueText);
    if (!gf_saveXmlReplacing(document, parametersXmlPath)) {
        lf_logSaveFailed();
        return false;
    }
    return true;
}

// Caller holds the file lock. The file is not removed first: the new one replaces it
// in one step, so a failed write leaves the old one.
void lf_upgradeLocked(const SavedValue* saved = nullptr) {
    gf_log("\nPlacing a root level around a new parameters.xml to make it 100% xml compliance\n");
    lf_writeWholeFile(false, saved);
}

// What follows a whole-file write once the file lock is released.
void lf_afterWholeFile() {
    lf_showControls();
    lf_logClosingBanner();
}

// Stores one value into the file: every `parameter` of that name gets it, or a new one
// is appended. The value is taken once by the caller, so the file and the log show the
// same value even when another thread changes it meanwhile; texts are logged quoted.
void lf_saveOne(const std::string& key, const std::string& valueText, bool quoted) {
    const auto logValue = [&] {
        gf_logUnlessClosing(quoted ? fmt::format("{}=\"{}\"", key, valueText)
                                   : fmt::format("{}={}", key, valueText));
    };
    const SavedValue saved{key, valueText};
    std::unique_lock lock(parametersFileMutex);
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_file(parametersXmlPath.c_str());
    pugi::xml_node parameters = result ? gf_parametersNode(document) : pugi::xml_node();
    if (!parameters) {
        // Missing or unusable: the whole set of current values is written, so that no
        // other setting falls back to its default.
        if (!lf_keepUnusableFile(result)) {
            logValue();
            lf_logSaveFailed();
            return;
        }
        gf_log(fmt::format("{} not found, creating new with the current values:", lf_pathText()));
        lf_writeWholeFile(false, &saved);
        lock.unlock();
        lf_afterWholeFile();
        return;
    }

    bool matched = false;
    for (pugi::xml_node parameter : parameters.children("parameter")) {
        if (std::string_view(parameter.attribute("name").value()) != key)
            continue;
        matched = true;
        if (!gf_setAttribute(parameter, "value", valueText))
            lf_logAppendFailed(key, valueText);
    }
    if (!matched && !gf_appendStringParameter(parameters, key, valueText))
        lf_logAppendFailed(key, valueText);

    if (!document.child("root")) {
        logValue();
        lf_upgradeLocked(&saved);
        lock.unlock();
        lf_afterWholeFile();
        return;
    }
    logValue();
    if (!gf_saveXmlReplacing(document, parametersXmlPath))
        lf_logSaveFailed();
}

} // namespace

// ---- Element functions ---------------------------------------------------------------

pugi::xml_node gf_parametersNode(const pugi::xml_document& document) {
    if (const pugi::xml_node underRoot = document.child("root").child("parameters"))
        return underRoot;
    return document.child("parameters");
}

std::optional<bool> gf_readBoolParameter(const pugi::xml_document& document, std::string_view key) {
    const pugi::xml_node parameter = lf_findParameter(document, key);
    if (!parameter)
        return std::nullopt;
    return parameter.attribute("value").as_bool();
}

std::optional<int32_t> gf_readIntParameter(const pugi::xml_document& document, std::string_view key) {
    const pugi::xml_node parameter = lf_findParameter(document, key);
    if (!parameter)
        return std::nullopt;
    return static_cast<int32_t>(parameter.attribute("value").as_int());
}

std::optional<std::string> gf_readStringParameter(const pugi::xml_document& document, std::string_view key) {
    const pugi::xml_node parameter = lf_findParameter(document, key);
    if (!parameter)
        return std::nullopt;
    return std::string(parameter.attribute("value").as_string());
}

bool gf_appendStringParameter(pugi::xml_node parameters, std::string_view key, std::string_view value) {
    pugi::xml_node parameter = parameters.append_child("parameter");
    if (!parameter)
        return false;
    const bool named = gf_appendAttribute(parameter, "name", key);
    const bool valued = gf_appendAttribute(parameter, "value", value);
    return named && valued;
}

bool gf_appendBoolParameter(pugi::xml_node parameters, std::string_view key, bool value) {
    return gf_appendStringParameter(parameters, key, lf_boolText(value));
}

bool gf_appendIntParameter(pugi::xml_node parameters, std::string_view key, int32_t value) {
    return gf_appendStringParameter(parameters, key, std::to_string(value));
}

// ---- Writing a file in one step ------------------------------------------------------

fs::path gf_replacementPathOf(const fs::path& path) {
    fs::path replacement = path;
    replacement += ".tmp";
    return replacement;
}

bool gf_saveXmlReplacing(pugi::xml_document& document, const fs::path& path) {
    const fs::path replacement = gf_replacementPathOf(path);
    std::error_code ec;
    const auto discard = [&] {
        std::error_code ignored;
        if (fs::is_regular_file(fs::symlink_status(replacement, ignored)))
            fs::remove(replacement, ignored);
    };
    if (!gf_saveXml(document, replacement)) {
        discard();
        return false;
    }
    if (!gf_replaceFile(replacement, path, ec)) {
        discard();
        return false;
    }
    return true;
}

// ---- Parameter methods ---------------------------------------------------------------

bool BoolParameter::loadFrom(const pugi::xml_document& document) {
    const std::optional<bool> stored = gf_readBoolParameter(document, name);
    value = stored.value_or(defaultValue);
    logValue();
    return stored.has_value();
}

bool BoolParameter::appendTo(pugi::xml_node parameters, bool writeDefaults) {
    const bool ok = gf_appendBoolParameter(parameters, name, writeDefaults ? defaultValue : value.load());
    if (!ok)
        lf_logAppendFailed(name, lf_boolText(value.load()));
    logValue();
    return ok;
}

void BoolParameter::logValue() const {
    gf_logUnlessClosing(fmt::format("{}={}", name, lf_boolText(value.load())));
}

void BoolParameter::saveParameter() {
    lf_saveOne(name, lf_boolText(value.load()), false);
}

bool IntParameter::appendTo(pugi::xml_node parameters, bool writeDefaults) {
    const bool ok = gf_appendIntParameter(parameters, name, writeDefaults ? defaultValue : value.load());
    if (!ok)
        lf_logAppendFailed(name, std::to_string(value.load()));
    logValue();
    return ok;
}

void IntParameter::logValue() const {
    gf_logUnlessClosing(fmt::format("{}={}", name, value.load()));
}

void IntParameter::saveParameter() {
    lf_saveOne(name, std::to_string(value.load()), false);
}

bool StringParameter::loadFrom(const pugi::xml_document& document) {
    std::optional<std::string> stored = gf_readStringParameter(document, name);
    const bool found = stored.has_value();
    value = found ? std::move(*stored) : defaultValue.get();
    logValue();
    return found;
}

bool StringParameter::appendTo(pugi::xml_node parameters, bool writeDefaults) {
    const std::string text = writeDefaults ? defaultValue.get() : value.get();
    const bool ok = gf_appendStringParameter(parameters, name, text);
    if (!ok)
        lf_logAppendFailed(name, value.get());
    logValue();
    return ok;
}

void StringParameter::logValue() const {
    gf_logUnlessClosing(fmt::format("{}=\"{}\"", name, value.get()));
}

void StringParameter::saveParameter() {
    lf_saveOne(name, value.get(), true);
}

void StringParameter::setAndSave(std::string text) {
    value = std::move(text);
    saveParameter();
}

// ---- Whole-file functions ------------------------------------------------------------

bool gf_loadParameters() {
    gf_log(gf_bannerLine(70, 0, true, false, "parameters"));
    std::unique_lock lock(parametersFileMutex);
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_file(parametersXmlPath.c_str());
    pugi::xml_node parameters = result ? gf_parametersNode(document) : pugi::xml_node();
    if (!parameters) {
        gf_log(fmt::format("{} not found, creating new with default values:", lf_pathText()));
        bool written = false;
        if (lf_keepUnusableFile(result)) {
            written = lf_writeWholeFile(true);
        } else {
            // The values in memory stay as they are; the unreadable file is not replaced.
            lf_logSaveFailed();
        }
        lock.unlock();
        lf_afterWholeFile();
        return written;
    }

    gf_log(fmt::format("from '{}'", lf_pathText()));
    const auto appendBool = [&](const BoolParameter& p) {
        if (!gf_appendBoolParameter(parameters, p.name, p.value.load()))
            lf_logAppendFailed(p.name, lf_boolText(p.value.load()));
    };
    const auto loadInt = [&](IntParameter& p) {
        if (const std::optional<int32_t> stored = gf_readIntParameter(document, p.name)) {
            p.value = p.clamped(*stored);
            p.logValue();
            return;
        }
        p.value = p.defaultValue;
        p.logValue();
        if (!gf_appendIntParameter(parameters, p.name, p.value.load()))
            lf_logAppendFailed(p.name, std::to_string(p.value.load()));
    };
    const auto loadString = [&](StringParameter& p) {
        if (p.loadFrom(document))
            return;
        const std::string text = p.value.get();
        if (!gf_appendStringParameter(parameters, p.name, text))
            lf_logAppendFailed(p.name, text);
    };

    for (BoolParameter* p : boolParameters)
        if (!p->loadFrom(document))
            appendBool(*p);
    for (CheckBoxParameter* p : checkBoxParameters)
        if (!p->loadFrom(document))
            appendBool(*p);
    for (IntParameter* p : intParameters)
        loadInt(*p);
    for (ComboParameter* p : comboParameters)
        loadInt(*p);
    for (StringParameter* p : stringParameters)
        loadString(*p);
    for (EditParameter* p : editParameters)
        loadString(*p);

    if (!gf_saveXmlReplacing(document, parametersXmlPath))
        lf_logSaveFailed();
    lock.unlock();
    lf_afterWholeFile();
    return false;
}

void gf_saveParameters(bool writeDefaults) {
    {
        std::lock_guard lock(parametersFileMutex);
        lf_writeWholeFile(writeDefaults);
    }
    lf_afterWholeFile();
}

void gf_upgradeParametersFile() {
    {
        std::lock_guard lock(parametersFileMutex);
        lf_upgradeLocked();
    }
    lf_afterWholeFile();
}

} // namespace ovd
