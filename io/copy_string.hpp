// SPDX-License-Identifier: MIT
// The copy of an LZW string from an earlier place in a decoder's output
// block to the block's end, for the decoders that keep where each string
// last stood (crunched files, the old hashed LZW, ARC's LZW, ZIP's shrink).
//
// Cost: a string that ends before its new place and fits one piece is one
// load and one store; a longer one a load and a store per piece.  A source
// closer than a piece goes byte by byte.  The copy may store up to
// COPY_SPILL bytes past the string's end, whatever lies there: the bytes
// after a string are written next, and each block keeps that much room
// past its longest string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace io {

inline constexpr std::size_t COPY_PIECE = 16;
inline constexpr std::size_t COPY_SPILL = COPY_PIECE - 1;

// Copies `length` bytes of `block` from `from` to `into`, which lies after
// it.  (Places, not pointers: the distance is then one subtraction of two
// numbers the decoder holds already.)  Front to back: the source may end
// inside the string being written (a string made from the code just
// before), and each piece then reads only bytes already copied.
inline void copy_string(std::uint8_t* block, std::size_t into, std::size_t from, unsigned length) {
    std::uint8_t* const to = block + into;
    const std::uint8_t* const source = block + from;
    const std::size_t distance = into - from;
    if (length <= COPY_PIECE && distance >= length) {
        std::uint8_t piece[COPY_PIECE];
        std::memcpy(piece, source, COPY_PIECE);
        std::memcpy(to, piece, COPY_PIECE);
    } else if (distance >= COPY_PIECE) {
        for (unsigned i = 0; i < length; i += COPY_PIECE) std::memcpy(to + i, source + i, COPY_PIECE);
    } else {
        for (unsigned i = 0; i < length; ++i) to[i] = source[i];
    }
}

}  // namespace io
