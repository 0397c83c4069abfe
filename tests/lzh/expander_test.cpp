// SPDX-License-Identifier: MIT
// The window expander, in its plain and its fast form: edge cases stated as
// symbols, agreement of the two forms on random streams, and round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "formats/lzh/decoder.hpp"
#include "formats/lzh/fast_expand.hpp"
#include "formats/lzh/symbol_tree.hpp"
#include "formats/lzh/window.hpp"
#include "tests/lzh/test_support.hpp"

namespace {

using namespace lzh;
using io::HISTORY_SIZE;
using io::INPUT_BLOCK_SIZE;
using io::OUTPUT_BLOCK_SIZE;
using lzh::Token;
using test::Bytes;

struct Decoded {
    std::string failure;
    Bytes output;
    long taken;  // input bytes consumed when the expander stopped
    bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Decoded& d) {
    return os << "{failure '" << d.failure << "', " << d.output.size() << " bytes out, " << d.taken << " taken}";
}

Decoded expand(const Bytes& input, const PositionCoding& coding, bool fast) {
    test::load_input(input);
    Decoded d;
    test::Outcome outcome = test::capture([&] {
        return fast ? expand_stream_fast(test::decoder(), coding) : expand_stream(test::decoder(), coding);
    });
    d.failure = outcome.failure;
    d.output = outcome.output;
    d.taken = test::input_taken();
    return d;
}

// Both forms on the same input; they must agree in every respect.
Decoded expand_both(const Bytes& input, const PositionCoding& coding) {
    Decoded plain = expand(input, coding, false);
    Decoded fast = expand(input, coding, true);
    EXPECT_EQ(plain, fast);
    return fast;
}

Bytes repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct EdgeCase {
    const char* what;
    std::vector<Token> tokens;
    bool eleven_bit;
    Bytes expected;
};

std::vector<Token> literals(std::uint8_t b, unsigned n) { return std::vector<Token>(n, lzh::literal(b)); }
// Bytes 1, 2, ..., period, over and over: n of them.
Bytes counting(unsigned period, std::size_t n) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(1 + i % period));
    return out;
}
std::vector<Token> as_literals(const Bytes& bytes) {
    std::vector<Token> tokens;
    for (std::uint8_t b : bytes) tokens.push_back(lzh::literal(b));
    return tokens;
}
std::vector<Token> then(std::vector<Token> a, std::initializer_list<Token> b) {
    a.insert(a.end(), b);
    return a;
}

TEST(Expander, EdgeCases) {
    using lzh::end_of_data;
    using lzh::literal;
    using lzh::match;
    const EdgeCase cases[] = {
        {"two literals", {literal(65), literal(66), end_of_data()}, true, {0x41, 0x42}},
        {"end first: empty", {end_of_data()}, true, {}},
        {"distance 0 at the start copies spaces", {match(3, 0), end_of_data()}, true, repeat(0x20, 3)},
        {"distance 2047 at the start copies the zero tail", {match(3, 2047), end_of_data()}, true, repeat(0, 3)},
        {"distance 1988 reads the last zero, then wraps to the spaces", {match(3, 1988), end_of_data()}, true,
         {0x00, 0x20, 0x20}},
        {"overlapping copy repeats", {literal(0x61), match(60, 0), end_of_data()}, true, repeat(0x61, 61)},
        // Sources 10 and 16 bytes back: a long copy overlaps itself in pieces.
        {"copy from 10 back repeats the last 10", then(as_literals(counting(10, 10)), {match(50, 9), end_of_data()}),
         true, counting(10, 60)},
        {"copy from 16 back repeats the last 16", then(as_literals(counting(16, 16)), {match(60, 15), end_of_data()}),
         true, counting(16, 76)},
        {"copy across the wrap of the window position",
         then(literals(0x41, 59), {literal(0x42), literal(0x43), match(4, 1), end_of_data()}), true,
         join(repeat(0x41, 59), {0x42, 0x43, 0x42, 0x43, 0x42, 0x43})},
        {"12-bit distance 2048 + x is x", {literal(1), literal(2), literal(3), match(3, 2048 + 2), end_of_data()},
         false, {1, 2, 3, 1, 2, 3}},
        {"12-bit distance 4095", {match(3, 4095), end_of_data()}, false, repeat(0, 3)},
        {"longest 11-bit distance over real history", then(literals(7, 2048), {match(5, 2047), end_of_data()}),
         true, repeat(7, 2053)},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        PositionCoding coding = c.eleven_bit ? POSITION_CODING_11_BIT : POSITION_CODING_12_BIT;
        Bytes stream = lzh::encode_tokens(c.tokens, coding);
        EXPECT_EQ(lzh::restore_tokens(c.tokens), c.expected) << "the test's own model";
        Decoded d = expand_both(join(stream, {0xEE, 0xEE}), coding);
        EXPECT_EQ(d.failure, "");
        EXPECT_EQ(d.output, c.expected);
        EXPECT_EQ(d.taken, static_cast<long>(stream.size())) << "stops at the end symbol's byte";
    }
}

// Literals only, through several halvings of the tree (one every 32 K symbols).
TEST(Expander, LiteralOnlyStreamThroughHalvings) {
    std::mt19937 random(5);
    std::vector<Token> tokens;
    Bytes expected;
    for (int i = 0; i < 150000; ++i) {
        auto b = static_cast<std::uint8_t>(i % 7 == 0 ? random() : 'a' + random() % 5);  // skewed, so codes vary
        tokens.push_back(lzh::literal(b));
        expected.push_back(b);
    }
    tokens.push_back(lzh::end_of_data());
    Bytes stream = lzh::encode_tokens(tokens, POSITION_CODING_12_BIT);
    Decoded d = expand_both(stream, POSITION_CODING_12_BIT);
    EXPECT_EQ(d.failure, "");
    EXPECT_TRUE(d.output == expected);
}

TEST(Expander, EndOfInputKeepsWhatWasRestored) {
    std::vector<Token> tokens = then(literals('x', 5000), {lzh::end_of_data()});
    Bytes stream = lzh::encode_tokens(tokens, POSITION_CODING_11_BIT);
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, stream.size() / 2, stream.size() - 1}) {
        Decoded d = expand_both(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)), POSITION_CODING_11_BIT);
        EXPECT_EQ(d.failure, MESSAGE_UNEXPECTED_EOF);
        EXPECT_EQ(d.output, repeat('x', d.output.size()));
        EXPECT_LE(d.output.size(), 5000u);
    }
}

// Each form writes into the sink of the decoder it is handed, through its
// flushes too, and leaves another decoder's sink alone.
TEST(Expander, WritesIntoTheSinkItIsGiven) {
    static lzh::Decoder other;
    lzh::Decoder& tests = test::decoder();
    const unsigned count = OUTPUT_BLOCK_SIZE + 5000;  // at least one flush on the way
    Bytes stream = lzh::encode_tokens(then(literals('q', count), {lzh::end_of_data()}), POSITION_CODING_11_BIT);
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "plain");
        std::FILE* given = std::tmpfile();
        std::FILE* programs = std::tmpfile();
        ASSERT_TRUE(given != nullptr && programs != nullptr);
        io::open_input_memory(other.in, stream.data(), stream.size());
        io::FileSink given_sink(given), programs_sink(programs);
        io::attach_output(other.out, &given_sink);
        io::attach_output(tests.out, &programs_sink);
        Status status = fast ? expand_stream_fast(other, POSITION_CODING_11_BIT)
                             : expand_stream(other, POSITION_CODING_11_BIT);
        EXPECT_EQ(status, Status::OK);
        EXPECT_TRUE(io::flush_output(other.out));
        EXPECT_EQ(std::ftell(given), static_cast<long>(count));
        EXPECT_EQ(tests.out.fill, HISTORY_SIZE);
        EXPECT_EQ(std::ftell(programs), 0L);
        io::attach_output(tests.out, nullptr);
        io::attach_output(other.out, nullptr);
        std::fclose(given);
        std::fclose(programs);
    }
}

// Random bytes as a compressed stream: whatever they decode to, and however
// they end, the two forms must agree byte for byte.
TEST(Expander, FastFormAgreesOnRandomStreams) {
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        std::size_t length = std::uniform_int_distribution<std::size_t>(0, round < 250 ? 400 : 200000)(random);
        Bytes input(length);
        // Skewed bytes reach deeper parts of the tree than uniform ones.
        unsigned mask = round % 3 == 0 ? 0xFF : round % 3 == 1 ? 0x0F : 0xF0;
        for (auto& b : input) b = static_cast<std::uint8_t>(random() & mask);
        expand_both(input, round % 2 ? POSITION_CODING_11_BIT : POSITION_CODING_12_BIT);
        if (HasFailure()) return;
    }
}

Bytes random_data(std::mt19937& random, std::size_t length, bool text_like) {
    Bytes data(length);
    static const char* words[] = {"the ", "CP/M ", "file ", "record ", "of ", "LZH ", "\r\n", "and ", "0x1A "};
    for (std::size_t i = 0; i < length;) {
        if (text_like) {
            for (const char* w = words[random() % std::size(words)]; *w && i < length; ++w) data[i++] = *w;
        } else {
            data[i++] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 16);
        }
    }
    return data;
}

// The longest codes.  Symbols counted in Fibonacci proportions under a mass
// of heavier ones make the tree deep; its lightest symbols, sent last, take
// codes of 17 bits and fewer (17, 14, 13, ...), longer than real files use.
// The fast form's walk must treat them like any other.
TEST(Expander, DeepestCodes) {
    const unsigned fibonacci[] = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};
    auto token_of = [](unsigned symbol) {
        return symbol < END_SYMBOL ? lzh::literal(static_cast<std::uint8_t>(symbol))
                                   : lzh::match(symbol - MATCH_LENGTH_OFFSET, 0);  // repeats the last byte
    };
    std::vector<unsigned> symbols;
    for (unsigned s = 0; s < SYMBOL_COUNT; ++s) {
        if (s == END_SYMBOL) continue;
        unsigned uses = s < std::size(fibonacci) ? fibonacci[s] - 1 : 89;  // every weight starts at 1
        symbols.insert(symbols.end(), uses, s);
    }
    std::mt19937 random(3);
    std::shuffle(symbols.begin(), symbols.end(), random);
    for (unsigned s = 0; s < std::size(fibonacci); ++s) symbols.push_back(s);

    std::vector<Token> tokens;
    Bytes expected;
    std::size_t longest = 0;
    SymbolTree tree;
    tree_init(tree);
    for (unsigned s : symbols) {
        longest = std::max(longest, lzh::code_of_symbol(tree, s).size());
        tree_update(tree, s);
        tokens.push_back(token_of(s));
        if (s < END_SYMBOL) expected.push_back(static_cast<std::uint8_t>(s));
        else expected.insert(expected.end(), s - MATCH_LENGTH_OFFSET, expected.empty() ? WINDOW_FILL : expected.back());
    }
    tokens.push_back(lzh::end_of_data());
    EXPECT_GE(longest, 17u) << "the stream must reach deep codes";

    Bytes stream = lzh::encode_tokens(tokens, POSITION_CODING_11_BIT);
    Decoded d = expand_both(stream, POSITION_CODING_11_BIT);
    EXPECT_EQ(d.failure, "");
    EXPECT_TRUE(d.output == expected);
    // The input ending inside one of the deep codes at the end.
    for (std::size_t cut = stream.size() - 40; cut < stream.size(); ++cut)
        expand_both(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)), POSITION_CODING_11_BIT);
}

// The input is read in blocks, and the fast form reads a word at a time:
// streams that end, or are cut, a few bytes either side of a block's end must
// stop where the plain form stops, with the same bytes restored and the same
// bytes taken.
TEST(Expander, EndsNearABlockBoundary) {
    std::mt19937 random(11);
    std::vector<Token> tokens;
    // Literals and matches, so that some symbols with their positions take
    // three bytes and more.
    while (tokens.size() < INPUT_BLOCK_SIZE * 3 / 4) {
        if (random() % 3 == 0) tokens.push_back(lzh::match(3 + random() % 58, random() % 2048));
        else tokens.push_back(lzh::literal(static_cast<std::uint8_t>(random())));
    }
    lzh::BitWriter writer;
    std::vector<std::size_t> ends;
    lzh::encode_tokens_into(writer, tokens, POSITION_CODING_11_BIT, &ends);
    Bytes stream = writer.finish();
    ASSERT_GT(stream.size(), INPUT_BLOCK_SIZE + 16);

    for (std::size_t cut = INPUT_BLOCK_SIZE - 12; cut <= INPUT_BLOCK_SIZE + 12; ++cut)
        expand_both(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)), POSITION_CODING_11_BIT);

    // Whole streams whose end symbol falls in each of the last bytes of the
    // first block and the first bytes of the next, followed by a trailer and more.
    std::size_t first = static_cast<std::size_t>(
        std::lower_bound(ends.begin(), ends.end(), 8 * (INPUT_BLOCK_SIZE - 12)) - ends.begin());
    std::size_t longest = 0;
    for (std::size_t count = first; longest <= INPUT_BLOCK_SIZE + 2; ++count) {
        std::vector<Token> whole(tokens.begin(), tokens.begin() + static_cast<long>(count));
        whole.push_back(lzh::end_of_data());
        Bytes ended = lzh::encode_tokens(whole, POSITION_CODING_11_BIT);
        longest = ended.size();
        Decoded d = expand_both(join(ended, repeat(0xEE, 40)), POSITION_CODING_11_BIT);
        EXPECT_EQ(d.failure, "");
        EXPECT_TRUE(d.output == lzh::restore_tokens(whole));
        EXPECT_EQ(d.taken, static_cast<long>(ended.size()));
        if (HasFailure()) return;
    }
}

TEST(Expander, RoundTrips) {
    std::mt19937 random(77);
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{59}, std::size_t{2049}, std::size_t{70000},
                               std::size_t{300000}}) {
        for (int variant = 0; variant < 4; ++variant) {
            bool text_like = variant & 1;
            PositionCoding coding = variant & 2 ? POSITION_CODING_11_BIT : POSITION_CODING_12_BIT;
            Bytes data = random_data(random, length, text_like);
            Bytes stream = lzh::encode_tokens(lzh::parse_lzss(data), coding);
            Decoded d = expand(stream, coding, true);
            EXPECT_EQ(d.failure, "");
            EXPECT_TRUE(d.output == data) << length << " bytes, variant " << variant;
            EXPECT_EQ(d.taken, static_cast<long>(stream.size()));
        }
    }
}

}  // namespace
