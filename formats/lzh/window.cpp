// SPDX-License-Identifier: MIT
#include "formats/lzh/window.hpp"

#include <cstring>

#include "formats/lzh/decoder.hpp"
#include "formats/lzh/fast_expand.hpp"
#include "formats/lzh/position_code.hpp"

namespace lzh {

namespace {

void produce_byte(Decoder& d, std::uint8_t b) {
    io::put_output_byte(d.out, b);
    d.window.bytes[d.window.window_pos] = b;
    d.window.window_pos = (d.window.window_pos + 1) & WINDOW_MASK;
}

}  // namespace

// Format notes: a distance d names the byte d + 1 places back, so 0 repeats
// the last byte produced; distances of the 12-bit coding above 2047 are taken
// modulo the window.  The copy goes byte by byte, each byte stored before the
// next is fetched, so a source that overlaps the bytes being written repeats
// them.  The end symbol is followed by nothing: the unread bits of its last
// byte are dropped.  A symbol or distance that the input ran out inside
// produces nothing.
Status expand_stream(Decoder& d, const PositionCoding& coding) {
    Window& window = d.window;
    reset_bit_reader(d.bits, d.in);
    tree_init(d.tree);
    std::memset(window.bytes, WINDOW_FILL, WINDOW_START);
    std::memset(window.bytes + WINDOW_START, 0, WINDOW_SIZE - WINDOW_START);
    window.window_pos = WINDOW_START;
    for (;;) {
        if (d.out.write_failed) return Status::OUTPUT_ERROR;
        unsigned s = decode_symbol(d.tree, d.bits);
        if (d.in.ran_out) return Status::UNEXPECTED_EOF;
        if (s == END_SYMBOL) return Status::OK;
        if (s < END_SYMBOL) {
            produce_byte(d, static_cast<std::uint8_t>(s));
            continue;
        }
        unsigned distance = decode_position(d.bits, coding);
        if (d.in.ran_out) return Status::UNEXPECTED_EOF;
        unsigned start = (window.window_pos - distance - 1) & WINDOW_MASK;
        unsigned length = s - MATCH_LENGTH_OFFSET;
        for (unsigned k = 0; k < length; ++k) produce_byte(d, window.bytes[(start + k) & WINDOW_MASK]);
    }
}

Status expand_selected(Decoder& d, const PositionCoding& coding) {
#ifdef MORVELIN_PLAIN_DECODER
    return expand_stream(d, coding);
#else
    return expand_stream_fast(d, coding);
#endif
}

}  // namespace lzh
