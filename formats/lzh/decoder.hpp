// SPDX-License-Identifier: MIT
// The CP/M LZH decoder's whole state in one object, and the restore of the
// data that follows a header's stamp.
//
// A file is read in this order, each step returning OK or the failure:
//   read_header_name, copy_header_stamp   (formats/lzh/header.hpp)
//   restore_after_stamp                   the info bytes, the data, the trailer
// Every restored byte goes through out, into the byte sink it is attached to
// (io::attach_output), and a failure leaves every byte restored before it in
// out's buffer or already in the sink: io::flush_output hands over the rest.
//
// Memory: about 150 KiB, all of it fixed arrays inside the object (the
// input block, the output block with its window of history, the tree and
// the fast path's tables); morvelin keeps one static instance, the walk one
// in its caller's context (lzh/format.cpp), and nothing is allocated while
// decoding.
//
// This is the top of the folder: it includes the parts, and no part includes
// it; each part takes only the pieces of this object that it works on.
#pragma once

#include "formats/lzh/bit_reader.hpp"
#include "formats/lzh/fast_expand.hpp"
#include "formats/lzh/header.hpp"
#include "formats/lzh/status.hpp"
#include "formats/lzh/symbol_tree.hpp"
#include "formats/lzh/window.hpp"
#include "io/streams.hpp"

namespace lzh {

// The fast form's part (the tree, its tables, the input and the output)
// first, then the plain form's own.
struct Decoder : FastDecoder {
    BitReader bits;     // the plain form's
    Window window;      // the plain form's; the fast form's window is out's history
};

// The plain form over its pieces of d, for the tests that run both forms and
// compare (the fast form, expand_stream_fast, takes d as it is).
inline Status expand_stream(Decoder& d, const PositionCoding& coding) {
    return expand_stream(d.tree, d.bits, d.window, d.in, d.out, coding);
}

// The decoder the programs run: the fast form, or the plain one in a build
// made with -DMORVELIN_PLAIN_DECODER=ON, so that every test of the programs
// can exercise the reference too.
Status expand_selected(Decoder& d, const PositionCoding& coding);

// The info bytes (which choose the coding), the data decoded into d.out, and
// the trailer checked when the header asks for it.  The bytes are accounted
// in d.out (its sum and record fill) but may still be pending there.
Status restore_after_stamp(Decoder& d, FileHeader& header);

// The part of the stored name after its last slash, backslash or colon, so
// that a restored file never lands in another directory or on another drive.
const char* output_name_of(const char* stored_name);

}  // namespace lzh
