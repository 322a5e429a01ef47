#include "foundation/downloader.h"

#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/strings.h"
#include "foundation/value_types.h"

#include <cstdio>
#include <curl/curl.h>
#include <fmt/format.h>
#include <mutex>
#include <system_error>
#include <utility>

namespace ovd {

namespace {

std::mutex settingsMutex;
DownloadLimits downloadLimits;
fs::path downloadCaFile;
// The abort check of the innermost DownloadAbortScope of this thread; empty: none.
thread_local std::function<bool()> abortCheck;

void lf_globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::FILE* file = nullptr;
    bool text = false;
};

bool lf_put(std::FILE* file, const char* data, size_t count) {
    return count == 0 || std::fwrite(data, 1, count, file) == count;
}

// libcurl takes any count other than the block's size as a failed write. Text mode
// writes each line feed as CR LF, as the C runtime's text mode does (a CR LF that
// arrives becomes CR CR LF there too).
size_t lf_writeBlock(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t total = size * count;
    if (!sink->text)
        return std::fwrite(data, 1, total, sink->file);
    size_t start = 0;
    for (size_t i = 0; i < total; ++i) {
        if (data[i] != '\n')
            continue;
        if (!lf_put(sink->file, data + start, i - start) || !lf_put(sink->file, "\r\n", 2))
            return 0;
        start = i + 1;
    }
    if (!lf_put(sink->file, data + start, total - start))
        return 0;
    return total;
}

// libcurl's progress callback, about once a second and whenever data moves: non-zero
// ends the transfer. A stop of the run or the user's close ends it, and so does the
// abort check of the thread's DownloadAbortScope (a check that throws ends it too:
// nothing may unwind through libcurl).
int lf_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    if (gf_stopOrCloseRequested())
        return 1;
    const auto* check = static_cast<const std::function<bool()>*>(user);
    if (check == nullptr || !*check)
        return 0;
    try {
        return (*check)() ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

std::string lf_pathText(const fs::path& path) {
    try {
        return gf_pathToUtf8(path);
    } catch (const std::exception&) {
        return gf_pathText(path);
    }
}

// Every option of one transfer; the handle was reset before, so nothing of an earlier
// transfer stays. The first option that libcurl refuses ends the set-up.
CURLcode lf_setOptions(CURL* curl, const std::string& url, Sink& sink) {
    DownloadLimits limits;
    fs::path caFile;
    {
        std::lock_guard lock(settingsMutex);
        limits = downloadLimits;
        caFile = downloadCaFile;
    }
    CURLcode rc = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_USERAGENT, "NIMB");
    set(CURLOPT_WRITEFUNCTION, &lf_writeBlock);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    set(CURLOPT_FAILONERROR, 1L);
    // Nothing but TLS: a URL of another scheme is refused, not fetched in clear.
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl takes file names as UTF-8 text, on Windows too, where the path's own
    // characters are wide ones.
    const std::string caText = caFile.empty() ? std::string() : lf_pathText(caFile);
    if (!caFile.empty())
        set(CURLOPT_CAINFO, caText.c_str());
    // Time-outs from a thread other than the main one: no signals.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    set(CURLOPT_TIMEOUT, limits.totalSeconds);
    set(CURLOPT_XFERINFOFUNCTION, &lf_progress);
    set(CURLOPT_XFERINFODATA, abortCheck ? static_cast<void*>(&abortCheck) : nullptr);
    set(CURLOPT_NOPROGRESS, 0L);
    return rc;
}

} // namespace

DownloadAbortScope::DownloadAbortScope(std::function<bool()> check) : previous_(std::move(abortCheck)) {
    abortCheck = std::move(check);
}

DownloadAbortScope::~DownloadAbortScope() {
    abortCheck = std::move(previous_);
}

Downloader::Downloader() {
    lf_globalInit();
    curl_ = curl_easy_init();
}

Downloader::~Downloader() {
    if (curl_)
        curl_easy_cleanup(static_cast<CURL*>(curl_));
}

bool Downloader::download(const std::string& url, const fs::path& path, bool binary) {
    if (!curl_)
        return false;
    auto* curl = static_cast<CURL*>(curl_);
    std::FILE* file = nullptr;
    fs::path temp;
    // A transfer that does not succeed leaves no file of its own behind.
    const auto discard = [&] {
        if (file)
            std::fclose(file);
        file = nullptr;
        if (!temp.empty()) {
            std::error_code ec;
            fs::remove(temp, ec);
        }
    };
    try {
        std::error_code ec;
        if (!path.has_filename() || fs::is_directory(path, ec)) {
            gf_log(fmt::format("Could not open output file: {}", lf_pathText(path)));
            return false;
        }
        // Written beside the destination (same folder, so the rename below stays on
        // one file system) and moved over it only when everything arrived.
        temp = path;
        temp += ".download";
        file = open_file(temp, "wb");
        if (!file) {
            temp.clear();
            gf_log(fmt::format("Could not open output file: {}", lf_pathText(path)));
            return false;
        }

        curl_easy_reset(curl);
        Sink sink{file, !binary};
        CURLcode rc = lf_setOptions(curl, url, sink);
        if (rc == CURLE_OK)
            rc = curl_easy_perform(curl);
        if (rc == CURLE_OK) {
            // A redirect or any other non-2xx answer has no body we asked for.
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            if (status < 200 || status > 299)
                rc = CURLE_HTTP_RETURNED_ERROR;
        }
        if (rc == CURLE_OK) {
            const int closed = std::fclose(file);
            file = nullptr;
            if (closed != 0)
                rc = CURLE_WRITE_ERROR;
        }
        if (rc != CURLE_OK) {
            gf_log(fmt::format("Download error: '{}' for {}", curl_easy_strerror(rc), url));
            discard();
            return false;
        }
        fs::rename(temp, path);
        temp.clear();
        return true;
    } catch (const std::exception& e) {
        gf_log(fmt::format("Downloader exception: '{}', {} => {}", e.what(), url, gf_pathText(path)));
        discard();
        return false;
    }
}

std::string gf_downloadBaseUrl() {
    return fmt::format("https://{}/downloads/", UPDATE_SERVER_HOST.value.get());
}

bool gf_downloadFile(std::string_view name, const fs::path& destination) {
    const std::string url = fmt::format("{}{}/{}", gf_downloadBaseUrl(), programVersion.major, name);
    Downloader downloader;
    const bool ok = downloader.download(url, destination, true);
    if (ok)
        gf_log(fmt::format("Downloaded '{}' to '{}'", url, lf_pathText(destination)));
    else
        gf_logWarning(fmt::format("Downloading '{}' failed !", url));
    return ok;
}

void gf_setDownloadLimits(const DownloadLimits& limits) {
    std::lock_guard lock(settingsMutex);
    downloadLimits = limits;
}

DownloadLimits gf_downloadLimits() {
    std::lock_guard lock(settingsMutex);
    return downloadLimits;
}

void gf_setDownloadCaFile(const fs::path& caFile) {
    std::lock_guard lock(settingsMutex);
    downloadCaFile = caFile;
}

} // namespace ovd
