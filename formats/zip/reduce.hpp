// SPDX-License-Identifier: MIT
// ZIP's methods 2 to 5, reduced: bytes coded by the byte before them (the
// follower sets), then expanded by an LZ77 stage whose split of a byte
// between length and distance is the compression factor (1 to 4).
//
// Format notes:
//   sets      first, for the bytes 255 down to 0: a count n in 6 bits (at
//             most 32), then n bytes in 8 bits each, the set of that byte
//   bytes     the byte before the first is 0.  When its set is empty, a byte
//             is 8 bits; else a bit 1 then 8 bits, or a bit 0 then the index
//             of the byte in the set in B(n) bits, B(n) the bits that n - 1
//             takes written in binary (1 for n = 1, 2; 2 for 3, 4; ...).  An
//             index past the set's end is damage
//   LZ77      on those bytes: any byte but 144 (DLE) is itself; 144 then 0 is
//             144; 144 then V (not 0) then, when V's low 8 - factor bits are
//             all ones, a byte added to the length, then a byte C: copy the
//             low bits of V (+ the added byte) + 3 bytes from
//             (V >> (8 - factor)) * 256 + C + 1 back.  Before the entry's
//             start it reads zeros
//   end       none in the stream: the entry's size says when to stop
//
// Cost: a refill and two or three fields per byte.  Memory: the sets and the
// window inside the object; nothing is allocated.  Not done here: the CRC and
// the entry's header (the container's business).
#pragma once

#include <cstdint>

#include "formats/zip/methods.hpp"
#include "formats/zip/window.hpp"

namespace zip {

inline constexpr unsigned REDUCE_MAX_FOLLOWERS = 32;
inline constexpr unsigned REDUCE_COUNT_BITS = 6;
inline constexpr std::uint8_t REDUCE_DLE = 144;
inline constexpr int REDUCE_MIN_FACTOR = 1;
inline constexpr int REDUCE_MAX_FACTOR = 4;
inline constexpr unsigned REDUCE_MIN_MATCH = 3;

// B(n): the bits of an index into a set of n bytes (n >= 1).
constexpr unsigned follower_index_bits(unsigned n) {
    unsigned bits = 1;
    while ((1u << bits) < n) ++bits;
    return bits;
}
static_assert(follower_index_bits(1) == 1 && follower_index_bits(2) == 1 && follower_index_bits(3) == 2 &&
                  follower_index_bits(32) == 5,
              "the bits that n - 1 takes");

class Unreducer {
public:
    Unreducer() = default;

private:
    friend Status unreduce(io::ByteSpan, std::uint64_t, int, io::ByteSink&, Unreducer&);
    std::uint8_t followers_[256][REDUCE_MAX_FOLLOWERS];
    std::uint8_t counts_[256];
    Window window_;
};

}  // namespace zip
