// SPDX-License-Identifier: MIT
// The decoder's fast path: expand_stream (formats/lzh/window.hpp) written
// once more for speed.  It reads the same bits, keeps the tree exactly as the
// plain form keeps it, and produces the same bytes with the same failures,
// stopping at the same bit; the tests and the fuzz target run both forms and
// compare.  See formats/lzh/fast_expand.cpp for how it differs.  It works
// on the part of the decoder's state below: the tree, its own tables, the
// input and the output.
#pragma once

#include <cstdint>

#include "formats/lzh/header.hpp"
#include "formats/lzh/position_code.hpp"
#include "formats/lzh/status.hpp"
#include "formats/lzh/symbol_tree.hpp"
#include "io/streams.hpp"

namespace lzh {

// For each child value of the tree, the rows of its two grandchildren, named
// by their byte offsets in the table (see the notes in fast_expand.cpp).
using RowOffset = std::uint32_t;
using GrandchildRows = RowOffset[NODE_COUNT][2];

struct FastTables {
    GrandchildRows grand;
    // position_start for this file's coding, for each value of the first 8 bits.
    PositionStart position_starts[256];
};

// What the fast form works on, in one object so that its loop reaches all
// of it from one address: given as four references instead, the loop ran
// short of registers and measured about 1 % slower.  The tree and the
// tables come first, where the offsets are shortest.  The decoder
// (formats/lzh/decoder.hpp) is this with the plain form's state added.
struct FastDecoder {
    SymbolTree tree;
    FastTables fast;
    io::InputStream in;
    io::OutputSink out;
};

// Decodes the whole compressed data from d.in into d.out, whose buffer
// doubles as the window, with the tree and the tables started afresh.
// Returns OK on the end symbol, or the failure.
Status expand_stream_fast(FastDecoder& d, const PositionCoding& coding);

}  // namespace lzh
