// SPDX-License-Identifier: MIT
// The Huffman stage of squeezed files, also ARC's method 4: a node count, a
// table of nodes and a bit stream, decoded into the run-length stage.
//
// Format notes (all numbers little-endian):
//   N          16 bits, the number of nodes, 0..256
//   node i     two signed 16-bit values, the branch on a 0 bit and the
//              branch on a 1 bit; v >= 0 is node v (v < N), v < 0 a leaf
//              for symbol -v - 1: 0..255 a byte, 256 the end of the data
//   bits       from bit 0 of each byte up to bit 7, each symbol walked from
//              node 0; after the end symbol the rest of its byte is padding
// N = 0 holds no code at all: the stage ends at once, having seen no end
// symbol, and the caller decides what an empty stream means.
//
// Decoding is by table: the first TABLE_BITS bits of the stream index a
// table built from the nodes, which gives a symbol and its length, or the
// node reached after TABLE_BITS bits, from which longer codes walk the tree
// bit by bit.  A branch that points outside the table, or a leaf for a
// symbol above 256, is entered in the table as such and reported only when
// the stream reaches it, so that every byte before it is restored.
//
// Cost: a table of 2^TABLE_BITS entries built per stream (about a thousand
// stores), then a lookup and a shift per symbol.  Memory: the node table and
// the lookup table inside the object; nothing is allocated.  Not done here:
// the run-length stage (Rle90), the sum or CRC (the caller's BlockOutput),
// the squeezed file's header and date stamp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/outcome.hpp"
#include "formats/squeeze/rle90.hpp"
#include "io/sink.hpp"

namespace squeeze {

inline constexpr unsigned MAX_NODES = 256;
inline constexpr unsigned NODE_BYTES = 4;
inline constexpr unsigned NODE_COUNT_BYTES = 2;
inline constexpr unsigned END_SYMBOL = 256;
// Real squeezers bound their codes to 16 bits; the decoder does not depend
// on it.
inline constexpr unsigned TABLE_BITS = 10;

enum class Status {
    OK,
    NOT_SQUEEZED,     // the file does not begin with 0x76 0xFF
    UNEXPECTED_EOF,   // the data ends inside the header, the node table or before the end symbol
    TOO_MANY_NODES,   // a node count above 256
    BAD_NODE,         // a branch outside the node table, or a leaf that is no symbol
    RUN_BEFORE_BYTE,  // a run-length code before any byte
    RUN_AT_END,       // the data ends right after the run-length escape
    CHECKSUM,         // the sum of the restored bytes differs from the stored one
    OUTPUT_ERROR,     // the sink failed
};

const char* message(Status status);
formats::Outcome outcome(Status status);

// What the stage did: how it stopped, whether at the end symbol, and where
// its bytes end (the offset, from the node count, just past the last byte
// holding a bit of the stream: the next byte boundary after the end symbol).
struct StageResult {
    Status status = Status::OK;
    bool end_symbol = false;
    std::size_t end = 0;
};

class Huffman {
public:
    // Decodes data (from the node count on) into rle until the end symbol or
    // the end of data.  The status is one of OK (also when the data runs out
    // in the bit stream: see end_symbol), UNEXPECTED_EOF (inside the node
    // table), TOO_MANY_NODES, BAD_NODE, RUN_BEFORE_BYTE.  The output's
    // failure is the caller's to test.
    StageResult decode(io::ByteSpan data, Rle90& rle);

private:
    // A table entry: the symbol or node in the low 16 bits, the bits it
    // takes in the next 8, its kind above.
    enum Kind : std::uint32_t { LEAF = 0, NODE = 1, BAD = 2 };
    static constexpr std::uint32_t entry(Kind kind, unsigned length, unsigned value) {
        return std::uint32_t{kind} << 24 | length << 16 | value;
    }

    void read_nodes(io::ByteSpan data);
    void fill_table(std::int16_t branch, unsigned depth, unsigned code);
    void put_entry(std::uint32_t e, unsigned depth, unsigned code);

    unsigned node_count_ = 0;
    std::int16_t nodes_[MAX_NODES][2] = {};
    std::uint32_t table_[1u << TABLE_BITS] = {};
};

}  // namespace squeeze
