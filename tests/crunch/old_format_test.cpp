// SPDX-License-Identifier: MIT
// Crunched files of the old format (revision 0x10): the hashed table's edges
// as files made by the test encoder, the code rules one by one as made code
// sequences, the end code and its padding, the trailer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/crunch/decoder.hpp"
#include "tests/tools/crunch_encoder.hpp"
#include "tests/tools/lzw12_encoder.hpp"
#include "tests/tools/made_bytes.hpp"

namespace crunch {
void PrintTo(Status status, std::ostream* out);  // crunch_test.cpp's
}  // namespace crunch

namespace {

using crunch::Status;
using crunch_encoder::FileOptions;
using lzw12_encoder::Bytes;
using lzw12_encoder::Codes;
using lzw12_encoder::Form;
using lzw12_encoder::Table;

constexpr std::uint16_t END = lzw12_encoder::CODE_END;

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

Bytes text(std::size_t n) {
    return tools::repeated_text(n, "The old format: fixed codes, one table of 4,096 slots, placed by a hash.\r\n");
}

struct Restored {
    Status status;
    Bytes bytes;
};

Restored restore(const Bytes& file) {
    io::MemorySink sink;
    const crunch::Result result = std::make_unique<crunch::Decoder>()->restore(file, sink);
    EXPECT_EQ(result.restored, sink.bytes().size());
    return {result.status, sink.bytes()};
}

FileOptions old_format() {
    FileOptions options;
    options.revision = crunch_encoder::REVISION_OLD;
    options.writer_version = 0x11;
    return options;
}

// Each edge of the table as a file that restores as made; the encoder's
// counts show that the file reaches it.
TEST(OldFormat, EdgesOfTheTable) {
    using lzw12_encoder::Stats;
    struct Case {
        const char* label;
        Bytes data;
        bool (*reached)(const Stats&);
    };
    Bytes runs;
    for (int b = 0; b < 256; ++b) runs.insert(runs.end(), static_cast<std::size_t>(b % 5 * 100 + 1), static_cast<std::uint8_t>(b));
    const Case cases[] = {
        {"empty", {}, [](const Stats&) { return true; }},
        {"a home slot taken", text(2000), [](const Stats& s) { return s.homes_taken > 0; }},
        {"a chain of several links", text(20000), [](const Stats& s) { return s.longest_chain >= 3; }},
        {"a probe that wraps past slot 4,095", tools::noise(20000, 5), [](const Stats& s) { return s.wrapped_probes > 0; }},
        {"the table filled, no entry added after it", tools::noise(30000, 6),
         [](const Stats& s) { return s.table_filled && s.codes_when_full > 1000; }},
        {"a code not yet placed", bytes_of("abababa"), [](const Stats& s) { return s.codes_not_yet_placed > 0; }},
        {"runs of every byte, 0x90 too", runs, [](const Stats&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Stats stats;
        const Bytes file = crunch_encoder::crunch_old(c.data, old_format(), &stats);
        EXPECT_TRUE(c.reached(stats));
        const Restored r = restore(file);
        EXPECT_EQ(r.status, Status::OK);
        EXPECT_EQ(r.bytes, c.data);
    }
}

// Hand-made code sequences, one rule each; the sum is that of `expected`,
// so that a sequence restoring anything else fails its check.
TEST(OldFormat, CodeRulesOneByOne) {
    Table table(Form::CRUNCHED);
    const unsigned a = table.byte_code('a'), b = table.byte_code('b');
    const unsigned escape = table.byte_code(0x90), three = table.byte_code(3), one = table.byte_code(0x01);
    const unsigned ab = table.add(a, 'b');  // made when b follows a
    Table repeated(Form::CRUNCHED);
    const unsigned aa = repeated.add(a, 'a');
    unsigned free_slot = 1;
    while (table.taken(free_slot) || free_slot == aa) ++free_slot;
    struct Case {
        const char* label;
        Codes codes;
        std::string expected;  // all the bytes restored (before the failure)
        Status status;
    };
    const Case cases[] = {
        {"bytes", {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), END}, "ab", Status::OK},
        {"a placed string", {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(ab), END},
         "abab", Status::OK},
        {"a code not yet placed: the string being made", {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(aa), END},
         "aaa", Status::OK},
        {"slot 0 reserved: byte 0x01 moved to 0x065", {static_cast<std::uint16_t>(one), END}, "\x01", Status::OK},
        {"empty", {END}, "", Status::OK},
        {"a code not placed, not the string's slot", {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(free_slot), END},
         "a", Status::UNDEFINED_CODE},
        {"a first code not placed", {static_cast<std::uint16_t>(aa), END}, "", Status::UNDEFINED_CODE},
        {"a run", {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(escape), static_cast<std::uint16_t>(three), END},
         "aaa", Status::OK},
        {"a run before any byte", {static_cast<std::uint16_t>(escape), static_cast<std::uint16_t>(three), END}, "",
         Status::RUN_BEFORE_BYTE},
        {"ends inside a run", {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(escape), END}, "a",
         Status::RUN_CUT_SHORT},
    };
    EXPECT_EQ(one, 0x065u);
    for (const Case& c : cases) {
        const Bytes expected = bytes_of(c.expected);
        const Restored r = restore(crunch_encoder::file_of_codes(c.codes, crunch_encoder::sum16(expected), old_format()));
        EXPECT_EQ(r.status, c.status) << c.label;
        EXPECT_EQ(r.bytes, expected) << c.label;
    }
    // Without the end code, nor a trailer or record fill to be read as codes.
    FileOptions bare = old_format();
    bare.check_type = 1;
    bare.fill_record = false;
    const Restored r = restore(crunch_encoder::file_of_codes({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b)}, 0, bare));
    EXPECT_EQ(r.status, Status::UNEXPECTED_EOF);
    EXPECT_EQ(r.bytes, bytes_of("ab"));
}

// The end code ends mid-byte after an even number of codes (4 pad bits
// follow) and on a byte boundary after an odd number: the trailer is read
// from the next whole byte either way, and nothing else pads it.
TEST(OldFormat, EndCodeMidByteAndOnABoundary) {
    for (const char* data : {"ab", "abc", "", "x"}) {
        const Bytes original = bytes_of(data);
        const Codes codes = lzw12_encoder::codes_of(original, Form::CRUNCHED);
        FileOptions unpadded = old_format();
        unpadded.fill_record = false;
        const Bytes file = crunch_encoder::crunch_old(original, unpadded);
        const std::size_t header = 2 + std::string("FILE.TXT").size() + 1 + 4;
        EXPECT_EQ(file.size(), header + (codes.size() * 3 + 1) / 2 + 2) << data;
        const Restored r = restore(file);
        EXPECT_EQ(r.status, Status::OK) << data;
        EXPECT_EQ(r.bytes, original) << data;
    }
}

TEST(OldFormat, TrailerSumAndCut) {
    const Bytes data = tools::noise(6000, 9);
    FileOptions wrong_sum = old_format(), unchecked = old_format(), cut = old_format();
    wrong_sum.sum = static_cast<std::uint16_t>(crunch_encoder::sum16(data) ^ 1);
    unchecked.sum = wrong_sum.sum;
    unchecked.check_type = 1;
    cut.cut_to = 3000;
    EXPECT_EQ(restore(crunch_encoder::crunch_old(data, wrong_sum)).status, Status::CHECKSUM);
    const Restored r = restore(crunch_encoder::crunch_old(data, unchecked));
    EXPECT_EQ(r.status, Status::OK);
    EXPECT_EQ(r.bytes, data);
    // Cut inside the codes: what was decoded is written, and it is the start
    // of the data.
    const Restored part = restore(crunch_encoder::crunch_old(data, cut));
    EXPECT_EQ(part.status, Status::UNEXPECTED_EOF);
    ASSERT_GT(part.bytes.size(), 0u);
    ASSERT_LT(part.bytes.size(), data.size());
    EXPECT_TRUE(std::equal(part.bytes.begin(), part.bytes.end(), data.begin()));
}

TEST(OldFormat, SinkFailureIsReported) {
    io::MemorySink sink(1000);
    const crunch::Result result = std::make_unique<crunch::Decoder>()->restore(crunch_encoder::crunch_old(text(200000), old_format()), sink);
    EXPECT_EQ(result.status, Status::OUTPUT_ERROR);
    EXPECT_TRUE(sink.over_limit());
}

}  // namespace
