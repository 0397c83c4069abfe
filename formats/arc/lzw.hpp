// SPDX-License-Identifier: MIT
// The dynamic LZW of ARC's methods 8 and 9: codes of 9 bits growing to a
// maximum width (12 or 13), read in groups of eight.
//
// Format notes:
//   bits     least significant first: a code's lowest bit is the lowest
//            unread bit of the current byte
//   codes    0..255 a byte, 256 clears the table, new entries from 257; no
//            end code: the data stops, and so does the decoder once fewer
//            bits remain than the width needs
//   groups   codes come in groups of eight at one width, w bytes for eight
//            w-bit codes.  When the width grows or a clear code is read, the
//            rest of the group is skipped: the next code starts w bytes after
//            the group's start (nothing is skipped when the group is full)
//   entries  the first code, and the first after a clear, is a byte and
//            makes no entry; every later code C after P makes the entry
//            string(P) + first byte of string(C), or, when C is the next free
//            code itself, string(P) + first byte of string(P).  Any other C
//            is damage.  No entries are made once 2^max codes exist
//   width    after an entry is made, a next free code above 2^w - 1 makes
//            the width w + 1 (up to the maximum)
//   clear    the table back to 0..256, the next free code 257, the width 9
//
// Each entry keeps where its string last stood in the output: a new entry
// is the previous code's string and the next byte, which stand together in
// the output, so its place is the previous code's.  A code whose string
// stands in the current output block is copied from there, in pieces of 16
// bytes; any other is written straight into the block from its last byte
// back to its first by the chain of prefixes, so that no string is reversed
// afterwards.
//
// Cost: a 3-byte load per code and a copy of its string (a step per byte
// along the chain when the string is not in the block).  Memory: fixed
// arrays of 8192 entries and an output block inside the object; nothing is
// allocated.  Not done here: the run-length stage after
// method 8, the CRC (the sink's business).
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/copy_string.hpp"
#include "io/sink.hpp"

namespace arc {

inline constexpr unsigned LZW_MIN_WIDTH = 9;
inline constexpr unsigned LZW_MAX_WIDTH = 13;
inline constexpr unsigned LZW_CODES = 1u << LZW_MAX_WIDTH;
inline constexpr unsigned LZW_CLEAR = 256;
inline constexpr unsigned LZW_FIRST_FREE = 257;
inline constexpr unsigned LZW_CODES_PER_GROUP = 8;
static_assert(LZW_FIRST_FREE == LZW_CLEAR + 1 && LZW_CLEAR == 256, "byte codes, then clear, then entries");
static_assert(LZW_MAX_WIDTH + 7 <= 24, "a code and its bit offset fit three bytes");

enum class LzwStatus {
    OK,            // the data ran out at a code boundary or inside a code
    BAD_CODE,      // a code above the next free one, or a first code that is no byte
    OUTPUT_FAILED  // the sink refused a block
};

class Lzw {
public:
    Lzw();
    // Decodes data with codes of 9..max_width bits (max_width 9..13) into out.
    LzwStatus decode(io::ByteSpan data, unsigned max_width, io::ByteSink& out);

private:
    static constexpr std::size_t BLOCK_SIZE = 64 * 1024;
    // The longest string: one byte, then one more per entry.
    static constexpr std::size_t MAX_STRING = LZW_CODES - LZW_FIRST_FREE + 1;

    // A string's copy may run this far past its end.
    static constexpr std::size_t COPY_SLACK = 16;
    static_assert(COPY_SLACK >= io::COPY_SPILL, "a string's copy stays inside the block");

    void write_string(unsigned code);
    bool flush(io::ByteSink& out);

    std::uint16_t prefix_[LZW_CODES];
    std::uint8_t last_[LZW_CODES];   // the string's last byte
    std::uint8_t first_[LZW_CODES];  // the string's first byte
    std::uint16_t length_[LZW_CODES];
    // Where the string last stood, counted in bytes since the decoder was
    // made; in the block when not before base_.
    std::uint64_t at_[LZW_CODES] = {};
    std::uint64_t base_ = 1;  // the position of block_[0]; at_ = 0 is never in the block
    std::size_t fill_ = 0;
    std::uint8_t block_[BLOCK_SIZE + MAX_STRING + COPY_SLACK];
};

}  // namespace arc
