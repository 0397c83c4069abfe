// SPDX-License-Identifier: MIT
// Making squeezed files in memory, for tests, fixtures and timing (never part
// of the installed programs).
//
// By default a file is what a squeezer writes: the run-length stage (0x90
// escapes, runs of 3 to 255 bytes), a Huffman code over its symbols and the
// end symbol with codes of at most 16 bits (the counts are halved and the
// tree built again until they fit, as real squeezers do), the node table with
// node 0 as the root and the 0 branch first, the bit stream low bit first,
// the sum of the data.  Each part can be replaced to make damage: the symbols
// coded, the node table, the node count, the stream itself, the checksum,
// the date stamp, a cut at a given byte.
//
// The sum here is kept by a loop of its own, apart from the program's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace squeeze_encoder {

using Bytes = std::vector<std::uint8_t>;
using Symbols = std::vector<std::uint16_t>;

inline constexpr std::uint16_t END_SYMBOL = 256;
inline constexpr unsigned MAX_CODE_BITS = 16;

// A node's branches as stored: v >= 0 a node, v < 0 the leaf for -v - 1.
struct Node {
    std::int16_t zero = 0;
    std::int16_t one = 0;
};

constexpr std::int16_t leaf(int symbol) {
    return static_cast<std::int16_t>(-symbol - 1);
}

struct Stamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::optional<std::uint16_t> check;  // default: 0xFF77 + date + time
};

struct Plan {
    std::string name = "FILE.TXT";
    Bytes data;
    std::optional<Symbols> symbols;       // coded in place of rle90(data) and the end symbol
    std::optional<std::vector<Node>> nodes;  // the table written; the codes are read from it
    std::optional<std::uint16_t> node_count;  // written in place of the table's size
    std::optional<Bytes> stream;          // written in place of the coded symbols
    std::optional<std::uint16_t> checksum;   // default: the sum of data
    std::optional<Stamp> stamp;
    Bytes filler;                         // after the stream and stamp
    std::optional<std::size_t> truncate_to;  // the finished file cut to this many bytes
};

// The run-length stage: 0x90 written as 0x90 0x00, runs of 3 or more as the
// byte and 0x90 n.
Bytes rle90(const Bytes& data);

// A Huffman tree over the symbols' counts, codes bounded to MAX_CODE_BITS.
std::vector<Node> build_tree(const Symbols& symbols);

// The longest code of the tree (for the bound).
unsigned longest_code(const std::vector<Node>& nodes);

// The bits of each symbol through the tree, low bit first, padded to a byte.
Bytes encode_stream(const Symbols& symbols, const std::vector<Node>& nodes);

// The node count, the node table and the stream: ARC's method-4 data, and
// the squeezed file's data section.
Bytes huffman_section(const Symbols& symbols, const std::vector<Node>& nodes);

// The symbols of rle90(data) followed by the end symbol.
Symbols symbols_of(const Bytes& data);

std::uint16_t sum16(const Bytes& data);

Bytes squeeze(const Plan& plan);

}  // namespace squeeze_encoder
