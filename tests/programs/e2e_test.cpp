// SPDX-License-Identifier: MIT
// End-to-end: the built program run in a scratch directory, its exit status,
// standard output and standard error compared byte for byte, and the files
// it leaves.  With MORVELIN_TEXT_STREAMS=1 (a program whose console streams
// are text streams, run under an emulator) every line feed expected on the
// console is expected as 0x0D 0x0A.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "formats/lzh/status.hpp"
#include "programs/morvelin/run.hpp"
#include "tests/tools/run_program.hpp"

namespace {

using lzh::MESSAGE_CHECKSUM;
using lzh::MESSAGE_NEWER_REVISION;
using lzh::MESSAGE_NOT_LZH;
using lzh::MESSAGE_OUTPUT_ERROR;
using lzh::MESSAGE_UNEXPECTED_EOF;

using e2e::Bytes;
using e2e::Files;
using e2e::bytes_of;
using e2e::console;
using e2e::padded;
using e2e::text_bytes;
using e2e::text_of;
using e2e::text_streams;

std::string message(const char* text) { return e2e::framed_message(text); }
const std::string USAGE = message(USAGE_TEXT);
std::string announcement(const std::string& argument, const std::string& name, const std::string& stamp = "") {
    std::string line = "\n";
    line.append(argument).append(" --> ").append(name).append(" ").append(stamp).append("\r\n");
    return line;
}

Bytes lzh_file(const Bytes& data, const lzh::FileOptions& options = {}) { return lzh::make_file(data, options); }
Bytes cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override { dir_ = e2e::make_scratch(); }
    void TearDown() override { e2e::remove_tree(dir_); }

    void place(const Files& files) {
        for (auto& [name, data] : files) lzh::write_file(dir_ + "/" + name, data);
    }
    e2e::Result run(const std::vector<std::string>& args, const std::string& stdout_path = "") {
        return e2e::run_in(dir_, e2e::program_command(MORVELIN_PROGRAM), args, stdout_path);
    }
    // Runs the program and checks everything it shows and leaves.
    void expect_run(const std::vector<std::string>& args, int status, const std::string& out, const std::string& err,
                    const Files& left) {
        e2e::Result r = run(args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(text_of(r.out), console(out));
        EXPECT_EQ(text_of(r.err), console(err));
        EXPECT_EQ(r.files, left);
    }

    std::string dir_;
};

struct Case {
    const char* what;
    std::vector<std::string> args;
    Files given;
    int status;
    std::string out, err;
    Files created;  // besides the given files
};

const Bytes DATA_300 = text_bytes(300);
const Bytes GOOD = lzh_file(DATA_300, {.name = "HELLO.TXT"});

std::vector<Case> cases() {
    lzh::FileOptions newer{.name = "HELLO.TXT", .after_name = "[v9]", .revision = 0x21};
    Bytes mixed = bytes_of("one\ntwo\r\nend\x1A tail\n");
    Bytes zero_first = DATA_300;
    zero_first[0] = 0x00;
    return {
        {"no arguments", {}, {}, 1, "", USAGE, {}},
        {"unknown option", {"in.lzh", "-x"}, {{"in.lzh", GOOD}}, 1, "", USAGE, {}},
        {"option first", {"-t", "in.lzh"}, {{"in.lzh", GOOD}}, 1, "", USAGE, {}},
        {"three arguments", {"in.lzh", "-t", "x"}, {{"in.lzh", GOOD}}, 1, "", USAGE, {}},
        {"missing input", {"none.lzh"}, {}, 1, "", message(MESSAGE_CANNOT_OPEN_INPUT), {}},
        {"bad magic", {"in.lzh"}, {{"in.lzh", bytes_of("\x76\xFE" "HELLO.TXT")}}, 1, "", message(MESSAGE_NOT_LZH), {}},
        {"empty file", {"in.lzh"}, {{"in.lzh", {}}}, 1, "", message(MESSAGE_NOT_LZH), {}},
        {"cut in the name", {"in.lzh"}, {{"in.lzh", cut(GOOD, 6)}}, 1, "", message(MESSAGE_UNEXPECTED_EOF), {}},
        {"cut in the stamp", {"in.lzh"},
         {{"in.lzh", cut(lzh_file({}, {.name = "HELLO.TXT", .after_name = "[12/01/90]"}), 16)}}, 1,
         "\nin.lzh --> HELLO.TXT [12/0", message(MESSAGE_UNEXPECTED_EOF), {{"HELLO.TXT", {}}}},
        {"cut in the info bytes", {"in.lzh"}, {{"in.lzh", cut(GOOD, 14)}}, 1, announcement("in.lzh", "HELLO.TXT"),
         message(MESSAGE_UNEXPECTED_EOF), {{"HELLO.TXT", {}}}},
        {"revision too new, file ends after it", {"in.lzh"}, {{"in.lzh", cut(lzh::make_header(newer), 19)}}, 1,
         announcement("in.lzh", "HELLO.TXT", "[v9]"), message(MESSAGE_NEWER_REVISION), {{"HELLO.TXT", {}}}},
        {"restores and pads to whole records", {"in.lzh"}, {{"in.lzh", GOOD}}, 0,
         announcement("in.lzh", "HELLO.TXT"), "", {{"HELLO.TXT", padded(DATA_300)}}},
        {"a whole record stays as it is", {"in.lzh"}, {{"in.lzh", lzh_file(text_bytes(256), {.name = "A.TXT"})}}, 0,
         announcement("in.lzh", "A.TXT"), "", {{"A.TXT", text_bytes(256)}}},
        {"nothing restored stays empty, 12-bit coding", {"in.lzh"},
         {{"in.lzh", lzh_file({}, {.name = "E.TXT", .revision = 0x10})}}, 0, announcement("in.lzh", "E.TXT"), "",
         {{"E.TXT", {}}}},
        {"stamp shown, skipped bytes not", {"in.lzh"},
         {{"in.lzh", lzh_file(DATA_300, {.name = "NOTES.TXT", .after_name = "xyz[12/01/90]"})}}, 0,
         announcement("in.lzh", "NOTES.TXT", "[12/01/90]"), "", {{"NOTES.TXT", padded(DATA_300)}}},
        {"directory part dropped", {"in.lzh"}, {{"in.lzh", lzh_file(DATA_300, {.name = "SUB/X.TXT"})}}, 0,
         announcement("in.lzh", "X.TXT"), "", {{"X.TXT", padded(DATA_300)}}},
        {"no trailer: the file may end right after the data", {"in.lzh"},
         {{"in.lzh", lzh_file(DATA_300, {.name = "N.TXT", .check_type = 1})}}, 0, announcement("in.lzh", "N.TXT"),
         "", {{"N.TXT", padded(DATA_300)}}},
        {"checksum failure leaves the whole file, unpadded", {"in.lzh"},
         {{"in.lzh", lzh_file(DATA_300, {.name = "C.TXT", .trailer = lzh::byte_sum(DATA_300) ^ 0x0100})}}, 1,
         announcement("in.lzh", "C.TXT"), message(MESSAGE_CHECKSUM), {{"C.TXT", DATA_300}}},
        {"the variant's sum, the first byte counted twice, restores and pads", {"in.lzh"},
         {{"in.lzh", lzh_file(DATA_300, {.name = "V.TXT", .variant_trailer = true})}}, 0,
         announcement("in.lzh", "V.TXT"), "", {{"V.TXT", padded(DATA_300)}}},
        {"a first restored byte of 0x00: both sums are the same", {"in.lzh"},
         {{"in.lzh", lzh_file(zero_first, {.name = "Z.TXT", .variant_trailer = true})}}, 0,
         announcement("in.lzh", "Z.TXT"), "", {{"Z.TXT", padded(zero_first)}}},
        {"the variant's sum in type mode", {"in.lzh", "-t"},
         {{"in.lzh", lzh_file(mixed, {.name = "V.TXT", .variant_trailer = true})}}, 0,
         announcement("in.lzh", "V.TXT") + text_of(mixed) + "\r\n", "", {}},
        {"the variant's sum cut after its first byte", {"in.lzh"},
         {{"in.lzh", cut(lzh_file(DATA_300, {.name = "V.TXT", .variant_trailer = true}),
                         lzh_file(DATA_300, {.name = "V.TXT"}).size() - 1)}}, 1,
         announcement("in.lzh", "V.TXT"), message(MESSAGE_CHECKSUM), {{"V.TXT", DATA_300}}},
        {"cut in the trailer", {"in.lzh"}, {{"in.lzh", cut(GOOD, GOOD.size() - 1)}}, 1,
         announcement("in.lzh", "HELLO.TXT"), message(MESSAGE_UNEXPECTED_EOF), {{"HELLO.TXT", DATA_300}}},
        {"type mode: restored bytes unpadded, then a line end", {"in.lzh", "-t"},
         {{"in.lzh", lzh_file(mixed, {.name = "T.TXT"})}}, 0,
         announcement("in.lzh", "T.TXT") + text_of(mixed) + "\r\n", "", {}},
        {"-Typed selects type mode", {"in.lzh", "-Typed"}, {{"in.lzh", lzh_file(mixed, {.name = "T.TXT"})}}, 0,
         announcement("in.lzh", "T.TXT") + text_of(mixed) + "\r\n", "", {}},
        {"type mode with a revision too new", {"in.lzh", "-T"}, {{"in.lzh", cut(lzh::make_header(newer), 19)}}, 1,
         announcement("in.lzh", "HELLO.TXT", "[v9]"), message(MESSAGE_NEWER_REVISION), {}},
        {"stored name is the compressed file's own", {"HELLO.TXT"}, {{"HELLO.TXT", GOOD}}, 1, "",
         message(MESSAGE_CANNOT_OPEN_OUTPUT), {}},
        {"an empty output name", {"in.lzh"}, {{"in.lzh", lzh_file(DATA_300, {.name = std::string("SUB/\0.TXT", 9)})}}, 1, "",
         message(MESSAGE_CANNOT_OPEN_OUTPUT), {}},
    };
}

TEST_F(EndToEnd, Table) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        place(c.given);
        Files left = c.given;
        left.insert(c.created.begin(), c.created.end());
        expect_run(c.args, c.status, c.out, c.err, left);
    }
}

TEST_F(EndToEnd, ReplacesAnExistingFile) {
    place({{"in.lzh", GOOD}, {"HELLO.TXT", Bytes(5000, 'o')}});
    expect_run({"in.lzh"}, 0, announcement("in.lzh", "HELLO.TXT"), "",
               {{"in.lzh", GOOD}, {"HELLO.TXT", padded(DATA_300)}});
}

TEST_F(EndToEnd, InputThatIsADirectory) {
    ASSERT_EQ(::mkdir((dir_ + "/in.lzh").c_str(), 0755), 0);
    expect_run({"in.lzh"}, 1, "", message(MESSAGE_CANNOT_OPEN_INPUT), {});
}

TEST_F(EndToEnd, OutputNameThatIsADirectory) {
    place({{"in.lzh", GOOD}});
    ASSERT_EQ(::mkdir((dir_ + "/HELLO.TXT").c_str(), 0755), 0);
    expect_run({"in.lzh"}, 1, "", message(MESSAGE_CANNOT_OPEN_OUTPUT), {{"in.lzh", GOOD}});
}

// A compressed file whose stored name leads back to it, by a hard or a
// symbolic link, is never cut.
TEST_F(EndToEnd, NeverTruncatesTheCompressedFileThroughALink) {
    for (bool symbolic : {false, true}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        TearDown();
        SetUp();
        place({{"in.lzh", GOOD}});
        std::string target = dir_ + "/in.lzh", link = dir_ + "/HELLO.TXT";
        ASSERT_EQ(symbolic ? ::symlink("in.lzh", link.c_str()) : ::link(target.c_str(), link.c_str()), 0);
        e2e::Result r = run({"in.lzh"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(text_of(r.err), console(message(MESSAGE_CANNOT_OPEN_OUTPUT)));
        EXPECT_EQ(lzh::read_file(target), GOOD);
    }
}

TEST_F(EndToEnd, FullDeviceInTypeMode) {
    for (std::size_t size : {std::size_t{5}, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        place({{"in.lzh", lzh_file(text_bytes(size), {.name = "T.TXT"})}});
        e2e::Result r = run({"in.lzh", "-t"}, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(text_of(r.err), console(message(MESSAGE_OUTPUT_ERROR)));
    }
}

// A FIFO of the restored name, with nobody reading it, must not hold the run.
TEST_F(EndToEnd, FifoWithoutReaderIsRefusedAtOnce) {
    if (text_streams()) GTEST_SKIP() << "a POSIX FIFO";
    place({{"in.lzh", GOOD}});
    ASSERT_EQ(::mkfifo((dir_ + "/HELLO.TXT").c_str(), 0644), 0);
    e2e::Result r = run({"in.lzh"});
    EXPECT_EQ(r.signal, 0) << "the run hung";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(r.out), "");
    EXPECT_EQ(text_of(r.err), message(MESSAGE_CANNOT_OPEN_OUTPUT));
}

// Names are created as a DOS-style system makes them, on every platform:
// trailing spaces and dots dropped, and names no such system can hold
// refused before anything is created.  The announcement shows the name as
// stored.
TEST_F(EndToEnd, DosStyleNames) {
    struct {
        std::string stored, created;  // created "": refused
    } cases[] = {
        {"READ.ME ", "READ.ME"}, {"NEWS.   ", "NEWS"},     {"STAT.H  ", "STAT.H"},  {"A B.TXT", "A B.TXT"},
        {"WHAT?.TXT", ""},       {"STAR*.TXT", ""},        {"PIPE|.TXT", ""},       {"Q\"UOTE.TXT", ""},
        {"LT<.TXT", ""},         {"ESC\x1B.TXT", ""},      {"DEL\x7F.TXT", ""},     {" . ", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TearDown();
        SetUp();
        Bytes file = lzh_file(DATA_300, {.name = c.stored});
        place({{"in.lzh", file}});
        if (c.created.empty())
            expect_run({"in.lzh"}, 1, "", message(MESSAGE_CANNOT_OPEN_OUTPUT), {{"in.lzh", file}});
        else
            expect_run({"in.lzh"}, 0, announcement("in.lzh", c.stored), "",
                       {{"in.lzh", file}, {c.created, padded(DATA_300)}});
    }
}

// Names that Windows opens as devices, in any case and with any extension,
// are refused there; elsewhere they are ordinary names.
TEST_F(EndToEnd, DeviceNames) {
    // A name without a three-letter extension is padded, as CP/M stores it.
    struct {
        std::string stored, created;
    } cases[] = {{"NUL.   ", "NUL"},     {"AUX.   ", "AUX"},         {"COM1.   ", "COM1"}, {"nul.doc", "nul.doc"},
                 {"Con.Txt", "Con.Txt"}, {"LPT9.X  ", "LPT9.X"}, {"CONOUT$.   ", "CONOUT$"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TearDown();
        SetUp();
        Bytes file = lzh_file(DATA_300, {.name = c.stored});
        place({{"in.lzh", file}});
        if (text_streams())
            expect_run({"in.lzh"}, 1, "", message(MESSAGE_CANNOT_OPEN_OUTPUT), {{"in.lzh", file}});
        else
            expect_run({"in.lzh"}, 0, announcement("in.lzh", c.stored), "",
                       {{"in.lzh", file}, {c.created, padded(DATA_300)}});
    }
}

mode_t file_mode(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// The restored name is replaced as a directory entry: a link of that name is
// never written through, and the new file has the permissions of a new file.
TEST_F(EndToEnd, ReplacesLinksAndOldFilesAsEntries) {
    if (text_streams()) GTEST_SKIP() << "POSIX links and modes";
    mode_t mask = ::umask(0);
    ::umask(mask);
    const Bytes kept = bytes_of("the user's other file\n");
    struct Case {
        const char* what;
        std::function<void(const std::string& dir, const std::string& elsewhere)> prepare;
        std::string elsewhere_name;  // what must stay as it was outside ("" for nothing)
        bool elsewhere_exists;
    } cases[] = {
        {"a symbolic link to a file elsewhere",
         [&](auto& dir, auto& other) {
             lzh::write_file(other + "/keep.txt", kept);
             ASSERT_EQ(::symlink((other + "/keep.txt").c_str(), (dir + "/HELLO.TXT").c_str()), 0);
         },
         "keep.txt", true},
        {"a dangling symbolic link",
         [&](auto& dir, auto& other) {
             ASSERT_EQ(::symlink((other + "/made.txt").c_str(), (dir + "/HELLO.TXT").c_str()), 0);
         },
         "made.txt", false},
        {"a hard link to a file elsewhere",
         [&](auto& dir, auto& other) {
             lzh::write_file(other + "/keep.txt", kept);
             ASSERT_EQ(::link((other + "/keep.txt").c_str(), (dir + "/HELLO.TXT").c_str()), 0);
         },
         "keep.txt", true},
        {"an old setuid executable",
         [&](auto& dir, auto&) {
             lzh::write_file(dir + "/HELLO.TXT", kept);
             ASSERT_EQ(::chmod((dir + "/HELLO.TXT").c_str(), 04755), 0);
         },
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::string elsewhere = e2e::make_scratch();
        place({{"in.lzh", GOOD}});
        c.prepare(dir_, elsewhere);
        expect_run({"in.lzh"}, 0, announcement("in.lzh", "HELLO.TXT"), "",
                   {{"in.lzh", GOOD}, {"HELLO.TXT", padded(DATA_300)}});
        EXPECT_EQ(file_mode(dir_ + "/HELLO.TXT"), S_IFREG | (0666 & ~mask));
        if (!c.elsewhere_name.empty()) {
            EXPECT_EQ(e2e::list_files(elsewhere).count(c.elsewhere_name), c.elsewhere_exists ? 1u : 0u);
            if (c.elsewhere_exists) {
                EXPECT_EQ(lzh::read_file(elsewhere + "/" + c.elsewhere_name), kept);
            }
        }
        e2e::remove_tree(elsewhere);
    }
}

TEST_F(EndToEnd, ReadOnlyFileOfTheNameIsRefused) {
    if (text_streams() || ::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    place({{"in.lzh", GOOD}, {"HELLO.TXT", bytes_of("mine")}});
    ASSERT_EQ(::chmod((dir_ + "/HELLO.TXT").c_str(), 0444), 0);
    expect_run({"in.lzh"}, 1, "", message(MESSAGE_CANNOT_OPEN_OUTPUT), {{"in.lzh", GOOD}, {"HELLO.TXT", bytes_of("mine")}});
}

// The compressed file read through a pipe, its stored name its own: it is
// read whole before its name is replaced.
TEST_F(EndToEnd, CompressedFileThroughAPipeUnderItsOwnName) {
    if (text_streams()) GTEST_SKIP() << "a POSIX pipe";
    Bytes data = text_bytes(1 << 20);
    Bytes file = lzh_file(data, {.name = "BIG.TYT"});
    place({{"BIG.TYT", file}});
    std::vector<std::string> shell = {"/bin/sh", "-c", "cat BIG.TYT | \"$0\" /dev/stdin"};
    std::vector<std::string> command = e2e::program_command(MORVELIN_PROGRAM);
    e2e::Result r = e2e::run_in(dir_, shell, command);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text_of(r.err), "");
    EXPECT_EQ(r.files, (Files{{"BIG.TYT", padded(data)}}));
}

// Two runs restoring the same name at once: the name ends as one complete
// result, and no temporary file is left.
TEST_F(EndToEnd, ConcurrentRunsLeaveOneCompleteResult) {
    if (text_streams()) GTEST_SKIP() << "POSIX shell";
    Bytes a = text_bytes(3 << 20), b(3 << 20, 'b');
    Bytes file_a = lzh_file(a, {.name = "SAME.TXT"}), file_b = lzh_file(b, {.name = "SAME.TXT"});
    place({{"a.lzh", file_a}, {"b.lzh", file_b}});
    std::vector<std::string> shell = {"/bin/sh", "-c", "\"$0\" a.lzh >/dev/null & \"$0\" b.lzh >/dev/null; s=$?; wait $! && exit $s"};
    e2e::Result r = e2e::run_in(dir_, shell, e2e::program_command(MORVELIN_PROGRAM));
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.files.size(), 3u);
    const Bytes& left = r.files["SAME.TXT"];
    EXPECT_TRUE(left == padded(a) || left == padded(b));
}

// Closed standard streams: no file lands on descriptor 1 or 2, and nothing
// the program prints lands in the restored file.
TEST_F(EndToEnd, ClosedStandardStreams) {
    if (text_streams()) GTEST_SKIP() << "POSIX descriptors";
    Bytes broken = cut(GOOD, GOOD.size() - 1);
    struct {
        const char* what;
        Bytes file;
        int status;
        Bytes left;
    } cases[] = {{"a restore", GOOD, 0, padded(DATA_300)}, {"a failure", broken, 1, DATA_300}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        place({{"in.lzh", c.file}});
        e2e::Result r = e2e::run_in(dir_, e2e::program_command(MORVELIN_PROGRAM), {"in.lzh"}, "", 60,
                                    {.close_stdout = true, .close_stderr = true});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.files, (Files{{"in.lzh", c.file}, {"HELLO.TXT", c.left}}));
    }
}

// Over the file size limit a write fails as a write: the message, and the
// bytes written before it, instead of a kill by SIGXFSZ.
TEST_F(EndToEnd, FileSizeLimit) {
    if (text_streams()) GTEST_SKIP() << "POSIX limits";
    Bytes data = text_bytes(1 << 20);
    Bytes file = lzh_file(data, {.name = "F.TXT"});
    place({{"in.lzh", file}});
    e2e::Result r = e2e::run_in(dir_, e2e::program_command(MORVELIN_PROGRAM), {"in.lzh"}, "", 60,
                                {.file_size_limit = 100000});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text_of(r.err), message(MESSAGE_OUTPUT_ERROR));
    ASSERT_EQ(r.files.count("F.TXT"), 1u);
    Bytes left = r.files["F.TXT"];
    EXPECT_LE(left.size(), 100000u);
    EXPECT_EQ(left, Bytes(data.begin(), data.begin() + static_cast<long>(left.size())));
}

// What the compressed file says (the name and the stamp) reaches a terminal
// with its control bytes made visible, and a file or a pipe exactly as read.
TEST_F(EndToEnd, ControlBytesNeverReachATerminal) {
    if (text_streams()) GTEST_SKIP() << "a POSIX pseudo-terminal";
    std::string stamp = "[\x1B]0;title\x07\x1B[2J]";
    Bytes data = bytes_of("text\n");
    Bytes file = lzh_file(data, {.name = "E\x1B[K.TXT", .after_name = stamp});
    place({{"in.lzh", file}});
    e2e::Result terminal = e2e::run_in(dir_, e2e::program_command(MORVELIN_PROGRAM), {"in.lzh", "-t"}, "", 60,
                                       {.stdout_terminal = true});
    EXPECT_EQ(terminal.status, 0);
    EXPECT_EQ(text_of(terminal.out),
              "\nin.lzh --> E\\x1b[K.TXT [\\x1b]0;title\\x07\\x1b[2J]\r\ntext\n\r\n");
    expect_run({"in.lzh", "-t"}, 0, announcement("in.lzh", "E\x1B[K.TXT", stamp) + "text\n\r\n", "", {{"in.lzh", file}});
}

TEST_F(EndToEnd, TheBundledSampleRestoresToItsText) {
    std::string sample = std::string(MORVELIN_SAMPLES) + "/WELCOME.TYT";
    Bytes text = lzh::read_file(std::string(MORVELIN_SAMPLES) + "/WELCOME.TXT");
    expect_run({sample}, 0, announcement(sample, "WELCOME.TXT", "[12/22/26]"), "", {{"WELCOME.TXT", padded(text)}});
}

}  // namespace
