// The decoder's fast path: expand_stream written once more for speed.
//
// It reads exactly the bits that the plain form reads, keeps the tree
// exactly as the plain form keeps it, and produces the same bytes with the
// same failures; tests run both on random streams and compare.  What differs
// is only how the work is done:
//  - bits come from a 64-bit buffer refilled a whole byte at a time from the
//    input block, instead of one byte per eight calls;
//  - the sink's buffer is the window: the last 2048 bytes before the next
//    free place are the history, so a match is copied straight out of it and
//    nothing is stored twice;
//  - the walk down records the nodes it passes.  The update climbs that same
//    path, counting each node, for as long as no exchange is needed (the
//    usual case), without waiting on the parent links; at the first exchange
//    it hands over to the plain update, which follows the links.
//  - hot state lives in locals.
// What it does not do: read ahead of need.  A byte is asked of the file only
// when a bit of it is needed, so "Unexpected EOF" comes at the same moment as
// in the plain form, and the whole bytes left in the bit buffer at the end
// symbol are handed back for the trailer.
#include <cstring>

#include "decoder/position_code.hpp"
#include "decoder/symbol_tree.hpp"
#include "decoder/window.hpp"

namespace {

using BitWord = std::uint64_t;
constexpr unsigned BIT_WORD_BITS = 64;
// The longest piece read at once: a position's 8 bits and its 6 further ones.
constexpr unsigned LONGEST_POSITION_BITS = 8 + LONGEST_POSITION_CODE - POSITION_CODING_12_BIT.length_bias;
static_assert(LONGEST_POSITION_BITS <= BIT_WORD_BITS - 7, "a top-up always makes room for a position");
static_assert(INPUT_KEEP * 8 >= BIT_WORD_BITS, "every whole byte left in the bit word can be handed back");
static_assert(COPY_SLACK >= 8, "matches are copied in 8-byte pieces");

// The decoder's state while it runs, kept in one place so the helpers below
// can share it; the compiler keeps it in registers.
struct FastState {
    InputStream& in;
    OutputSink& sink;
    BitWord bits;     // unread bits, the next one at the top
    unsigned count;   // how many of them are valid
    std::size_t pos;  // next unread input byte
    std::size_t end;  // end of the input block
    std::size_t out;  // next free place in the sink's buffer

    // Takes whole bytes of the current block while they fit; never reads the file.
    void top_up() {
        while (count <= BIT_WORD_BITS - 8 && pos < end) {
            bits |= BitWord{in.buffer[pos++]} << (BIT_WORD_BITS - 8 - count);
            count += 8;
        }
    }

    // Makes sure that at least n bits are there, reading the file when the
    // block is used up: the bits are needed, so their absence is fatal.
    void need_bits(unsigned n) {
        while (count < n) {
            if (pos == end) {
                sync();
                if (!refill_input(in)) fail_with_message(MESSAGE_UNEXPECTED_EOF);
                pos = in.pos;
                end = in.end;
            }
            bits |= BitWord{in.buffer[pos++]} << (BIT_WORD_BITS - 8 - count);
            count += 8;
        }
    }

    unsigned take_bits(unsigned n) {
        unsigned value = static_cast<unsigned>(bits >> (BIT_WORD_BITS - n));
        bits <<= n;
        count -= n;
        return value;
    }

    // Hands the locals back to the streams (before a flush, a refill or a failure).
    void sync() {
        in.pos = pos;
        sink.fill = out;
    }

    void flush() {
        sync();
        flush_output(sink);
        out = sink.fill;
    }
};

// Format notes: as decode_symbol and tree_bump, with the path recorded on
// the way down (node indices strictly fall along a path, so it never holds
// more than NODE_COUNT entries).
unsigned decode_symbol_fast(FastState& s) {
    SymbolTree& t = symbol_tree;
    std::uint16_t path[NODE_COUNT];
    unsigned depth = 0;
    path[0] = ROOT_NODE;
    unsigned c = t.child[ROOT_NODE];
    while (c < SYMBOL_LEAF) {
        if (s.count == 0) s.need_bits(1);
        unsigned node = c + s.take_bits(1);
        path[++depth] = static_cast<std::uint16_t>(node);
        c = t.child[node];
    }
    unsigned symbol = c - SYMBOL_LEAF;

    if (t.weight[ROOT_NODE] == WEIGHT_LIMIT) {
        tree_rebuild();  // the path is stale now
        tree_climb(t.parent[SYMBOL_LEAF + symbol]);
        return symbol;
    }
    for (;;) {
        unsigned n = path[depth];
        if (t.weight[n + 1] <= t.weight[n]) {  // counting n would lift it above its neighbour
            tree_climb(n);
            break;
        }
        ++t.weight[n];
        if (depth == 0) break;
        --depth;
    }
    return symbol;
}

// Format notes: as decode_position; 8 bits, then the prefix's remaining
// plain bits.
unsigned decode_position_fast(FastState& s, const PositionCoding& coding) {
    s.need_bits(8);
    unsigned v = s.take_bits(8);
    unsigned extra = code_length_table[v] - coding.length_bias;
    unsigned high = high_part_table[v];
    if (extra != 0) {
        s.need_bits(extra);
        v = v << extra | s.take_bits(extra);
    }
    return high << coding.high_shift | (v & coding.low_mask);
}

void copy_match(std::uint8_t* buffer, std::size_t out, unsigned distance, unsigned length) {
    std::size_t from = out - 1 - (distance & WINDOW_MASK);
    if (out - from >= 8) {
        // The source lies at least 8 bytes back, so every 8-byte piece reads
        // only bytes already final; the last piece may run past the match
        // into the slack, where later bytes overwrite it.
        for (unsigned k = 0; k < length; k += 8) std::memcpy(buffer + out + k, buffer + from + k, 8);
    } else {
        for (unsigned k = 0; k < length; ++k) buffer[out + k] = buffer[from + k];
    }
}

}  // namespace

void expand_stream_fast(OutputSink& sink, const PositionCoding& coding) {
    tree_init();
    flush_output(sink);
    // The history in front of the first byte is the starting window, oldest
    // byte first: its zero tail, then the spaces.
    std::memset(sink.buffer, 0, WINDOW_SIZE - WINDOW_START);
    std::memset(sink.buffer + (WINDOW_SIZE - WINDOW_START), WINDOW_FILL, WINDOW_START);

    FastState s{input_stream, sink, 0, 0, input_stream.pos, input_stream.end, sink.fill};
    for (;;) {
        if (s.out > OUTPUT_CAPACITY - MAX_MATCH) s.flush();
        s.top_up();
        unsigned symbol = decode_symbol_fast(s);
        if (symbol < END_SYMBOL) {
            sink.buffer[s.out++] = static_cast<std::uint8_t>(symbol);
        } else if (symbol == END_SYMBOL) {
            break;
        } else {
            unsigned distance = decode_position_fast(s, coding);
            unsigned length = symbol - MATCH_LENGTH_OFFSET;
            copy_match(sink.buffer, s.out, distance, length);
            s.out += length;
        }
    }
    s.sync();
    unread_input(s.in, s.count / 8);
}
