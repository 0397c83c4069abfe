// SPDX-License-Identifier: MIT
#include "formats/lzh/bit_reader.hpp"

namespace lzh {

void reset_bit_reader(BitReader& reader, io::InputStream& in) {
    reader.bit_buffer = BIT_BUFFER_EMPTY;
    reader.in = &in;
}

// Format notes: a fresh byte b yields its top bit now; its seven lower bits
// move up one place with the marker below them.  After the eighth bit the
// marker stands at the top again.
unsigned read_bit(BitReader& reader) {
    std::uint8_t& buffer = reader.bit_buffer;
    if (buffer == BIT_BUFFER_EMPTY) {
        std::uint8_t b = io::get_input_byte(*reader.in);
        buffer = static_cast<std::uint8_t>(b << 1 | 1);
        return b >> 7;
    }
    unsigned bit = buffer >> 7;
    buffer = static_cast<std::uint8_t>(buffer << 1);
    return bit;
}

unsigned read_bits8(BitReader& reader) {
    unsigned value = 0;
    for (int i = 0; i < 8; ++i) value = value << 1 | read_bit(reader);
    return value;
}

}  // namespace lzh
