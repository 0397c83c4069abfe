// SPDX-License-Identifier: MIT
// libFuzzer target for the LBR library reader: each input is read as a
// library (its directory with its CRC, then every member: its records, the
// pad count, the overlaps with the directory and with earlier members, the
// CRC, and its names as listings show them and as files are named).  Every
// member's bytes must lie inside the input and its data inside its records.
// Nothing is restored here: the
// members' own kinds are the other targets', and fuzz_unpack reads them
// inside libraries.  Anything but a value, a sanitizer report, a broken rule
// or a hang, is a finding.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/lbr/lbr.hpp"
#include "tests/fuzz/fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const io::ByteSpan library(data, size);
    (void)lbr::is_lbr_library(library);
    const lbr::Directory directory = lbr::read_directory(library);
    const std::vector<lbr::Member> members = lbr::read_members(library, directory);
    for (const lbr::Member& member : members) {
        fuzz::expect(member.position < directory.entries.size(), "a member is an entry of the directory");
        fuzz::expect(fuzz::lies_within(member.records, library), "a member's records lie inside the library");
        fuzz::expect(fuzz::lies_within(member.data, member.records), "a member's data lies inside its records");
        fuzz::expect(!member.overlaps_directory || member.overlaps, "overlapping the directory is overlapping");
        (void)lbr::display_name(member.entry);
        (void)lbr::file_name(member.entry);
        if (member.overlaps) (void)lbr::overlap_message(member);
    }
    return 0;
}
