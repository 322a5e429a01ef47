// The updater's downloads over Schannel, against `openssl s_server` on loopback with a
// self-signed certificate for localhost: refused while no one trusts it, taken once it is
// in the Windows certificate store, and checked against a CA file when one is given.

#include "foundation/downloader.h"
#include "foundation/parameters.h"
#include "platform/win32/unicode.h"
#include "platform/win32/windows.h"
#include "windows/windows_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ovd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// libcurl's text for a server certificate that is not trusted.
const char* const certificateRefused = "Download error: 'SSL peer certificate or SSH remote key was not OK'";

const std::string versionsJson = R"({"p3d_app":{"major":12,"minor":5,"patch":1}})";

// A certificate (and its key) for localhost, made with openssl in `folder`. The server is
// reached by that name, as the update server is by its own: with a CA file, libcurl's
// Schannel back end matches the host against the certificate's DNS names only, so an
// address would never match.
bool lf_makeCertificate(const fs::path& folder, const std::string& name) {
    const wintest::UnixResult made = wintest::runUnix(
        folder, "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
                    ".pem -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -days 2");
    EXPECT_EQ(made.code, std::optional<int>(0)) << made.output;
    return made.code == 0;
}

// The certificate of a PEM file in DER form.
std::vector<BYTE> lf_der(const fs::path& pem) {
    const std::string text = wintest::readFile(pem).value_or("");
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

// The certificate in the machine's store of trusted roots for the life of the object
// (the machine's, not the user's: adding to the user's asks the user in a dialog box).
class TrustedRoot {
  public:
    explicit TrustedRoot(const std::vector<BYTE>& der) {
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
        if (store_ != nullptr)
            CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(),
                                             static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                             &added_);
    }
    ~TrustedRoot() {
        if (added_ != nullptr)
            CertDeleteCertificateFromStore(added_); // frees the context too
        if (store_ != nullptr)
            CertCloseStore(store_, 0);
    }
    TrustedRoot(const TrustedRoot&) = delete;
    TrustedRoot& operator=(const TrustedRoot&) = delete;
    bool added() const { return added_ != nullptr; }

  private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

class SchannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!wintest::underWine())
            GTEST_SKIP() << "openssl s_server runs on the Linux machine under Wine";
        folder_ = std::make_unique<wintest::TempFolder>(L"https");
        ASSERT_TRUE(lf_makeCertificate(folder_->path(), "server"));
        ASSERT_TRUE(lf_makeCertificate(folder_->path(), "other"));
        // In -HTTP mode the file is the whole answer. Its length lets the download end
        // without waiting for the server to close: Wine's Schannel does not see that close.
        wintest::writeFile(folder_->path() / "www" / "downloads" / "versions.json",
                           "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(versionsJson.size()) + "\r\n\r\n" + versionsJson);
        server_ =
            std::make_unique<wintest::UnixCommand>(folder_->path(), "server",
                                                   "cd www && exec openssl s_server -accept 127.0.0.1:0 "
                                                   "-cert ../server.pem -key ../server.key -HTTP");
        ASSERT_TRUE(server_->started());
        // It prints "ACCEPT 127.0.0.1:port" once it listens.
        const std::string marker = "ACCEPT 127.0.0.1:";
        ASSERT_TRUE(wintest::waitFor(
            [&] {
                const std::string out = server_->output();
                const size_t at = out.find(marker);
                if (at == std::string::npos || out.find('\n', at) == std::string::npos)
                    return false;
                port_ = std::stoi(out.substr(at + marker.size()));
                return true;
            },
            20s))
            << server_->output();
        savedHost_ = UPDATE_SERVER_HOST.value.get();
        UPDATE_SERVER_HOST.value = "localhost:" + std::to_string(port_);
        gf_setDownloadLimits({5, 1, 10});
    }
    void TearDown() override {
        if (server_) {
            UPDATE_SERVER_HOST.value = savedHost_;
            gf_setDownloadLimits({});
            gf_setDownloadCaFile({});
        }
        server_.reset();
        folder_.reset();
    }

    // Fetches versions.json as the updater does; true when it arrived whole.
    bool fetch() {
        const fs::path target = folder_->path() / "versions.json";
        std::error_code ec;
        fs::remove(target, ec);
        Downloader downloader;
        const bool ok = downloader.download(gf_downloadBaseUrl() + "versions.json", target, false);
        if (ok)
            EXPECT_EQ(wintest::readFile(target), versionsJson);
        else
            EXPECT_FALSE(fs::exists(target));
        return ok;
    }

    std::unique_ptr<wintest::TempFolder> folder_;
    std::unique_ptr<wintest::UnixCommand> server_;
    int port_ = 0;
    std::string savedHost_;
};

TEST_F(SchannelTest, CertificateTheStoreDoesNotTrustIsRefused) {
    wintest::LogMark mark;
    const bool taken = fetch();
    if (taken && wintest::underWine())
        GTEST_SKIP()
            << "Wine's Schannel took a certificate that no store trusts: it does not check the server's "
               "chain against the Windows store, so only Windows can show this refusal";
    EXPECT_FALSE(taken);
    EXPECT_TRUE(mark.contains(certificateRefused)) << mark.text();
}

TEST_F(SchannelTest, CertificateAddedToTheStoreIsTaken) {
    if (fetch() && wintest::underWine())
        GTEST_SKIP()
            << "Wine's Schannel takes the certificate without the store as well, so adding it to the "
               "store shows nothing here";
    const TrustedRoot trusted(lf_der(folder_->path() / "server.pem"));
    ASSERT_TRUE(trusted.added());
    wintest::LogMark mark;
    EXPECT_TRUE(fetch()) << mark.text();
}

// With a CA file the server's chain is checked against it, by name on Windows' own
// chain engine: the server's own certificate is taken, another one refused.
TEST_F(SchannelTest, CaFileDecidesWhatIsTaken) {
    struct Case {
        const char* ca;
        bool taken;
    };
    for (const Case c : {Case{"server.pem", true}, Case{"other.pem", false}}) {
        SCOPED_TRACE(c.ca);
        gf_setDownloadCaFile(folder_->path() / c.ca);
        wintest::LogMark mark;
        EXPECT_EQ(fetch(), c.taken) << mark.text();
        EXPECT_EQ(mark.contains(certificateRefused), !c.taken) << mark.text();
    }
}

// The CA file in a folder of a non-ASCII name: libcurl takes file names as UTF-8.
TEST_F(SchannelTest, CaFileInANonAsciiFolder) {
    const wintest::TempFolder folder(L"Zertifikate J\u00fcrgen \u03a9");
    fs::copy_file(folder_->path() / "server.pem", folder.path() / "server.pem");
    gf_setDownloadCaFile(folder.path() / "server.pem");
    wintest::LogMark mark;
    EXPECT_TRUE(fetch()) << mark.text();
}

} // namespace
} // namespace ovd
