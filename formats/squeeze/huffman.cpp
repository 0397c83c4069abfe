// SPDX-License-Identifier: MIT
// The Huffman stage of squeezed files and ARC's method 4 (see huffman.hpp).
#include "formats/squeeze/huffman.hpp"

#include <bit>
#include <cstring>

namespace squeeze {

namespace {

constexpr unsigned TABLE_SIZE = 1u << TABLE_BITS;
constexpr unsigned TABLE_MASK = TABLE_SIZE - 1;
static_assert(TABLE_BITS >= 1 && TABLE_BITS <= 16, "a table entry holds its length in 8 bits, the index in 16");
static_assert(MAX_NODES <= 0x10000 && END_SYMBOL < 0x10000, "nodes and symbols fit the entry's 16-bit value");

std::uint16_t read_u16(io::ByteSpan bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The bit stream, low bit of each byte first, held in a 64-bit buffer whose
// lowest bit is the next one.  Bits above `count` are either zero or the
// stream's own next bits, so that OR-ing a byte in again is harmless.
struct BitStream {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t pos;  // next byte not yet in the buffer
    std::uint64_t buffer = 0;
    unsigned count = 0;

    // Tops the buffer up to at least 56 bits, or to the end of the data.
    void refill() {
        if (size - pos >= 8 && std::endian::native == std::endian::little) {
            std::uint64_t word;
            std::memcpy(&word, bytes + pos, sizeof word);
            buffer |= word << count;
            pos += (63 - count) >> 3;
            count |= 56;
            return;
        }
        while (count <= 56 && pos < size) {
            buffer |= std::uint64_t{bytes[pos++]} << count;
            count += 8;
        }
    }
    void skip(unsigned n) {
        buffer >>= n;
        count -= n;
    }
    std::size_t bits_read() const { return pos * 8 - count; }
};

constexpr int OUT_OF_DATA = -1;
constexpr int NO_SYMBOL = -2;

}  // namespace

const char* message(Status status) {
    switch (status) {
        case Status::OK: return formats::MESSAGE_OK;
        case Status::NOT_SQUEEZED: return "Not a squeezed file";
        case Status::UNEXPECTED_EOF: return "Unexpected EOF";
        case Status::TOO_MANY_NODES: return "Node count above 256";
        case Status::BAD_NODE: return "Node points outside the node table";
        case Status::RUN_BEFORE_BYTE: return "Run-length code before any byte";
        case Status::RUN_AT_END: return "Data ends inside a run-length code";
        case Status::CHECKSUM: return "Checksum failure";
        case Status::OUTPUT_ERROR: return "Error in output stream";
    }
    return "Unknown status";
}

formats::Outcome outcome(Status status) {
    switch (status) {
        case Status::OK: return formats::Outcome::OK;
        case Status::NOT_SQUEEZED:
        case Status::TOO_MANY_NODES:
        case Status::BAD_NODE:
        case Status::RUN_BEFORE_BYTE: return formats::Outcome::DAMAGED;
        case Status::UNEXPECTED_EOF:
        case Status::RUN_AT_END: return formats::Outcome::CUT_SHORT;
        case Status::CHECKSUM: return formats::Outcome::CHECK_FAILED;
        case Status::OUTPUT_ERROR: return formats::Outcome::OUTPUT_FAILED;
    }
    return formats::Outcome::DAMAGED;
}

// Format notes: N, then N nodes of two signed 16-bit branches, the 0 branch
// first.  Values are checked as the stream reaches them, not here.
void Huffman::read_nodes(io::ByteSpan data) {
    for (unsigned i = 0; i < node_count_; ++i) {
        const std::size_t at = NODE_COUNT_BYTES + std::size_t{i} * NODE_BYTES;
        nodes_[i][0] = static_cast<std::int16_t>(read_u16(data, at));
        nodes_[i][1] = static_cast<std::int16_t>(read_u16(data, at + 2));
    }
}

void Huffman::put_entry(std::uint32_t e, unsigned depth, unsigned code) {
    // Every index whose low `depth` bits are the code.
    for (unsigned i = code; i < TABLE_SIZE; i += 1u << depth) table_[i] = e;
}

// The branch reached by the low `depth` bits of code.  The recursion goes no
// deeper than TABLE_BITS, so a table whose nodes form a loop still ends.
void Huffman::fill_table(std::int16_t branch, unsigned depth, unsigned code) {
    if (branch < 0) {
        const unsigned symbol = static_cast<unsigned>(-(branch + 1));
        put_entry(symbol <= END_SYMBOL ? entry(LEAF, depth, symbol) : entry(BAD, depth, 0), depth, code);
        return;
    }
    if (static_cast<unsigned>(branch) >= node_count_) {
        put_entry(entry(BAD, depth, 0), depth, code);
        return;
    }
    if (depth == TABLE_BITS) {
        table_[code] = entry(NODE, depth, static_cast<unsigned>(branch));
        return;
    }
    fill_table(nodes_[branch][0], depth + 1, code);
    fill_table(nodes_[branch][1], depth + 1, code | 1u << depth);
}

namespace {

// A code longer than the table: the tree walked one bit at a time from the
// node the table reached.  The symbol, OUT_OF_DATA or NO_SYMBOL.
int walk_tree(const std::int16_t (*nodes)[2], unsigned node_count, BitStream& bits, unsigned node) {
    for (;;) {
        if (bits.count == 0) {
            bits.refill();
            if (bits.count == 0) return OUT_OF_DATA;
        }
        const int branch = nodes[node][bits.buffer & 1];
        bits.skip(1);
        if (branch < 0) {
            const int symbol = -(branch + 1);
            return symbol <= static_cast<int>(END_SYMBOL) ? symbol : NO_SYMBOL;
        }
        if (static_cast<unsigned>(branch) >= node_count) return NO_SYMBOL;
        node = static_cast<unsigned>(branch);
    }
}

}  // namespace

// Format notes: each symbol from node 0; symbol 256 ends the stream; the
// data may run out first (damage in a squeezed file, the entry's end in ARC).
StageResult Huffman::decode(io::ByteSpan data, Rle90& rle) {
    StageResult result;
    if (data.size() < NODE_COUNT_BYTES) {
        result.status = Status::UNEXPECTED_EOF;
        result.end = data.size();
        return result;
    }
    node_count_ = read_u16(data, 0);
    if (node_count_ > MAX_NODES) {
        result.status = Status::TOO_MANY_NODES;
        result.end = NODE_COUNT_BYTES;
        return result;
    }
    const std::size_t table_end = NODE_COUNT_BYTES + std::size_t{node_count_} * NODE_BYTES;
    if (data.size() < table_end) {
        result.status = Status::UNEXPECTED_EOF;
        result.end = data.size();
        return result;
    }
    read_nodes(data);
    result.end = table_end;
    if (node_count_ == 0) return result;
    fill_table(0, 0, 0);

    BitStream bits{data.data(), data.size(), table_end};
    for (;;) {
        if (bits.count < 32) bits.refill();
        const std::uint32_t e = table_[bits.buffer & TABLE_MASK];
        const unsigned length = e >> 16 & 0xFF;
        if (length > bits.count) break;
        bits.skip(length);
        int symbol = static_cast<int>(e & 0xFFFF);
        const std::uint32_t kind = e >> 24;
        if (kind == NODE) symbol = walk_tree(nodes_, node_count_, bits, static_cast<unsigned>(symbol));
        else if (kind == BAD) symbol = NO_SYMBOL;
        if (symbol < 0) {
            if (symbol == NO_SYMBOL) result.status = Status::BAD_NODE;
            break;
        }
        if (symbol == static_cast<int>(END_SYMBOL)) {
            result.end_symbol = true;
            break;
        }
        if (!rle.put(static_cast<std::uint8_t>(symbol))) {
            result.status = Status::RUN_BEFORE_BYTE;
            break;
        }
        if (rle.output_failed()) break;
    }
    result.end = (bits.bits_read() + 7) / 8;
    return result;
}

}  // namespace squeeze
