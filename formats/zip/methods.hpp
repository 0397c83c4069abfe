// SPDX-License-Identifier: MIT
// The old PKZIP methods, each restoring one entry's compressed bytes into a
// sink: shrunk (1), reduced (2 to 5) and imploded (6).  Each stops after
// `size` restored bytes (the entry's stored uncompressed size) and reports
// CUT_SHORT when the data ends first.  The decoders' state lives in objects
// their caller owns (shrink.hpp, reduce.hpp, implode.hpp); nothing is
// allocated while decoding.
#pragma once

#include <cstdint>

#include "formats/zip/status.hpp"
#include "io/sink.hpp"

namespace zip {

class Unshrinker;
class Unreducer;
class Exploder;

// Method 1: LZW of 9 to 13 bits with the widen and partial-clear controls.
Status unshrink(io::ByteSpan data, std::uint64_t size, io::ByteSink& out, Unshrinker& state);
// Methods 2 to 5: factor = method - 1, the follower sets then the LZ77 stage.
Status unreduce(io::ByteSpan data, std::uint64_t size, int factor, io::ByteSink& out, Unreducer& state);
// Method 6: window_8k and three_trees from bits 1 and 2 of the general-purpose flags.
Status explode(io::ByteSpan data, std::uint64_t size, bool window_8k, bool three_trees, io::ByteSink& out,
               Exploder& state);

}  // namespace zip
