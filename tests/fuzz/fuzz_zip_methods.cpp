// SPDX-License-Identifier: MIT
// libFuzzer target: ZIP's old methods' decoders on arbitrary bytes.
//
// An input is a method, a size and the compressed data:
//   byte 0      0: shrunk; 1..4: reduced by that factor; 5..8: imploded,
//               with the 8 KiB window when bit 0 of (byte - 5) is set and
//               three trees when bit 1 is (other values wrap around)
//   bytes 1-3   the restored size, little-endian (at most 16 MiB)
//   the rest    the entry's compressed bytes
// A decoder must end with a status and restore no more than the size, all
// of it when it ends well; anything else, or a sanitizer report, is a
// finding.  zip-fuzz-seeds writes a starting corpus in this form.
#include <cstdint>
#include <cstdlib>

#include "formats/zip/implode.hpp"
#include "formats/zip/reduce.hpp"
#include "formats/zip/shrink.hpp"

namespace {

// The decoders' state, static as in the programs.
zip::Unshrinker unshrinker;
zip::Unreducer unreducer;
zip::Exploder exploder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 4) return 0;
    const unsigned method = bytes[0] % 9;
    const std::uint64_t restored = bytes[1] | bytes[2] << 8 | bytes[3] << 16;
    const io::ByteSpan data(bytes + 4, size - 4);
    io::NullSink out;
    zip::Status status;
    if (method == 0) {
        status = zip::unshrink(data, restored, out, unshrinker);
    } else if (method <= 4) {
        status = zip::unreduce(data, restored, static_cast<int>(method), out, unreducer);
    } else {
        const unsigned flags = method - 5;
        status = zip::explode(data, restored, (flags & 1) != 0, (flags & 2) != 0, out, exploder);
    }
    if (out.written() > restored || (status == zip::Status::OK && out.written() != restored)) std::abort();
    return 0;
}
