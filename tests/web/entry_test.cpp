// SPDX-License-Identifier: MIT
// The page's entry point (web/morvelin_web.h), built natively: a table of
// made inputs, each walked through the C functions the page calls, its
// report compared whole and each entry's bytes with the file
// morvelin-unpack writes for it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/arc_writer.hpp"
#include "tests/tools/crunch_encoder.hpp"
#include "tests/tools/lbr_writer.hpp"
#include "tests/tools/lzh_encoder.hpp"
#include "tests/tools/made_bytes.hpp"
#include "tests/tools/squeeze_encoder.hpp"
#include "tests/tools/zip_writer.hpp"
#include "web/morvelin_web.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lbr_writer::library;
using lbr_writer::member;

// A fixed present, so that the dates of the fixtures count as real.
constexpr long TODAY = 20000;  // 2024-10-04

const Bytes TEXT = tools::repeated_text(300, "All work and no play.\r\n");
const Bytes README = tools::repeated_text(20, "Read me.\r\n");

Bytes padded(Bytes bytes) {
    bytes.resize((bytes.size() + 127) / 128 * 128, 0x1A);
    return bytes;
}

Bytes first(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

struct Case {
    const char* name;
    Bytes input;
    std::string report;        // the whole JSON report
    std::vector<Bytes> files;  // each entry's bytes, in order
};

Case lzh_on_its_own() {
    return {"HELLO.TYT", lzh::make_file(TEXT, {.name = "HELLO.TXT"}),
            R"({"name":"HELLO.TYT","kind":"lzh","message":null,"containers":[],)"
            "\n"
            R"("entries":[{"path":[],"file":"HELLO.TXT","kind":"lzh","method":"lzh","stored":)" +
                std::to_string(lzh::make_file(TEXT, {.name = "HELLO.TXT"}).size()) +
                R"(,"restored":300,"date":null,"when":null,"crc":"-","status":"ok","failures":[],"damaged":false,"saved":true}],"members":1,"ok":1,"failed":0})",
            {padded(TEXT)}};
}

// A plain member, dated, and a squeezed one, restored under its stored name.
Case library_of_two() {
    lbr_writer::MemberPlan dated = member("READ", "ME", README);
    dated.changed_date = lbr_writer::day_number(1987, 6, 5);
    dated.changed_time = lbr_writer::packed_time(14, 30, 20);
    Bytes squeezed = squeeze_encoder::squeeze({.name = "SQ.TXT", .data = TEXT});
    return {"TWO.LBR", library({dated, member("SQ", "TQT", squeezed)}),
            R"({"name":"TWO.LBR","kind":"library","message":null,"containers":[{"path":[],"kind":"library","problems":[],"warnings":[],"folder":"","when":null,"before":0}],)"
            "\n"
            R"("entries":[{"path":["READ.ME"],"file":"READ.ME","kind":"plain","method":"plain","stored":20,"restored":null,"date":"1987-06-05 14:30","when":[1987,6,5,14,30,20],"crc":"ok","status":"ok","failures":[],"damaged":false,"saved":true},)"
            "\n"
            R"({"path":["SQ.TQT"],"file":"SQ.TXT","kind":"squeezed","method":"squeezed","stored":)" +
                std::to_string(squeezed.size()) +
                R"(,"restored":300,"date":null,"when":null,"crc":"ok","status":"ok","failures":[],"damaged":false,"saved":true}],"members":2,"ok":2,"failed":0})",
            {README, TEXT}};
}

// Its entries in a folder named as the library's file, dated as its entry.
Case library_in_an_archive() {
    arc_writer::EntryPlan inner = arc_writer::entry(2, "INNER.LBR", library({member("READ", "ME", README)}));
    inner.date = ((1990 - 1980) << 9) | (3 << 5) | 4;
    inner.time = (10 << 11) | (20 << 5);
    return {"OUTER.ARC", arc_writer::archive({inner}),
            R"({"name":"OUTER.ARC","kind":"arc","message":null,"containers":[{"path":[],"kind":"arc","problems":[],"warnings":[],"folder":"","when":null,"before":0},)"
            "\n"
            R"({"path":["INNER.LBR"],"kind":"library","problems":[],"warnings":[],"folder":"INNER.LBR/","when":[1990,3,4,10,20,0],"before":0}],)"
            "\n"
            R"("entries":[{"path":["INNER.LBR","READ.ME"],"file":"INNER.LBR/READ.ME","kind":"plain","method":"plain","stored":20,"restored":null,"date":null,"when":null,"crc":"ok","status":"ok","failures":[],"damaged":false,"saved":true}],"members":1,"ok":1,"failed":0})",
            {README}};
}

Case plain_bytes() {
    return {"NOTES.TXT", README,
            R"({"name":"NOTES.TXT","kind":null,"message":"not an LBR library, an ARC or ZIP archive or a CP/M compressed file","containers":[],)"
            "\n"
            R"("entries":[],"members":0,"ok":0,"failed":1})",
            {}};
}

// A directory CRC mismatch whose member checks out is the container's
// warning, and no failure.
Case damaged_directory() {
    lbr_writer::LibraryPlan plan{.members = {member("READ", "ME", README)}, .directory_crc = 0x1234};
    return {"BAD.LBR", lbr_writer::build_library(plan),
            R"({"name":"BAD.LBR","kind":"library","message":null,"containers":[{"path":[],"kind":"library","problems":[],"warnings":["directory CRC mismatch"],"folder":"","when":null,"before":0}],)"
            "\n"
            R"("entries":[{"path":["READ.ME"],"file":"READ.ME","kind":"plain","method":"plain","stored":20,"restored":null,"date":null,"when":null,"crc":"ok","status":"ok","failures":[],"damaged":false,"saved":true}],"members":1,"ok":1,"failed":0})",
            {README}};
}

// A nested container's damage stands where the walk met it: after the
// entry before it.  Its member records no CRC, so the directory's mismatch
// is a failure, not a warning.
Case damaged_library_after_an_entry() {
    lbr_writer::MemberPlan no_crc = member("READ", "ME", README);
    no_crc.crc = 0;
    lbr_writer::LibraryPlan plan{.members = {no_crc}, .directory_crc = 0x1234};
    return {"TWO.ARC",
            arc_writer::archive({arc_writer::entry(2, "FIRST.TXT", README),
                                 arc_writer::entry(2, "BAD.LBR", lbr_writer::build_library(plan))}),
            R"({"name":"TWO.ARC","kind":"arc","message":null,"containers":[{"path":[],"kind":"arc","problems":[],"warnings":[],"folder":"","when":null,"before":0},)"
            "\n"
            R"({"path":["BAD.LBR"],"kind":"library","problems":["directory CRC mismatch"],"warnings":[],"folder":"BAD.LBR/","when":null,"before":1}],)"
            "\n"
            R"("entries":[{"path":["FIRST.TXT"],"file":"FIRST.TXT","kind":"arc-entry","method":"stored","stored":20,"restored":20,"date":null,"when":null,"crc":"ok","status":"ok","failures":[],"damaged":false,"saved":true},)"
            "\n"
            R"({"path":["BAD.LBR","READ.ME"],"file":"BAD.LBR/READ.ME","kind":"plain","method":"plain","stored":20,"restored":null,"date":null,"when":null,"crc":"none","status":"ok","failures":[],"damaged":false,"saved":true}],"members":2,"ok":2,"failed":1})",
            {README, README}};
}

// A ZIP's paths saved in their folders, as morvelin-unpack makes them: a
// library inside a folder opened in a folder of its own there, a ".." made
// a name.
Case zip_with_folders() {
    return {"PATHS.ZIP",
            zip_writer::archive({zip_writer::entry(0, "SRC/", {}), zip_writer::entry(0, "SRC/MAIN.C", README),
                                 zip_writer::entry(0, "SRC/IN.LBR", library({member("READ", "ME", TEXT)})),
                                 zip_writer::entry(0, "../UP.TXT", README)}),
            R"({"name":"PATHS.ZIP","kind":"zip","message":null,"containers":[{"path":[],"kind":"zip","problems":[],"warnings":[],"folder":"","when":null,"before":0},)"
            "\n"
            R"({"path":["SRC/IN.LBR"],"kind":"library","problems":[],"warnings":[],"folder":"SRC/IN.LBR/","when":[1993,1,1,12,0,0],"before":1}],)"
            "\n"
            R"("entries":[{"path":["SRC/MAIN.C"],"file":"SRC/MAIN.C","kind":"zip-entry","method":"stored","stored":20,"restored":20,"date":"1993-01-01 12:00","when":[1993,1,1,12,0,0],"crc":"ok","status":"ok","failures":[],"damaged":false,"saved":true},)"
            "\n"
            R"({"path":["SRC/IN.LBR","READ.ME"],"file":"SRC/IN.LBR/READ.ME","kind":"plain","method":"plain","stored":300,"restored":null,"date":null,"when":null,"crc":"ok","status":"ok","failures":[],"damaged":false,"saved":true},)"
            "\n"
            R"({"path":["../UP.TXT"],"file":"_/UP.TXT","kind":"zip-entry","method":"stored","stored":20,"restored":20,"date":"1993-01-01 12:00","when":[1993,1,1,12,0,0],"crc":"ok","status":"ok","failures":[],"damaged":false,"saved":true}],"members":3,"ok":3,"failed":0})",
            {README, TEXT, README}};
}

class EntryPoint : public ::testing::TestWithParam<Case (*)()> {};

TEST_P(EntryPoint, ReportsAndBytes) {
    const Case c = GetParam()();
    morvelin_input* input = morvelin_new(c.input.size());
    ASSERT_NE(input, nullptr);
    if (!c.input.empty()) std::memcpy(morvelin_buffer(input), c.input.data(), c.input.size());
    EXPECT_EQ(std::string(morvelin_walk(input, c.name, TODAY)), c.report);
    ASSERT_EQ(morvelin_entry_count(input), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const unsigned char* bytes = morvelin_entry_bytes(input, i);
        EXPECT_EQ(Bytes(bytes, bytes + morvelin_entry_size(input, i)), c.files[i]) << "entry " << i;
    }
    EXPECT_EQ(morvelin_entry_bytes(input, c.files.size()), nullptr);
    morvelin_free(input);
}

INSTANTIATE_TEST_SUITE_P(Inputs, EntryPoint,
                         ::testing::Values(lzh_on_its_own, zip_with_folders, library_of_two, library_in_an_archive, plain_bytes,
                                           damaged_directory, damaged_library_after_an_entry));

// A file cut short keeps what was restored before its end, marked damaged.
TEST(EntryPointDamage, CutShortKeepsTheBytesBefore) {
    Bytes whole = lzh::make_file(tools::noise(4000, 7), {.name = "NOISE.BIN"});
    Bytes cut = first(whole, whole.size() / 2);
    morvelin_input* input = morvelin_new(cut.size());
    std::memcpy(morvelin_buffer(input), cut.data(), cut.size());
    std::string report = morvelin_walk(input, "NOISE.BYN", TODAY);
    EXPECT_NE(report.find(R"("status":"failed")"), std::string::npos) << report;
    EXPECT_NE(report.find(R"("damaged":true,"saved":true)"), std::string::npos) << report;
    EXPECT_NE(report.find(R"("members":1,"ok":0,"failed":1)"), std::string::npos) << report;
    ASSERT_EQ(morvelin_entry_count(input), 1u);
    const std::size_t size = morvelin_entry_size(input, 0);
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, 4000u);
    const unsigned char* bytes = morvelin_entry_bytes(input, 0);
    EXPECT_EQ(Bytes(bytes, bytes + size), first(tools::noise(4000, 7), size));
    morvelin_free(input);
}

// Past the 64 MiB the walk holds of an entry, the entry is restored once
// more, whole, into memory: the page has no file to restore it into.
TEST(EntryPointBounds, AnEntryPastTheHeldBoundIsRestoredAgain) {
    const Bytes zeros((64u << 20) + 4096, 0);
    const Bytes crunched = crunch_encoder::crunch(zeros, {.name = "ZEROS.BIN"});
    morvelin_input* input = morvelin_new(crunched.size());
    std::memcpy(morvelin_buffer(input), crunched.data(), crunched.size());
    std::string report = morvelin_walk(input, "ZEROS.BZN", TODAY);
    EXPECT_NE(report.find(R"("file":"ZEROS.BIN","kind":"crunched")"), std::string::npos) << report;
    EXPECT_NE(report.find(R"("restored":67112960,)"), std::string::npos) << report;
    EXPECT_NE(report.find(R"("status":"ok")"), std::string::npos) << report;
    ASSERT_EQ(morvelin_entry_size(input, 0), zeros.size());
    const unsigned char* bytes = morvelin_entry_bytes(input, 0);
    EXPECT_EQ(Bytes(bytes, bytes + zeros.size()), zeros);
    morvelin_free(input);
}

TEST(EntryPointBounds, NoRoomPastTheLargestInput) {
    EXPECT_EQ(morvelin_new(MORVELIN_MAX_INPUT + 1), nullptr);
    morvelin_input* input = morvelin_new(0);
    ASSERT_NE(input, nullptr);
    morvelin_free(input);
}

}  // namespace
