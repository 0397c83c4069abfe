#include "decoder/position_code.hpp"

#include "decoder/bit_reader.hpp"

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
// plain bits; L - length_bias more bits complete the low part.  v grows past
// 8 bits on the way; only its low bits are kept.
std::uint16_t decode_position(const PositionCoding& coding) {
    unsigned v = read_bits8();
    unsigned high = high_part_table[v];
    unsigned length = code_length_table[v];
    for (unsigned i = coding.length_bias; i < length; ++i) v = v << 1 | read_bit();
    return static_cast<std::uint16_t>(high << coding.high_shift | (v & coding.low_mask));
}
