#include "support/https_server.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ovd::test {

namespace fs = std::filesystem;

namespace {

// Starts `args` with the working folder `cwd`, standard output and error into `output`
// and standard input from `stdinFd` (or /dev/null when it is -1).
pid_t lf_spawn(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& output,
               int stdinFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("could not start " + args[0]);
    return pid;
}

std::string lf_read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

void makeSelfSignedCertificate(const fs::path& folder, const std::string& name) {
    const fs::path log = folder / (name + ".req.log");
    const pid_t pid =
        lf_spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-subj", "/CN=127.0.0.1",
                  "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2"},
                 folder, log, -1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl req failed: " + lf_read(log));
}

HttpsServer::HttpsServer(const fs::path& folder, Mode mode) : folder_(folder / "www") {
    fs::create_directories(folder_);
    makeSelfSignedCertificate(folder, "server");
    caFile_ = folder / "server.pem";
    std::vector<std::string> args = {"openssl", "s_server",
                                     "-accept", "127.0.0.1:0",
                                     "-cert",   fs::absolute(caFile_).string(),
                                     "-key",    fs::absolute(folder / "server.key").string()};
    if (mode == Mode::Responses) {
        args.push_back("-HTTP");
    } else {
        // Without a web mode the server waits for its standard input, which stays open
        // (and silent) for as long as this object lives.
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        stdinFd_ = fds[1];
        fcntl(stdinFd_, F_SETFD, FD_CLOEXEC);
        const fs::path output = folder / "server.log";
        pid_ = lf_spawn(args, folder_, output, fds[0]);
        close(fds[0]);
    }
    const fs::path output = folder / "server.log";
    if (pid_ < 0)
        pid_ = lf_spawn(args, folder_, output, -1);

    // The server prints "ACCEPT 127.0.0.1:port" once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (port_ == 0) {
        const std::string text = lf_read(output);
        const std::string marker = "ACCEPT 127.0.0.1:";
        const size_t at = text.find(marker);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            port_ = static_cast<uint16_t>(std::stoi(text.substr(at + marker.size())));
            break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("openssl s_server ended: " + text);
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("openssl s_server did not start: " + text);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

HttpsServer::~HttpsServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (stdinFd_ >= 0)
        close(stdinFd_);
}

std::string HttpsServer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string HttpsServer::url(std::string_view path) const {
    return "https://" + host() + "/" + std::string(path);
}

void HttpsServer::addResponse(std::string_view path, std::string_view rawResponse) {
    const fs::path file = folder_ / fs::path(std::string(path));
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(rawResponse.data(), static_cast<std::streamsize>(rawResponse.size()));
}

void HttpsServer::addAnswer(std::string_view path, std::string_view statusLine, std::string_view body,
                            std::string_view extraHeaders) {
    std::string raw(statusLine);
    raw += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    raw += extraHeaders;
    raw += "\r\n";
    raw += body;
    addResponse(path, raw);
}

} // namespace ovd::test
