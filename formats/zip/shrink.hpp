// SPDX-License-Identifier: MIT
// ZIP's method 1, shrunk: LZW of 9 to 13 bits whose width and clearing the
// compressor decides.
//
// Format notes:
//   bits     codes of the current width, lowest bit first, one right after
//            the other (no groups, nothing skipped)
//   codes    0..255 a byte; 256 a control, whose next code (same width) says
//            what: 1 widens the codes by one bit (up to 13), 2 clears the
//            table partly; any other is damage.  Entries from 257
//   entries  the first code is a byte and makes no entry; every later code C
//            after P makes the entry string(P) + first byte of string(C) in
//            the lowest free code, or, when C is that free code itself,
//            string(P) + first byte of string(P).  A code neither in use nor
//            the next free one is damage.  No entries once all 8,192 are used
//   clear    every entry that is no other entry's prefix (a leaf) is freed;
//            the freed codes are used again from the lowest up.  The width
//            stays, and the code before the clear still makes the next entry,
//            even when the clear freed that code itself (its string and its
//            link are kept until its code is used again).  Real archives
//            clear so, many times an entry, and restore only so
//   end      none: the entry's size says when to stop
//
// Each entry keeps where its string last stood in the output: a new entry is
// the previous code's string and the next byte, which stand together in the
// output, so its place is the previous code's.  A string standing in the
// current output block is copied from there in pieces of 16 bytes; any other
// is written from its last byte back along the chain of prefixes.
//
// Cost: a refill and a lookup per code, a copy per string; a pass over the
// table per clear.  Memory: fixed arrays of 8,192 entries and an output block
// inside the object; nothing is allocated.  Not done here: the CRC and the
// entry's header (the container's business).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/zip/methods.hpp"
#include "io/copy_string.hpp"

namespace zip {

inline constexpr unsigned SHRINK_MIN_WIDTH = 9;
inline constexpr unsigned SHRINK_MAX_WIDTH = 13;
inline constexpr unsigned SHRINK_CODES = 1u << SHRINK_MAX_WIDTH;
inline constexpr unsigned SHRINK_CONTROL = 256;
inline constexpr unsigned SHRINK_FIRST_FREE = 257;
inline constexpr unsigned SHRINK_WIDEN = 1;
inline constexpr unsigned SHRINK_CLEAR = 2;
static_assert(SHRINK_FIRST_FREE == SHRINK_CONTROL + 1 && SHRINK_CONTROL == 256, "bytes, the control, entries");

class Unshrinker {
public:
    Unshrinker();

private:
    friend Status unshrink(io::ByteSpan, std::uint64_t, io::ByteSink&, Unshrinker&);
    static constexpr std::size_t BLOCK_SIZE = 64 * 1024;
    // The longest string: a byte, then one more per entry.
    static constexpr std::size_t MAX_STRING = SHRINK_CODES - SHRINK_FIRST_FREE + 1;
    static constexpr std::size_t COPY_SLACK = 16;
    static_assert(COPY_SLACK >= io::COPY_SPILL, "a string's copy stays inside the block");
    static constexpr unsigned NO_CODE = SHRINK_CODES;

    void start();
    void clear_leaves();
    unsigned next_free() const { return free_next_ < free_count_ ? free_[free_next_] : NO_CODE; }
    bool in_use(unsigned code) const { return code < SHRINK_CONTROL || used_[code] != 0; }
    void add_entry(unsigned code, unsigned previous, std::uint8_t last, std::uint64_t at);
    void write_string(unsigned code);
    bool flush(io::ByteSink& out, std::uint64_t limit);

    std::uint16_t prefix_[SHRINK_CODES];
    std::uint8_t last_[SHRINK_CODES];   // the string's last byte
    std::uint8_t first_[SHRINK_CODES];  // the string's first byte
    std::uint16_t length_[SHRINK_CODES];
    std::uint8_t used_[SHRINK_CODES];
    // Where the string last stood, counted from the entry's first byte + 1;
    // in the block when not before base_.
    std::uint64_t at_[SHRINK_CODES];
    // The free codes from the lowest up, and the next to use.
    std::uint16_t free_[SHRINK_CODES];
    unsigned free_count_ = 0;
    unsigned free_next_ = 0;
    std::uint64_t base_ = 1;  // the position of block_[0]; at_ = 0 is never in the block
    std::size_t fill_ = 0;
    std::uint8_t block_[BLOCK_SIZE + MAX_STRING + COPY_SLACK];
};

}  // namespace zip
