// SPDX-License-Identifier: MIT
// Making the compressed bytes of ZIP's old methods in memory, for tests,
// fixtures and benchmarks (never part of the installed programs).
//
//   shrink    LZW of 9 bits up to a chosen width, widened when a code needs
//             it, partly cleared when the table is full (or after a chosen
//             number of codes)
//   implode   each of the four combinations of window and trees, with code
//             lengths from the data's own counts, and matches allowed or not
//             to reach back before the start (into the zeros there)
//   reduce    each factor: a greedy LZ77 stage with DLE, then follower sets
//             of the most frequent next bytes
//
// Each keeps its own model of the format (its code table, its code
// assignment), written apart from the decoders', so that a fault in either
// shows up as bytes that do not round-trip.  A BitWriter is there for
// fixtures made by hand, bit by bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zip_encoders {

using Bytes = std::vector<std::uint8_t>;

// Bits from the lowest of each byte up; a field's lowest bit first.
class BitWriter {
public:
    void put(unsigned value, unsigned bits);
    // A code sent from its highest bit down (the imploded trees' codes).
    void put_from_top(unsigned code, unsigned bits);
    void put_byte(std::uint8_t byte) { put(byte, 8); }
    Bytes finish();

private:
    Bytes bytes_;
    unsigned free_ = 0;  // unused bits in the last byte
};

struct ShrinkPlan {
    unsigned max_width = 13;       // widening stops here (9..13)
    bool clear_when_full = true;   // a partial clearing once no code below 2^max_width is free
    std::size_t clear_every = 0;   // and, when not 0, one after every this many codes
};
Bytes shrink(const Bytes& input, const ShrinkPlan& plan = {});

struct ImplodePlan {
    bool window_8k = false;
    bool three_trees = false;
    bool reach_before_start = true;  // matches may copy the zeros before the start
    bool matches = true;             // false: literals only
};
Bytes implode(const Bytes& input, const ImplodePlan& plan = {});

// The trees' part of an imploded stream, from given lengths (1..16 each),
// as run-length bytes; for fixtures of bad trees.
Bytes implode_tree(const std::vector<std::uint8_t>& lengths);

struct ReducePlan {
    int factor = 1;                  // 1..4
    unsigned max_followers = 32;     // the size of each follower set (0..32)
};
Bytes reduce(const Bytes& input, const ReducePlan& plan = {});

}  // namespace zip_encoders
