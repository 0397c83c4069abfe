// SPDX-License-Identifier: MIT
// libFuzzer target for the whole of what morvelin-unpack reads, every kind
// and every kind inside another: each input goes through
// morvelin-unpack -t's own walk over bytes held in memory (unpack::test_bytes):
// as an LBR library or an ARC archive, its directory or its run of entries,
// CRCs, names and dates, every compressed entry in it restored (LZH,
// squeezed and crunched members; ARC entries by their methods) and every
// library or archive restored or found inside opened in turn, or the input
// itself when it is a compressed file; the restored bytes are checked but
// not kept.  Its lines, which hold the entries' names as stored, are then
// quoted as --json quotes them.  Failures are lines of the report; anything
// else, a sanitizer report, a hang or a crash, is a finding.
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
