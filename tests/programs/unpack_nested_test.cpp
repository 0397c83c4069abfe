// SPDX-License-Identifier: MIT
// End-to-end: morvelin-unpack over containers inside containers (a library
// in a library, squeezed, crunched and LZH libraries, libraries in ARC
// archives and archives in libraries), the depth bound, and the folders of
// a run: -r over a tree, -S, a folder swapped for a link while the run
// writes, and a full file system.  Each case runs the built program in a
// scratch directory and compares its exit status, standard output and
// standard error byte for byte, and every file it leaves, folders and all.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/tools/arc_writer.hpp"
#include "tests/tools/crunch_encoder.hpp"
#include "tests/tools/lbr_writer.hpp"
#include "tests/tools/run_program.hpp"
#include "tests/tools/squeeze_encoder.hpp"
#include "tests/tools/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Bytes;
using e2e::Files;
using e2e::bytes_of;
using e2e::console;
using e2e::padded;
using e2e::text_bytes;
using e2e::text_of;
using e2e::text_streams;
using lbr_writer::MemberPlan;
using lbr_writer::library;
using lbr_writer::member;
using arc_writer::archive;


const std::string PROGRAM = "morvelin-unpack: ";
std::string summary(const std::string& figures) { return PROGRAM + figures + "\n"; }
std::string failure(const std::string& where, const std::string& message) { return PROGRAM + where + ": " + message + "\n"; }

const Bytes TEXT = text_bytes(300);
const Bytes README = bytes_of("Read me first.\r\n");
const Bytes OTHER = bytes_of("Another text.\r\n");
const Bytes HELLO = lzh::make_file(TEXT, {.name = "HELLO.TXT"});
const Bytes SQUEEZED = squeeze_encoder::squeeze({.name = "SQ.TXT", .data = README});
// A library of one member, and one of an LZH member and a plain one.
const Bytes ONE = library({member("READ", "ME", README)});
const Bytes TWO = library({member("HELLO", "TYT", HELLO), member("READ", "ME", README)});
// Kinds known by their first bytes but not opened, each a record long.
const Bytes LHA = padded(bytes_of(std::string("\x20\x00-lh5-", 7))), PMA = padded(bytes_of(std::string("\x20\x00-pm2-", 7)));
const Bytes DOS_PROGRAM = padded(bytes_of("MZ")), GZIP = padded(bytes_of("\x1F\x8B\x08")),
            COMPRESS = padded(bytes_of("\x1F\x9D\x90"));
// A Commodore ARC entry's header: version 2, method 1, sum, size, blocks, type P, a name of one byte.
const Bytes COMMODORE_ARC = padded(bytes_of(std::string("\x02\x01\x20\x9D\x47\x01\x00\x01\x00P\x01" "A", 12)));

// Libraries nested `levels` deep: L1.LBR holds L2.LBR ... down to the
// last, which holds READ.ME.
Bytes nested_libraries(int levels) {
    Bytes inner = ONE;
    for (int level = levels; level >= 2; --level) {
        std::string name = "L";
        name += std::to_string(level);
        inner = library({member(name, "LBR", inner)});
    }
    return inner;
}
// "L2.LBR/L3.LBR/.../L<last>.LBR"
std::string nested_path(int last) {
    std::string path;
    for (int level = 2; level <= last; ++level) {
        if (!path.empty()) path += '/';
        path += 'L';
        path += std::to_string(level);
        path += ".LBR";
    }
    return path;
}

// A ZIP archive of paths: a folder entry, folders ('/' and MS-DOS's '\\'),
// a library inside a folder, and '..', a root and a drive.
Bytes zip_of_paths() {
    return zip_writer::archive({zip_writer::entry(0, "SRC/", {}), zip_writer::entry(8, "SRC/MAIN.C", README), zip_writer::entry(0, "SRC\\LIB\\X.C", OTHER),
                                zip_writer::entry(0, "SRC/IN.LBR", TWO), zip_writer::entry(0, "../../UP.TXT", OTHER),
                                zip_writer::entry(0, "/ROOT.TXT", OTHER), zip_writer::entry(0, "C:\\DOS.TXT", OTHER),
                                zip_writer::entry(0, "A//./B/C.TXT", OTHER)});
}
const Bytes PATHS = zip_of_paths();
const std::string FOLDERS_NOTE = "stored folders cannot all be folder names; written as ";
// "D/" n times.
std::string folders(int n) {
    std::string path;
    for (int i = 0; i < n; ++i) path += "D/";
    return path;
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    Files given;  // paths in the scratch directory, folders made as needed
    int status;
    std::string out, err;
    Files created;  // every file the run leaves besides the given ones, by path
};

std::vector<Case> cases() {
    MemberPlan bad_crc = member("BAD", "TXT", OTHER);
    bad_crc.crc = 0x1234;
    Bytes damaged_inner = library({bad_crc, member("READ", "ME", README)});
    Bytes squeezed_one = squeeze_encoder::squeeze({.name = "SQ.LBR", .data = ONE});
    Bytes bad_squeezed_one = squeeze_encoder::squeeze({.name = "SQ.LBR", .data = ONE, .checksum = 0x0BAD});
    Bytes crunched_one = crunch_encoder::crunch(ONE, {.name = "CR.LBR"});
    Bytes lzh_one = lzh::make_file(ONE, {.name = "LZ.LBR"});
    Bytes nested = library({member("IN", "LBR", TWO), member("X", "TXT", OTHER)});
    return {
        {"a library in a library: its members in a folder named as it, the library not written",
         {"-d", "OUT", "T.LBR"}, {{"T.LBR", nested}}, 0,
         "T.LBR: IN.LBR/HELLO.TYT --> IN.LBR/HELLO.TXT\nT.LBR: IN.LBR/READ.ME --> IN.LBR/READ.ME\n"
         "T.LBR: X.TXT --> X.TXT\n",
         "", {{"OUT/IN.LBR/HELLO.TXT", padded(TEXT)}, {"OUT/IN.LBR/READ.ME", README}, {"OUT/X.TXT", OTHER}}},
        {"three levels deep", {"-d", "OUT", "L1.LBR"}, {{"L1.LBR", nested_libraries(3)}}, 0,
         "L1.LBR: L2.LBR/L3.LBR/READ.ME --> L2.LBR/L3.LBR/READ.ME\n", "", {{"OUT/L2.LBR/L3.LBR/READ.ME", README}}},
        {"squeezed, crunched and LZH libraries opened under their restored names", {"-d", "OUT", "T.LBR", "S.LQR"},
         {{"T.LBR", library({member("SQ", "LQR", squeezed_one), member("CR", "LZR", crunched_one),
                             member("LZ", "LYR", lzh_one)})},
          {"S.LQR", squeezed_one}},
         0,
         "T.LBR: SQ.LQR/READ.ME --> SQ.LBR/READ.ME\nT.LBR: CR.LZR/READ.ME --> CR.LBR/READ.ME\n"
         "T.LBR: LZ.LYR/READ.ME --> LZ.LBR/READ.ME\nS.LQR: SQ.LBR/READ.ME --> SQ.LBR/READ.ME (identical)\n",
         summary("2 inputs, 4 members: 3 files written, 1 identical, 0 kept, 0 failed"),
         {{"OUT/SQ.LBR/READ.ME", README}, {"OUT/CR.LBR/READ.ME", README}, {"OUT/LZ.LBR/READ.ME", README}}},
        {"a library in an ARC archive in a library", {"-d", "OUT", "T.LBR"},
         {{"T.LBR", library({member("A", "ARC", archive({arc_writer::entry(8, "IN.LBR", TWO), arc_writer::entry(2, "B.TXT", OTHER)}))})}},
         0,
         "T.LBR: A.ARC/IN.LBR/HELLO.TYT --> A.ARC/IN.LBR/HELLO.TXT\nT.LBR: A.ARC/IN.LBR/READ.ME --> A.ARC/IN.LBR/READ.ME\n"
         "T.LBR: A.ARC/B.TXT --> A.ARC/B.TXT\n",
         "",
         {{"OUT/A.ARC/IN.LBR/HELLO.TXT", padded(TEXT)}, {"OUT/A.ARC/IN.LBR/READ.ME", README},
          {"OUT/A.ARC/B.TXT", OTHER}}},
        {"a library in a ZIP archive in a library, and an ARC archive in a ZIP archive", {"-d", "OUT", "T.LBR", "Z.ZIP"},
         {{"T.LBR", library({member("Z", "ZIP", zip_writer::archive({zip_writer::entry(8, "IN.LBR", TWO),
                                                                     zip_writer::entry(1, "B.TXT", OTHER)}))})},
          {"Z.ZIP", zip_writer::archive({zip_writer::entry(6, "A.ARC", archive({arc_writer::entry(9, "C.TXT", TEXT)}))})}},
         0,
         "T.LBR: Z.ZIP/IN.LBR/HELLO.TYT --> Z.ZIP/IN.LBR/HELLO.TXT\nT.LBR: Z.ZIP/IN.LBR/READ.ME --> Z.ZIP/IN.LBR/READ.ME\n"
         "T.LBR: Z.ZIP/B.TXT --> Z.ZIP/B.TXT\nZ.ZIP: A.ARC/C.TXT --> A.ARC/C.TXT\n",
         summary("2 inputs, 4 members: 4 files written, 0 kept, 0 failed"),
         {{"OUT/Z.ZIP/IN.LBR/HELLO.TXT", padded(TEXT)}, {"OUT/Z.ZIP/IN.LBR/READ.ME", README},
          {"OUT/Z.ZIP/B.TXT", OTHER}, {"OUT/A.ARC/C.TXT", TEXT}}},
        {"ZIP paths made folders; '..', a root and a drive kept inside the output folder, with a note",
         {"-d", "OUT", "P.ZIP"}, {{"P.ZIP", PATHS}}, 0,
         "P.ZIP: SRC/MAIN.C --> SRC/MAIN.C\nP.ZIP: SRC/LIB/X.C --> SRC/LIB/X.C\n"
         "P.ZIP: SRC/IN.LBR/HELLO.TYT --> SRC/IN.LBR/HELLO.TXT\nP.ZIP: SRC/IN.LBR/READ.ME --> SRC/IN.LBR/READ.ME\n"
         "P.ZIP: ../../UP.TXT --> _/_/UP.TXT\nP.ZIP: /ROOT.TXT --> ROOT.TXT\nP.ZIP: C:/DOS.TXT --> DOS.TXT\n"
         "P.ZIP: A//./B/C.TXT --> A/B/C.TXT\n",
         PROGRAM + "P.ZIP: ../../UP.TXT: " + FOLDERS_NOTE + "_/_/UP.TXT\n" + PROGRAM + "P.ZIP: /ROOT.TXT: " +
             FOLDERS_NOTE + "ROOT.TXT\n" + PROGRAM + "P.ZIP: C:/DOS.TXT: " + FOLDERS_NOTE + "DOS.TXT\n" + PROGRAM +
             "P.ZIP: A//./B/C.TXT: " + FOLDERS_NOTE + "A/B/C.TXT\n",
         {{"OUT/SRC/MAIN.C", README}, {"OUT/SRC/LIB/X.C", OTHER}, {"OUT/SRC/IN.LBR/HELLO.TXT", padded(TEXT)},
          {"OUT/SRC/IN.LBR/READ.ME", README}, {"OUT/_/_/UP.TXT", OTHER}, {"OUT/ROOT.TXT", OTHER},
          {"OUT/DOS.TXT", OTHER}, {"OUT/A/B/C.TXT", OTHER}}},
        {"a ZIP path deeper than 32 folders: its file in the 32nd", {"-d", "OUT", "D.ZIP"},
         {{"D.ZIP", zip_writer::archive({zip_writer::entry(0, folders(40) + "F.TXT", OTHER)})}}, 0,
         "D.ZIP: " + folders(40) + "F.TXT --> " + folders(32) + "F.TXT\n",
         PROGRAM + "D.ZIP: " + folders(40) + "F.TXT: " + FOLDERS_NOTE + folders(32) + "F.TXT\n",
         {{"OUT/" + folders(32) + "F.TXT", OTHER}}},
        {"-m: a ZIP entry's last name or its whole path", {"-d", "OUT", "-m", "X.C", "-m", "SRC/M*", "P.ZIP"},
         {{"P.ZIP", PATHS}}, 0, "P.ZIP: SRC/MAIN.C --> SRC/MAIN.C\nP.ZIP: SRC/LIB/X.C --> SRC/LIB/X.C\n", "",
         {{"OUT/SRC/MAIN.C", README}, {"OUT/SRC/LIB/X.C", OTHER}}},
        {"damage inside a nested container: the rest restored; a container that fails is written as a file",
         {"-d", "OUT", "T.LBR"},
         {{"T.LBR", library({member("IN", "LBR", damaged_inner), member("SQ", "LQR", bad_squeezed_one)})}}, 1,
         "T.LBR: IN.LBR/BAD.TXT --> IN.LBR/BAD.TXT\nT.LBR: IN.LBR/READ.ME --> IN.LBR/READ.ME\n"
         "T.LBR: SQ.LQR --> SQ.LBR\n",
         failure("T.LBR: IN.LBR/BAD.TXT", "CRC mismatch") + failure("T.LBR: SQ.LQR", "Checksum failure") +
             summary("1 input, 3 members: 3 files written, 0 kept, 2 failed"),
         {{"OUT/IN.LBR/BAD.TXT", OTHER}, {"OUT/IN.LBR/READ.ME", README}, {"OUT/SQ.LBR", ONE}}},
        {"eight levels are all opened", {"-t", "L1.LBR"}, {{"L1.LBR", nested_libraries(8)}}, 0,
         "L1.LBR: " + nested_path(8) + "/READ.ME: ok\n", "", {}},
        {"--no-recursion: containers inside written as files, a squeezed one restored", {"--no-recursion", "T.LBR"},
         {{"T.LBR", library({member("IN", "LBR", ONE), member("SQ", "LQR", squeezed_one)})}}, 0,
         "T.LBR: IN.LBR --> IN.LBR\nT.LBR: SQ.LQR --> SQ.LBR\n", "", {{"IN.LBR", ONE}, {"SQ.LBR", ONE}}},
        {"a nested folder's name taken by a sibling file, and a file's by a folder", {"-d", "OUT", "T.LBR", "U.LBR"},
         {{"T.LBR", library({member("IN", "LBR", ONE), member("IN", "LQR", squeeze_encoder::squeeze(
                                                                               {.name = "IN.LBR", .data = OTHER}))})},
          {"U.LBR", library({member("UN", "LQR", squeeze_encoder::squeeze({.name = "UN.LBR", .data = OTHER})),
                             member("UN", "LBR", ONE)})}},
         1, "T.LBR: IN.LBR/READ.ME --> IN.LBR/READ.ME\nU.LBR: UN.LQR --> UN.LBR\n",
         failure("T.LBR: IN.LQR", "Cannot open output file") + failure("OUT/UN.LBR", "Cannot create output folder") +
             failure("U.LBR: UN.LBR/READ.ME", "Cannot open output file") +
             summary("2 inputs, 4 members: 2 files written, 0 kept, 2 failed"),
         {{"OUT/IN.LBR/READ.ME", README}, {"OUT/UN.LBR", OTHER}}},
        {"a name in the way inside a nested folder is reported by its path", {"-d", "OUT", "T.LBR"},
         {{"T.LBR", nested}, {"OUT/IN.LBR/READ.ME", OTHER}}, 1,
         "T.LBR: IN.LBR/HELLO.TYT --> IN.LBR/HELLO.TXT\nT.LBR: X.TXT --> X.TXT\n",
         failure("T.LBR: IN.LBR/READ.ME", "IN.LBR/READ.ME exists; not replaced (use -f)") +
             summary("1 input, 3 members: 2 files written, 0 kept, 1 failed"),
         {{"OUT/IN.LBR/HELLO.TXT", padded(TEXT)}, {"OUT/X.TXT", OTHER}}},
        {"-m matches leaves only: containers are always opened", {"-m", "read.me", "-d", "OUT", "T.LBR"},
         {{"T.LBR", nested}}, 0, "T.LBR: IN.LBR/READ.ME --> IN.LBR/READ.ME\n", "", {{"OUT/IN.LBR/READ.ME", README}}},
        {"-t: nested paths", {"-t", "T.LBR"}, {{"T.LBR", nested}}, 0,
         "T.LBR: IN.LBR/HELLO.TYT: ok\nT.LBR: IN.LBR/READ.ME: ok\nT.LBR: X.TXT: ok\n", "", {}},
        {"-l: a line and paths for each nested container", {"-l", "T.LBR"}, {{"T.LBR", nested}}, 0,
         "T.LBR: library, directory crc ok, 2 entries\n"
         "T.LBR: IN.LBR: library, directory crc ok, 2 entries\n"
         "kind         stored  restored  date              crc       name\n"
         "lzh              54       300  -                 ok        IN.LBR/HELLO.TYT -> HELLO.TXT\n"
         "plain            16         -  -                 ok        IN.LBR/READ.ME\n"
         "plain            15         -  -                 ok        X.TXT\n"
         "          --------- ---------                              --------\n"
         "                 85       331                              3 members\n",
         "", {}},
        {"-l --json: the nested library's object and its entries' paths", {"-l", "--json", "T.LBR"},
         {{"T.LBR", library({member("IN", "LBR", ONE)})}}, 0,
         "{\"file\":\"T.LBR\",\"path\":[],\"kind\":\"library\",\"directory_crc\":\"ok\",\"entries\":1,\"warnings\":[],\"status\":\"ok\","
         "\"failures\":[]}\n"
         "{\"file\":\"T.LBR\",\"path\":[\"IN.LBR\"],\"kind\":\"library\",\"directory_crc\":\"ok\",\"entries\":1,"
         "\"warnings\":[],\"status\":\"ok\",\"failures\":[]}\n"
         "{\"file\":\"T.LBR\",\"path\":[\"IN.LBR\",\"READ.ME\"],\"member\":\"READ.ME\",\"kind\":\"plain\",\"size\":16,"
         "\"restored_size\":null,\"date\":null,\"crc\":\"ok\",\"cut_short\":false,\"status\":\"ok\",\"failures\":[]}\n",
         "", {}},
        {"-S: each input's members in a folder named as it", {"-S", "-d", "OUT", "A.LBR", "B.LBR"},
         {{"A.LBR", ONE}, {"B.LBR", library({member("READ", "ME", OTHER)})}}, 0,
         "A.LBR: READ.ME --> A.LBR/READ.ME\nB.LBR: READ.ME --> B.LBR/READ.ME\n",
         summary("2 inputs, 2 members: 2 files written, 0 kept, 0 failed"),
         {{"OUT/A.LBR/READ.ME", README}, {"OUT/B.LBR/READ.ME", OTHER}}},
        {"-r: a tree's files of known kinds taken, the others skipped and counted; a plain file named fails",
         {"-r", "-d", "OUT", "D", "X.TXT"},
         {{"D/B.LBR", ONE}, {"D/SUB/A.TQT", SQUEEZED}, {"D/SUB/NOTE.TXT", README}, {"D/EMPTY", {}}, {"X.TXT", README}},
         1, "D/B.LBR: READ.ME --> READ.ME\nD/SUB/A.TQT --> SUB/SQ.TXT\n",
         failure("X.TXT", "not an LBR library, an ARC or ZIP archive or a CP/M compressed file") +
             summary("3 inputs, 2 members: 2 files written, 0 kept, 1 failed; 2 files of no known kind skipped"),
         {{"OUT/READ.ME", README}, {"OUT/SUB/SQ.TXT", README}}},
        {"-r: the tree mirrored, so that inputs of one name in different folders never meet", {"-r", "-d", "OUT", "D"},
         {{"D/A/X.LBR", ONE}, {"D/B/C/X.LBR", library({member("READ", "ME", OTHER)})}, {"D/X.LBR", TWO}}, 0,
         "D/A/X.LBR: READ.ME --> A/READ.ME\nD/B/C/X.LBR: READ.ME --> B/C/READ.ME\nD/X.LBR: HELLO.TYT --> HELLO.TXT\n"
         "D/X.LBR: READ.ME --> READ.ME\n",
         summary("3 inputs, 4 members: 4 files written, 0 kept, 0 failed"),
         {{"OUT/A/READ.ME", README}, {"OUT/B/C/READ.ME", OTHER}, {"OUT/HELLO.TXT", padded(TEXT)},
          {"OUT/READ.ME", README}}},
        {"-r -S: each input's folder in the mirrored tree; two named folders holding one path told apart",
         {"-r", "-S", "-q", "-d", "OUT", "D", "E"},
         {{"D/A/X.LBR", ONE}, {"D/X.LBR", TWO}, {"E/A/X.LBR", library({member("READ", "ME", OTHER)})}}, 0, "",
         failure("E/A/X.LBR", "A/X.LBR/ is an earlier input's folder; its files go to A/X~2.LBR/"),
         {{"OUT/A/X.LBR/READ.ME", README}, {"OUT/X.LBR/HELLO.TXT", padded(TEXT)}, {"OUT/X.LBR/READ.ME", README},
          {"OUT/A/X~2.LBR/READ.ME", OTHER}}},
        {"-S: inputs named with one name get folders of their own, and the run says so",
         {"-S", "-d", "OUT", "A/X.LBR", "B/X.LBR", "A/.X.LBR"},
         {{"A/X.LBR", ONE}, {"B/X.LBR", library({member("READ", "ME", OTHER)})}, {"A/.X.LBR", TWO}}, 0,
         "A/X.LBR: READ.ME --> X.LBR/READ.ME\nB/X.LBR: READ.ME --> X~2.LBR/READ.ME\n"
         "A/.X.LBR: HELLO.TYT --> _X.LBR/HELLO.TXT\nA/.X.LBR: READ.ME --> _X.LBR/READ.ME\n",
         failure("B/X.LBR", "X.LBR/ is an earlier input's folder; its files go to X~2.LBR/") +
             summary("3 inputs, 4 members: 4 files written, 0 kept, 0 failed"),
         {{"OUT/X.LBR/READ.ME", README}, {"OUT/X~2.LBR/READ.ME", OTHER}, {"OUT/_X.LBR/HELLO.TXT", padded(TEXT)},
          {"OUT/_X.LBR/READ.ME", README}}},
        {"files of kinds known but not opened: named, and counted by kind; a failure only when named",
         {"-r", "-d", "OUT", "D", "N.LZH", "C.ARC"},
         {{"D/A.LZH", LHA}, {"D/SUB/S.EXE", DOS_PROGRAM}, {"D/G.GZ", GZIP}, {"D/Z.Z", COMPRESS}, {"D/P.PMA", PMA},
          {"D/B.LBR", TWO}, {"N.LZH", LHA}, {"C.ARC", COMMODORE_ARC}},
         1, "D/B.LBR: HELLO.TYT --> HELLO.TXT\nD/B.LBR: READ.ME --> READ.ME\n",
         PROGRAM + "D/A.LZH: an MS-DOS LHA archive; not opened here\n" + PROGRAM + "D/G.GZ: a gzip file; not opened here\n" +
             PROGRAM + "D/P.PMA: a PMA archive; not opened here\n" + PROGRAM +
             "D/SUB/S.EXE: an MS-DOS program (perhaps self-extracting); not opened here\n" + PROGRAM +
             "D/Z.Z: a compress (.Z) file; not opened here\n" + PROGRAM + "N.LZH: an MS-DOS LHA archive; not opened here\n" +
             PROGRAM + "C.ARC: a Commodore ARC archive; not opened here\n" +
             summary("3 inputs, 2 members: 2 files written, 0 kept, 2 failed; not opened: 2 MS-DOS LHA archives, "
                     "1 PMA archive, 1 MS-DOS program, 1 Commodore ARC archive, 1 gzip file, 1 compress (.Z) file"),
         {{"OUT/HELLO.TXT", padded(TEXT)}, {"OUT/READ.ME", README}}},
        // A file found by -r is an input like one named: with -f, a member
        // of the same name in the folder does not replace it.
        {"-r -f: a file found in the tree is never replaced", {"-r", "-f", "-d", "D", "D"},
         {{"D/A.LBR", library({member("B", "LBR", README)})}, {"D/B.LBR", ONE}}, 1, "D/B.LBR: READ.ME --> READ.ME\n",
         failure("D/A.LBR: B.LBR", "Cannot open output file") +
             summary("2 inputs, 2 members: 1 file written, 0 kept, 1 failed"),
         {{"D/READ.ME", README}}},
        {"a folder without -r", {"D"}, {{"D/B.LBR", ONE}}, 1, "",
         failure("D", "is a folder (use -r to go through it)") + summary("1 input, 0 members: 0 files written, 0 kept, 1 failed"),
         {}},
    };
}

// The depth bound: nine levels, the ninth written as a file and counted as a failure.
std::vector<Case> depth_bound() {
    const std::string nine_levels = nested_path(9);
    return {
        // The summary counts the container written as a file among the failed.
        {"the depth bound: the ninth level written as a file and reported", {"-d", "OUT", "L1.LBR"},
         {{"L1.LBR", nested_libraries(9)}}, 1, "L1.LBR: " + nine_levels + " --> " + nine_levels + "\n",
         failure("L1.LBR: " + nine_levels, "a container nested more than 8 levels deep: not opened") +
             summary("1 input, 1 member: 1 file written, 0 kept, 1 failed"),
         {{"OUT/" + nine_levels, ONE}}},
    };
}

// Every regular file under dir, by its path from dir.
Files tree_of(const std::string& dir) {
    Files files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && !e.is_symlink()) files[fs::relative(e.path(), dir).string()] = lzh::read_file(e.path());
    return files;
}

// -S gives an input whose name holds a control byte a folder named by the
// rules of file names: cut where the name cannot stand, its extension kept;
// a name that is not UTF-8 is read as code page 437, one that is stays, and
// the two then meet as one name.
TEST(UnpackFolders, InputNamesThatCannotBeFolderNames) {
    if (text_streams()) GTEST_SKIP() << "POSIX file names";
    const std::string dir = e2e::make_scratch();
    lzh::write_file(dir + "/X\x01Y.LBR", ONE);
    lzh::write_file(dir + "/CAF\x82.LBR", ONE);
    lzh::write_file(dir + "/CAF\xC3\xA9.LBR", library({member("READ", "ME", OTHER)}));
    e2e::Result r = e2e::run_in(dir, e2e::program_command(MORVELIN_UNPACK_PROGRAM, "MORVELIN_UNPACK_PROGRAM"),
                                {"-S", "-q", "-d", "OUT", "X\x01Y.LBR", "CAF\x82.LBR", "CAF\xC3\xA9.LBR"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text_of(r.err),
              failure("X\\x01Y.LBR", "X\\x01Y.LBR cannot be a folder name; its files go to X.LBR/") +
                  failure("CAF\xC3\xA9.LBR", "CAF\xC3\xA9.LBR/ is an earlier input's folder; its files go to CAF\xC3\xA9~2.LBR/"));
    EXPECT_EQ(tree_of(dir + "/OUT"), (Files{{"X.LBR/READ.ME", README}, {"CAF\xC3\xA9.LBR/READ.ME", README},
                                            {"CAF\xC3\xA9~2.LBR/READ.ME", OTHER}}));
    e2e::remove_tree(dir);
}

class UnpackNested : public testing::Test {
protected:
    void SetUp() override { dir_ = e2e::make_scratch(); }
    void TearDown() override { e2e::remove_tree(dir_); }
    e2e::Result run(const std::vector<std::string>& args, unsigned time_limit = 60) {
        return e2e::run_in(dir_, e2e::program_command(MORVELIN_UNPACK_PROGRAM, "MORVELIN_UNPACK_PROGRAM"), args, "",
                           time_limit);
    }
    void put(const std::string& path, const Bytes& data) {
        fs::create_directories(fs::path(dir_ + "/" + path).parent_path());
        lzh::write_file(dir_ + "/" + path, data);
    }
    void check(const std::vector<Case>& table) {
        for (const Case& c : table) {
            SCOPED_TRACE(c.what);
            TearDown();
            SetUp();
            for (auto& [path, data] : c.given) put(path, data);
            e2e::Result r = run(c.args);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(text_of(r.out), console(c.out));
            EXPECT_EQ(text_of(r.err), console(c.err));
            Files left = c.given;
            for (auto& [path, data] : c.created) left[path] = data;
            EXPECT_EQ(tree_of(dir_), left);
        }
    }
    std::string dir_;
};

TEST_F(UnpackNested, Table) { check(cases()); }

TEST_F(UnpackNested, DepthBound) { check(depth_bound()); }

// A link where a nested container's folder would go is not followed: the
// folder is refused, and nothing lands where the link leads.
TEST_F(UnpackNested, LinkInPlaceOfANestedFolder) {
    if (text_streams()) GTEST_SKIP() << "POSIX links";
    put("T.LBR", library({member("IN", "LBR", ONE), member("X", "TXT", OTHER)}));
    fs::create_directories(dir_ + "/OUT");
    fs::create_directories(dir_ + "/TARGET");
    fs::create_directory_symlink("../TARGET", dir_ + "/OUT/IN.LBR");
    e2e::Result r = run({"-d", "OUT", "T.LBR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(r.out), "T.LBR: X.TXT --> X.TXT\n");
    EXPECT_EQ(text_of(r.err), failure("OUT/IN.LBR", "Cannot create output folder") +
                                  failure("T.LBR: IN.LBR/READ.ME", "Cannot open output file") +
                                  summary("1 input, 2 members: 1 file written, 0 kept, 1 failed"));
    EXPECT_TRUE(fs::is_empty(dir_ + "/TARGET"));
    EXPECT_TRUE(fs::is_symlink(dir_ + "/OUT/IN.LBR"));
}

// A ZIP's folder entries are made as folders, empty or not, with their
// dates; -l and -t make none.
TEST_F(UnpackNested, ZipFolderEntries) {
    put("E.ZIP", zip_writer::archive({zip_writer::entry(0, "EMPTY/", {}), zip_writer::entry(0, "SRC/", {}),
                                      zip_writer::entry(0, "SRC/A.TXT", OTHER)}));
    const std::string first_line = console("E.ZIP: zip, 2 folders, 1 entry\n");
    EXPECT_EQ(text_of(run({"-l", "E.ZIP"}).out).substr(0, first_line.size()), first_line);
    EXPECT_FALSE(fs::exists(dir_ + "/OUT"));
    e2e::Result r = run({"-d", "OUT", "E.ZIP"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text_of(r.out), console("E.ZIP: SRC/A.TXT --> SRC/A.TXT\n"));
    EXPECT_TRUE(fs::is_directory(dir_ + "/OUT/EMPTY"));
    EXPECT_TRUE(fs::is_empty(dir_ + "/OUT/EMPTY"));
    // The folder entry's date is its file's, as the writer gives both.
    EXPECT_EQ(fs::last_write_time(dir_ + "/OUT/SRC"), fs::last_write_time(dir_ + "/OUT/SRC/A.TXT"));
}

// A link where a ZIP path's folder would go is not followed: the folder is
// refused, its files are not written, and nothing lands where it leads.
TEST_F(UnpackNested, LinkInPlaceOfAZipFolder) {
    if (text_streams()) GTEST_SKIP() << "POSIX links";
    put("P.ZIP", zip_writer::archive({zip_writer::entry(0, "SRC/MAIN.C", README), zip_writer::entry(0, "SRC/IN/X.C", OTHER),
                                      zip_writer::entry(0, "TOP.TXT", OTHER)}));
    fs::create_directories(dir_ + "/OUT");
    fs::create_directories(dir_ + "/TARGET");
    fs::create_directory_symlink("../TARGET", dir_ + "/OUT/SRC");
    e2e::Result r = run({"-d", "OUT", "P.ZIP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(r.out), "P.ZIP: TOP.TXT --> TOP.TXT\n");
    EXPECT_EQ(text_of(r.err), failure("OUT/SRC", "Cannot create output folder") +
                                  failure("P.ZIP: SRC/MAIN.C", "Cannot open output file") +
                                  failure("P.ZIP: SRC/IN/X.C", "Cannot open output file") +
                                  summary("1 input, 3 members: 1 file written, 0 kept, 2 failed"));
    EXPECT_TRUE(fs::is_empty(dir_ + "/TARGET"));
    EXPECT_TRUE(fs::is_symlink(dir_ + "/OUT/SRC"));
}

// The output folder swapped for a link to another folder while a run over
// many inputs writes: every file still lands in the folder that was opened
// (wherever it now is), none where the link leads.
TEST_F(UnpackNested, OutputFolderSwappedForALinkMidRun) {
    if (text_streams()) GTEST_SKIP() << "POSIX links";
    constexpr int INPUTS = 200, RUNS = 5;
    int swapped_while_writing = 0;
    for (int round = 0; round < RUNS; ++round) {
        SCOPED_TRACE(testing::Message() << "run " << round);
        TearDown();
        SetUp();
        std::vector<std::string> args = {"-S", "-d", "OUT"};
        for (int i = 0; i < INPUTS; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "I%03d.LBR", i);
            put(name, TWO);
            args.push_back(name);
        }
        fs::create_directories(dir_ + "/TARGET");
        const std::string out = dir_ + "/OUT", moved = dir_ + "/MOVED";
        std::atomic<bool> done = false;
        std::atomic<int> swaps = 0;
        std::thread racer([&] {
            // Once the run has made and opened the folder, again and again:
            // the folder renamed away and a link put in its place, then back.
            std::error_code error;
            while (!done && (!fs::is_directory(out, error) || fs::is_empty(out, error))) std::this_thread::yield();
            while (!done) {
                if (::rename(out.c_str(), moved.c_str()) != 0) continue;
                if (::symlink("TARGET", out.c_str()) == 0) {
                    std::this_thread::yield();
                    ::unlink(out.c_str());
                }
                ::rename(moved.c_str(), out.c_str());
                ++swaps;
            }
        });
        e2e::Result r = run(args);
        done = true;
        racer.join();
        EXPECT_EQ(r.status, 0) << text_of(r.err);
        EXPECT_TRUE(fs::is_empty(dir_ + "/TARGET"));
        Files expected;
        for (int i = 0; i < INPUTS; ++i) {
            std::string folder = "OUT/";
            folder += args[3 + i];
            folder += '/';
            expected[args[3 + i]] = TWO;
            expected[folder + "HELLO.TXT"] = padded(TEXT);
            expected[folder + "READ.ME"] = README;
        }
        EXPECT_EQ(tree_of(dir_), expected) << swaps << " swaps";
        swapped_while_writing += swaps;
    }
    EXPECT_GT(swapped_while_writing, 0) << "the race never ran: no run was slow enough";
}

// -r and a folder it cannot read, inside the tree or named: reported, the
// run fails, and every other file is still taken.
TEST_F(UnpackNested, UnreadableFolderUnderRecursion) {
    if (text_streams()) GTEST_SKIP() << "POSIX permissions";
    put("D/A.LBR", ONE);
    put("D/LOCKED/B.TQT", SQUEEZED);
    put("D/Z/C.TQT", SQUEEZED);
    put("L/D.TQT", SQUEEZED);
    for (const char* folder : {"/D/LOCKED", "/L"}) fs::permissions(dir_ + folder, fs::perms::none);
    e2e::Result r = e2e::run_in(dir_, e2e::program_command(MORVELIN_UNPACK_PROGRAM, "MORVELIN_UNPACK_PROGRAM"),
                                {"-r", "-t", "D", "L"}, "", 60, {.obey_permissions = true});
    for (const char* folder : {"/D/LOCKED", "/L"}) fs::permissions(dir_ + folder, fs::perms::owner_all);
    if (r.status == 125) GTEST_SKIP() << "root's power over permissions cannot be dropped";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(r.out), "D/A.LBR: READ.ME: ok\nD/Z/C.TQT: ok\n");
    EXPECT_EQ(text_of(r.err), failure("D/LOCKED", "Cannot read folder (Permission denied)") +
                                  failure("L", "Cannot read folder (Permission denied)") +
                                  summary("2 inputs, 2 members: 2 ok, 2 failed"));
}

// A full file system: a file whose bytes could not all be written replaces
// nothing, even with -f, and leaves no temporary file behind.  Needs root
// to mount a small tmpfs.
TEST_F(UnpackNested, FullFileSystemReplacesNothing) {
    if (text_streams() || ::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string out = dir_ + "/OUT";
    fs::create_directories(out);
    if (::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs: " << std::strerror(errno);
    lzh::write_file(out + "/BIG.TXT", bytes_of("old"));
    put("T.LBR", library({member("BIG", "TXT", text_bytes(200000)), member("READ", "ME", README)}));
    e2e::Result r = run({"-f", "-d", "OUT", "T.LBR"});
    Files left = tree_of(out);
    ::umount2(out.c_str(), MNT_DETACH);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(r.out), "T.LBR: READ.ME --> READ.ME\n");
    EXPECT_EQ(text_of(r.err), failure("T.LBR: BIG.TXT", "Error in output stream") +
                                  summary("1 input, 2 members: 1 file written, 0 kept, 1 failed"));
    EXPECT_EQ(left, (Files{{"BIG.TXT", bytes_of("old")}, {"READ.ME", README}}));
}


}  // namespace
