// SPDX-License-Identifier: MIT
// The header reader, the trailer and the sink's running figures.
#include <gtest/gtest.h>

#include "formats/lzh/decoder.hpp"
#include "formats/lzh/header.hpp"
#include "programs/morvelin/run.hpp"
#include "tests/lzh/test_support.hpp"

namespace {

using namespace lzh;
using io::OUTPUT_BLOCK_SIZE;
using test::Bytes;
using test::bytes_of;

io::InputStream& input() { return test::decoder().in; }
io::OutputSink& output() { return test::decoder().out; }

struct NameCase {
    const char* what;
    std::string bytes;      // from the first name byte on
    std::string stored;     // the name as a file name
    long taken;             // bytes the name rule consumes
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class NameRule : public testing::TestWithParam<NameCase> {};

TEST_P(NameRule, TakesBytesByCount) {
    const NameCase& c = GetParam();
    Bytes file = bytes_of("\x76\xFD" + c.bytes);
    test::load_input(file);
    FileHeader header{};
    EXPECT_EQ(read_header_name(input(), header), Status::OK);
    EXPECT_STREQ(header.stored_name, c.stored.c_str());
    EXPECT_EQ(test::input_taken(), 2 + c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameRule,
    testing::Values(
        NameCase{"plain", std::string("HELLO.TXT\0\1\2\3\4", 14), "HELLO.TXT", 9},
        NameCase{"top bits cleared", std::string("\xC8\xC5LLO.TXT\0", 10), "HELLO.TXT", 9},
        NameCase{"short extension takes the terminator and one more", std::string("A.C\0XY", 6), "A.C", 5},
        NameCase{"no dot: twelve bytes, and a dot among them restarts",
                 std::string("ABCDEFGH\0[1.2]\0\0", 16), "ABCDEFGH", 15},
        NameCase{"dot as the 11th byte", "ABCDEFGHIJ.XYZW", "ABCDEFGHIJ.XY", 14},
        NameCase{"dots that keep restarting the count", "A.B.C.D.E.F.G.H.IJK", "A.B.C.D.E.F.G", 19},
        NameCase{"0x80 ends the file name but is counted", std::string("AB\x80" "CDEFGHIJKL", 12), "AB", 12}),
    [](const testing::TestParamInfo<NameCase>& info) { return "case" + std::to_string(info.index); });

TEST(Magic, RefusesAnythingElse) {
    for (const std::string& bytes : {std::string(""), std::string("\x76"), std::string("\x76\xFE"), std::string("\xFD\x76")}) {
        test::load_input(bytes_of(bytes));
        FileHeader header{};
        EXPECT_EQ(test::failure_of([&] { return read_header_name(input(), header); }), MESSAGE_NOT_LZH)
            << bytes.size() << " bytes";
    }
}

TEST(Magic, EndInsideTheNameIsUnexpectedEof) {
    test::load_input(bytes_of("\x76\xFDHELLO"));
    FileHeader header{};
    EXPECT_EQ(test::failure_of([&] { return read_header_name(input(), header); }), MESSAGE_UNEXPECTED_EOF);
}

struct StampCase {
    std::string bytes;  // after the name
    std::string echoed;
    long taken;
};

TEST(Stamp, EchoesABracketedStampAndSkipsTheRest) {
    const StampCase cases[] = {
        {std::string("\0\1", 2), "", 1},
        {std::string("[12/01/90]\0\1", 12), "[12/01/90]", 11},
        {std::string("xyz\0[no]\0", 9), "", 4},
        {std::string("xyz[v1]\0", 8), "[v1]", 8},
        // Full 8-bit compares: 0x80 is not a terminator, 0xDB is not '['.
        {std::string("\x80\xDB\0", 3), "", 3},
        {std::string("[\xDB\xFF]\0", 5), "[\xDB\xFF]", 5},
    };
    for (const StampCase& c : cases) {
        test::load_input(bytes_of(c.bytes));
        std::string echoed;
        const StampObserver echo{[](void* text, char b) { static_cast<std::string*>(text)->push_back(b); }, &echoed};
        FileHeader header{};
        EXPECT_EQ(copy_header_stamp(input(), header, &echo), Status::OK);
        EXPECT_EQ(echoed, c.echoed);
        EXPECT_EQ(std::string(header.stamp, header.stamp_length), c.echoed);
        EXPECT_EQ(test::input_taken(), c.taken) << c.echoed;
    }
}

TEST(Revision, SelectsTheCodingOrRefuses) {
    struct {
        std::uint8_t revision;
        std::uint16_t high_shift;  // 0: refused
    } cases[] = {{0x00, 6}, {0x10, 6}, {0x1F, 6}, {0x20, 5}, {0x21, 0}, {0xFF, 0}};
    for (auto c : cases) {
        PositionCoding coding{};
        std::string failure = test::failure_of([&] { return select_position_coding(c.revision, coding); });
        if (c.high_shift == 0) {
            EXPECT_EQ(failure, MESSAGE_NEWER_REVISION) << int(c.revision);
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(coding.high_shift, c.high_shift) << int(c.revision);
            EXPECT_EQ(coding.low_mask, (1u << c.high_shift) - 1);
            EXPECT_EQ(coding.length_bias, c.high_shift == 6 ? 2 : 3);
        }
    }
}

TEST(Revision, TooNewIsRefusedBeforeTheLastInfoBytes) {
    test::load_input(Bytes{0x00, 0x21});
    FileHeader header{};
    PositionCoding coding{};
    EXPECT_EQ(test::failure_of([&] { return read_header_info(input(), header, coding); }), MESSAGE_NEWER_REVISION);
}

TEST(Revision, InfoBytesInOrder) {
    test::load_input(Bytes{0x77, 0x20, 0x05, 0x88});
    FileHeader header{};
    PositionCoding coding{};
    EXPECT_EQ(read_header_info(input(), header, coding), Status::OK);
    EXPECT_EQ(header.revision, 0x20);
    EXPECT_EQ(header.check_type, 0x05);
    EXPECT_EQ(test::input_taken(), 4);
}

// The sum of the restored bytes is 0x1234; the variant's sum, with a first
// restored byte of 0x41 counted twice, is 0x1275.
TEST(Trailer, AcceptsThePlainOrTheVariantSum) {
    struct Case {
        const char* what;
        Bytes trailer;
        std::string failure;
        long taken;
    } cases[] = {
        {"plain, low byte first", {0x34, 0x12}, "", 2},
        {"variant", {0x75, 0x12}, "", 2},
        {"plain, swapped", {0x12, 0x34}, MESSAGE_CHECKSUM, 1},
        {"plain, off by one", {0x35, 0x12}, MESSAGE_CHECKSUM, 1},
        {"plain low byte, variant high byte of another sum", {0x34, 0x13}, MESSAGE_CHECKSUM, 2},
        {"variant low byte, plain high byte of another sum", {0x75, 0x13}, MESSAGE_CHECKSUM, 2},
        {"plain, cut after its first byte", {0x34}, MESSAGE_UNEXPECTED_EOF, 1},
        {"variant, cut after its first byte", {0x75}, MESSAGE_CHECKSUM, 1},
        {"nothing", {}, MESSAGE_UNEXPECTED_EOF, 0},
    };
    for (const Case& c : cases) {
        test::load_input(c.trailer);
        EXPECT_EQ(test::failure_of([] { return verify_trailer(input(), 0x1234, 0x1275); }), c.failure) << c.what;
        EXPECT_EQ(test::input_taken(), c.taken) << c.what;
    }
}

TEST(Trailer, VariantSumCountsTheFirstRestoredByteOnce) {
    test::capture([] {
        EXPECT_EQ(variant_sum(output()), 0);
        for (std::uint8_t b : {0x41, 0x42, 0x43}) io::put_output_byte(output(), b);
        io::flush_output(output());  // the first byte is kept across a flush
        io::put_output_byte(output(), 0x44);
        io::account_output(output());
        EXPECT_EQ(output().output_sum, 0x41 + 0x42 + 0x43 + 0x44);
        EXPECT_EQ(variant_sum(output()), 0x41 + 0x41 + 0x42 + 0x43 + 0x44);
    });
}

TEST(Sink, SumWrapsAndRecordsCount) {
    test::Outcome outcome = test::capture([] {
        for (int i = 0; i < 300; ++i) io::put_output_byte(output(), 0xFF);
        io::account_output(output());
        EXPECT_EQ(output().output_sum, 300 * 255 - 65536);
        EXPECT_EQ(output().record_fill, 44u);
    });
    EXPECT_EQ(outcome.output, Bytes(300, 0xFF));
}

TEST(Sink, FiguresCoverBytesAcrossFlushes) {
    test::capture([] {
        unsigned expected = 0;
        for (unsigned i = 0; i < 3 * OUTPUT_BLOCK_SIZE + 7; ++i) {
            io::put_output_byte(output(), static_cast<std::uint8_t>(i * 7));
            expected += static_cast<std::uint8_t>(i * 7);
        }
        io::account_output(output());
        EXPECT_EQ(output().output_sum, expected & 0xFFFF);
        EXPECT_EQ(output().record_fill, 7u);
    });
}

TEST(OutputName, DropsDirectoryAndDriveParts) {
    const char* cases[][2] = {{"X.TXT", "X.TXT"}, {"SUB/X.TXT", "X.TXT"}, {"A:B.C", "B.C"},
                              {"..\\..\\EVIL.COM", "EVIL.COM"}, {"/ETC/", ""}, {"C:", ""}};
    for (auto& c : cases) EXPECT_STREQ(output_name_of(c[0]), c[1]) << c[0];
}

TEST(Arguments, TypeOptionLooksAtTwoCharacters) {
    for (const char* yes : {"-t", "-T", "-type", "-Typed", "-tx"}) EXPECT_TRUE(is_type_option(yes)) << yes;
    for (const char* no : {"", "-", "t", "-x", "--t", "T"}) EXPECT_FALSE(is_type_option(no)) << no;
}

}  // namespace
