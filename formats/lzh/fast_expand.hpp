// SPDX-License-Identifier: MIT
// The decoder's fast path: expand_stream (formats/lzh/window.hpp) written
// once more for speed.  It reads the same bits, keeps the tree exactly as the
// plain form keeps it, and produces the same bytes with the same failures,
// stopping at the same bit; the tests and the fuzz target run both forms and
// compare.  See formats/lzh/fast_expand.cpp for how it differs.  Its own
// state, the tables below, lives in the decoder beside the tree.
#pragma once

#include <cstdint>

#include "formats/lzh/position_code.hpp"
#include "formats/lzh/status.hpp"
#include "formats/lzh/symbol_tree.hpp"

namespace lzh {

struct Decoder;

// For each child value of the tree, the rows of its two grandchildren, named
// by their byte offsets in the table (see the notes in fast_expand.cpp).
using RowOffset = std::uint32_t;
using GrandchildRows = RowOffset[NODE_COUNT][2];

struct FastTables {
    GrandchildRows grand;
    // position_start for this file's coding, for each value of the first 8 bits.
    PositionStart position_starts[256];
};

// Decodes the whole compressed data into the decoder's output, whose buffer
// doubles as the window.  Returns OK on the end symbol, or the failure.
Status expand_stream_fast(Decoder& d, const PositionCoding& coding);

}  // namespace lzh
