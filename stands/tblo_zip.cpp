#include "stands/tblo_zip.h"

#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/parameters.h"
#include "foundation/status_line.h"
#include "foundation/strings.h"
#include "foundation/window_requests.h"
#include "refdata/airports.h"

#include <fmt/format.h>
#include <fstream>
#include <list>
#include <system_error>

namespace ovd {

CommandButton tbloZipButton("tblo.zip", 32804, 175);

// The support address is the maker's to choose; until the window names it, the mail
// line carries an address that can never reach anybody by mistake.
const char* const supportAddress = "support@nimbara.invalid";

std::atomic<int64_t> tbloCount{0};

std::vector<AirportCode> lf_listThirdpartyAirports() {
    std::vector<AirportCode> codes;
    if (!fs::exists(myThirdpartyFolder))
        return codes;
    codes.reserve(512);
    for (const fs::directory_entry& entry : fs::directory_iterator(myThirdpartyFolder)) {
        // Throws, naming directory_entry::status, when the status cannot be read.
        if (!fs::is_regular_file(entry.status()))
            continue;
        const fs::path& path = entry.path();
        if (!gf_equalsUpper(".XML", gf_pathText(path.extension())))
            continue;
        const std::string stem = gf_pathText(path.stem());
        if (stem.size() != 4)
            continue;
        codes.emplace_back(stem);
    }
    return codes;
}

void lf_collectTblo() {
    for (const AirportCode& code : lf_listThirdpartyAirports()) {
        if (!isKnownAirport(code))
            continue;
        const fs::path generated = myThirdpartyFolder / (code.str() + ".xml");
        const fs::path collected = tbloFolder / (code.str() + ".xml");
        std::error_code ec;
        if (!gf_copyFileOver(generated, collected, ec)) {
            gf_logWarning(fmt::format("'{}' failed to copy '{}': {}", gf_pathText(generated),
                                      gf_pathText(collected), ec.message()));
            continue;
        }
        // With a link file the generated file is no longer needed: the link stays the
        // airport's entry.
        const fs::path link = myThirdpartyFolder / (code.str() + ".txt");
        const bool linked = fs::exists(link, ec);
        if (ec) {
            gf_logWarning(fmt::format("exists({}) failed: {}", gf_pathText(link), ec.message()));
            continue;
        }
        if (linked && !fs::remove(generated, ec) && ec)
            gf_logWarning(fmt::format("remove({}) failed: {}", gf_pathText(generated), ec.message()));
    }
}

void lf_zipTblo() {
    const uint64_t count = gf_countFiles(tbloFolder);
    if (count == 0) {
        tbloCount = 0;
        gf_logFlush(
            "All your simaddon and third party airports are recognised, no off line learning needed.");
        return;
    }
    const fs::path target = tbloFolder / tbloZipName;
    const bool zipped = lf_zipFolder(target);
    if (!zipped)
        gf_logWarning("Zippen TBLO folder failed");
    // The collected files go only once they are in the zip: after a failed zip they
    // are the only copy of what was collected.
    if (zipped)
        gf_removeXMLFilesFromDirectory();
    tbloCount = static_cast<int64_t>(count);
    tbloZipButton.enableControl();
    gf_logFlush(fmt::format("\n! Mail {} to {}\n", gf_pathText(target), supportAddress));
    gf_repaintControls();
}

bool lf_zipFolder(const fs::path& target) {
    std::error_code ec;
    const fs::file_status sourceStatus = fs::status(tbloFolder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("status", tbloFolder, ec);
    if (!fs::is_directory(sourceStatus)) {
        gf_log(fmt::format("[zip] Not a directory: {}", gf_pathText(tbloFolder)));
        return false;
    }
    if (target.has_parent_path()) {
        std::error_code ignored;
        fs::create_directories(target.parent_path(), ignored);
    }
    const fs::path targetPath = fs::absolute(target);
    const fs::path sourcePath = fs::absolute(tbloFolder);
    gf_logFlush(fmt::format("[zip] Target file: {}", gf_pathText(targetPath)));
    gf_logFlush(fmt::format("[zip] Source dir : {}", gf_pathText(sourcePath)));

    if (fs::exists(targetPath, ec)) {
        gf_log(fmt::format("[zip] Removing old zip {}", gf_pathText(targetPath)));
        std::error_code ignored;
        fs::remove(targetPath, ignored);
    }

    // The archive reads the contents only when it is closed; they stay here until then
    // (declared first, so that they outlive the archive on every way out).
    std::list<std::vector<char>> contents;
    ZipArchive archive(gf_pathText(targetPath));
    if (!archive.open(ZipArchive::New)) {
        gf_log("[zip] Could not open archive for writing");
        return false;
    }

    uint64_t added = 0;
    bool allAdded = true;
    for (const fs::directory_entry& entry : fs::directory_iterator(sourcePath)) {
        if (!fs::is_regular_file(entry.status()))
            continue;
        const fs::path& path = entry.path();
        std::optional<std::vector<char>> bytes = lf_readFileBytes(path);
        if (!bytes) {
            gf_log(fmt::format("[zip] READ FAIL: {}", gf_pathText(path)));
            continue;
        }
        const std::vector<char>& content = contents.emplace_back(std::move(*bytes));
        const std::string name = gf_pathText(path.filename());
        gf_logFlush(
            fmt::format("[zip] Adding (data) {} -> {} ({} bytes)", gf_pathText(path), name, content.size()));
        if (!archive.addData(name, content.data(), content.size())) {
            gf_log(fmt::format("[zip] ERROR addData({})", name));
            allAdded = false;
            break;
        }
        ++added;
    }
    // A zip that lacks files which were there to add is no success, even when what was
    // added got written.
    const bool closed = lf_closeZip(archive, targetPath, added);
    return closed && allAdded;
}

bool lf_closeZip(ZipArchive& archive, const fs::path& target, uint64_t added) {
    const bool closed = archive.close();
    std::error_code ec;
    const bool exists = fs::exists(fs::status(target, ec));
    int64_t size = 0;
    if (exists) {
        const uintmax_t bytes = fs::file_size(target, ec);
        size = ec ? -1 : static_cast<int64_t>(bytes);
    }
    gf_logFlush(fmt::format("[zip] Added {} files, ok_close={}, exists={}, size={} bytes", added, closed,
                            exists, size));
    // An archive that could not be written is a failure even when an older file (or a
    // folder) stands at the target.
    return added > 0 && closed && exists && size != 0;
}

std::optional<std::vector<char>> lf_readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in.is_open())
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return std::nullopt;
    std::vector<char> buffer(static_cast<size_t>(size));
    in.seekg(0);
    in.read(buffer.data(), static_cast<std::streamsize>(size));
    if (in.bad() || (!in && !in.eof()))
        return std::nullopt;
    // A file that got shorter since its size was taken gives what it holds now, not a
    // tail of zero bytes.
    buffer.resize(static_cast<size_t>(in.gcount()));
    return buffer;
}

} // namespace ovd
