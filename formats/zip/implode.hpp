// SPDX-License-Identifier: MIT
// ZIP's method 6, imploded: a sliding dictionary of 4 or 8 KiB whose output
// is coded with two or three Shannon-Fano trees.
//
// Format notes:
//   trees     at the start, byte-aligned, each as a byte n - 1 then n bytes;
//             each byte gives (high nibble + 1) values of (low nibble + 1)
//             bits, the values in order from 0.  Three trees (flag bit 2):
//             literals (256 values), lengths (64), distances (64); two:
//             lengths and distances, literals then stored as 8 bits
//   codes     the lengths sorted ascending, keeping the values' order among
//             equal lengths; then from the last of that order to the first,
//             each code is the one before it plus the span (2^(16 - length))
//             of the one before, the first (the longest) 0.  A code is sent
//             from its highest bit down.  Lengths whose codes overrun 16 bits
//             or do not fall on their own span make no prefix code
//   stream    after the trees: a bit 1, then a literal (by its tree or as 8
//             bits); a bit 0, then a match: the distance's low 6 bits (4 KiB)
//             or 7 bits (8 KiB) as they stand, its high 6 bits by the
//             distance tree, the length by its tree plus the minimum match
//             (3 with a literal tree, else 2), and, when the length's value
//             is 63, 8 more bits added to it.  The match copies from
//             distance + 1 back; before the entry's start it reads zeros
//             (real archives have such matches, and restore only so)
//   end       none in the stream: the entry's size says when to stop
//
// Decoding is by table: the next TABLE_BITS bits of the stream index a table
// giving the value and the length of its code; a longer code, or bits that
// begin no code, are looked up length by length in the sorted order.
//
// Cost: three tables of 2^TABLE_BITS entries built per entry, then per
// symbol one refill of the bit word and a lookup per field.  Memory: fixed
// arrays inside the object; nothing is allocated.  Not done here: the CRC
// and the entry's header (the container's business).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/zip/methods.hpp"
#include "formats/zip/window.hpp"

namespace zip {

inline constexpr unsigned SF_MAX_LENGTH = 16;
inline constexpr unsigned SF_LITERALS = 256;
inline constexpr unsigned SF_LENGTHS = 64;
inline constexpr unsigned SF_DISTANCES = 64;

// One Shannon-Fano tree: its lengths, its values in sorted order, and the
// lookup table.
class ShannonFanoTree {
public:
    static constexpr unsigned TABLE_BITS = 10;
    static_assert(TABLE_BITS < SF_MAX_LENGTH, "longer codes are looked up by length");

    // From the lengths of `count` values (1..16 each); false when they make
    // no prefix code.
    bool build(const std::uint8_t* lengths, unsigned count);
    // The value whose code the lowest bits of `bits` begin with, its code's
    // length in `length`; length 0 when no code begins so.
    unsigned decode(std::uint64_t bits, unsigned& length) const {
        const Entry entry = table_[bits & ((1u << TABLE_BITS) - 1)];
        length = entry.length;
        if (entry.length != 0) return entry.value;
        return decode_long(bits, length);
    }

private:
    struct Entry {
        std::uint8_t value;
        std::uint8_t length;  // 0: a longer code, or none
    };
    unsigned decode_long(std::uint64_t bits, unsigned& length) const;

    Entry table_[1u << TABLE_BITS];
    std::uint8_t sorted_[SF_LITERALS];       // the values by length, then value
    std::uint16_t first_[SF_MAX_LENGTH + 2];  // where each length starts in sorted_
    std::uint32_t lowest_[SF_MAX_LENGTH + 1];  // each length's lowest code, 16-bit aligned
};

class Exploder {
public:
    Exploder() = default;

private:
    friend Status explode(io::ByteSpan, std::uint64_t, bool, bool, io::ByteSink&, Exploder&);
    ShannonFanoTree literals_;
    ShannonFanoTree lengths_;
    ShannonFanoTree distances_;
    Window window_;
};

}  // namespace zip
