// SPDX-License-Identifier: MIT
#include "decoder/window.hpp"

#include <cstring>

#include "decoder/bit_reader.hpp"
#include "decoder/fast_expand.hpp"
#include "decoder/position_code.hpp"
#include "decoder/symbol_tree.hpp"

Window window;

static void produce_byte(OutputSink& sink, std::uint8_t b) {
    sink.buffer[sink.fill++] = b;
    if (sink.fill == OUTPUT_CAPACITY) flush_output(sink);
    window.bytes[window.window_pos] = b;
    window.window_pos = (window.window_pos + 1) & WINDOW_MASK;
}

// Format notes: a distance d names the byte d + 1 places back, so 0 repeats
// the last byte produced; distances of the 12-bit coding above 2047 are taken
// modulo the window.  The copy goes byte by byte, each byte stored before the
// next is fetched, so a source that overlaps the bytes being written repeats
// them.  The end symbol is followed by nothing: the unread bits of its last
// byte are dropped.
void expand_stream(OutputSink& sink, const PositionCoding& coding) {
    reset_bit_reader();
    tree_init();
    std::memset(window.bytes, WINDOW_FILL, WINDOW_START);
    std::memset(window.bytes + WINDOW_START, 0, WINDOW_SIZE - WINDOW_START);
    window.window_pos = WINDOW_START;
    for (;;) {
        unsigned s = decode_symbol();
        if (s == END_SYMBOL) return;
        if (s < END_SYMBOL) {
            produce_byte(sink, static_cast<std::uint8_t>(s));
            continue;
        }
        unsigned d = decode_position(coding);
        unsigned start = (window.window_pos - d - 1) & WINDOW_MASK;
        unsigned length = s - MATCH_LENGTH_OFFSET;
        for (unsigned k = 0; k < length; ++k) produce_byte(sink, window.bytes[(start + k) & WINDOW_MASK]);
    }
}

void expand_selected(OutputSink& sink, const PositionCoding& coding) {
#ifdef MORVELIN_PLAIN_DECODER
    expand_stream(sink, coding);
#else
    expand_stream_fast(sink, coding);
#endif
}
