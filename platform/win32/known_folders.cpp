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

std::optional<ovd::wide_string> programFiles = TEXT("C:\\Program Files");
std::optional<ovd::wide_string> programFilesX86 = TEXT("C:\\Program Files (x86)");

std::optional<ovd::wide_string>* lf_slot(const KNOWNFOLDERID& id) {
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
    ovd::wide_string text;
    {
        std::lock_guard lock(foldersMutex);
        const auto* slot = lf_slot(id);
        if (slot == nullptr || !slot->has_value())
            return E_FAIL;
        text = **slot;
    }
    auto* copy = new WCHAR[text.size() + 1];
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = TEXT('\0');
    *path = copy;
    return S_OK;
}

void CoTaskMemFree(void* memory) {
    delete[] static_cast<WCHAR*>(memory);
}

namespace ovd::platform {

void setKnownFolderPath(REFKNOWNFOLDERID id, std::optional<ovd::wide_string> path) {
    std::lock_guard lock(foldersMutex);
    if (auto* slot = lf_slot(id))
        *slot = std::move(path);
}

void resetKnownFolders() {
    std::lock_guard lock(foldersMutex);
    programFiles = TEXT("C:\\Program Files");
    programFilesX86 = TEXT("C:\\Program Files (x86)");
}

} // namespace ovd::platform
