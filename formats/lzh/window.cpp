// SPDX-License-Identifier: MIT
#include "formats/lzh/window.hpp"

#include <cstring>

#include "formats/lzh/position_code.hpp"

namespace lzh {

namespace {

void produce_byte(Window& window, io::OutputSink& out, std::uint8_t b) {
    io::put_output_byte(out, b);
    window.bytes[window.window_pos] = b;
    window.window_pos = (window.window_pos + 1) & WINDOW_MASK;
}

}  // namespace

// Format notes: a distance d names the byte d + 1 places back, so 0 repeats
// the last byte produced; distances of the 12-bit coding above 2047 are taken
// modulo the window.  The copy goes byte by byte, each byte stored before the
// next is fetched, so a source that overlaps the bytes being written repeats
// them.  The end symbol is followed by nothing: the unread bits of its last
// byte are dropped.  A symbol or distance that the input ran out inside
// produces nothing.
Status expand_stream(SymbolTree& tree, BitReader& bits, Window& window, io::InputStream& in, io::OutputSink& out,
                     const PositionCoding& coding) {
    reset_bit_reader(bits, in);
    tree_init(tree);
    std::memset(window.bytes, WINDOW_FILL, WINDOW_START);
    std::memset(window.bytes + WINDOW_START, 0, WINDOW_SIZE - WINDOW_START);
    window.window_pos = WINDOW_START;
    for (;;) {
        if (out.write_failed) return Status::OUTPUT_ERROR;
        unsigned s = decode_symbol(tree, bits);
        if (in.ran_out) return Status::UNEXPECTED_EOF;
        if (s == END_SYMBOL) return Status::OK;
        if (s < END_SYMBOL) {
            produce_byte(window, out, static_cast<std::uint8_t>(s));
            continue;
        }
        unsigned distance = decode_position(bits, coding);
        if (in.ran_out) return Status::UNEXPECTED_EOF;
        unsigned start = (window.window_pos - distance - 1) & WINDOW_MASK;
        unsigned length = s - MATCH_LENGTH_OFFSET;
        for (unsigned k = 0; k < length; ++k) produce_byte(window, out, window.bytes[(start + k) & WINDOW_MASK]);
    }
}

}  // namespace lzh
