#include "platform/win32/shell_records.h"
#include "platform/win32/unicode.h"

#include <cstdio>
#include <exception>
#include <mutex>

namespace ovd::platform {

namespace {

std::mutex recordMutex;
bool recordOnly = false;
std::vector<ShellCall> shellCalls;
std::vector<MessageBoxCall> messageBoxes;

} // namespace

bool recordShellCall(const WCHAR* verb, const WCHAR* file) {
    std::lock_guard lock(recordMutex);
    shellCalls.push_back({shellText(verb), shellText(file)});
    return recordOnly;
}

void recordMessageBox(const WCHAR* text, const WCHAR* caption, UINT type) {
    std::lock_guard lock(recordMutex);
    messageBoxes.push_back({shellText(text), shellText(caption), type});
}

void writeMessageBox(const WCHAR* text, const WCHAR* caption) {
    std::fprintf(stderr, "[%s] %s\n", shellTextUtf8(shellText(caption)).c_str(),
                 shellTextUtf8(shellText(text)).c_str());
}

ovd::wide_string shellText(const WCHAR* text) {
    return text != nullptr ? ovd::wide_string(text) : ovd::wide_string();
}

std::string shellTextUtf8(const ovd::wide_string& text) {
    try {
        return ovd::wide_to_utf8(text);
    } catch (const std::exception&) {
        return "?";
    }
}

void setShellRecordOnly(bool value) {
    std::lock_guard lock(recordMutex);
    recordOnly = value;
}

std::vector<ShellCall> recordedShellCalls() {
    std::lock_guard lock(recordMutex);
    return shellCalls;
}

std::vector<MessageBoxCall> recordedMessageBoxes() {
    std::lock_guard lock(recordMutex);
    return messageBoxes;
}

void clearShellRecords() {
    std::lock_guard lock(recordMutex);
    shellCalls.clear();
    messageBoxes.clear();
}

} // namespace ovd::platform
