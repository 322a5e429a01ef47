#pragma once

#include "refdata/data_key.h"

#include <filesystem>

namespace ovd {

// Enciphers a plain file into the data-file format that gf_streamDecrypt reads: a
// fresh random stream header, then chunks of 4096 plain bytes, the last one (which
// may hold fewer, or none at all for an empty file) tagged final. Streams the file;
// the headers are random, so two runs never give the same bytes. Throws
// std::runtime_error on every failure; an existing output file is then left as it was.
// The output must not be the input file.
void gf_encipherFile(const std::filesystem::path& plainPath, const std::filesystem::path& encPath,
                     const DataKey& key);

} // namespace ovd
