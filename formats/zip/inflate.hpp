// SPDX-License-Identifier: MIT
// Method 8, deflated: RFC 1951's raw stream, restored by zlib into a sink.
//
// Format notes: the entry's data is one deflate stream with no zlib or gzip
// wrapper (hence negative window bits), ended by its last block; bytes of
// the entry after that end are left alone.
//
// Cost: zlib's inflate, 64 KiB of output at a time handed to the sink.
// Memory: zlib's state and 32 KiB window, made once with the object and
// reset for each entry, and the output block inside the object.
//
// A build without zlib (the web page's, whose compiler brings none) has an
// Inflater that restores nothing: BUILT says which this is.
#pragma once

#include <cstdint>

#include "formats/zip/status.hpp"
#include "io/sink.hpp"

namespace zip {

class Inflater {
public:
#ifdef MORVELIN_ZLIB
    static constexpr bool BUILT = true;
#else
    static constexpr bool BUILT = false;
#endif

    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Stops after `size` restored bytes: a stream that would give more is
    // SIZE_MISMATCH, one that ends before its last block CUT_SHORT.
    Status inflate(io::ByteSpan data, std::uint64_t size, io::ByteSink& out);

private:
#ifdef MORVELIN_ZLIB
    static constexpr std::size_t BLOCK_SIZE = 64 * 1024;
    struct Stream;
    Stream* stream_;
    bool ready_ = false;  // zlib's state made
    std::uint8_t block_[BLOCK_SIZE];
#endif
};

}  // namespace zip
