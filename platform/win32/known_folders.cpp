#include "platform/win32/known_folders.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

std::mutex foldersMutex;

bool lf_same(const KNOWNFOLDERID& a, const KNOWNFOLDERID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(std::begin(a.Data4), std::end(a.Data4), std::begin(b.Data4));
}

std::optional<std::u16string> programFiles = u"C:\\Program Files";
std::optional<std::u16string> programFilesX86 = u"C:\\Program Files (x86)";

std::optional<std::u16string>* lf_slot(const KNOWNFOLDERID& id) {
    if (lf_same(id, FOLDERID_ProgramFiles))
        return &programFiles;
    if (lf_same(id, FOLDERID_ProgramFilesX86))
        return &programFilesX86;
    return nullptr;
}

} // namespace

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD, HANDLE, PWSTR* path) {
    if (path == nullptr)
        return E_INVALIDARG;
    *path = nullptr;
    std::u16string text;
    {
        std::lock_guard lock(foldersMutex);
        const auto* slot = lf_slot(id);
        if (slot == nullptr || !slot->has_value())
            return E_FAIL;
        text = **slot;
    }
    auto* copy = new char16_t[text.size() + 1];
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = u'\0';
    *path = copy;
    return S_OK;
}

void CoTaskMemFree(void* memory) {
    delete[] static_cast<char16_t*>(memory);
}

namespace ovd::platform {

void setKnownFolderPath(REFKNOWNFOLDERID id, std::optional<std::u16string> path) {
    std::lock_guard lock(foldersMutex);
    if (auto* slot = lf_slot(id))
        *slot = std::move(path);
}

void resetKnownFolders() {
    std::lock_guard lock(foldersMutex);
    programFiles = u"C:\\Program Files";
    programFilesX86 = u"C:\\Program Files (x86)";
}

} // namespace ovd::platform
