// SPDX-License-Identifier: MIT
// End-to-end: morvelin-unpack run in scratch directories on libraries and
// files made here, its exit status, standard output and standard error
// compared byte for byte, and the files it leaves, in the directory and in
// the output folder.  With MORVELIN_TEXT_STREAMS=1 (a Windows build under an
// emulator) every line feed expected on the console is expected as 0x0D 0x0A,
// except in the bytes of -c, which are binary.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "formats/crunch/header.hpp"
#include "tests/tools/arc_writer.hpp"
#include "tests/tools/crunch_encoder.hpp"
#include "tests/tools/lbr_writer.hpp"
#include "tests/tools/run_program.hpp"
#include "tests/tools/squeeze_encoder.hpp"
#include "tests/tools/zip_writer.hpp"

namespace {

using e2e::Bytes;
using e2e::Files;
using e2e::bytes_of;
using e2e::console;
using e2e::padded;
using e2e::text_bytes;
using e2e::text_of;
using e2e::text_streams;
using lbr_writer::LibraryPlan;
using lbr_writer::MemberPlan;
using lbr_writer::library;
using lbr_writer::member;
using arc_writer::archive;

Bytes cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}


const std::string PROGRAM = "morvelin-unpack: ";
const std::string CUT_NOTE = "stored name cannot be a file name; written as ";
// The listing's names of its columns, and the rule above its totals.
const std::string LIST_HEADER = "kind         stored  restored  date              crc       name\n";
const std::string LIST_RULE = "          --------- ---------                              --------\n";
// The closing summary's line.
std::string summary(const std::string& figures) { return PROGRAM + figures + "\n"; }
const Bytes TEXT = text_bytes(300);
const Bytes HELLO = lzh::make_file(TEXT, {.name = "HELLO.TXT", .after_name = "[12/01/90]"});
const Bytes README = bytes_of("Read me first.\r\n");
const Bytes SQUEEZED = squeeze_encoder::squeeze({.name = "SQ.TXT", .data = README});
const Bytes TOOLS = library({member("HELLO", "TYT", HELLO), member("READ", "ME", README), member("-18FEB90", "", {}),
                             member("CHOP/APP", "FOR", README), member("SQ", "QQ", SQUEEZED)});
const Bytes BAD_SUM = lzh::make_file(TEXT, {.name = "BAD.TXT", .trailer = lzh::byte_sum(TEXT) ^ 0x0100});
const Bytes CRUNCHED = crunch_encoder::crunch(TEXT, {.name = "CR.TXT", .stamp = "[1 May 88]"});
// Runs of a byte and of the run-length stage's own escape byte.
const Bytes RUNS = bytes_of("AAAAAAAAAA\x90\x90\x90\x90" "B\x90" "CCC\r\n");
// 18 February 1990, 12:34:56, as MS-DOS keeps them.
constexpr std::uint16_t DOS_DATE = (1990 - 1980) << 9 | 2 << 5 | 18, DOS_TIME = 12 << 11 | 34 << 5 | 56 / 2;

// An entry of every method restored here: stored, packed, squeezed, crunched, squashed.
Bytes every_method() {
    arc_writer::EntryPlan stored = arc_writer::entry(2, "STORED.TXT", README);
    stored.date = DOS_DATE;
    stored.time = DOS_TIME;
    return archive({stored, arc_writer::entry(3, "PACKED.TXT", RUNS), arc_writer::entry(4, "SQUEEZE.TXT", TEXT),
                    arc_writer::entry(8, "CRUNCH.TXT", TEXT), arc_writer::entry(9, "SQUASH.TXT", TEXT)});
}
const Bytes EVERY_METHOD = every_method();

// A ZIP entry of every method restored here: stored, shrunk, reduced,
// imploded (4 KiB and two trees, 8 KiB and three), deflated.
Bytes every_zip_method() {
    zip_writer::EntryPlan stored = zip_writer::entry(0, "STORED.TXT", README);
    stored.date = DOS_DATE;
    stored.time = DOS_TIME;
    zip_writer::EntryPlan imploded_8k = zip_writer::entry(6, "IMPLODE8.TXT", TEXT);
    imploded_8k.flags = 6;
    return zip_writer::archive({stored, zip_writer::entry(1, "SHRUNK.TXT", TEXT), zip_writer::entry(3, "REDUCED.TXT", RUNS),
                                zip_writer::entry(6, "IMPLODE.TXT", TEXT), imploded_8k,
                                zip_writer::entry(8, "DEFLATE.TXT", TEXT)});
}
const Bytes EVERY_ZIP_METHOD = every_zip_method();
const Files EVERY_METHOD_RESTORED = {{"STORED.TXT", README}, {"PACKED.TXT", RUNS}, {"SQUEEZE.TXT", TEXT},
                                     {"CRUNCH.TXT", TEXT}, {"SQUASH.TXT", TEXT}};

struct Case {
    const char* what;
    std::vector<std::string> args;
    Files given;
    int status;
    std::string out, err;
    Files created;       // in the scratch directory, besides or instead of the given files
    Files in_folder;     // in OUT
    std::string stdin_file = "";
    // Wine gives a redirected standard input no file identity to compare
    // (GetFileInformationByHandle fails on it), so the case runs natively.
    bool native_only = false;
};

std::vector<Case> cases() {
    MemberPlan bad_crc = member("READ", "ME", README);
    bad_crc.crc = 0x1234;
    MemberPlan no_crc = member("NOCRC", "TXT", README);
    no_crc.crc = 0;
    MemberPlan deleted = member("GONE", "TXT", README), odd = member("ODD", "TXT", README);
    deleted.status = 0xFE;
    odd.status = 0x01;
    LibraryPlan cut_plan;
    cut_plan.members = {member("READ", "ME", README), member("LONG", "TXT", text_bytes(1000))};
    cut_plan.truncate_to = 3 * 128 + 200;
    LibraryPlan directory_plan;
    directory_plan.members = {member("READ", "ME", README)};
    directory_plan.directory_crc = 0x4321;
    Bytes cut_library = lbr_writer::build_library(cut_plan), bad_directory = lbr_writer::build_library(directory_plan);
    directory_plan.members = {bad_crc, no_crc};
    Bytes bad_directory_and_member = lbr_writer::build_library(directory_plan);
    Bytes twice_same = library({member("HELLO", "TXT", padded(TEXT)), member("HELLO", "TYT", HELLO)});
    Bytes twice_differ = library({member("HELLO", "TXT", README), member("HELLO", "TYT", HELLO)});
    Bytes damaged = library({member("BAD", "TYT", BAD_SUM), member("READ", "ME", README)});
    Bytes hostile = library({member("../EVIL", "COM", README), member("A\x1B[2J", "TXT", README),
                             member("C:\\X", "", README), member("WHAT?", "TXT", README),
                             member(std::string("N\0UL", 4), "TXT", README), member("LINE\n", "TXT", README)});
    Bytes lzh_then_plain = library({member("HELLO", "TXT", bytes_of("mine")), member("BAD", "TYT", lzh::make_file(
        TEXT, {.name = "HELLO.TXT", .trailer = lzh::byte_sum(TEXT) ^ 0x0100}))});
    Bytes padded_name = library({member("R", "MY", lzh::make_file(README, {.name = "READ.ME "}))});
    Bytes cut_in_stamp = cut(HELLO, 16);
    Bytes small = library({member("HELLO", "TYT", HELLO), member("READ", "ME", README)});
    // Entries pointed at records that an earlier member holds: all of them,
    // and a span over two members (the directory takes records 0 and 1).
    MemberPlan alias = member("ALIAS", "ME", {}), across = member("ACROSS", "TXT", {});
    alias.index = 2;
    alias.length = 1;
    across.index = 2;
    across.length = 2;
    Bytes overlapping = library({member("READ", "ME", README), alias, member("LATER", "TXT", README), across});
    const std::string overlap_err = PROGRAM + "T.LBR: ALIAS.ME: shares records with an earlier member; not read\n" +
                                    PROGRAM + "T.LBR: ACROSS.TXT: shares records with an earlier member; not read\n";
    const std::string hello_line = "T.LBR: HELLO.TYT --> HELLO.TXT\n", readme_line = "T.LBR: READ.ME --> READ.ME\n";
    Bytes streams = library({member("SQ", "QQ", SQUEEZED), member("CR", "TZT", CRUNCHED)});
    Files streams_and_methods = EVERY_METHOD_RESTORED;
    streams_and_methods.insert({{"SQ.TXT", README}, {"CR.TXT", TEXT}});
    const std::string every_method_ok = "A.ARC: STORED.TXT: ok\nA.ARC: PACKED.TXT: ok\nA.ARC: SQUEEZE.TXT: ok\n"
                                        "A.ARC: CRUNCH.TXT: ok\nA.ARC: SQUASH.TXT: ok\n";
    arc_writer::EntryPlan wrong_crc = arc_writer::entry(8, "BAD.TXT", TEXT), method_7 = arc_writer::entry(7, "ODD.TXT", {});
    wrong_crc.crc = arc_writer::crc16(TEXT) ^ 0x0001;
    method_7.payload = bytes_of("????");
    Bytes arc_damage = archive({arc_writer::entry(2, "GOOD.TXT", README), wrong_crc, method_7});
    // Bit 7 of a name's bytes holds CP/M attributes, in the first entry too.
    Bytes attributes_arc = archive({arc_writer::entry(8, "DATEDEMO.Z8\xB0", TEXT), arc_writer::entry(2, "PACK.DO\xC3", README)});
    arc_writer::ArchivePlan padded_plan;
    padded_plan.entries = {arc_writer::entry(2, "GOOD.TXT", README), arc_writer::entry(8, "CRUNCH.TXT", TEXT)};
    padded_plan.end_marker = false;
    padded_plan.after = Bytes(92, 0x1A);
    Bytes padded_arc = arc_writer::build_archive(padded_plan);
    Bytes empty_archive_look(128, 0);
    empty_archive_look[0] = 0x1A;
    Bytes attributes_lbr = library({member("RE\xC1" "D", "\xCD" "E", README), member("MPDEMO1", "TBL", empty_archive_look)});
    // An entry that restores to more than a container may be (64 MiB), with
    // a wrong CRC: the test still restores it to its end and checks it.
    arc_writer::EntryPlan large = arc_writer::entry(3, "LARGE.TXT", Bytes(65u << 20, 'A'));
    large.crc = arc_writer::crc16(large.data) ^ 0x0001;
    Bytes arc_large = archive({large});
    arc_writer::EntryPlan dated = arc_writer::entry(8, "CRUNCH.TXT", TEXT);
    dated.date = DOS_DATE;
    dated.time = DOS_TIME;
    const std::string crunch_size = std::to_string(arc_writer::compress(8, TEXT).size());
    Bytes old_crunched = crunch_encoder::crunch(TEXT, {.name = "OLD.TXT", .revision = crunch::REVISION_OLD});
    Bytes old_alone = crunch_encoder::crunch(README, {.name = "ALONE.TXT", .revision = crunch::REVISION_OLD});
    // A member whose library ends inside its last record's padding: its
    // bytes end where the pad count says, not at the end of the library.
    LibraryPlan pad_cut_plan;
    pad_cut_plan.members = {member("READ", "ME", README), member("LONG", "TXT", text_bytes(1000))};
    pad_cut_plan.truncate_to = 2 * 128 + 1000 + 10;
    // Compressed files in archive entries, stored and crunched by the archive.
    Bytes compressed_inside = archive({arc_writer::entry(2, "SQ.QQ", SQUEEZED), arc_writer::entry(8, "CR.TZT", CRUNCHED),
                                       arc_writer::entry(2, "HELLO.TYT", HELLO)});
    const std::string compressed_inside_lines = "A.ARC: SQ.QQ --> SQ.TXT\nA.ARC: CR.TZT --> CR.TXT\nA.ARC: HELLO.TYT --> HELLO.TXT\n";
    // Kinds known by their first bytes but not opened, each a record long.
    const Bytes LHA = padded(bytes_of(std::string("\x20\x00-lh5-", 7))), GZIP = padded(bytes_of("\x1F\x8B\x08"));
    // CP/M text (CR LF, a tab, a form feed, a CR alone) and its 0x1A end, then
    // the rest of its record as CP/M left it; and bytes that are not text.
    const Bytes cpm_text = concat(bytes_of("One\r\n\tTwo\f\r\nCR\ralone\r\n\x1A"), bytes_of("old record"));
    const Bytes unix_text = bytes_of("One\n\tTwo\f\nCR\ralone\n");
    const Bytes not_text = bytes_of("One\r\nT\x80wo\r\n\x1A");
    const Bytes texts = library({member("T", "TXT", cpm_text), member("B", "DAT", not_text),
                                 member("S", "TQT", squeeze_encoder::squeeze({.name = "S.TXT", .data = cpm_text}))});
    // Entries found only by searching past damage: one whose CRC fails
    // leaves no file under its name, one that checks out is written.
    arc_writer::EntryPlan lost = arc_writer::entry(2, "LOST.TXT", README), later = arc_writer::entry(2, "LATER.TXT", TEXT);
    lost.before = bytes_of("damage");
    lost.crc = arc_writer::crc16(README) ^ 0x0001;
    Bytes past_damage = archive({arc_writer::entry(2, "GOOD.TXT", README), lost, later});
    // Stored names that cannot be file names: one running past its 8.3 name
    // into attribute-marked and control bytes, one that is only a drive, one that is
    // only a folder; and a plain member whose own name cannot stand.
    Bytes bad_names = library(
        {member("SYSDEF", "LZB", crunch_encoder::crunch(TEXT, {.name = "SYSDEF.LI\xC2" "D\x7F\x7F"})),
         member("EMPTY", "TQT", squeeze_encoder::squeeze({.name = "A:", .data = TEXT})),
         member("DIR", "TQT", squeeze_encoder::squeeze({.name = "X/", .data = README})),
         member("\x01\x02", "", README)});
    MemberPlan at_directory = member("DIR", "TXT", {});
    at_directory.index = 0;
    at_directory.length = 1;
    zip_writer::EntryPlan zip_bad_crc = zip_writer::entry(8, "BAD.TXT", TEXT), zip_secret = zip_writer::entry(0, "SECRET.TXT", README),
                          zip_deflate64 = zip_writer::entry(9, "D64.TXT", {});
    zip_bad_crc.crc = zip_writer::crc32(TEXT) ^ 1;
    zip_secret.flags = 1;
    zip_deflate64.payload = bytes_of("????");
    zip_writer::EntryPlan zip64 = zip_writer::entry(0, "BIG.TXT", README);
    zip64.extra = {0x01, 0x00, 0x00, 0x00};
    Bytes zip_damage = zip_writer::archive({zip_writer::entry(0, "GOOD.TXT", README), zip_bad_crc, zip_secret, zip_deflate64, zip64});
    Bytes zip_unlisted = zip_writer::archive({zip_writer::entry(0, "GOOD.TXT", README), zip_secret, zip_deflate64});
    zip_writer::EntryPlan zip_dated = zip_writer::entry(0, "DATED.TXT", README);
    zip_dated.date = DOS_DATE;
    zip_dated.time = DOS_TIME;
    Bytes zip_cut_plan_bytes = [&] {
        zip_writer::ArchivePlan plan;
        plan.entries = {zip_writer::entry(0, "FIRST.TXT", README), zip_writer::entry(0, "SECOND.TXT", TEXT)};
        plan.truncate_to = 30 + 9 + README.size() + 30 + 10 + 100;
        return zip_writer::build_archive(plan);
    }();
    return {
        {"every ZIP method restored, exactly, with the entry's MS-DOS date", {"-d", "OUT", "Z.ZIP"},
         {{"Z.ZIP", EVERY_ZIP_METHOD}}, 0,
         "Z.ZIP: STORED.TXT --> STORED.TXT\nZ.ZIP: SHRUNK.TXT --> SHRUNK.TXT\nZ.ZIP: REDUCED.TXT --> REDUCED.TXT\n"
         "Z.ZIP: IMPLODE.TXT --> IMPLODE.TXT\nZ.ZIP: IMPLODE8.TXT --> IMPLODE8.TXT\nZ.ZIP: DEFLATE.TXT --> DEFLATE.TXT\n",
         "", {},
         {{"STORED.TXT", README}, {"SHRUNK.TXT", TEXT}, {"REDUCED.TXT", RUNS}, {"IMPLODE.TXT", TEXT},
          {"IMPLODE8.TXT", TEXT}, {"DEFLATE.TXT", TEXT}}},
        {"-c and -m over a ZIP archive", {"-c", "-m", "*PLODE*", "Z.ZIP"}, {{"Z.ZIP", EVERY_ZIP_METHOD}}, 0,
         text_of(concat(TEXT, TEXT)), "", {}, {}},
        {"a ZIP CRC mismatch keeps its bytes; encrypted, deflate64 and ZIP64 entries write nothing", {"-d", "OUT", "D.ZIP"},
         {{"D.ZIP", zip_damage}}, 1, "D.ZIP: GOOD.TXT --> GOOD.TXT\nD.ZIP: BAD.TXT --> BAD.TXT\n",
         PROGRAM + "D.ZIP: BAD.TXT: CRC mismatch\n" + PROGRAM + "D.ZIP: SECRET.TXT: encrypted\n" + PROGRAM +
             "D.ZIP: D64.TXT: method 9 (deflate64)\n" + PROGRAM + "D.ZIP: BIG.TXT: ZIP64\n" +
             summary("1 input, 5 members: 2 files written, 0 kept, 4 failed"),
         {}, {{"GOOD.TXT", README}, {"BAD.TXT", TEXT}}},
        {"-l: a ZIP's methods, and the entries not restored", {"-l", "U.ZIP"}, {{"U.ZIP", zip_unlisted}}, 1,
         "U.ZIP: zip, 3 entries\n" + LIST_HEADER +
             "stored           16        16  1993-01-01 12:00  ok        GOOD.TXT\n"
             "stored           16         -  1993-01-01 12:00  -         SECRET.TXT\n"
             "method 9          4         -  1993-01-01 12:00  -         D64.TXT\n" +
             LIST_RULE + "                 36        16                              3 members\n",
         PROGRAM + "U.ZIP: SECRET.TXT: encrypted\n" + PROGRAM + "U.ZIP: D64.TXT: method 9 (deflate64)\n", {}, {}},
        {"-l --json: a ZIP archive and its entry", {"-l", "--json", "J.ZIP"}, {{"J.ZIP", zip_writer::archive({zip_dated})}},
         0,
         "{\"file\":\"J.ZIP\",\"path\":[],\"kind\":\"zip\",\"entries\":1,\"warnings\":[],\"status\":\"ok\",\"failures\":[]}\n"
         "{\"file\":\"J.ZIP\",\"path\":[\"DATED.TXT\"],\"member\":\"DATED.TXT\",\"kind\":\"zip-entry\","
         "\"method\":\"stored\",\"method_number\":0,\"size\":16,\"restored_size\":16,\"date\":\"1990-02-18 12:34\",\"crc\":\"ok\","
         "\"cut_short\":false,\"status\":\"ok\",\"failures\":[]}\n",
         "", {}, {}},
        {"a ZIP cut inside an entry: read from its local headers, the entry cut short", {"-d", "OUT", "C.ZIP"},
         {{"C.ZIP", zip_cut_plan_bytes}}, 1, "C.ZIP: FIRST.TXT --> FIRST.TXT\nC.ZIP: SECOND.TXT --> SECOND.TXT\n",
         PROGRAM + "C.ZIP: no end of central directory record: entries read from the local headers\n" + PROGRAM +
             "C.ZIP: SECOND.TXT: Unexpected EOF\n" + summary("1 input, 2 members: 2 files written, 0 kept, 2 failed"),
         {}, {{"FIRST.TXT", README}, {"SECOND.TXT", Bytes(TEXT.begin(), TEXT.begin() + 100)}}},
        {"extracts every member", {"T.LBR"}, {{"T.LBR", TOOLS}}, 0,
         hello_line + readme_line + "T.LBR: -18FEB90 --> -18FEB90\nT.LBR: CHOP/APP.FOR --> CHOP_APP.FOR\n"
                                    "T.LBR: SQ.QQ --> SQ.TXT\n",
         "",
         {{"HELLO.TXT", padded(TEXT)}, {"READ.ME", README}, {"-18FEB90", {}}, {"CHOP_APP.FOR", README},
          {"SQ.TXT", README}},
         {}},
        {"a single CP/M LZH file", {"HELLO.TYT"}, {{"HELLO.TYT", HELLO}}, 0, "HELLO.TYT --> HELLO.TXT\n", "",
         {{"HELLO.TXT", padded(TEXT)}}, {}},
        {"-d: into a folder, created when missing", {"-d", "OUT", "T.LBR"}, {{"T.LBR", small}}, 0,
         hello_line + readme_line, "", {}, {{"HELLO.TXT", padded(TEXT)}, {"READ.ME", README}}},
        {"-q: nothing but failures", {"-q", "-dOUT", "T.LBR"}, {{"T.LBR", small}}, 0, "", "", {},
         {{"HELLO.TXT", padded(TEXT)}, {"READ.ME", README}}},
        {"-k: LZH members as stored", {"-k", "T.LBR"}, {{"T.LBR", small}}, 0,
         "T.LBR: HELLO.TYT --> HELLO.TYT\n" + readme_line,
         summary("1 input, 2 members: 2 files written, 0 kept, 0 failed; 1 member left compressed"),
         {{"HELLO.TYT", HELLO}, {"READ.ME", README}}, {}},
        {"-L: lower-case names", {"-L", "T.LBR"}, {{"T.LBR", small}}, 0,
         "T.LBR: HELLO.TYT --> hello.txt\nT.LBR: READ.ME --> read.me\n", "",
         {{"hello.txt", padded(TEXT)}, {"read.me", README}}, {}},
        {"-m: by member name or restored name, any case", {"-m", "read.*", "--match=hello.txt", "T.LBR"},
         {{"T.LBR", TOOLS}}, 0, hello_line + readme_line, "", {{"HELLO.TXT", padded(TEXT)}, {"READ.ME", README}}, {}},
        {"-c: the selected bytes only, LZH restored unpadded", {"-c", "-m", "*.TYT", "-m", "READ.ME", "T.LBR"},
         {{"T.LBR", TOOLS}}, 0, text_of(concat(TEXT, README)), "", {}, {}},
        {"-: standard input", {"-d", "OUT", "-"}, {{"T.LBR", small}}, 0,
         "-: HELLO.TYT --> HELLO.TXT\n-: READ.ME --> READ.ME\n", "", {},
         {{"HELLO.TXT", padded(TEXT)}, {"READ.ME", README}}, "T.LBR"},
        {"two inputs in one run", {"-q", "-d", "OUT", "A.LBR", "B.TYT"},
         {{"A.LBR", library({member("READ", "ME", README)})}, {"B.TYT", HELLO}}, 0, "", "", {},
         {{"HELLO.TXT", padded(TEXT)}, {"READ.ME", README}}},
        {"-t: every CRC and every LZH member checked, nothing written", {"-t", "T.LBR", "B.TYT"},
         {{"T.LBR", library({member("HELLO", "TYT", HELLO), bad_crc, no_crc, member("BAD", "TYT", BAD_SUM)})},
          {"B.TYT", BAD_SUM}},
         1, "T.LBR: HELLO.TYT: ok\nT.LBR: NOCRC.TXT: ok\n",
         PROGRAM + "T.LBR: READ.ME: CRC mismatch\n" + PROGRAM + "T.LBR: BAD.TYT: Checksum failure\n" + PROGRAM +
             "B.TYT: Checksum failure\n" + summary("2 inputs, 5 members: 2 ok, 3 failed"),
         {}, {}},
        {"a damaged member keeps its bytes, and the run goes on", {"-d", "OUT", "T.LBR"}, {{"T.LBR", damaged}}, 1,
         "T.LBR: BAD.TYT --> BAD.TXT\n" + readme_line, PROGRAM + "T.LBR: BAD.TYT: Checksum failure\n" +
             summary("1 input, 2 members: 2 files written, 0 kept, 1 failed"),
         {}, {{"BAD.TXT", TEXT}, {"READ.ME", README}}},
        {"a member cut short by the end of the library", {"-q", "-d", "OUT", "T.LBR"}, {{"T.LBR", cut_library}}, 1, "",
         PROGRAM + "T.LBR: LONG.TXT: cut short by the end of the library\n" + PROGRAM +
             "T.LBR: LONG.TXT: CRC mismatch\n" + summary("1 input, 2 members: 2 files written, 0 kept, 1 failed"),
         {}, {{"READ.ME", README}, {"LONG.TXT", Bytes(cut_library.begin() + 2 * 128, cut_library.end())}}},
        {"a directory CRC mismatch whose members all check out: a warning", {"-d", "OUT", "T.LBR"},
         {{"T.LBR", bad_directory}}, 0, readme_line,
         PROGRAM + "T.LBR: warning: directory CRC mismatch\n" +
             summary("1 input, 1 member: 1 file written, 0 kept, 0 failed, 1 warning"),
         {}, {{"READ.ME", README}}},
        {"a directory CRC mismatch beside a member's own: both failures", {"-q", "-d", "OUT", "T.LBR"},
         {{"T.LBR", bad_directory_and_member}}, 1, "",
         PROGRAM + "T.LBR: directory CRC mismatch\n" + PROGRAM + "T.LBR: READ.ME: CRC mismatch\n" +
             summary("1 input, 2 members: 2 files written, 0 kept, 2 failed"),
         {}, {{"READ.ME", README}, {"NOCRC.TXT", README}}},
        {"-t --json: the library's object carries its failures", {"-t", "--json", "T.LBR"},
         {{"T.LBR", bad_directory_and_member}}, 1,
         "{\"file\":\"T.LBR\",\"path\":[],\"kind\":\"library\",\"directory_crc\":\"mismatch\",\"entries\":2,"
         "\"warnings\":[],\"status\":\"failed\",\"failures\":[\"directory CRC mismatch\"]}\n"
         "{\"file\":\"T.LBR\",\"path\":[\"READ.ME\"],\"member\":\"READ.ME\",\"kind\":\"plain\",\"size\":16,"
         "\"restored_size\":null,\"date\":null,\"crc\":\"mismatch\",\"cut_short\":false,\"status\":\"failed\","
         "\"failures\":[\"CRC mismatch\"]}\n"
         "{\"file\":\"T.LBR\",\"path\":[\"NOCRC.TXT\"],\"member\":\"NOCRC.TXT\",\"kind\":\"plain\",\"size\":16,"
         "\"restored_size\":null,\"date\":null,\"crc\":\"none\",\"cut_short\":false,\"status\":\"ok\","
         "\"failures\":[]}\n",
         summary("1 input, 2 members: 1 ok, 2 failed"), {}, {}},
        {"entries that are not active are skipped", {"-q", "-d", "OUT", "T.LBR"},
         {{"T.LBR", library({deleted, odd, member("READ", "ME", README)})}}, 0, "", "", {}, {{"READ.ME", README}}},
        {"neither a container nor a compressed file, and no file at all", {"X.BIN", "NONE"}, {{"X.BIN", README}}, 1, "",
         PROGRAM + "X.BIN: not an LBR library, an ARC or ZIP archive or a CP/M compressed file\n" + PROGRAM +
             "NONE: Cannot open input file (No such file or directory)\n" +
             summary("2 inputs, 0 members: 0 files written, 0 kept, 2 failed"),
         {}, {}},
        {"the same name twice with the same bytes: the second counted as identical", {"-d", "OUT", "T.LBR"},
         {{"T.LBR", twice_same}}, 0, "T.LBR: HELLO.TXT --> HELLO.TXT\nT.LBR: HELLO.TYT --> HELLO.TXT (identical)\n",
         summary("1 input, 2 members: 1 file written, 1 identical, 0 kept, 0 failed"), {},
         {{"HELLO.TXT", padded(TEXT)}}},
        {"the same name three times with other bytes: each kept, the later under names that show it, even with -f",
         {"-f", "T.LBR", "U.LBR"}, {{"T.LBR", twice_differ}, {"U.LBR", library({
             member("HELLO", "TXT", bytes_of("third")), member("HELLO", "TXT", README),
             member("HELLO", "TXT", bytes_of("third"))})}, {"HELLO~3.TXT", {}}},
         0, "T.LBR: HELLO.TXT --> HELLO.TXT\nT.LBR: HELLO.TYT --> HELLO~2.TXT\nU.LBR: HELLO.TXT --> HELLO~4.TXT\n"
            "U.LBR: HELLO.TXT --> HELLO.TXT (identical)\nU.LBR: HELLO.TXT --> HELLO~4.TXT (identical)\n",
         PROGRAM + "T.LBR: HELLO.TYT: differs from the file this run wrote as HELLO.TXT; written as HELLO~2.TXT\n" +
             PROGRAM + "U.LBR: HELLO.TXT: differs from the file this run wrote as HELLO.TXT; written as HELLO~4.TXT\n" +
             summary("2 inputs, 5 members: 3 files written, 2 identical, 0 kept, 0 failed"),
         {{"HELLO.TXT", README}, {"HELLO~2.TXT", padded(TEXT)}, {"HELLO~4.TXT", bytes_of("third")}}, {}},
        {"an existing file is not replaced without -f", {"T.LBR"},
         {{"T.LBR", small}, {"HELLO.TXT", bytes_of("mine")}}, 1, readme_line,
         PROGRAM + "T.LBR: HELLO.TYT: HELLO.TXT exists; not replaced (use -f)\n" +
             summary("1 input, 2 members: 1 file written, 0 kept, 1 failed"),
         {{"READ.ME", README}}, {}},
        {"an existing file is replaced with -f", {"-f", "T.LBR"}, {{"T.LBR", small}, {"HELLO.TXT", bytes_of("mine")}},
         0, hello_line + readme_line, "", {{"HELLO.TXT", padded(TEXT)}, {"READ.ME", README}}, {}},
        {"hostile member names stay inside the folder, or are cut where they cannot stand", {"-d", "OUT", "T.LBR"},
         {{"T.LBR", hostile}}, 0,
         "T.LBR: ../EVIL.COM --> _._EVIL.COM\nT.LBR: A\\x1b[2J.TXT --> A.TXT\nT.LBR: C:\\X --> C__X\n"
         "T.LBR: WHAT?.TXT --> WHAT.TXT\nT.LBR: N\\x00UL.TXT --> N.TXT\nT.LBR: LINE\\x0a.TXT --> LINE.TXT\n",
         PROGRAM + "T.LBR: A\\x1b[2J.TXT: " + CUT_NOTE + "A.TXT (its stored name cut)\n" + PROGRAM +
             "T.LBR: WHAT?.TXT: " + CUT_NOTE + "WHAT.TXT (its stored name cut)\n" + PROGRAM + "T.LBR: N\\x00UL.TXT: " +
             CUT_NOTE + "N.TXT (its stored name cut)\n" + PROGRAM + "T.LBR: LINE\\x0a.TXT: " + CUT_NOTE +
             "LINE.TXT (its stored name cut)\n",
         {}, {{"_._EVIL.COM", README}, {"C__X", README}, {"A.TXT", README}, {"WHAT.TXT", README}, {"N.TXT", README},
              {"LINE.TXT", README}}},
        {"the library is never replaced", {"T.LBR"}, {{"T.LBR", library({member("T", "LBR", README)})}}, 1, "",
         PROGRAM + "T.LBR: T.LBR: Cannot open output file\n" +
             summary("1 input, 1 member: 0 files written, 0 kept, 1 failed"),
         {}, {}},
        {"no input is replaced, even with -f, read or still to read", {"-f", "A.LBR", "B.LBR"},
         {{"A.LBR", library({member("B", "LBR", README)})}, {"B.LBR", library({member("A", "LBR", README)})}}, 1, "",
         PROGRAM + "A.LBR: B.LBR: Cannot open output file\n" + PROGRAM + "B.LBR: A.LBR: Cannot open output file\n" +
             summary("2 inputs, 2 members: 0 files written, 0 kept, 2 failed"),
         {}, {}},
        {"a failed restore onto a name this run left: the first kept, the second beside it", {"-d", "OUT", "T.LBR"},
         {{"T.LBR", lzh_then_plain}}, 1, "T.LBR: HELLO.TXT --> HELLO.TXT\nT.LBR: BAD.TYT --> HELLO~2.TXT\n",
         PROGRAM + "T.LBR: BAD.TYT: differs from the file this run wrote as HELLO.TXT; written as HELLO~2.TXT\n" +
             PROGRAM + "T.LBR: BAD.TYT: Checksum failure\n" +
             summary("1 input, 2 members: 2 files written, 0 kept, 1 failed"),
         {}, {{"HELLO.TXT", bytes_of("mine")}, {"HELLO~2.TXT", TEXT}}},
        {"-f: a restore that failed its check never replaces a file from before the run", {"-f", "T.LBR"},
         {{"T.LBR", damaged}, {"BAD.TXT", bytes_of("good")}}, 1, readme_line,
         PROGRAM + "T.LBR: BAD.TYT: Checksum failure\n" + PROGRAM +
             "T.LBR: BAD.TYT: BAD.TXT exists; a file that failed its check does not replace it\n" +
             summary("1 input, 2 members: 1 file written, 0 kept, 1 failed"),
         {{"READ.ME", README}}, {}},
        {"standard input is never replaced, even with -f", {"-f", "OTHER.LBR", "-"},
         {{"OTHER.LBR", library({member("FOO", "LBR", README)})}, {"FOO.LBR", library({member("READ", "ME", README)})}},
         1, "-: READ.ME --> READ.ME\n",
         PROGRAM + "OTHER.LBR: FOO.LBR: Cannot open output file\n" +
             summary("2 inputs, 2 members: 1 file written, 0 kept, 1 failed"),
         {{"READ.ME", README}}, {}, "FOO.LBR", true},
        {"-k on standard input: no name to write it under but its number", {"-k", "-"}, {{"B.TYT", HELLO}}, 0,
         "- --> ENTRY-1-1\n", PROGRAM + "-: " + CUT_NOTE + "ENTRY-1-1 (its number)\n" +
             summary("1 input, 1 member: 1 file written, 0 kept, 0 failed; 1 member left compressed"),
         {{"ENTRY-1-1", HELLO}}, {}, "B.TYT"},
        {"-t -k: every LZH member still decoded", {"-t", "-k", "B.TYT"}, {{"B.TYT", BAD_SUM}}, 1, "",
         PROGRAM + "B.TYT: Checksum failure\n" + summary("1 input, 1 member: 0 ok, 1 failed"), {}, {}},
        {"members left compressed are counted only when written", {"-k", "T.LBR"},
         {{"T.LBR", library({member("SQ", "QQ", SQUEEZED)})}, {"SQ.QQ", bytes_of("mine")}}, 1, "",
         PROGRAM + "T.LBR: SQ.QQ: SQ.QQ exists; not replaced (use -f)\n" +
             summary("1 input, 1 member: 0 files written, 0 kept, 1 failed"),
         {}, {}},
        {"members sharing records with an earlier one are reported, not written", {"-d", "OUT", "T.LBR"},
         {{"T.LBR", overlapping}}, 1, readme_line + "T.LBR: LATER.TXT --> LATER.TXT\n",
         overlap_err + summary("1 input, 4 members: 2 files written, 0 kept, 2 failed"), {},
         {{"READ.ME", README}, {"LATER.TXT", README}}},
        {"-t: members sharing records are not read", {"-t", "T.LBR"}, {{"T.LBR", overlapping}}, 1,
         "T.LBR: READ.ME: ok\nT.LBR: LATER.TXT: ok\n", overlap_err + summary("1 input, 4 members: 2 ok, 2 failed"), {},
         {}},
        {"-l: members sharing records are listed with their CRC unread, and counted in no total", {"-l", "T.LBR"}, {{"T.LBR", overlapping}}, 1,
         "T.LBR: library, directory crc ok, 4 entries\n" + LIST_HEADER +
             "plain            16         -  -                 ok        READ.ME\n"
             "plain           128         -  -                 unread    ALIAS.ME\n"
             "plain            16         -  -                 ok        LATER.TXT\n"
             "plain           256         -  -                 unread    ACROSS.TXT\n" +
             LIST_RULE + "                 32        32                              4 members\n",
         overlap_err, {}, {}},
        {"-l over several inputs: each one's entries under its name", {"-l", "A.LBR", "B.TYT"},
         {{"A.LBR", library({member("READ", "ME", README)})}, {"B.TYT", HELLO}}, 0,
         "A.LBR: library, directory crc ok, 1 entry\n" + LIST_HEADER +
             "plain            16         -  -                 ok        READ.ME\n" + LIST_RULE +
             "                 16        16                              1 member\n" + LIST_HEADER +
             "lzh              64       300  -                 -         B.TYT -> HELLO.TXT [12/01/90]\n" + LIST_RULE +
             "                 64       300                              1 member\n",
         "", {}, {}},
        {"a header cut in its stamp restores nothing and leaves no file", {"-q", "C.TYT"}, {{"C.TYT", cut_in_stamp}},
         1, "", PROGRAM + "C.TYT: Unexpected EOF\n" + summary("1 input, 1 member: 0 files written, 0 kept, 1 failed"),
         {}, {}},
        {"-m matches the name as created, without CP/M's padding", {"-c", "-m", "read.me", "R.LBR"},
         {{"R.LBR", padded_name}}, 0, text_of(README), "", {}, {}},
        {"--directory= empty: the current directory", {"-q", "--directory=", "T.LBR"},
         {{"T.LBR", library({member("READ", "ME", README)})}}, 0, "", "", {{"READ.ME", README}}, {}},
        {"- twice: standard input is read once, its bytes serving both", {"-t", "-", "-"}, {{"T.LBR", small}}, 0,
         "-: HELLO.TYT: ok\n-: READ.ME: ok\n-: HELLO.TYT: ok\n-: READ.ME: ok\n",
         summary("2 inputs, 4 members: 4 ok, 0 failed"), {}, {}, "T.LBR"},
        {"-l --json: damage makes the status 1", {"-l", "--json", "T.LBR"},
         {{"T.LBR", library({bad_crc})}}, 1,
         "{\"file\":\"T.LBR\",\"path\":[],\"kind\":\"library\",\"directory_crc\":\"ok\",\"entries\":1,\"warnings\":[],\"status\":\"ok\","
         "\"failures\":[]}\n"
         "{\"file\":\"T.LBR\",\"path\":[\"READ.ME\"],\"member\":\"READ.ME\",\"kind\":\"plain\",\"size\":16,"
         "\"restored_size\":null,\"date\":null,\"crc\":\"mismatch\",\"cut_short\":false,\"status\":\"failed\","
         "\"failures\":[\"CRC mismatch\"]}\n",
         "", {}, {}},
        {"-l: kinds, sizes, dates, CRC states, stored names and stamps", {"-l", "T.LBR"}, {{"T.LBR", TOOLS}}, 0,
         "T.LBR: library, directory crc ok, 5 entries\n" + LIST_HEADER +
             "lzh              64       300  -                 ok        HELLO.TYT -> HELLO.TXT [12/01/90]\n"
             "plain            16         -  -                 ok        READ.ME\n"
             "plain             0         -  -                 none      -18FEB90\n"
             "plain            16         -  -                 ok        CHOP/APP.FOR\n"
             "squeezed         78        16  -                 ok        SQ.QQ -> SQ.TXT\n" +
             LIST_RULE + "                174       348                              5 members\n",
         "", {}, {}},
        {"-l --json: one object per entry", {"-l", "--json", "T.LBR"}, {{"T.LBR", small}}, 0,
         "{\"file\":\"T.LBR\",\"path\":[],\"kind\":\"library\",\"directory_crc\":\"ok\",\"entries\":2,\"warnings\":[],\"status\":\"ok\","
         "\"failures\":[]}\n"
         "{\"file\":\"T.LBR\",\"path\":[\"HELLO.TYT\"],\"member\":\"HELLO.TYT\",\"kind\":\"lzh\",\"size\":64,"
         "\"restored_size\":300,\"date\":null,\"crc\":\"ok\",\"cut_short\":false,\"restored_name\":\"HELLO.TXT\","
         "\"stamp\":\"[12/01/90]\",\"status\":\"ok\",\"failures\":[]}\n"
         "{\"file\":\"T.LBR\",\"path\":[\"READ.ME\"],\"member\":\"READ.ME\",\"kind\":\"plain\",\"size\":16,"
         "\"restored_size\":null,\"date\":null,\"crc\":\"ok\",\"cut_short\":false,\"status\":\"ok\",\"failures\":[]}\n",
         "", {}, {}},
        {"-t --json: the outcome in each object", {"-t", "--json", "B.TYT"}, {{"B.TYT", BAD_SUM}}, 1,
         "{\"file\":\"B.TYT\",\"path\":[],\"kind\":\"lzh\",\"size\":" + std::to_string(BAD_SUM.size()) +
             ",\"restored_size\":300,\"date\":null,\"crc\":\"-\",\"cut_short\":false,\"restored_name\":\"BAD.TXT\","
             "\"stamp\":\"\",\"status\":\"failed\",\"failures\":[\"Checksum failure\"]}\n",
         summary("1 input, 1 member: 0 ok, 1 failed"), {}, {}},
        {"squeezed and crunched members and every ARC method restored, exactly", {"-d", "OUT", "T.LBR", "A.ARC"},
         {{"T.LBR", streams}, {"A.ARC", EVERY_METHOD}}, 0,
         "T.LBR: SQ.QQ --> SQ.TXT\nT.LBR: CR.TZT --> CR.TXT\nA.ARC: STORED.TXT --> STORED.TXT\n"
         "A.ARC: PACKED.TXT --> PACKED.TXT\nA.ARC: SQUEEZE.TXT --> SQUEEZE.TXT\nA.ARC: CRUNCH.TXT --> CRUNCH.TXT\n"
         "A.ARC: SQUASH.TXT --> SQUASH.TXT\n",
         summary("2 inputs, 7 members: 7 files written, 0 kept, 0 failed"), {}, streams_and_methods},
        {"compressed files in archive entries restored as library members are", {"-d", "OUT", "A.ARC"},
         {{"A.ARC", compressed_inside}}, 0, compressed_inside_lines, "", {},
         {{"SQ.TXT", README}, {"CR.TXT", TEXT}, {"HELLO.TXT", padded(TEXT)}}},
        {"-k: compressed files in archive entries kept, and counted", {"-k", "-d", "OUT", "A.ARC"},
         {{"A.ARC", compressed_inside}}, 0, "A.ARC: SQ.QQ --> SQ.QQ\nA.ARC: CR.TZT --> CR.TZT\nA.ARC: HELLO.TYT --> HELLO.TYT\n",
         summary("1 input, 3 members: 3 files written, 0 kept, 0 failed; 3 members left compressed"), {},
         {{"SQ.QQ", SQUEEZED}, {"CR.TZT", CRUNCHED}, {"HELLO.TYT", HELLO}}},
        {"-m: a compressed file in an archive entry matched by its stored name", {"-m", "CR.TXT", "-d", "OUT", "A.ARC"},
         {{"A.ARC", compressed_inside}}, 0, "A.ARC: CR.TZT --> CR.TXT\n", "", {}, {{"CR.TXT", TEXT}}},
        {"-c: compressed files in archive entries restored", {"-c", "A.ARC"}, {{"A.ARC", compressed_inside}}, 0,
         text_of(concat(concat(README, TEXT), TEXT)), "", {}, {}},
        {"-l: members of kinds known but not opened, by their kind's name", {"-l", "T.LBR"},
         {{"T.LBR", library({member("A", "LZH", LHA), member("G", "GZ", GZIP)})}}, 0,
         "T.LBR: library, directory crc ok, 2 entries\n" + LIST_HEADER +
             "dos-lha         128         -  -                 ok        A.LZH\n"
             "gzip            128         -  -                 ok        G.GZ\n" +
             LIST_RULE + "                256       256                              2 members\n",
         "", {}, {}},
        {"-a: entries that are text written cut at 0x1A, with LF line ends; the others as restored",
         {"-a", "-d", "OUT", "T.LBR"}, {{"T.LBR", texts}}, 0,
         "T.LBR: T.TXT --> T.TXT\nT.LBR: B.DAT --> B.DAT\nT.LBR: S.TQT --> S.TXT\n", "", {},
         {{"T.TXT", unix_text}, {"B.DAT", not_text}, {"S.TXT", unix_text}}},
        {"-c -a: text as text on standard output", {"-c", "-a", "-m", "S.TQT", "T.LBR"}, {{"T.LBR", texts}}, 0,
         text_of(unix_text), "", {}, {}},
        {"-a -l: entries written as text listed as text", {"-a", "-l", "T.LBR"}, {{"T.LBR", texts}}, 0,
         "T.LBR: library, directory crc ok, 3 entries\n" + LIST_HEADER +
             "text             33         -  -                 ok        T.TXT\n"
             "plain            12         -  -                 ok        B.DAT\n"
             "text            106        33  -                 ok        S.TQT -> S.TXT\n" +
             LIST_RULE + "                151        78                              3 members\n",
         "", {}, {}},
        {"-t: squeezed, crunched and ARC entries decoded", {"-t", "T.LBR", "A.ARC"},
         {{"T.LBR", streams}, {"A.ARC", EVERY_METHOD}}, 0, "T.LBR: SQ.QQ: ok\nT.LBR: CR.TZT: ok\n" + every_method_ok,
         summary("2 inputs, 7 members: 7 ok, 0 failed"), {}, {}},
        {"-c: squeezed, crunched and ARC entries restored", {"-c", "T.LBR", "A.ARC"},
         {{"T.LBR", streams}, {"A.ARC", EVERY_METHOD}}, 0,
         text_of(concat(concat(concat(concat(README, TEXT), README), RUNS), concat(concat(TEXT, TEXT), TEXT))), "", {},
         {}},
        {"-l: an archive's methods, sizes restored, DOS date, totals", {"-l", "A.ARC"}, {{"A.ARC", EVERY_METHOD}}, 0,
         "A.ARC: arc, 5 entries\n" + LIST_HEADER +
             "stored           16        16  1990-02-18 12:34  ok        STORED.TXT\n"
             "packed           19        21  -                 ok        PACKED.TXT\n"
             "squeezed        221       300  -                 ok        SQUEEZE.TXT\n"
             "crunched        120       300  -                 ok        CRUNCH.TXT\n"
             "squashed        119       300  -                 ok        SQUASH.TXT\n" +
             LIST_RULE + "                495       937                              5 members\n",
         "", {}, {}},
        {"-l --json: an archive without its end marker, an entry's method and DOS date", {"-l", "--json", "C.ARC"},
         {{"C.ARC", archive({dated}, false)}}, 0,
         "{\"file\":\"C.ARC\",\"path\":[],\"kind\":\"arc\",\"end_marker\":false,\"entries\":1,\"warnings\":[],\"status\":\"ok\","
         "\"failures\":[]}\n"
         "{\"file\":\"C.ARC\",\"path\":[\"CRUNCH.TXT\"],\"member\":\"CRUNCH.TXT\",\"kind\":\"arc-entry\","
         "\"method\":\"crunched\",\"method_number\":8,\"size\":" + crunch_size + ",\"restored_size\":300,\"date\":\"1990-02-18 12:34\","
         "\"crc\":\"ok\",\"cut_short\":false,\"status\":\"ok\",\"failures\":[]}\n",
         "", {}, {}},
        {"CP/M attribute bits cleared from stored names; a member that only starts like an empty archive is plain",
         {"-d", "OUT", "Z.ARC", "T.LBR"}, {{"Z.ARC", attributes_arc}, {"T.LBR", attributes_lbr}}, 0,
         "Z.ARC: DATEDEMO.Z80 --> DATEDEMO.Z80\nZ.ARC: PACK.DOC --> PACK.DOC\n"
         "T.LBR: READ.ME --> READ.ME\nT.LBR: MPDEMO1.TBL --> MPDEMO1.TBL\n",
         summary("2 inputs, 4 members: 4 files written, 0 kept, 0 failed"), {},
         {{"DATEDEMO.Z80", TEXT}, {"PACK.DOC", README}, {"READ.ME", README}, {"MPDEMO1.TBL", empty_archive_look}}},
        {"CP/M's padding in place of an archive's end marker ends it: no failure", {"-t", "P.ARC"},
         {{"P.ARC", padded_arc}}, 0, "P.ARC: GOOD.TXT: ok\nP.ARC: CRUNCH.TXT: ok\n", "", {}, {}},
        {"an ARC CRC mismatch keeps its bytes; an unsupported method writes nothing", {"-d", "OUT", "D.ARC"},
         {{"D.ARC", arc_damage}}, 1, "D.ARC: GOOD.TXT --> GOOD.TXT\nD.ARC: BAD.TXT --> BAD.TXT\n",
         PROGRAM + "D.ARC: BAD.TXT: CRC mismatch\n" + PROGRAM + "D.ARC: ODD.TXT: Unsupported method 7\n" +
             summary("1 input, 3 members: 2 files written, 0 kept, 2 failed"),
         {}, {{"GOOD.TXT", README}, {"BAD.TXT", TEXT}}},
        {"-t: an ARC CRC mismatch and an unsupported method", {"-t", "D.ARC"}, {{"D.ARC", arc_damage}}, 1,
         "D.ARC: GOOD.TXT: ok\n",
         PROGRAM + "D.ARC: BAD.TXT: CRC mismatch\n" + PROGRAM + "D.ARC: ODD.TXT: Unsupported method 7\n" +
             summary("1 input, 3 members: 1 ok, 2 failed"),
         {}, {}},
        {"-t: an entry restoring past 64 MiB is checked to its end", {"-t", "L.ARC"}, {{"L.ARC", arc_large}}, 1, "",
         PROGRAM + "L.ARC: LARGE.TXT: CRC mismatch\n" + summary("1 input, 1 member: 0 ok, 1 failed"), {}, {}},
        {"-l: an ARC CRC mismatch and an unsupported method", {"-l", "D.ARC"}, {{"D.ARC", arc_damage}}, 1,
         "D.ARC: arc, 3 entries\n" + LIST_HEADER +
             "stored           16        16  -                 ok        GOOD.TXT\n"
             "crunched        120       300  -                 mismatch  BAD.TXT\n"
             "unsupported 7     4         -  -                 -         ODD.TXT\n" +
             LIST_RULE + "                140       316                              3 members\n",
         PROGRAM + "D.ARC: BAD.TXT: CRC mismatch\n" + PROGRAM + "D.ARC: ODD.TXT: Unsupported method 7\n", {}, {}},
        {"-t --json: a method not restored here, by its name and number", {"-t", "--json", "U.ARC"},
         {{"U.ARC", archive({method_7})}}, 1,
         "{\"file\":\"U.ARC\",\"path\":[],\"kind\":\"arc\",\"end_marker\":true,\"entries\":1,\"warnings\":[],"
         "\"status\":\"ok\",\"failures\":[]}\n"
         "{\"file\":\"U.ARC\",\"path\":[\"ODD.TXT\"],\"member\":\"ODD.TXT\",\"kind\":\"arc-entry\","
         "\"method\":\"unsupported 7\",\"method_number\":7,\"size\":4,\"restored_size\":null,\"date\":null,\"crc\":\"-\","
         "\"cut_short\":false,\"status\":\"failed\",\"failures\":[\"Unsupported method 7\"]}\n",
         summary("1 input, 1 member: 0 ok, 1 failed"), {}, {}},
        {"an old-format crunched member and file restore as newer ones do", {"T.LBR", "O.TZT"},
         {{"T.LBR", library({member("OLD", "TZT", old_crunched), member("READ", "ME", README)})},
          {"O.TZT", old_alone}},
         0, "T.LBR: OLD.TZT --> OLD.TXT\n" + readme_line + "O.TZT --> ALONE.TXT\n",
         summary("2 inputs, 3 members: 3 files written, 0 kept, 0 failed"),
         {{"OLD.TXT", TEXT}, {"READ.ME", README}, {"ALONE.TXT", README}}, {}},
        {"-l: an old-format crunched member is noted so", {"-l", "T.LBR"},
         {{"T.LBR", library({member("OLD", "TZT", old_crunched)})}}, 0,
         "T.LBR: library, directory crc ok, 1 entry\n" + LIST_HEADER +
             "crunched        256       300  -                 ok        OLD.TZT -> OLD.TXT (older format)\n" + LIST_RULE +
             "                256       300                              1 member\n",
         "", {}, {}},
        {"-l --json: an old-format crunched file is noted so", {"-l", "--json", "O.TZT"}, {{"O.TZT", old_alone}}, 0,
         "{\"file\":\"O.TZT\",\"path\":[],\"kind\":\"crunched\",\"size\":128,\"restored_size\":16,\"date\":null,"
         "\"crc\":\"-\",\"cut_short\":false,\"restored_name\":\"ALONE.TXT\",\"stamp\":\"\",\"note\":\"older format\","
         "\"status\":\"ok\",\"failures\":[]}\n",
         "", {}, {}},
        {"entries past damage: one that fails leaves nothing, one that checks out is written", {"-d", "OUT", "D.ARC"},
         {{"D.ARC", past_damage}}, 1, "D.ARC: GOOD.TXT --> GOOD.TXT\nD.ARC: LATER.TXT --> LATER.TXT\n",
         PROGRAM + "D.ARC: No entry header where one should begin at offset 45\n" + PROGRAM +
             "D.ARC: LOST.TXT: CRC mismatch\n" + summary("1 input, 3 members: 2 files written, 0 kept, 2 failed"),
         {},
         {{"GOOD.TXT", README}, {"LATER.TXT", TEXT}}},
        {"no restored bytes lost to a name: cut, then the member's own name, then its number", {"-d", "OUT", "T.LBR"},
         {{"T.LBR", bad_names}}, 0,
         "T.LBR: SYSDEF.LZB --> SYSDEF.LIB\nT.LBR: EMPTY.TQT --> EMPTY.TQT\nT.LBR: DIR.TQT --> DIR.TQT\n"
         "T.LBR: \\x01\\x02 --> ENTRY-1-4\n",
         PROGRAM + "T.LBR: SYSDEF.LZB: " + CUT_NOTE + "SYSDEF.LIB (its stored name cut)\n" + PROGRAM +
             "T.LBR: EMPTY.TQT: " + CUT_NOTE + "EMPTY.TQT (its own name)\n" + PROGRAM + "T.LBR: DIR.TQT: " +
             CUT_NOTE + "DIR.TQT (its own name)\n" + PROGRAM + "T.LBR: \\x01\\x02: " + CUT_NOTE +
             "ENTRY-1-4 (its number)\n",
         {}, {{"SYSDEF.LIB", TEXT}, {"EMPTY.TQT", TEXT}, {"DIR.TQT", README}, {"ENTRY-1-4", README}}},
        {"-t: the same entries are ok", {"-t", "T.LBR"}, {{"T.LBR", bad_names}}, 0,
         "T.LBR: SYSDEF.LZB: ok\nT.LBR: EMPTY.TQT: ok\nT.LBR: DIR.TQT: ok\nT.LBR: \\x01\\x02: ok\n", "", {}, {}},
        {"-n: an existing file kept silently, and counted", {"-n", "T.LBR", "S.TQT"},
         {{"T.LBR", small}, {"S.TQT", SQUEEZED}, {"HELLO.TXT", bytes_of("mine")}}, 0,
         readme_line + "S.TQT --> SQ.TXT\n", summary("2 inputs, 3 members: 2 files written, 1 kept, 0 failed"),
         {{"READ.ME", README}, {"SQ.TXT", README}}, {}},
        {"-n and -f", {"-n", "-f", "T.LBR"}, {{"T.LBR", small}}, 2, "",
         PROGRAM + "-f and -n exclude each other\nTry 'morvelin-unpack --help' for more information.\n", {}, {}},
        {"a member cut in its last record's padding ends at its pad count", {"-q", "-d", "OUT", "T.LBR"},
         {{"T.LBR", lbr_writer::build_library(pad_cut_plan)}}, 1, "",
         PROGRAM + "T.LBR: LONG.TXT: cut short by the end of the library\n" + PROGRAM +
             "T.LBR: LONG.TXT: CRC mismatch\n" + summary("1 input, 2 members: 2 files written, 0 kept, 1 failed"),
         {}, {{"READ.ME", README}, {"LONG.TXT", text_bytes(1000)}}},
        {"an entry pointing at the directory is not read", {"-t", "T.LBR"},
         {{"T.LBR", library({member("READ", "ME", README), at_directory})}}, 1, "T.LBR: READ.ME: ok\n",
         PROGRAM + "T.LBR: DIR.TXT: overlaps the library's directory; not read\n" +
             summary("1 input, 2 members: 1 ok, 1 failed"),
         {}, {}},
        {"-t: damage with no entry header after it names where the search began and what it skipped", {"-t", "D.ARC"},
         {{"D.ARC", concat(archive({arc_writer::entry(2, "GOOD.TXT", README)}, false), Bytes(70000, 'x'))}}, 1,
         "D.ARC: GOOD.TXT: ok\n",
         PROGRAM + "D.ARC: No entry header where one should begin at offset " + std::to_string(29 + README.size()) + "\n" +
             PROGRAM + "D.ARC: No entry header found within 64 KiB after offset " + std::to_string(29 + README.size()) +
             ": the last 70000 bytes skipped\n" + summary("1 input, 1 member: 1 ok, 1 failed"),
         {}, {}},
        {"-m matching nothing: a failure, and no output folder made", {"-m", "NONE.*", "-d", "OUT", "T.LBR"},
         {{"T.LBR", small}}, 1, "",
         PROGRAM + "T.LBR: no member matches\n" + summary("1 input, 0 members: 0 files written, 0 kept, 1 failed"), {},
         {}},
        {"-l --json: the library object carries its warning", {"-l", "--json", "T.LBR"},
         {{"T.LBR", bad_directory}}, 0,
         "{\"file\":\"T.LBR\",\"path\":[],\"kind\":\"library\",\"directory_crc\":\"mismatch\",\"entries\":1,"
         "\"warnings\":[\"directory CRC mismatch\"],\"status\":\"ok\",\"failures\":[]}\n"
         "{\"file\":\"T.LBR\",\"path\":[\"READ.ME\"],\"member\":\"READ.ME\",\"kind\":\"plain\",\"size\":16,"
         "\"restored_size\":null,\"date\":null,\"crc\":\"ok\",\"cut_short\":false,\"status\":\"ok\",\"failures\":[]}\n",
         "", {}, {}},
        {"no file given", {"-l"}, {}, 2, "",
         PROGRAM + "no FILE given\nTry 'morvelin-unpack --help' for more information.\n", {}, {}},
        {"an unknown option", {"-z", "T.LBR"}, {{"T.LBR", small}}, 2, "",
         PROGRAM + "invalid option -- 'z'\nTry 'morvelin-unpack --help' for more information.\n", {}, {}},
        {"two modes", {"-l", "-t", "T.LBR"}, {{"T.LBR", small}}, 2, "",
         PROGRAM + "only one of -l, -t and -c may be given\nTry 'morvelin-unpack --help' for more information.\n", {},
         {}},
        {"--json alone", {"--json", "T.LBR"}, {{"T.LBR", small}}, 2, "",
         PROGRAM + "--json goes with -l or -t\nTry 'morvelin-unpack --help' for more information.\n", {}, {}},
    };
}

class Unpack : public testing::Test {
protected:
    void SetUp() override { dir_ = e2e::make_scratch(); }
    void TearDown() override { e2e::remove_tree(dir_); }
    e2e::Result run(const std::vector<std::string>& args, const std::string& stdin_file = "") {
        e2e::Launch launch;
        if (!stdin_file.empty()) launch.stdin_path = dir_ + "/" + stdin_file;
        return e2e::run_in(dir_, e2e::program_command(MORVELIN_UNPACK_PROGRAM, "MORVELIN_UNPACK_PROGRAM"), args, "",
                           60, launch);
    }
    std::string dir_;
};

TEST_F(Unpack, Table) {
    for (const Case& c : cases()) {
        if (c.native_only && text_streams()) continue;
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (auto& [name, data] : c.given) lzh::write_file(dir_ + "/" + name, data);
        e2e::Result r = run(c.args, c.stdin_file);
        bool binary = c.args[0] == "-c";
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text_of(r.out), binary ? c.out : console(c.out));
        EXPECT_EQ(text_of(r.err), console(c.err));
        Files left = c.given;
        for (auto& [name, data] : c.created) left[name] = data;
        EXPECT_EQ(r.files, left);
        EXPECT_EQ(e2e::list_files(dir_ + "/OUT"), c.in_folder);
        // The output folder is made when the first file is written there.
        EXPECT_EQ(::access((dir_ + "/OUT").c_str(), F_OK) == 0, !c.in_folder.empty());
    }
}

// Standard output that cannot be written, or is closed for -c or -l, whose
// only output it is: a failure with its line, never a silent status.
TEST_F(Unpack, StandardOutputThatFails) {
    if (text_streams()) GTEST_SKIP() << "POSIX devices and descriptors";
    lzh::write_file(dir_ + "/T.LBR", library({member("READ", "ME", README)}));
    const std::string failure = PROGRAM + "standard output: Error in output stream\n";
    const std::pair<const char*, std::string> cases[] = {
        {"-l", failure},
        {"-t", failure + summary("1 input, 1 member: 1 ok, 0 failed")},
        {"-c", PROGRAM + "T.LBR: READ.ME: Error in output stream\n" + summary("1 input, 1 member: 0 ok, 1 failed")}};
    for (auto& [mode, err] : cases) {
        SCOPED_TRACE(mode);
        e2e::Result full = e2e::run_in(dir_, e2e::program_command(MORVELIN_UNPACK_PROGRAM, "MORVELIN_UNPACK_PROGRAM"),
                                       {mode, "T.LBR"}, "/dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(text_of(full.err), err);
    }
    for (const char* mode : {"-c", "-l"}) {
        SCOPED_TRACE(std::string(mode) + ", standard output closed");
        e2e::Result closed = e2e::run_in(
            dir_, e2e::program_command(MORVELIN_UNPACK_PROGRAM, "MORVELIN_UNPACK_PROGRAM"), {mode, "T.LBR"}, "", 60,
            {.close_stdout = true});
        EXPECT_EQ(closed.status, 1);
        EXPECT_EQ(text_of(closed.err), failure);
    }
}

// -c's bytes that cannot all be written fail their entry, whatever its size:
// held whole (a stored member, restored bytes too short to tell their kind),
// passed on as restored but smaller than the stream's buffer (they fail only
// at the flush), or larger than it.
TEST_F(Unpack, StandardOutputFailsEveryEntryItCannotTake) {
    if (text_streams()) GTEST_SKIP() << "POSIX devices and limits";
    const auto command = e2e::program_command(MORVELIN_UNPACK_PROGRAM, "MORVELIN_UNPACK_PROGRAM");
    for (std::size_t size : {16u, 31u, 32u, 100u, 4095u, 4096u, 70000u}) {
        SCOPED_TRACE(size);
        const Bytes text = text_bytes(size);
        lzh::write_file(dir_ + "/S.TQT", squeeze_encoder::squeeze({.name = "S.TXT", .data = text}));
        lzh::write_file(dir_ + "/T.LBR", library({member("PLAIN", "TXT", text), member("SQ", "TQT",
                                                  squeeze_encoder::squeeze({.name = "SQ.TXT", .data = text}))}));
        e2e::Result full = e2e::run_in(dir_, command, {"-c", "S.TQT", "T.LBR"}, "/dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(text_of(full.err), PROGRAM + "S.TQT: Error in output stream\n" + PROGRAM +
                                         "T.LBR: PLAIN.TXT: Error in output stream\n" + PROGRAM +
                                         "T.LBR: SQ.TQT: Error in output stream\n" +
                                         summary("2 inputs, 3 members: 0 ok, 3 failed"));
    }
}

// A file whose bytes could not all be written replaces nothing: a name an
// earlier member of the run left keeps that file, and a new name is left
// without a file rather than with a partial one.
TEST_F(Unpack, FailedWriteNeverReplacesAnEarlierMember) {
    if (text_streams()) GTEST_SKIP() << "POSIX limits";
    Bytes big = text_bytes(200000);
    lzh::write_file(dir_ + "/T.LBR", library({member("DATA", "BIN", bytes_of("aa")), member("DATA", "BIN", big),
                                              member("OTHER", "BIN", big)}));
    e2e::Result r = e2e::run_in(dir_, e2e::program_command(MORVELIN_UNPACK_PROGRAM, "MORVELIN_UNPACK_PROGRAM"),
                                {"-q", "-d", "OUT", "T.LBR"}, "", 60, {.file_size_limit = 100000});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(r.err), PROGRAM + "T.LBR: DATA.BIN: Error in output stream\n" + PROGRAM +
                                  "T.LBR: OTHER.BIN: Error in output stream\n" +
                                  summary("1 input, 3 members: 1 file written, 0 kept, 2 failed"));
    EXPECT_EQ(e2e::list_files(dir_ + "/OUT"), (Files{{"DATA.BIN", bytes_of("aa")}}));
}

// An input larger than any library or CP/M file (a disk image in a find
// over a whole tree) is reported and passed over, and the run goes on.
TEST_F(Unpack, InputsTooLargeArePassedOver) {
    if (text_streams()) GTEST_SKIP() << "a sparse file";
    lzh::write_file(dir_ + "/T.LBR", library({member("READ", "ME", README)}));
    lzh::write_file(dir_ + "/DISK.IMG", {});
    ASSERT_EQ(::truncate((dir_ + "/DISK.IMG").c_str(), 65 << 20), 0);
    e2e::Result r = run({"-t", "DISK.IMG", "T.LBR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(r.out), "T.LBR: READ.ME: ok\n");
    EXPECT_EQ(text_of(r.err), PROGRAM + "DISK.IMG: larger than any library, archive or CP/M file\n" +
                                  summary("2 inputs, 1 member: 1 ok, 1 failed"));
}

// Standard input that is a pipe can be read once: named twice, by - and by
// /dev/stdin, its bytes serve every mention, and -t does not hand it to
// worker processes.  Opened anew, the pipe would be found empty, or its
// open would wait for a writer that never comes (the run's time limit).
TEST_F(Unpack, StandardInputPipeNamedTwice) {
    if (text_streams()) GTEST_SKIP() << "a POSIX pipe";
    const std::string fifo = dir_ + "/PIPE";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes small = library({member("HELLO", "TYT", HELLO), member("READ", "ME", README)});
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the run to open it
        if (fd < 0) return;
        EXPECT_EQ(::write(fd, small.data(), small.size()), static_cast<ssize_t>(small.size()));
        ::close(fd);
    });
    e2e::Result r = e2e::run_in(dir_, e2e::program_command(MORVELIN_UNPACK_PROGRAM, "MORVELIN_UNPACK_PROGRAM"),
                                {"-t", "/dev/stdin", "-", "/dev/stdin"}, "", 10, {.stdin_path = fifo});
    writer.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text_of(r.out), "/dev/stdin: HELLO.TYT: ok\n/dev/stdin: READ.ME: ok\n-: HELLO.TYT: ok\n-: READ.ME: ok\n"
                              "/dev/stdin: HELLO.TYT: ok\n/dev/stdin: READ.ME: ok\n");
    EXPECT_EQ(text_of(r.err), summary("3 inputs, 6 members: 6 ok, 0 failed"));
}

TEST_F(Unpack, HelpAndVersion) {
    for (const char* option : {"-h", "--help", "-V", "--version"}) {
        SCOPED_TRACE(option);
        e2e::Result r = run({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(text_of(r.err), "");
        std::string first = text_of(r.out).substr(0, text_of(r.out).find('\n'));
        EXPECT_EQ(first.rfind(option[1] == 'V' || option[2] == 'v' ? "morvelin-unpack " : "Usage: morvelin-unpack", 0),
                  0u)
            << first;
    }
}

// A file's modification time is its entry's last-change date and time, else
// its creation date; a date in the future or a time past 23:59 is ignored.
TEST_F(Unpack, ModificationTimes) {
    if (text_streams()) GTEST_SKIP() << "local time under the emulator";
    MemberPlan changed = member("CHANGED", "TXT", README), created = member("CREATED", "TXT", README),
               garbage = member("GARBAGE", "TXT", README);
    changed.created_date = lbr_writer::day_number(1985, 1, 1);
    changed.changed_date = lbr_writer::day_number(1990, 2, 18);
    changed.changed_time = lbr_writer::packed_time(12, 34, 56);
    created.created_date = lbr_writer::day_number(1986, 7, 4);
    created.created_time = lbr_writer::packed_time(25, 0, 0);  // not a time of day: midnight
    garbage.changed_date = 60000;                              // far in the future
    lzh::write_file(dir_ + "/T.LBR", library({changed, created, garbage}));
    ASSERT_EQ(run({"-q", "T.LBR"}).status, 0);
    auto local = [&](const char* name) {
        struct stat info;
        EXPECT_EQ(::stat((dir_ + "/" + name).c_str(), &info), 0);
        std::tm tm = *std::localtime(&info.st_mtime);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        return std::string(text);
    };
    EXPECT_EQ(local("CHANGED.TXT"), "1990-02-18 12:34:56");
    EXPECT_EQ(local("CREATED.TXT"), "1986-07-04 00:00:00");
    EXPECT_GT(local("GARBAGE.TXT"), "2026");  // left as the time of the run
}

// Restored files get their dates too: an LZH member its entry's, whole or cut
// short; a squeezed file its own stamp before its entry's; an archive entry
// its MS-DOS date and time; a nested library's folder its member's date.
TEST_F(Unpack, ModificationTimesOfRestoredFiles) {
    if (text_streams()) GTEST_SKIP() << "local time under the emulator";
    auto dated = [](MemberPlan m) {
        m.changed_date = lbr_writer::day_number(1990, 2, 18);
        m.changed_time = lbr_writer::packed_time(12, 34, 56);
        return m;
    };
    const Bytes stamped = squeeze_encoder::squeeze({.name = "STAMP.TXT", .data = README, .stamp = squeeze_encoder::Stamp{
        DOS_DATE - (1 << 5), DOS_TIME, std::nullopt}});  // 18 January 1990
    arc_writer::EntryPlan entry = arc_writer::entry(9, "ARC.TXT", TEXT);
    entry.date = DOS_DATE;
    entry.time = DOS_TIME;
    const Bytes inner = library({member("IN", "TXT", README)});
    lzh::write_file(dir_ + "/T.LBR",
                    library({dated(member("WHOLE", "TYT", lzh::make_file(TEXT, {.name = "WHOLE.TXT"}))),
                             dated(member("CUT", "TYT", cut(lzh::make_file(TEXT, {.name = "CUT.TXT"}), 40))),
                             dated(member("STAMP", "TQT", stamped)), dated(member("A", "ARC", archive({entry}))),
                             dated(member("INNER", "LBR", inner))}));
    ASSERT_EQ(run({"-q", "T.LBR"}).status, 1);  // the cut member fails
    auto local = [&](const std::string& name) {
        struct stat info;
        EXPECT_EQ(::stat((dir_ + "/" + name).c_str(), &info), 0) << name;
        std::tm tm = *std::localtime(&info.st_mtime);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        return std::string(text);
    };
    EXPECT_EQ(local("WHOLE.TXT"), "1990-02-18 12:34:56");
    EXPECT_EQ(local("CUT.TXT"), "1990-02-18 12:34:56");
    EXPECT_EQ(local("STAMP.TXT"), "1990-01-18 12:34:56");
    EXPECT_EQ(local("A.ARC/ARC.TXT"), "1990-02-18 12:34:56");
    EXPECT_EQ(local("A.ARC"), "1990-02-18 12:34:56");
    EXPECT_EQ(local("INNER.LBR"), "1990-02-18 12:34:56");
}

}  // namespace
