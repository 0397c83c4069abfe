// SPDX-License-Identifier: MIT
#include "formats/lzh/position_code.hpp"

namespace lzh {

namespace {

// Format notes: the 64 high parts fall into six groups whose codes are 3 to 8
// bits long (1, 3, 8, 12, 24 and 16 parts).  Codes are handed out in order of
// high part, consecutively within a group, and each group's first code
// continues from the last one of the group before, shifted left by one.  An
// entry v of the tables belongs to the code formed by the top bits of v.
constexpr unsigned GROUP_SIZES[LONGEST_POSITION_CODE - SHORTEST_POSITION_CODE + 1] = {1, 3, 8, 12, 24, 16};

struct PositionTables {
    std::array<std::uint8_t, 256> high_part{};
    std::array<std::uint8_t, 256> code_length{};
};

constexpr PositionTables build_position_tables() {
    PositionTables tables;
    unsigned v = 0, high_part = 0;
    for (unsigned group = 0; group < std::size(GROUP_SIZES); ++group) {
        unsigned length = SHORTEST_POSITION_CODE + group;
        unsigned entries_per_code = 1u << (8 - length);
        for (unsigned k = 0; k < GROUP_SIZES[group]; ++k, ++high_part)
            for (unsigned e = 0; e < entries_per_code; ++e, ++v) {
                tables.high_part[v] = static_cast<std::uint8_t>(high_part);
                tables.code_length[v] = static_cast<std::uint8_t>(length);
            }
    }
    return tables;
}

constexpr PositionTables POSITION_TABLES = build_position_tables();

static_assert(POSITION_TABLES.high_part[0xFF] == POSITION_HIGH_PARTS - 1);
static_assert(POSITION_TABLES.code_length[0x1F] == 3 && POSITION_TABLES.code_length[0x20] == 4);
static_assert(POSITION_TABLES.code_length[0xEF] == 7 && POSITION_TABLES.code_length[0xF0] == 8);

}  // namespace

const std::array<std::uint8_t, 256> high_part_table = POSITION_TABLES.high_part;
const std::array<std::uint8_t, 256> code_length_table = POSITION_TABLES.code_length;

// Format notes: the first 8 bits read hold the prefix code and the first
// plain bits; L - length_bias more bits complete the low part.  Shifted up
// by those, the first bits' plain part lands in place, and the mask drops
// the prefix.
PositionStart position_start(unsigned first_bits, const PositionCoding& coding) {
    unsigned following = code_length_table[first_bits] - coding.length_bias;
    unsigned known = high_part_table[first_bits] << coding.high_shift | ((first_bits << following) & coding.low_mask);
    return {static_cast<std::uint16_t>(known), static_cast<std::uint8_t>(following)};
}

std::uint16_t decode_position(BitReader& bits, const PositionCoding& coding) {
    PositionStart start = position_start(read_bits8(bits), coding);
    unsigned following_bits = 0;
    for (unsigned i = 0; i < start.following; ++i) following_bits = following_bits << 1 | read_bit(bits);
    return static_cast<std::uint16_t>(position_distance(start, following_bits));
}

}  // namespace lzh
