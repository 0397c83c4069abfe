// SPDX-License-Identifier: MIT
// The window expander: the LZSS half of the scheme.  Symbols are read until
// the end symbol; a literal produces its byte, a length symbol is followed by
// a distance and produces a copy of earlier output from a 2048-byte window of
// history.  Every byte produced goes to the output sink and into the window.
// It takes the pieces of the decoder's state it works on: the tree, the bit
// reader over the input, its own window and the output.
#pragma once

#include <cstdint>

#include "formats/lzh/bit_reader.hpp"
#include "formats/lzh/header.hpp"
#include "formats/lzh/status.hpp"
#include "formats/lzh/symbol_tree.hpp"
#include "io/streams.hpp"

namespace lzh {

inline constexpr unsigned WINDOW_SIZE = 2048;
inline constexpr unsigned WINDOW_MASK = WINDOW_SIZE - 1;
inline constexpr unsigned MIN_MATCH = 3;
inline constexpr unsigned MAX_MATCH = 60;
// Length symbols follow the end symbol: 257 copies MIN_MATCH bytes.
inline constexpr unsigned FIRST_LENGTH_SYMBOL = 257;
inline constexpr unsigned MATCH_LENGTH_OFFSET = FIRST_LENGTH_SYMBOL - MIN_MATCH;  // length = s - 254
// At the start the window holds spaces, except its last MAX_MATCH bytes, which are zero.
inline constexpr unsigned WINDOW_START = WINDOW_SIZE - MAX_MATCH;
inline constexpr std::uint8_t WINDOW_FILL = 0x20;

static_assert((WINDOW_SIZE & WINDOW_MASK) == 0, "the window size is a power of two");
static_assert(WINDOW_SIZE == io::HISTORY_SIZE, "the sink keeps exactly one window of history");

struct Window {
    std::uint8_t bytes[WINDOW_SIZE];
    unsigned window_pos;  // where the next byte produced is stored
};

// Decodes the whole compressed data from in into out, one bit at a time
// (bits is set to read from in), with tree and window started afresh: the
// plain form of the decoder.  Returns OK on the end symbol, or the failure,
// with every byte restored before it handed to out.
Status expand_stream(SymbolTree& tree, BitReader& bits, Window& window, io::InputStream& in, io::OutputSink& out,
                     const PositionCoding& coding);

}  // namespace lzh
