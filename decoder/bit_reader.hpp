// SPDX-License-Identifier: MIT
// The bit reader: the compressed data as a plain stream of bits, most
// significant bit of each byte first, a byte fetched only when a bit of it is
// needed.
//
// bit_buffer holds the unread bits of the current byte in its top positions,
// then a single marker bit, then zeros.  0x80, the marker alone, means that no
// unread bit is left; no separate counter is needed.
#pragma once

#include <cstdint>

struct BitReader {
    std::uint8_t bit_buffer;
};

inline constexpr std::uint8_t BIT_BUFFER_EMPTY = 0x80;

extern BitReader bit_reader;

void reset_bit_reader();
unsigned read_bit();
unsigned read_bits8();  // eight bits, the first read the most significant
