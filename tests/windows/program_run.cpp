#include "windows/program_run.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "platform/win32/unicode.h"

#include <cstdlib>

namespace ovd::wintest {

namespace {

// The demo's stand-in simulator: the user parked at Schiphol.
constexpr const char* worldText = "simulator = Prepar3D v5\n"
                                  "version = 5.4.9.28482\n"
                                  "frame_rate = 30\n"
                                  "paused = 0\n"
                                  "ground_elevation_ft = -11\n"
                                  "user_title = Demo Boeing 737-800 Stand-in\n"
                                  "user_atc_model = B738\n"
                                  "user_atc_id = PH-SIM\n"
                                  "user_position = 52.30840, 4.76150, -11, 270\n"
                                  "user_on_ground = 1\n"
                                  "user_ground_speed_kt = 0\n"
                                  "trace = trace.csv\n"
                                  "steering = steer.txt\n";

fs::path lf_realTrafficMark() {
    return gf_appDataPath() / realTrafficFolderName / "RealTraffic.jar";
}

} // namespace

bool haveDesktop() {
    if (!underWine())
        return true;
    wchar_t display[256] = {};
    return GetEnvironmentVariableW(L"DISPLAY", display, 256) > 0;
}

HWND findMainWindow() {
    return FindWindowW(utf8_to_wide(productName).c_str(), nullptr);
}

ProgramRun::ProgramRun(ProgramOptions options) : options_(std::move(options)) {
    folder_ = std::make_unique<TempFolder>(L"Nimbara \u00d8");
    layOutProgramFolder(folder());
    fs::copy_file(programFolder() / "Nimbara_P3D.exe", folder() / "Nimbara_P3D.exe");
    if (options_.simConnect) {
        fs::copy_file(programFolder() / "SimConnect.dll", folder() / "SimConnect.dll");
        writeFile(folder() / "sim" / "world.txt", worldText);
    }
    fs::create_directories(parametersXmlPath.parent_path());
    writeFile(parametersXmlPath, settingsText(options_.parameters));
    if (options_.realTraffic)
        writeFile(lf_realTrafficMark(), "");
}

ProgramRun::~ProgramRun() {
    if (process_ && process_->running())
        close(30s);
    process_.reset();
    std::error_code ec;
    fs::remove(outputFile(), ec);
    fs::remove(parametersXmlPath, ec);
    if (options_.realTraffic)
        fs::remove(lf_realTrafficMark(), ec);
}

bool ProgramRun::start() {
    std::map<std::wstring, std::wstring> environment;
    if (options_.simConnect)
        environment[L"OVD_SIM_WORLD"] = (folder() / "sim" / "world.txt").wstring();
    process_ = std::make_unique<Process>(folder() / "Nimbara_P3D.exe", std::vector<std::wstring>{}, folder(),
                                         environment, outputFile());
    return process_->started();
}

bool ProgramRun::steerSimulator(const std::string& lines, std::chrono::milliseconds timeout) {
    const fs::path steering = folder() / "sim" / "steer.txt";
    const fs::path written = folder() / "sim" / "steer.tmp";
    writeFile(written, lines);
    std::error_code ec;
    fs::rename(written, steering, ec);
    return !ec && waitFor([&] { return !fs::exists(steering); }, timeout);
}

fs::path ProgramRun::outputFile() const {
    fs::path file = folder();
    file += L".output.txt";
    return file;
}

HWND ProgramRun::waitForMainWindow(std::chrono::milliseconds timeout) {
    HWND window = nullptr;
    waitFor([&] { return (window = findMainWindow()) != nullptr || !process_ || !process_->running(); },
            timeout);
    return window;
}

std::optional<DWORD> ProgramRun::close(std::chrono::milliseconds timeout) {
    if (!process_)
        return std::nullopt;
    if (const HWND window = findMainWindow())
        PostMessageW(window, WM_CLOSE, 0, 0);
    return process_->waitExit(timeout);
}

} // namespace ovd::wintest
