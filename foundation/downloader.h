#pragma once

// Fetches files from the update server over HTTPS (libcurl's easy interface). A
// download is written to a temporary file beside the destination and replaces the
// destination only when the whole body arrived with a 2xx status, so a failed
// download changes nothing on disk. Redirects are not followed: the server's paths
// are fixed, and any answer other than 2xx is a failure.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace ovd {

namespace fs = std::filesystem;

// Owns one libcurl easy handle, for one transfer at a time on one thread. A transfer
// ends, failed, as soon as a stop of the run or the user's close is requested.
class Downloader {
  public:
    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // True when the whole body was received with a 2xx status and now is the file at
    // `path`. Binary: byte for byte; text: each line feed written as CR LF (as the
    // C runtime's text mode does).
    // Only https URLs are fetched, with the server's certificate checked.
    bool download(const std::string& url, const fs::path& path, bool binary);

  private:
    void* curl_ = nullptr;
};

// While a scope lives, every transfer made on its thread asks `check` about once a
// second (more often while data arrives) and ends as failed as soon as it answers true
// ("Download error: 'Operation was aborted by an application callback'"), however long
// its limits would let it wait. A worker that must stop promptly (on the stop flags)
// downloads within one. Scopes nest; the inner check holds until its scope ends.
class DownloadAbortScope {
  public:
    explicit DownloadAbortScope(std::function<bool()> check);
    ~DownloadAbortScope();
    DownloadAbortScope(const DownloadAbortScope&) = delete;
    DownloadAbortScope& operator=(const DownloadAbortScope&) = delete;

  private:
    std::function<bool()> previous_;
};

// "https://" + UPDATE_SERVER_HOST + "/downloads/".
std::string gf_downloadBaseUrl();

// Downloads the data file `name` of this major version ("{base}{major}/{name}") in
// binary mode to `destination` and logs the outcome.
bool gf_downloadFile(std::string_view name, const fs::path& destination);

// How long a transfer may take to connect, how slow it may get and how long it may
// take in all before it is given up (so a stalled or crawling server cannot hang the
// start-up). Tests shorten them.
struct DownloadLimits {
    long connectTimeoutSeconds = 30;
    long lowSpeedBytesPerSecond = 1; // below this ...
    long lowSpeedSeconds = 60;       // ... for this long ends the transfer
    long totalSeconds = 600;         // the whole transfer, however fast the bytes come
};
void gf_setDownloadLimits(const DownloadLimits& limits);
DownloadLimits gf_downloadLimits();

// The CA bundle (PEM) that server certificates are checked against instead of the
// system's; empty: the system's. Tests point it at their own self-signed certificate.
void gf_setDownloadCaFile(const fs::path& caFile);

} // namespace ovd
