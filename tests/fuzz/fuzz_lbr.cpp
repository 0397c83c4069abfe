// SPDX-License-Identifier: MIT
// libFuzzer target for what morvelin-unpack reads: each input goes through
// morvelin-unpack -t's own walk over bytes held in memory (unpack::test_bytes):
// as an LBR library, its directory, members, CRCs, names and dates, and every
// LZH member in it restored, or the input itself when it is an LZH file, the
// restored bytes counted and checked but not kept.  Its lines, which hold
// the members' names as stored, are then quoted as --json quotes them.
// Failures are lines of the report; anything else, a sanitizer report, a hang or a crash, is a
// finding.
#include <cstdint>
#include <string>
#include <vector>

#include "programs/unpack/json.hpp"
#include "programs/unpack/unpack.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    unpack::test_bytes("fuzz.lbr", io::ByteSpan(data, size), lines);
    for (const std::string& line : lines) (void)unpack::json_quote(line);
    return 0;
}
