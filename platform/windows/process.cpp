// The process calls on Windows that the program wants in its own terms.

#include "platform/win32/process.h"

namespace ovd::win32 {

std::vector<ovd::wide_string> splitCommandLine(const ovd::wide_string& commandLine) {
    std::vector<ovd::wide_string> arguments;
    int count = 0;
    WCHAR** list = CommandLineToArgvW(commandLine.c_str(), &count);
    if (list == nullptr)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(list[i]);
    LocalFree(list);
    return arguments;
}

} // namespace ovd::win32
