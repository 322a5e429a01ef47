#include "foundation/downloader.h"

#include "foundation/parameters.h"
#include "foundation/run_state.h"
#include "foundation/value_types.h"
#include "support/https_server.h"
#include "support/log_reader.h"
#include "support/scoped_folder.h"
#include "support/silent_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using test::HttpsServer;
using test::readFile;
using test::TempFolder;
using test::writeFile;

// Every case runs against its own openssl s_server on 127.0.0.1, trusted through the
// self-signed certificate made for it.
class DownloaderTest : public ::testing::Test {
  protected:
    explicit DownloaderTest(HttpsServer::Mode mode = HttpsServer::Mode::Responses)
        : server(folder.path(), mode) {}

    // Runs after the constructor and before the test body, so a body can still override either
    // setting.
    void SetUp() override {
        gf_setDownloadCaFile(server.caFile());
        gf_setDownloadLimits({10, 1, 2});
    }
    // GoogleTest calls this even when a fatal assertion ended the body early, so the global
    // settings do not leak into the next test.
    void TearDown() override {
        gf_setDownloadCaFile({});
        gf_setDownloadLimits({});
    }

    // No file of the transfer may be left beside the destination.
    void expectNoLeftovers(const fs::path& destination) {
        // Looks at the destination's own folder without descending, and matches ".download"
        // anywhere in a name. A destination that itself contained that text would therefore fail
        // the check.
        for (const auto& entry : fs::directory_iterator(destination.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".download"), std::string::npos) << entry.path();
    }

    // Must stay declared before server: members are initialised in declaration order, and server
    // is constructed from folder.path(). Destruction runs in reverse, so the server goes first.
    TempFolder folder{"dl"};
    HttpsServer server;
};

// Gives 260 bytes: each value from 0 to 255 once, then CR LF, a lone LF and a final CR. The zero
// byte catches code that treats the body as a C string, and the line ends catch an unwanted text
// conversion.
std::string lf_allBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes + "\r\n\n\r";
}

TEST_F(DownloaderTest, BinaryBodyArrivesByteForByteAndReplacesTheOldFile) {
    const std::string body = lf_allBytes();
    server.addAnswer("downloads/data.bin", "HTTP/1.0 200 OK", body);
    const fs::path destination = folder / "data.bin";
    writeFile(destination, "old content that is longer than nothing");
    test::LogMark mark;
    Downloader downloader;
    // The last argument selects binary mode, where the bytes are stored unchanged; false selects
    // the text mode checked further down.
    EXPECT_TRUE(downloader.download(server.url("downloads/data.bin"), destination, true));
    EXPECT_EQ(readFile(destination), body);
    EXPECT_FALSE(mark.contains("Download error"));
    expectNoLeftovers(destination);
}

TEST_F(DownloaderTest, EmptySuccessfulBodyGivesAnEmptyFile) {
    // Without a Content-Length the end of the connection marks the end of the body, so zero bytes
    // here are a complete transfer and not a cut one.
    server.addResponse("empty", "HTTP/1.0 200 OK\r\n\r\n");
    const fs::path destination = folder / "empty.txt";
    Downloader downloader;
    EXPECT_TRUE(downloader.download(server.url("empty"), destination, false));
    EXPECT_TRUE(fs::exists(destination));
    EXPECT_EQ(readFile(destination), "");
}

TEST_F(DownloaderTest, TextModeWritesEveryLineFeedAsCrLf) {
    // As the C runtime's text mode: a line feed that came after a CR gets its own CR as
    // well. Many of them, so that some arrive split between two blocks of the transfer.
    std::string body = "a\n";
    std::string expected = "a\r\n";
    for (int i = 0; i < 50000; ++i) {
        body += "\r\n";
        expected += "\r\r\n";
    }
    // The finished body has 100008 bytes, 50004 of them line feeds. One CR is added for each, so
    // 150012 bytes are expected.
    body += "b\nc\n\nd";
    expected += "b\r\nc\r\n\r\nd";
    server.addResponse("versions.json", "HTTP/1.0 200 OK\r\n\r\n" + body);
    const fs::path destination = folder / "versions.json";
    Downloader downloader;
    // Fatal on purpose, as comparing the content makes no sense if the download failed.
    ASSERT_TRUE(downloader.download(server.url("versions.json"), destination, false));
    // Compared as one truth value: a diff of texts this long is too big to print.
    const std::string written = readFile(destination);
    // The four-iterator form of mismatch stops at the end of the shorter text. If one text is a
    // prefix of the other, the printed offset is the shorter length.
    EXPECT_TRUE(written == expected)
        << "written " << written.size() << " bytes, expected " << expected.size() << "; first difference at "
        << std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first -
               written.begin();
}

// One bad answer and the libcurl error text it must lead to. The name becomes the suffix of the
// test name, so it has to be unique and made of letters, digits or underscores.
struct FailureCase {
    const char* name;
    const char* rawResponse;
    const char* curlText;
};

// Adds only the parameter interface, because DownloaderTest already brings the ::testing::Test
// base; TestWithParam would bring in a second one.
class DownloadFailureTest : public DownloaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, FalseWithLibcurlTextAndTheOldFileUntouched) {
    const auto& c = GetParam();
    server.addResponse("file", c.rawResponse);
    const fs::path destination = folder / "file.xml";
    writeFile(destination, "good old file\n");
    test::LogMark mark;
    Downloader downloader;
    const std::string url = server.url("file");
    EXPECT_FALSE(downloader.download(url, destination, true));
    EXPECT_TRUE(mark.hasLine(fmt::format("Download error: '{}' for {}", c.curlText, url)))
        << testing::PrintToString(mark.lines());
    // Matters most for CutShort, where the status is 200 and part of the body does arrive: the old
    // file may be replaced only once the whole transfer has succeeded.
    EXPECT_EQ(readFile(destination), "good old file\n");
    expectNoLeftovers(destination);
}

TEST_P(DownloadFailureTest, NoFileAppearsWhenThereWasNone) {
    server.addResponse("file", GetParam().rawResponse);
    const fs::path destination = folder / "new.xml";
    Downloader downloader;
    EXPECT_FALSE(downloader.download(server.url("file"), destination, false));
    EXPECT_FALSE(fs::exists(destination));
    expectNoLeftovers(destination);
}

// Both parameterised tests run with each of the five cases, giving ten tests. libcurl's own
// fail-on-error option reacts to status 400 and above, so the two redirect cases need the
// downloader to reject 3xx itself. CutShort announces 100000 bytes and sends 18.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadFailureTest,
    ::testing::Values(FailureCase{"NotFound", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
                                  "HTTP response code said error"},
                      FailureCase{"ServerError", "HTTP/1.0 500 Internal Server Error\r\n\r\noops",
                                  "HTTP response code said error"},
                      // Redirects are not followed, and their body is not the file asked for.
                      FailureCase{"Redirect",
                                  "HTTP/1.0 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n",
                                  "HTTP response code said error"},
                      FailureCase{"RedirectWithBody",
                                  "HTTP/1.0 301 Moved Permanently\r\nLocation: /x\r\n\r\n<html>moved</html>",
                                  "HTTP response code said error"},
                      // The connection ends before the announced length arrived.
                      FailureCase{"CutShort",
                                  "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nonly the beginning",
                                  "Transferred a partial file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloaderTest, MissingFolderOrAFolderAsDestinationCannotBeOpened) {
    server.addAnswer("a", "HTTP/1.0 200 OK", "body");
    Downloader downloader;
    // The first path lacks its parent folder, the second is an existing folder. Both must be
    // reported with the same message.
    for (const fs::path& destination : {folder / "no such folder" / "a.txt", folder.path()}) {
        test::LogMark mark;
        EXPECT_FALSE(downloader.download(server.url("a"), destination, true));
        EXPECT_TRUE(mark.hasLine(fmt::format("Could not open output file: {}", destination.string())))
            << testing::PrintToString(mark.lines());
    }
    // The downloader must not create missing parent folders by itself.
    EXPECT_FALSE(fs::exists(folder / "no such folder"));
}

TEST_F(DownloaderTest, OnlyHttpsIsFetched) {
    server.addAnswer("a", "HTTP/1.0 200 OK", "body");
    const fs::path destination = folder / "a.txt";
    writeFile(destination, "kept");
    Downloader downloader;
    // The explicit std::string is needed because the loop deduces one element type from the
    // braces. The http address names the running server, so a refusal there comes from the scheme
    // and not from an absent host.
    for (const std::string& url : {"http://" + server.host() + "/a", std::string("file:///etc/hostname"),
                                   "ftp://" + server.host() + "/a"}) {
        test::LogMark mark;
        EXPECT_FALSE(downloader.download(url, destination, true)) << url;
        EXPECT_TRUE(mark.hasLine(fmt::format("Download error: 'Unsupported protocol' for {}", url)))
            << testing::PrintToString(mark.lines());
        EXPECT_EQ(readFile(destination), "kept");
    }
    expectNoLeftovers(destination);
}

TEST_F(DownloaderTest, CertificateOfAnUntrustedIssuerIsRefused) {
    server.addAnswer("a", "HTTP/1.0 200 OK", "body");
    const fs::path destination = folder / "a.txt";
    TempFolder other("other-ca");
    test::makeSelfSignedCertificate(other.path(), "other");
    // Created while the server's own certificate is still the configured CA. The refusals below
    // thus also show that the CA setting is read for each download, not kept from construction.
    Downloader downloader;
    {
        gf_setDownloadCaFile(other / "other.pem"); // another CA did not sign the server's certificate
        test::LogMark mark;
        EXPECT_FALSE(downloader.download(server.url("a"), destination, true));
        EXPECT_TRUE(mark.hasLine(fmt::format(
            "Download error: 'SSL peer certificate or SSH remote key was not OK' for {}", server.url("a"))))
            << testing::PrintToString(mark.lines());
        EXPECT_FALSE(fs::exists(destination));
    }
    {
        gf_setDownloadCaFile({}); // nor did any of the system's CAs
        test::LogMark mark;
        EXPECT_FALSE(downloader.download(server.url("a"), destination, true));
        // Checks just the prefix, leaving open which libcurl error text is reported here.
        EXPECT_TRUE(mark.contains("Download error: '")) << testing::PrintToString(mark.lines());
        EXPECT_FALSE(fs::exists(destination));
    }
}

// The same object and the same destination are used twice, so an error status or a half-finished
// file carried over from the 404 would spoil the second download.
TEST_F(DownloaderTest, HandleStaysUsableAfterAFailedTransfer) {
    server.addAnswer("missing", "HTTP/1.0 404 Not Found", "");
    server.addAnswer("there", "HTTP/1.0 200 OK", "content");
    Downloader downloader;
    EXPECT_FALSE(downloader.download(server.url("missing"), folder / "x", true));
    EXPECT_TRUE(downloader.download(server.url("there"), folder / "x", true));
    EXPECT_EQ(readFile(folder / "x"), "content");
}

TEST_F(DownloaderTest, DataFileComesFromTheMajorVersionFolderOfTheConfiguredHost) {
    const std::string path = fmt::format("downloads/{}/dbase.enc", programVersion.major);
    server.addAnswer(path, "HTTP/1.0 200 OK", "enciphered");
    server.addAnswer(fmt::format("downloads/{}/gone.enc", programVersion.major), "HTTP/1.0 404 Not Found",
                     "");
    // The host is a global parameter, saved here and restored on the last line. The checks in
    // between are non-fatal EXPECTs; an ASSERT would return early and skip the restore.
    const std::string previousHost = UPDATE_SERVER_HOST.value.get();
    UPDATE_SERVER_HOST.value = server.host();
    EXPECT_EQ(gf_downloadBaseUrl(), "https://" + server.host() + "/downloads/");

    // The folder has to exist beforehand, since a destination in a missing folder cannot be
    // opened.
    fs::create_directories(folder / "input");
    const fs::path destination = folder / "input" / "dbase.enc";
    {
        test::LogMark mark;
        EXPECT_TRUE(gf_downloadFile("dbase.enc", destination));
        EXPECT_EQ(readFile(destination), "enciphered");
        EXPECT_TRUE(
            mark.hasLine(fmt::format("Downloaded '{}' to '{}'", server.url(path), destination.string())))
            << testing::PrintToString(mark.lines());
    }
    {
        test::LogMark mark;
        EXPECT_FALSE(gf_downloadFile("gone.enc", folder / "input" / "gone.enc"));
        EXPECT_TRUE(
            mark.hasLine(fmt::format("==> Downloading '{}' failed !",
                                     server.url(fmt::format("downloads/{}/gone.enc", programVersion.major)))))
            << testing::PrintToString(mark.lines());
        EXPECT_FALSE(fs::exists(folder / "input" / "gone.enc"));
    }
    UPDATE_SERVER_HOST.value = previousHost;
}

// A plain TEST without the fixture, as no server takes part; the host is therefore saved and
// restored by hand.
TEST(DownloaderHost, NoHostIsBuiltIn) {
    const std::string previousHost = UPDATE_SERVER_HOST.value.get();
    UPDATE_SERVER_HOST.value = std::string();
    EXPECT_EQ(gf_downloadBaseUrl(), "https:///downloads/");
    TempFolder folder("dl");
    EXPECT_FALSE(gf_downloadFile("dbase.enc", folder / "dbase.enc"));
    EXPECT_FALSE(fs::exists(folder / "dbase.enc"));
    UPDATE_SERVER_HOST.value = previousHost;
}

// A server that accepts the connection and never answers, not even the handshake: the
// limits would let the transfer wait half a minute; a worker's abort check ends it as
// soon as it answers true, and the transfer fails without leaving a file.
TEST(DownloadAbort, AStalledTransferEndsWhenTheCheckSaysSo) {
    test::SilentTcpServer server;
    TempFolder folder("dl_abort");
    gf_setDownloadLimits({30, 1, 60});
    std::atomic<bool> abort{false};
    const fs::path destination = folder / "airport.xml";
    test::LogMark mark;
    auto done = std::async(std::launch::async, [&] {
        const DownloadAbortScope scope([&] { return abort.load(); });
        Downloader downloader;
        return downloader.download(fmt::format("https://{}/P3D/EHAM.xml", server.host()), destination, false);
    });
    ASSERT_TRUE(server.waitForConnections(1, std::chrono::seconds(10)));
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout)
        << "the check answers false: the transfer waits";
    abort = true;
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(done.get());
    EXPECT_TRUE(server.waitUntilClientsClosed(std::chrono::seconds(5)));
    EXPECT_TRUE(mark.hasLine(fmt::format("Download error: 'Operation was aborted by an application callback' "
                                         "for https://{}/P3D/EHAM.xml",
                                         server.host())))
        << testing::PrintToString(mark.lines());
    EXPECT_FALSE(fs::exists(destination));
    gf_setDownloadLimits({});
}

// A server that completes the handshake and then never answers.
class StalledServerTest : public DownloaderTest {
  protected:
    StalledServerTest() : DownloaderTest(HttpsServer::Mode::Silent) {}
};

TEST_F(StalledServerTest, LowSpeedLimitEndsTheTransferAndKeepsTheOldFile) {
    // Replaces the limits from SetUp, lowering the third value from 2 to 1, and comes before the
    // download so that it applies to it.
    gf_setDownloadLimits({10, 1, 1});
    const fs::path destination = folder / "versions.json";
    writeFile(destination, "{}");
    test::LogMark mark;
    Downloader downloader;
    const std::string url = server.url("versions.json");
    EXPECT_FALSE(downloader.download(url, destination, false));
    // libcurl uses this same text for its low-speed and its total time limit, so the line alone
    // does not tell which one ended the transfer.
    EXPECT_TRUE(mark.hasLine(fmt::format("Download error: 'Timeout was reached' for {}", url)))
        << testing::PrintToString(mark.lines());
    EXPECT_EQ(readFile(destination), "{}");
    expectNoLeftovers(destination);
}

// A close of the program (or any stop of the run) while a server keeps the transfer
// waiting ends it within a second or so, long before the server's silence would.
TEST_F(StalledServerTest, ACloseOrAStopDuringADownloadEndsItAtOnce) {
    gf_setDownloadLimits({10, 1, 30});
    for (std::atomic<bool>* flag : {&closingRequested, &stopRequested}) {
        const fs::path destination = folder / "airports.enc";
        writeFile(destination, "good");
        test::LogMark mark;
        const std::string url = server.url("3/airports.enc");
        auto transfer = std::async(std::launch::async, [&] {
            Downloader downloader;
            return downloader.download(url, destination, true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        *flag = true;
        const bool ended = transfer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the transfer went on after the close";
        EXPECT_FALSE(transfer.get());
        *flag = false;
        EXPECT_EQ(readFile(destination), "good");
        expectNoLeftovers(destination);
        EXPECT_TRUE(mark.contains("Download error:")) << testing::PrintToString(mark.lines());
    }
}

// However slowly the bytes come, a transfer ends at its overall time limit.
TEST_F(StalledServerTest, TheWholeTransferHasATimeLimit) {
    EXPECT_GT(DownloadLimits{}.totalSeconds, 0) << "a limit is set by default";
    gf_setDownloadLimits({10, 1, 60, 1});
    const fs::path destination = folder / "dbase.enc";
    test::LogMark mark;
    const std::string url = server.url("3/dbase.enc");
    auto transfer = std::async(std::launch::async, [&] {
        Downloader downloader;
        return downloader.download(url, destination, true);
    });
    ASSERT_EQ(transfer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(transfer.get());
    EXPECT_TRUE(mark.hasLine(fmt::format("Download error: 'Timeout was reached' for {}", url)))
        << testing::PrintToString(mark.lines());
    EXPECT_FALSE(fs::exists(destination));
}

} // namespace
} // namespace ovd
