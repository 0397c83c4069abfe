// SPDX-License-Identifier: MIT
// The decoder's fast path: expand_stream (decoder/window.hpp) written once
// more for speed.  It reads the same bits, keeps the tree exactly as the
// plain form keeps it, and produces the same bytes with the same failures,
// stopping at the same bit; the tests and the fuzz target run both forms and
// compare.  See decoder/fast_expand.cpp for how it differs.
#pragma once

#include "driver/header.hpp"
#include "driver/streams.hpp"

// Decodes the whole compressed data into the sink, whose buffer doubles as
// the window.  Returns on the end symbol.
void expand_stream_fast(OutputSink& sink, const PositionCoding& coding);
