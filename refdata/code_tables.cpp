#include "refdata/code_tables.h"

#include "foundation/log.h"

#include <fmt/format.h>
#include <mutex>

namespace ovd {

CodeTable airlineCodes{"airline"};
CodeTable modelCodes{"model"};
std::atomic<bool> modelFixActive{false};
std::map<std::string, std::string, std::less<>> modelFixes;

namespace {

const std::string emptyText;

} // namespace

uint16_t CodeTable::intern(std::string_view text) {
    if (const auto found = find(text))
        return *found;
    return lf_insert(text, nullptr);
}

uint16_t CodeTable::lf_insert(std::string_view text, const std::string* fix) {
    bool reportFull = false;
    {
        std::unique_lock lock(mutex_);
        // Another thread may have added it since the caller looked.
        if (const auto it = indices_.find(text); it != indices_.end())
            return it->second;
        // A fix applies only when its correct code is in the table; the wrong text
        // itself is then not added.
        if (fix != nullptr) {
            if (const auto it = indices_.find(*fix); it != indices_.end())
                return it->second;
        }
        if (texts_.size() < maxCodes) {
            const auto index = static_cast<uint16_t>(texts_.size());
            const std::string& stored = texts_.emplace_back(text);
            indices_.emplace(std::string_view(stored), index);
            return index;
        }
        reportFull = !fullReported_;
        fullReported_ = true;
    }
    if (reportFull)
        gf_logWarning(
            fmt::format("the {} code table is full ({} codes), '{}' and later new codes are not added", name_,
                        maxCodes, text));
    return 0;
}

std::optional<uint16_t> CodeTable::find(std::string_view text) const {
    std::shared_lock lock(mutex_);
    if (const auto it = indices_.find(text); it != indices_.end())
        return it->second;
    return std::nullopt;
}

const std::string& CodeTable::text(uint16_t index) const {
    std::shared_lock lock(mutex_);
    if (index >= texts_.size())
        return emptyText;
    return texts_[index];
}

size_t CodeTable::size() const {
    std::shared_lock lock(mutex_);
    return texts_.size();
}

void CodeTable::clear() {
    std::unique_lock lock(mutex_);
    indices_.clear();
    texts_.clear();
    fullReported_ = false;
}

uint16_t gf_airlineIndex(std::string_view text) {
    return airlineCodes.intern(text);
}

std::optional<std::string> lf_modelFix(std::string_view text) {
    if (const auto it = modelFixes.find(text); it != modelFixes.end())
        return it->second;
    return std::nullopt;
}

uint16_t gf_modelIndex(std::string_view text) {
    if (const auto found = modelCodes.find(text))
        return *found;
    std::optional<std::string> fix;
    if (modelFixActive.load(std::memory_order_acquire))
        fix = lf_modelFix(text);
    return modelCodes.lf_insert(text, fix ? &*fix : nullptr);
}

void gf_clearCodeTables() {
    airlineCodes.clear();
    modelCodes.clear();
    modelFixActive.store(false);
    modelFixes.clear();
}

} // namespace ovd
