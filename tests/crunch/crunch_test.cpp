// SPDX-License-Identifier: MIT
// Crunched files: the header, the code stream's rules one by one as made
// code sequences, and files from the test encoder that fill the code table
// and so exercise the table-full rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/crunch/decoder.hpp"
#include "formats/crunch/header.hpp"
#include "tests/tools/crunch_encoder.hpp"

namespace crunch {
void PrintTo(Status status, std::ostream* out) {
    *out << message(status);
}
}  // namespace crunch

namespace {

using crunch::Status;
using crunch_encoder::Bytes;
using crunch_encoder::Codes;
using crunch_encoder::FileOptions;
using crunch_encoder::LzwOptions;
using crunch_encoder::Stats;

constexpr std::uint16_t END = crunch_encoder::CODE_END;
constexpr std::uint16_t RESET = crunch_encoder::CODE_RESET;
constexpr std::uint16_t NOOP = crunch_encoder::CODE_NOOP;
constexpr std::uint16_t SPARE = crunch_encoder::CODE_SPARE;

Bytes bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

struct Restored {
    Status status;
    Bytes bytes;
};

// Restores into memory; the count the decoder reports is always what the
// sink received, on a failure too.
Restored restore(const Bytes& file) {
    io::MemorySink sink;
    const crunch::Result result = std::make_unique<crunch::Decoder>()->restore(file, sink);
    EXPECT_EQ(result.restored, sink.bytes().size());
    return {result.status, sink.bytes()};
}

// Bytes from a fixed generator: little repetition, so that the code table
// fills within a few thousand bytes.
Bytes noise(std::size_t count, std::uint32_t seed = 12345) {
    Bytes data;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        data.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    return data;
}

// Noise that fills the table, then pairs of bytes repeated (xyxyxy...),
// whose codes come back one entry after they are made: once the table is
// full those are the codes read as the previous string plus its first byte.
Bytes table_full_data() {
    Bytes data = noise(6000);
    std::uint32_t seed = 777;
    for (int pattern = 0; pattern < 20; ++pattern) {
        seed = seed * 1103515245u + 12345u;
        for (int k = 0; k < 40; ++k) {
            data.push_back(static_cast<std::uint8_t>(seed >> 16));
            data.push_back(static_cast<std::uint8_t>(seed >> 24));
        }
    }
    return data;
}

TEST(Header, NameStampAndInfo) {
    struct Case {
        const char* label;
        std::string name_field;
        std::string name;
        std::string stamp;
    };
    const Case cases[] = {
        {"plain", "README.DOC", "README.DOC", ""},
        {"stamp", "ASSEM.ZEX[10/11/89  5:39pm]", "ASSEM.ZEX", "[10/11/89  5:39pm]"},
        {"attribute bits cleared", "SYSDEF.LI\xC2", "SYSDEF.LIB", ""},
        {"trailing blanks dropped", "STDIO.H  ", "STDIO.H", ""},
        {"a control byte ends the name", "IOPZXR.COM\x01\x92\x01", "IOPZXR.COM", ""},
        {"bit 7 cleared before that test", "PPIP-7.Z80D\x87\x01\t", "PPIP-7.Z80D", ""},
        {"stamp after reserved bytes", "A.B\x01[X]", "A.B", "[X]"},
        {"empty name", "[ONLY STAMP]", "", "[ONLY STAMP]"},
    };
    for (const Case& c : cases) {
        FileOptions options;
        options.name = c.name_field;
        options.writer_version = 0x23;
        options.spare = 0x07;
        const Bytes file = crunch_encoder::crunch(bytes_of("x"), options);
        crunch::Header header;
        ASSERT_EQ(crunch::read_header(file, header), Status::OK) << c.label;
        EXPECT_EQ(header.name(), c.name) << c.label;
        EXPECT_EQ(std::string(header.stamp.begin(), header.stamp.end()), c.stamp) << c.label;
        EXPECT_EQ(header.info.writer_version, 0x23) << c.label;
        EXPECT_EQ(header.info.revision, crunch::REVISION_NEW) << c.label;
        EXPECT_EQ(header.info.spare, 0x07) << c.label;
        EXPECT_EQ(header.data_offset, 2 + c.name_field.size() + 1 + 4) << c.label;
    }
}

TEST(Header, Refusals) {
    const Bytes good = crunch_encoder::crunch(bytes_of("x"));  // "FILE.TXT": info bytes at 11..14
    struct Case {
        const char* label;
        std::size_t cut_to;  // 0: whole
        std::size_t at;      // a byte to change...
        int value;           // ...to this (-1: none)
        Status status;
    };
    const Case cases[] = {
        {"empty", 0, 0, -2, Status::NOT_CRUNCHED},
        {"one byte", 1, 0, -1, Status::NOT_CRUNCHED},
        {"LZH magic", 0, 1, 0xFD, Status::NOT_CRUNCHED},
        {"no terminator", 8, 0, -1, Status::UNEXPECTED_EOF},
        {"info bytes cut", 14, 0, -1, Status::UNEXPECTED_EOF},
        {"revision 0x21", 0, 12, 0x21, Status::NEWER_REVISION},
        {"revision 0x20", 0, 12, 0x20, Status::OK},
    };
    for (const Case& c : cases) {
        Bytes file = good;
        if (c.value == -2) file.clear();
        if (c.value >= 0) file[c.at] = static_cast<std::uint8_t>(c.value);
        if (c.cut_to != 0) file.resize(c.cut_to);
        crunch::Header header;
        EXPECT_EQ(crunch::read_header(file, header), c.status) << c.label;
        EXPECT_EQ(crunch::is_crunched(file), c.status != Status::NOT_CRUNCHED) << c.label;
    }
}

TEST(Header, MessagesOfTheLzhReader) {
    EXPECT_STREQ(crunch::message(Status::UNEXPECTED_EOF), "Unexpected EOF");
    EXPECT_STREQ(crunch::message(Status::CHECKSUM), "Checksum failure");
    EXPECT_STREQ(crunch::message(Status::NEWER_REVISION), "Needs newer program revision");
    EXPECT_STREQ(crunch::message(Status::OUTPUT_ERROR), "Error in output stream");
}

// Hand-made code sequences, one rule each; the sum is that of `expected`,
// so that a sequence restoring anything else fails its check.
TEST(CodeStream, RulesOneByOne) {
    struct Case {
        const char* label;
        Codes codes;
        std::string expected;  // all the bytes restored (before the failure)
        Status status;
    };
    const Case cases[] = {
        {"bytes", {'a', 'b', END}, "ab", Status::OK},
        {"a defined code", {'a', 'b', 260, END}, "abab", Status::OK},
        {"the next unassigned code", {'a', 260, END}, "aaa", Status::OK},
        {"next unassigned after a longer string", {'a', 'b', 261, END}, "abbb", Status::OK},
        {"reset at the start", {RESET, 'x', END}, "x", Status::OK},
        {"reset inside: codes from 260 again", {'a', 'b', RESET, 'c', 260, END}, "abccc", Status::OK},
        {"no-op at the start", {NOOP, 'a', 260, END}, "aaa", Status::OK},
        {"no-op keeps the previous code", {'a', NOOP, 260, END}, "aaa", Status::OK},
        {"no-op makes no entry", {'a', NOOP, 'b', 262, END}, "ab", Status::UNDEFINED_CODE},
        {"empty", {END}, "", Status::OK},
        {"the spare code", {'a', SPARE, END}, "a", Status::SPARE_CODE},
        {"past the next unassigned", {'a', 'b', 262, END}, "ab", Status::UNDEFINED_CODE},
        {"first code not a byte", {260, END}, "", Status::FIRST_CODE_NOT_BYTE},
        {"first code after a reset", {'a', 'b', RESET, 260, END}, "ab", Status::FIRST_CODE_NOT_BYTE},
        {"run of 3", {'a', 0x90, 3, END}, "aaa", Status::OK},
        {"run of 1 adds nothing", {'a', 0x90, 1, END}, "a", Status::OK},
        {"escaped 0x90", {'a', 0x90, 0, END}, "a\x90", Status::OK},
        {"run before any byte", {0x90, 5, END}, "", Status::RUN_BEFORE_BYTE},
        {"ends inside a run", {'a', 0x90, END}, "a", Status::RUN_CUT_SHORT},
    };
    for (const Case& c : cases) {
        const Bytes expected = bytes_of(c.expected);
        const Restored r = restore(crunch_encoder::file_of_codes(c.codes, crunch_encoder::sum16(expected)));
        EXPECT_EQ(r.status, c.status) << c.label;
        EXPECT_EQ(r.bytes, expected) << c.label;
    }
    // Without the end code, nor a trailer or record fill to be read as codes.
    FileOptions bare;
    bare.check_type = 1;
    bare.fill_record = false;
    const Restored r = restore(crunch_encoder::file_of_codes({'a', 'b'}, 0, bare));
    EXPECT_EQ(r.status, Status::UNEXPECTED_EOF);
    EXPECT_EQ(r.bytes, bytes_of("ab"));
}

// Codes 9 to 12 bits wide, the decoder's width one entry ahead of its
// table: byte codes only, each after the first making one entry, so the
// code j is read with next code 259 + j: 9 bits up to next code 510, 10 up
// to 1022, 11 up to 2046, then 12.  A width changed one code late or early
// misreads every code after it.
TEST(CodeStream, EachWidthChange) {
    struct Case {
        std::size_t entries;  // entries made: the end code is read with next code 260 + entries
        std::size_t bits;     // the code stream's length, end code included
    };
    const Case cases[] = {
        {250, 252 * 9},
        {251, 252 * 9 + 10},
        {763, 252 * 9 + 512 * 10 + 11},
        {1787, 252 * 9 + 512 * 10 + 1024 * 11 + 12},
        {3836, 252 * 9 + 512 * 10 + 1024 * 11 + 2049 * 12 + 12},  // the table full
        {4000, 252 * 9 + 512 * 10 + 1024 * 11 + 2213 * 12 + 12},
    };
    for (const Case& c : cases) {
        Codes codes;
        Bytes expected;
        for (std::size_t i = 0; i <= c.entries; ++i) {
            auto byte = static_cast<std::uint8_t>(i * 7 + i / 256);
            if (byte == 0x90) byte = 0x91;  // not the run-length escape
            codes.push_back(byte);
            expected.push_back(byte);
        }
        codes.push_back(END);
        EXPECT_EQ(crunch_encoder::pack_codes(codes).size(), (c.bits + 7) / 8) << c.entries;
        const Restored r = restore(crunch_encoder::file_of_codes(codes, crunch_encoder::sum16(expected)));
        EXPECT_EQ(r.status, Status::OK) << c.entries;
        EXPECT_EQ(r.bytes, expected) << c.entries;
    }
}

TEST(Trailer, SumCutAndCheckType) {
    const Bytes data = noise(3000);
    const Bytes good = crunch_encoder::crunch(data);
    FileOptions unpadded;
    unpadded.fill_record = false;
    const std::size_t size = crunch_encoder::crunch(data, unpadded).size();
    struct Case {
        const char* label;
        FileOptions options;
        Status status;
        std::size_t restored;
    };
    FileOptions wrong_sum, unchecked, cut_in_trailer, cut_in_codes;
    wrong_sum.sum = static_cast<std::uint16_t>(crunch_encoder::sum16(data) + 1);
    unchecked = wrong_sum;
    unchecked.check_type = 1;
    cut_in_trailer.fill_record = false;
    cut_in_trailer.cut_to = size - 1;
    cut_in_codes.cut_to = size / 2;
    const Case cases[] = {
        {"as made", {}, Status::OK, data.size()},
        {"wrong sum", wrong_sum, Status::CHECKSUM, data.size()},
        {"wrong sum, no check asked", unchecked, Status::OK, data.size()},
        {"trailer cut", cut_in_trailer, Status::UNEXPECTED_EOF, data.size()},
    };
    for (const Case& c : cases) {
        const Restored r = restore(crunch_encoder::crunch(data, c.options));
        EXPECT_EQ(r.status, c.status) << c.label;
        EXPECT_EQ(r.bytes, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.restored))) << c.label;
    }
    // Cut inside the codes: what was decoded is written, and it is the start
    // of the data.
    const Restored cut = restore(crunch_encoder::crunch(data, cut_in_codes));
    EXPECT_EQ(cut.status, Status::UNEXPECTED_EOF);
    ASSERT_GT(cut.bytes.size(), 0u);
    ASSERT_LT(cut.bytes.size(), data.size());
    EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.end(), data.begin()));
    EXPECT_EQ(restore(good).status, Status::OK);
}

TEST(Revision, OldNewAndNewer) {
    struct Case {
        std::uint8_t revision;
        Status status;
    };
    for (const Case& c : {Case{0x10, Status::OK}, Case{0x21, Status::NEWER_REVISION},
                          Case{0xFF, Status::NEWER_REVISION}, Case{0x20, Status::OK}}) {
        FileOptions options;
        options.revision = c.revision;
        const Restored r = restore(crunch_encoder::crunch(bytes_of("hello"), options));
        EXPECT_EQ(r.status, c.status) << int{c.revision};
        EXPECT_EQ(r.bytes.size(), c.status == Status::OK ? 5u : 0u) << int{c.revision};
    }
}

TEST(Output, SinkFailureIsReported) {
    const Bytes data = noise(100000);
    io::MemorySink sink(1000);
    const crunch::Result result = std::make_unique<crunch::Decoder>()->restore(crunch_encoder::crunch(data), sink);
    EXPECT_EQ(result.status, Status::OUTPUT_ERROR);
    EXPECT_TRUE(sink.over_limit());
}

// Encoder-made files restore as made, each through the path its stats show.
TEST(RoundTrip, DataOfEveryKind) {
    struct Case {
        const char* label;
        Bytes data;
        LzwOptions lzw;
    };
    Bytes runs;
    for (int b = 0; b < 256; ++b) runs.insert(runs.end(), static_cast<std::size_t>(b % 7 * 90 + 1), static_cast<std::uint8_t>(b));
    Bytes text;
    for (int i = 0; i < 400; ++i) {
        const std::string line = "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    LzwOptions codes_inserted;
    codes_inserted.insertions = {{0, NOOP}, {0, RESET}, {100, NOOP}, {5000, RESET}, {9000, NOOP}};
    const Case cases[] = {
        {"empty", {}, {}},
        {"one byte", {0x90}, {}},
        {"runs of every byte, 0x90 too", runs, {}},
        {"text", text, {}},
        {"noise filling the table", noise(20000), {}},
        {"reset and no-op codes placed", noise(12000), codes_inserted},
    };
    for (const Case& c : cases) {
        const Restored r = restore(crunch_encoder::crunch(c.data, {}, c.lzw));
        EXPECT_EQ(r.status, Status::OK) << c.label;
        EXPECT_EQ(r.bytes, c.data) << c.label;
    }
}

TEST(TableFull, ReassignmentsEmptyScansAndSecondReadings) {
    const Bytes data = table_full_data();
    Stats stats;
    const Restored r = restore(crunch_encoder::crunch(data, {}, {}, &stats));
    EXPECT_EQ(r.status, Status::OK);
    EXPECT_EQ(r.bytes, data);
    EXPECT_TRUE(stats.table_filled);
    EXPECT_GT(stats.reassignments, 0u);
    EXPECT_GT(stats.empty_scans, 0u);
    EXPECT_GT(stats.second_readings, 0u);
}

TEST(TableFull, ResetAfterTheTableFilled) {
    Bytes data = noise(8000);
    const Bytes more = table_full_data();
    data.insert(data.end(), more.begin(), more.end());
    LzwOptions lzw;
    lzw.insertions = {{8000, RESET}};
    Stats stats;
    const Restored r = restore(crunch_encoder::crunch(data, {}, lzw, &stats));
    EXPECT_EQ(r.status, Status::OK);
    EXPECT_EQ(r.bytes, data);
    EXPECT_EQ(stats.resets_when_full, 1u);

    LzwOptions adaptive;
    adaptive.reset_when_worse = true;
    Bytes long_data = noise(60000);
    long_data.insert(long_data.end(), more.begin(), more.end());
    const Restored again = restore(crunch_encoder::crunch(long_data, {}, adaptive, &stats));
    EXPECT_EQ(again.status, Status::OK);
    EXPECT_EQ(again.bytes, long_data);
    EXPECT_GT(stats.resets_when_full, 0u);
}

// A code read as the previous string plus its first byte must be the entry
// that string takes: some codes in place of a well-formed one break that
// reading, and the decoder says so after writing what came before.
TEST(TableFull, SecondReadingThatDoesNotHold) {
    const Bytes data = table_full_data();
    const Bytes stream = crunch_encoder::rle90(data);
    const Codes codes = crunch_encoder::lzw_codes(stream);
    const std::size_t at = codes.size() - 200;  // well after the table filled
    Codes before(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(at));
    before.push_back(END);
    FileOptions unchecked;
    unchecked.check_type = 1;
    const Restored head = restore(crunch_encoder::file_of_codes(before, 0, unchecked));
    ASSERT_EQ(head.status, Status::OK);

    std::size_t failures = 0;
    for (std::uint16_t replacement = 260; replacement < 4096; ++replacement) {
        Codes damaged = codes;
        damaged[at] = replacement;
        const Restored r = restore(crunch_encoder::file_of_codes(damaged, 0, unchecked));
        if (r.status != Status::REASSIGNMENT_FAILS) continue;
        ++failures;
        EXPECT_EQ(r.bytes, head.bytes) << replacement;
    }
    EXPECT_GT(failures, 0u);
}

}  // namespace
