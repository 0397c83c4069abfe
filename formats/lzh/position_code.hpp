// SPDX-License-Identifier: MIT
// The position code: the distance back to a match's source, read right after
// its length symbol.  The high part (0..63) has a fixed prefix code of 3 to 8
// bits, short for near positions; the low part follows as plain bits, 6 of
// them in the 12-bit coding and 5 in the 11-bit one.
#pragma once

#include <array>
#include <cstdint>

#include "formats/lzh/bit_reader.hpp"
#include "formats/lzh/header.hpp"

namespace lzh {

// Indexed by the first 8 bits of a position: the high part whose prefix code
// begins with them, and that code's length.
extern const std::array<std::uint8_t, 256> high_part_table;
extern const std::array<std::uint8_t, 256> code_length_table;

inline constexpr unsigned POSITION_HIGH_PARTS = 64;
inline constexpr unsigned SHORTEST_POSITION_CODE = 3;
inline constexpr unsigned LONGEST_POSITION_CODE = 8;

// What the first 8 bits of a position settle in a given coding: the
// distance bits they fix (the high part, shifted, and the plain bits among
// them) and how many plain bits follow, at the bottom of the distance.
struct PositionStart {
    std::uint16_t known;
    std::uint8_t following;
};
PositionStart position_start(unsigned first_bits, const PositionCoding& coding);
// The distance from its start and the plain bits that follow it.
inline unsigned position_distance(PositionStart start, unsigned following_bits) {
    return start.known | following_bits;
}

std::uint16_t decode_position(BitReader& bits, const PositionCoding& coding);

}  // namespace lzh
