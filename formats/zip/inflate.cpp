// SPDX-License-Identifier: MIT
// Method 8 through zlib's raw inflate (see inflate.hpp).
#include "formats/zip/inflate.hpp"

#ifdef MORVELIN_ZLIB

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace zip {

struct Inflater::Stream {
    z_stream z{};
};

namespace {

// RFC 1951's window of 32 KiB; negative: no zlib header around the stream.
constexpr int RAW_WINDOW_BITS = -15;

}  // namespace

Inflater::Inflater() : stream_(new Stream) {
    ready_ = inflateInit2(&stream_->z, RAW_WINDOW_BITS) == Z_OK;
}

Inflater::~Inflater() {
    if (ready_) inflateEnd(&stream_->z);
    delete stream_;
}

Status Inflater::inflate(io::ByteSpan data, std::uint64_t size, io::ByteSink& out) {
    if (!ready_ || inflateReset(&stream_->z) != Z_OK) return Status::BAD_DATA;
    z_stream& z = stream_->z;
    // A compressed size is 32 bits, as zlib's count of input is.
    // NOLINTNEXTLINE(misc-redundant-expression): one type here, not on every platform
    static_assert(std::numeric_limits<uInt>::max() >= std::numeric_limits<std::uint32_t>::max());
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
    std::uint64_t left = size;
    for (;;) {
        z.next_out = block_;
        z.avail_out = BLOCK_SIZE;
        const int result = ::inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = BLOCK_SIZE - z.avail_out;
        if (produced > left) {
            out.write(block_, static_cast<std::size_t>(left));
            return out.failed() ? Status::OUTPUT_ERROR : Status::SIZE_MISMATCH;
        }
        if (!out.write(block_, produced)) return Status::OUTPUT_ERROR;
        left -= produced;
        if (result == Z_STREAM_END) return Status::OK;
        // No progress with room left for output: the input has run out.
        if (result == Z_BUF_ERROR) return Status::CUT_SHORT;
        if (result != Z_OK) return Status::BAD_DATA;
    }
}

}  // namespace zip

#else  // no zlib: nothing restored

namespace zip {

Inflater::Inflater() = default;
Inflater::~Inflater() = default;
Status Inflater::inflate(io::ByteSpan, std::uint64_t, io::ByteSink&) { return Status::UNSUPPORTED_METHOD; }

}  // namespace zip

#endif
