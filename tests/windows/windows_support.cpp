#include "windows/windows_support.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters_xml.h"
#include "foundation/value_types.h"
#include "platform/win32/unicode.h"
#include "refdata/data_key.h"
#include "refdata/encipher.h"

#include <pugixml.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ovd::wintest {

const fs::path& testFolder() {
    static const fs::path folder = fs::current_path();
    return folder;
}

fs::path programFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    return fs::path(name).parent_path();
}

fs::path dataFile(std::string_view name) {
    return programFolder() / "windows_data" / path_from_utf8(name);
}

bool underWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void writeFile(const fs::path& path, std::string_view content) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("writeFile: cannot open " + path_display_text(path));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("writeFile: cannot write " + path_display_text(path));
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

TempFolder::TempFolder(const fs::path& name) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        fs::path candidate = testFolder() / name;
        candidate += L"-" + std::to_wstring(counter.fetch_add(1));
        if (fs::create_directories(candidate)) {
            path_ = candidate;
            break;
        }
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ScopedWorkingFolder::ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::create_directories(folder);
    fs::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// ---- Windows programs ---------------------------------------------------------------

namespace {

// One argument quoted as CommandLineToArgvW and the C runtime split it again.
std::wstring lf_quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// The process's environment block with the given variables set.
std::wstring lf_environmentBlock(const std::map<std::wstring, std::wstring>& changes) {
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text(entry);
            // Entries such as "=C:=C:\x" keep their leading '='.
            const size_t equals = text.find(L'=', 1);
            if (equals != std::wstring::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : changes)
        variables[name] = value;
    std::wstring result;
    for (const auto& [name, value] : variables) {
        result += name + L"=" + value;
        result.push_back(L'\0');
    }
    result.push_back(L'\0');
    return result;
}

} // namespace

Process::Process(const fs::path& program, const std::vector<std::wstring>& arguments,
                 const fs::path& workingFolder, const std::map<std::wstring, std::wstring>& environment,
                 const fs::path& output) {
    std::wstring commandLine = lf_quoted(program.wstring());
    for (const std::wstring& argument : arguments)
        commandLine += L" " + lf_quoted(argument);
    std::wstring block = lf_environmentBlock(environment);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE outputFile = INVALID_HANDLE_VALUE;
    if (!output.empty()) {
        SECURITY_ATTRIBUTES inherit{};
        inherit.nLength = sizeof inherit;
        inherit.bInheritHandle = TRUE;
        outputFile = CreateFileW(output.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (outputFile != INVALID_HANDLE_VALUE) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = outputFile;
            startup.hStdError = outputFile;
        }
    }
    PROCESS_INFORMATION info{};
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                       outputFile != INVALID_HANDLE_VALUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                       workingFolder.c_str(), &startup, &info)) {
        process_ = info.hProcess;
        id_ = info.dwProcessId;
        CloseHandle(info.hThread);
    } else {
        startError_ = GetLastError();
    }
    if (outputFile != INVALID_HANDLE_VALUE)
        CloseHandle(outputFile);
}

Process::~Process() {
    if (process_ == nullptr)
        return;
    if (running()) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
}

std::optional<DWORD> Process::waitExit(std::chrono::milliseconds timeout) {
    if (process_ == nullptr ||
        WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code))
        return std::nullopt;
    return code;
}

bool Process::running() const {
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void Process::terminate() {
    if (running()) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 10000);
    }
}

// ---- Linux programs under Wine --------------------------------------------------------

std::string unixPath(const fs::path& path) {
    using UnixName = char* (*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto convert = kernel == nullptr ? nullptr
                                           : reinterpret_cast<UnixName>(reinterpret_cast<void*>(
                                                 GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (convert == nullptr)
        return {};
    char* name = convert(fs::absolute(path).c_str());
    if (name == nullptr)
        return {};
    std::string text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

UnixCommand::UnixCommand(const fs::path& folder, std::string name, std::string_view script)
    : folder_(folder), name_(std::move(name)) {
    std::error_code ec;
    for (const char* suffix : {".out", ".rc", ".pid"})
        fs::remove(folder_ / (name_ + suffix), ec);
    // The script runs in the folder (Wine starts a Linux program in the Linux form of the
    // working folder); the exit code is written last, through a temporary name, so that
    // a reader never sees half of it.
    const std::string wrapper = "exec > /dev/null 2>&1 < /dev/null; echo $$ > " + name_ + ".pid; (" +
                                std::string(script) + ") > " + name_ + ".out 2>&1 < /dev/null; echo $? > " +
                                name_ + ".rc.part; mv " + name_ + ".rc.part " + name_ + ".rc";
    writeFile(folder_ / (name_ + ".sh"), wrapper);
    std::wstring commandLine = L"/bin/sh " + path_from_utf8(name_ + ".sh").wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ScopedWorkingFolder working(folder_);
    started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder_.c_str(), &startup, &info) != 0;
    if (info.hProcess != nullptr)
        CloseHandle(info.hProcess);
    if (info.hThread != nullptr)
        CloseHandle(info.hThread);
}

UnixCommand::~UnixCommand() {
    stop();
}

std::optional<int> UnixCommand::waitExit(std::chrono::milliseconds timeout) {
    if (!started_)
        return std::nullopt;
    std::optional<int> code;
    waitFor(
        [&] {
            const std::optional<std::string> text = readFile(folder_ / (name_ + ".rc"));
            if (!text || text->empty())
                return false;
            code = std::atoi(text->c_str());
            return true;
        },
        timeout);
    if (code)
        ended_ = true;
    return code;
}

std::string UnixCommand::output() const {
    return readFile(folder_ / (name_ + ".out")).value_or("");
}

void UnixCommand::stop() {
    if (!started_ || ended_ || waitExit(0ms))
        return;
    std::optional<std::string> pid;
    waitFor([&] { return (pid = readFile(folder_ / (name_ + ".pid"))) && !pid->empty(); }, 5s);
    if (!pid)
        return;
    const int number = std::atoi(pid->c_str());
    if (number <= 0)
        return;
    // What the shell runs; the shell then writes the exit code and ends. (Wine splits the
    // command line of a Linux program by the Windows rules.)
    const std::string script = "pkill -TERM -P " + std::to_string(number);
    std::wstring commandLine = L"/bin/sh -c " + lf_quoted(utf8_to_wide(script));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder_.c_str(),
                   &startup, &info);
    // The wrapper writes its exit code once what it ran has ended.
    waitExit(10s);
    ended_ = true;
}

UnixResult runUnix(const fs::path& folder, std::string_view script, std::chrono::milliseconds timeout) {
    static std::atomic<unsigned> counter{0};
    UnixCommand command(folder, "run" + std::to_string(counter.fetch_add(1)), script);
    UnixResult result;
    result.code = command.waitExit(timeout);
    result.output = command.output();
    return result;
}

// ---- Installations ---------------------------------------------------------------------

void layOutProgramFolder(const fs::path& folder) {
    fs::create_directories(folder / "docs");
    fs::create_directories(folder / "input" / "my_regcodes");
    fs::create_directories(folder / "airports" / "my_thirdparty");
    fs::create_directories(folder / "output");
    fs::copy_file(dataFile("README.txt"), folder / "docs" / "README.txt",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(dataFile("EHAM.xml"), folder / "airports" / "my_thirdparty" / "EHAM.xml",
                  fs::copy_options::overwrite_existing);
    DataKey key;
    key.generate();
    key.writeNewFile(folder / "input" / "data.key");
    gf_encipherFile(dataFile("dbase_small.xml"), folder / "input" / "dbase.enc", key);
    gf_encipherFile(dataFile("airports_openflights.xml"), folder / "input" / "airports.enc", key);
    gf_encipherFile(dataFile("AIG-regcodes.xml"), folder / "input" / "AIG-regcodes.enc", key);
}

std::string settingsText(const std::vector<std::pair<std::string, std::string>>& parameters) {
    pugi::xml_document document;
    pugi::xml_node list = document.append_child("root").append_child("parameters");
    pugi::xml_node version = list.append_child("parameter");
    version.append_attribute("name") = "PROGRAM_VERSION";
    version.append_attribute("value") = versionToString(programVersion).c_str();
    for (const auto& [name, value] : parameters) {
        pugi::xml_node entry = list.append_child("parameter");
        entry.append_attribute("name") = name.c_str();
        entry.append_attribute("value") = value.c_str();
    }
    std::ostringstream text;
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return std::move(text).str();
}

std::optional<std::string> storedParameter(const fs::path& file, const std::string& name) {
    const std::optional<std::string> text = readFile(file);
    if (!text)
        return std::nullopt;
    pugi::xml_document document;
    if (!document.load_buffer(text->data(), text->size()))
        return std::nullopt;
    for (const pugi::xpath_node& found : document.select_nodes("//parameter"))
        if (name == found.node().attribute("name").as_string())
            return std::string(found.node().attribute("value").as_string());
    return std::nullopt;
}

ParameterSnapshot::ParameterSnapshot() {
    for (auto* p : checkBoxParameters)
        bools_.emplace_back(p, p->value.load());
    for (auto* p : boolParameters)
        bools_.emplace_back(p, p->value.load());
    for (auto* p : intParameters)
        ints_.emplace_back(p, p->value.load());
    for (auto* p : comboParameters)
        ints_.emplace_back(p, p->value.load());
    for (auto* p : stringParameters)
        texts_.emplace_back(p, p->value.get());
    for (auto* p : editParameters)
        texts_.emplace_back(p, p->value.get());
}

ParameterSnapshot::~ParameterSnapshot() {
    for (auto& [p, v] : bools_)
        p->value = v;
    for (auto& [p, v] : ints_)
        p->value = v;
    for (auto& [p, v] : texts_)
        p->value = v;
}

namespace {

std::string lf_testLog() {
    gf_flushLog();
    return readFile(testFolder() / "Log.txt").value_or("");
}

} // namespace

LogMark::LogMark() : size_(lf_testLog().size()) {}

std::string LogMark::text() const {
    const std::string log = lf_testLog();
    return log.size() >= size_ ? log.substr(size_) : log;
}

void removeSettingsFiles() {
    std::error_code ec;
    fs::remove(parametersXmlPath, ec);
    fs::remove(gf_replacementPathOf(parametersXmlPath), ec);
    for (int generation = 1; generation <= 3; ++generation)
        fs::remove(path_from_utf8(gf_generationName(path_to_utf8(parametersXmlPath), generation)), ec);
}

} // namespace ovd::wintest
