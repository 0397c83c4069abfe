// SPDX-License-Identifier: MIT
// The bit reader: the compressed data as a plain stream of bits, most
// significant bit of each byte first, a byte fetched only when a bit of it is
// needed.
//
// bit_buffer holds the unread bits of the current byte in its top positions,
// then a single marker bit, then zeros.  0x80, the marker alone, means that no
// unread bit is left; no separate counter is needed.  Past the end of the
// input the bits read are 0, and the stream says it ran out.
#pragma once

#include <cstdint>

#include "io/streams.hpp"

namespace lzh {

struct BitReader {
    std::uint8_t bit_buffer;
    io::InputStream* in;
};

inline constexpr std::uint8_t BIT_BUFFER_EMPTY = 0x80;

void reset_bit_reader(BitReader& reader, io::InputStream& in);
unsigned read_bit(BitReader& reader);
unsigned read_bits8(BitReader& reader);  // eight bits, the first read the most significant

}  // namespace lzh
