// SPDX-License-Identifier: MIT
// The bit reader, the adaptive tree and the position code, pinned to exact
// bits.
#include <gtest/gtest.h>

#include <random>

#include "formats/lzh/bit_reader.hpp"
#include "formats/lzh/position_code.hpp"
#include "formats/lzh/symbol_tree.hpp"
#include "tests/lzh/test_support.hpp"

namespace {

using namespace lzh;
using test::Bytes;

// The tests' decoder's bit reader, reset onto its input.
BitReader& fresh_bits() {
    lzh::Decoder& d = test::decoder();
    reset_bit_reader(d.bits, d.in);
    return d.bits;
}
SymbolTree& the_tree() { return test::decoder().tree; }

TEST(BitReader, MostSignificantBitFirst) {
    test::load_input(Bytes{0xA5, 0x0F});
    BitReader& reader = fresh_bits();
    std::string bits;
    for (int i = 0; i < 16; ++i) bits += static_cast<char>('0' + read_bit(reader));
    EXPECT_EQ(bits, "1010010100001111");
}

TEST(BitReader, FetchesAByteOnlyWhenABitOfItIsNeeded) {
    test::load_input(Bytes{0x12, 0x34, 0x56});
    BitReader& reader = fresh_bits();
    for (int call = 1; call <= 9; ++call) {
        read_bit(reader);
        EXPECT_EQ(test::input_taken(), call < 9 ? 1 : 2) << "after call " << call;
    }
}

TEST(BitReader, EightBitsAtOnce) {
    test::load_input(Bytes{0x3C});
    EXPECT_EQ(read_bits8(fresh_bits()), 0x3Cu);
    test::load_input(Bytes{0xFF, 0x00});
    BitReader& reader = fresh_bits();
    for (int i = 0; i < 3; ++i) read_bit(reader);
    EXPECT_EQ(read_bits8(reader), 0xF8u);
}

TEST(BitReader, EndOnAByteBoundary) {
    test::load_input(Bytes{0x00, 0xFF});
    BitReader& reader = fresh_bits();
    for (int i = 0; i < 16; ++i) read_bit(reader);
    EXPECT_FALSE(test::decoder().in.ran_out);
    read_bit(reader);
    EXPECT_TRUE(test::decoder().in.ran_out) << "the input ran out";
}

// Decodes count symbols from input and returns them with the bits each took.
std::vector<std::pair<unsigned, long>> decode_symbols(const Bytes& input, int count) {
    test::load_input(input);
    BitReader& reader = fresh_bits();
    tree_init(the_tree());
    std::vector<std::pair<unsigned, long>> symbols;
    long bits_before = 0;
    for (int i = 0; i < count; ++i) {
        unsigned s = decode_symbol(the_tree(), reader);
        long bits = test::input_taken() * 8;
        for (std::uint8_t b = reader.bit_buffer; b != BIT_BUFFER_EMPTY; b = static_cast<std::uint8_t>(b << 1)) --bits;
        symbols.emplace_back(s, bits - bits_before);
        bits_before = bits;
    }
    return symbols;
}

TEST(SymbolTree, StartingCodes) {
    SymbolTree& t = the_tree();
    tree_init(t);
    for (unsigned s = 0; s < SYMBOL_COUNT; ++s)
        EXPECT_EQ(lzh::code_of_symbol(t, s).size(), s < 118 ? 9u : 8u) << "symbol " << s;
    EXPECT_EQ(lzh::code_of_symbol(t, END_SYMBOL), (std::vector<unsigned>{1, 0, 0, 0, 1, 0, 1, 0}));

    using Decoded = std::vector<std::pair<unsigned, long>>;
    EXPECT_EQ(decode_symbols(Bytes(8, 0x00), 3), (Decoded{{118, 8}, {314, 8}, {313, 8}}));
    EXPECT_EQ(decode_symbols(Bytes(8, 0xFF), 1), (Decoded{{117, 9}}));
    EXPECT_EQ(decode_symbols(Bytes{0x8A}, 1), (Decoded{{END_SYMBOL, 8}}));
}

TEST(SymbolTree, CountedSymbolGetsShorterCodes) {
    SymbolTree& t = the_tree();
    tree_init(t);
    std::vector<std::size_t> lengths;
    for (int i = 0; i < 3; ++i) {
        lengths.push_back(lzh::code_of_symbol(t, 65).size());
        tree_update(t, 65);
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{9, 8, 7}));
}

// The tree's invariants; returns the longest code.
unsigned check_tree(const SymbolTree& t) {
    EXPECT_EQ(t.weight[NODE_COUNT], WEIGHT_STOP);
    EXPECT_EQ(t.parent[ROOT_NODE], 0);
    EXPECT_LE(t.weight[ROOT_NODE], WEIGHT_LIMIT);
    unsigned leaves = 0;
    for (unsigned n = 0; n < NODE_COUNT; ++n) {
        if (n > 0) {
            EXPECT_LE(t.weight[n - 1], t.weight[n]) << "order at " << n;
        }
        unsigned c = t.child[n];
        if (c >= LEAF_TAG) {
            ++leaves;
            EXPECT_LT(c - LEAF_TAG, SYMBOL_COUNT);
            EXPECT_EQ(t.parent[c], n) << "leaf link of symbol " << c - LEAF_TAG;
            EXPECT_GE(t.weight[n], 1);
        } else {
            EXPECT_LT(c + 1, n) << "children below their parent at " << n;
            EXPECT_EQ(t.parent[c], n);
            EXPECT_EQ(t.parent[c + 1], n);
            EXPECT_EQ(t.weight[n], t.weight[c] + t.weight[c + 1]) << "sum at " << n;
        }
    }
    EXPECT_EQ(leaves, SYMBOL_COUNT);
    unsigned longest = 0;
    for (unsigned s = 0; s < SYMBOL_COUNT; ++s)
        longest = std::max(longest, static_cast<unsigned>(lzh::code_of_symbol(t, s).size()));
    return longest;
}

TEST(SymbolTree, HalvingComesAtTheStartOfTheUpdateAfterTheLimit) {
    SymbolTree& t = the_tree();
    tree_init(t);
    for (unsigned i = 0; i < WEIGHT_LIMIT - SYMBOL_COUNT; ++i) tree_update(t, 65);
    unsigned leaf65 = t.parent[LEAF_TAG + 65];
    EXPECT_EQ(t.weight[ROOT_NODE], WEIGHT_LIMIT);
    EXPECT_EQ(t.weight[leaf65], WEIGHT_LIMIT - 314);
    EXPECT_EQ(t.weight[t.parent[LEAF_TAG + 66]], 1);  // not halved yet

    tree_update(t, 66);
    EXPECT_EQ(t.weight[t.parent[LEAF_TAG + 65]], (WEIGHT_LIMIT - 314 + 1) / 2);
    EXPECT_EQ(t.weight[t.parent[LEAF_TAG + 66]], 2);
    for (unsigned s = 0; s < SYMBOL_COUNT; ++s)
        if (s != 65 && s != 66) {
            EXPECT_EQ(t.weight[t.parent[LEAF_TAG + s]], 1) << s;
        }
    EXPECT_EQ(t.weight[ROOT_NODE], (WEIGHT_LIMIT - 314 + 1) / 2 + 2 + 313);
    check_tree(t);
}

TEST(SymbolTree, InvariantsHoldThroughManyHalvings) {
    std::mt19937 random(12345);
    // A uniform mix, then a skewed one (weights falling by powers of two)
    // whose codes grow past 16 bits.
    std::uniform_int_distribution<unsigned> uniform(0, SYMBOL_COUNT - 1);
    std::geometric_distribution<unsigned> skewed(0.45);
    SymbolTree& t = the_tree();
    tree_init(t);
    unsigned root_expected = SYMBOL_COUNT, longest = 0;
    for (int i = 0; i < 300000; ++i) {
        unsigned s = i < 100000 ? uniform(random) : std::min(skewed(random), SYMBOL_COUNT - 1);
        bool halving = t.weight[ROOT_NODE] == WEIGHT_LIMIT;
        tree_update(t, s);
        if (!halving) ++root_expected;
        else root_expected = t.weight[ROOT_NODE];
        ASSERT_EQ(t.weight[ROOT_NODE], root_expected);
        if (i % 4999 == 0 || halving) {
            longest = std::max(longest, check_tree(t));
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(longest, 16u);
}

// The halving's rule, done the slow way: gather the halved leaves, then
// insert each new node after every node not heavier, shifting the rest up.
SymbolTree halved_by_insertion(const SymbolTree& before) {
    SymbolTree t = before;
    unsigned j = 0;
    for (unsigned n = 0; n < NODE_COUNT; ++n)
        if (before.child[n] >= LEAF_TAG) {
            t.weight[j] = static_cast<std::uint16_t>((before.weight[n] + 1) / 2);
            t.child[j++] = before.child[n];
        }
    for (unsigned i = 0, n = SYMBOL_COUNT; n < NODE_COUNT; ++n, i += 2) {
        std::uint16_t w = static_cast<std::uint16_t>(t.weight[i] + t.weight[i + 1]);
        unsigned k = 0;
        while (k < n && t.weight[k] <= w) ++k;
        for (unsigned p = n; p > k; --p) {
            t.weight[p] = t.weight[p - 1];
            t.child[p] = t.child[p - 1];
        }
        t.weight[k] = w;
        t.child[k] = static_cast<std::uint16_t>(i);
    }
    return t;
}

TEST(SymbolTree, HalvingPlacesEveryNodeAsInsertionWould) {
    // Uniform counts leave many equal weights (the ties decide the order);
    // skewed ones leave long codes.
    std::mt19937 random(777);
    std::uniform_int_distribution<unsigned> uniform(0, SYMBOL_COUNT - 1);
    std::geometric_distribution<unsigned> skewed(0.3);
    SymbolTree& t = the_tree();
    tree_init(t);
    for (int round = 0; round < 12; ++round) {
        while (t.weight[ROOT_NODE] != WEIGHT_LIMIT) {
            unsigned s = round % 2 ? uniform(random) : std::min(skewed(random), SYMBOL_COUNT - 1);
            tree_update(t, s);
        }
        SymbolTree expected = halved_by_insertion(t);
        tree_halve(t);
        for (unsigned n = 0; n < NODE_COUNT; ++n) {
            ASSERT_EQ(t.weight[n], expected.weight[n]) << "round " << round << " node " << n;
            ASSERT_EQ(t.child[n], expected.child[n]) << "round " << round << " node " << n;
        }
        check_tree(t);
    }
}

TEST(PositionTables, FollowTheGroupRule) {
    // High parts, code length and the range of entries of each group.
    struct Group {
        unsigned first_high, last_high, length, first_entry, last_entry;
    } groups[] = {{0, 0, 3, 0x00, 0x1F},     {1, 3, 4, 0x20, 0x4F},    {4, 11, 5, 0x50, 0x8F},
                  {12, 23, 6, 0x90, 0xBF},   {24, 47, 7, 0xC0, 0xEF},  {48, 63, 8, 0xF0, 0xFF}};
    for (const Group& g : groups) {
        unsigned per_code = 1u << (8 - g.length);
        for (unsigned v = g.first_entry; v <= g.last_entry; ++v) {
            EXPECT_EQ(code_length_table[v], g.length) << v;
            EXPECT_EQ(high_part_table[v], g.first_high + (v - g.first_entry) / per_code) << v;
        }
        EXPECT_EQ(high_part_table[g.last_entry], g.last_high);
    }
}

TEST(PositionCode, Vectors) {
    struct {
        std::string bits;
        bool eleven_bit;
        unsigned position;
    } cases[] = {
        {"00010101", true, 21},
        {"000101011", false, 43},
        {"1111111111111", true, 2047},
        {"11111111111111", false, 4095},
        {"0010000000", false, 64},
    };
    for (auto& c : cases) {
        lzh::BitWriter writer;
        for (char b : c.bits) writer.put(b == '1');
        writer.put_bits(0xAB, 8);  // bits that must stay unread
        test::load_input(writer.finish());
        BitReader& reader = fresh_bits();
        unsigned position = decode_position(reader, c.eleven_bit ? POSITION_CODING_11_BIT : POSITION_CODING_12_BIT);
        EXPECT_EQ(position, c.position) << c.bits;
        EXPECT_EQ(read_bits8(reader), 0xABu) << c.bits << ": read exactly " << c.bits.size() << " bits";
    }
}

}  // namespace
