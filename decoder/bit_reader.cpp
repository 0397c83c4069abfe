// SPDX-License-Identifier: MIT
#include "decoder/bit_reader.hpp"

#include "driver/streams.hpp"

BitReader bit_reader;

void reset_bit_reader() { bit_reader.bit_buffer = BIT_BUFFER_EMPTY; }

// Format notes: a fresh byte b yields its top bit now; its seven lower bits
// move up one place with the marker below them.  After the eighth bit the
// marker stands at the top again.
unsigned read_bit() {
    std::uint8_t& buffer = bit_reader.bit_buffer;
    if (buffer == BIT_BUFFER_EMPTY) {
        std::uint8_t b = get_input_byte(input_stream);
        buffer = static_cast<std::uint8_t>(b << 1 | 1);
        return b >> 7;
    }
    unsigned bit = buffer >> 7;
    buffer = static_cast<std::uint8_t>(buffer << 1);
    return bit;
}

unsigned read_bits8() {
    unsigned value = 0;
    for (int i = 0; i < 8; ++i) value = value << 1 | read_bit();
    return value;
}
