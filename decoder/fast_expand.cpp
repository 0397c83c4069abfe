// The decoder's fast path: expand_stream written once more for speed.
//
// It reads exactly the bits that the plain form reads, keeps the tree
// exactly as the plain form keeps it, and produces the same bytes with the
// same failures; tests run both on random streams and compare.  What differs
// is only how the work is done:
//  - bits are read straight from the input block: while eight whole bytes
//    are left, one unaligned load gives every bit a symbol and its position
//    can take, and the loop carries only the bit index and, so that the walk
//    need not wait for that load, what is left of the last symbol's word;
//  - the sink's buffer is the window: the last 2048 bytes before the next
//    free place are the history, so a match is copied straight out of it and
//    nothing is stored twice;
//  - the walk down takes two levels per look-up through a table of
//    grandchildren held as row offsets, kept in step with the tree;
//  - the update is done on the way down the tree (see the notes below), so
//    that most symbols need no climb back up at all, and the others climb
//    only from the exchanged node to where its new ancestors meet the path;
//  - a match's distance starts from one table, made per file for its
//    coding, instead of two tables and the coding's parameters;
//  - hot state lives in locals, handed by value to the slow paths.
// Cost: per symbol, one dependent load per two levels of its code and about
// ten operations per level; per exchange, a short scan and a dozen stores.  The
// branches that end the walk and tell literals from matches cannot be
// predicted, and cost about as much as the rest.
// What it does not do: take a bit that is not there.  The next block is
// loaded when fewer than eight bytes of this one are left (as the plain
// form would load it a little later, if the data goes on); at the end of the
// file the last symbols are read bit by bit, so "Unexpected EOF" comes at
// the same bit as in the plain form, after the same bytes restored, and the
// trailer is read from the first whole byte after the end symbol.
#include <bit>
#include <cstring>

#include "decoder/position_code.hpp"
#include "decoder/symbol_tree.hpp"
#include "decoder/window.hpp"

namespace {

using BitWord = std::uint64_t;
constexpr unsigned BIT_WORD_BITS = 64;
static_assert(COPY_SLACK >= 16, "matches are copied in pieces of up to 16 bytes");

// No code is longer than MAX_CODE_BITS.  Along the path from a leaf up, each
// node weighs at least as much as the two below it on the path together (a
// node's sibling is never lighter than its own children, as in any Huffman
// tree), so the weights grow at least like the Fibonacci numbers, and the
// root weighs less than WEIGHT_LIMIT = 0x8000 < F(24) whenever a code is read.
constexpr unsigned MAX_CODE_BITS = 21;
static_assert(WEIGHT_LIMIT == 0x8000 && 46368 > WEIGHT_LIMIT, "F(24) = 46368 bounds the codes at 21 bits");

// The walk notes in one bit per level which nodes are due an exchange.
using DueBits = std::uint64_t;
constexpr unsigned DUE_BITS = 64;
static_assert(MAX_CODE_BITS < DUE_BITS, "one bit for every level of the deepest code");
static_assert(DUE_BITS == 8 * sizeof(DueBits));

// The bits are addressed by their place in the input block: bit i of the
// stream is bit 7 - i % 8 of buffer[i / 8].  While eight whole bytes are
// left in the block from the current one, one unaligned load gives at least
// 57 of the next bits, enough for a whole symbol with its position.
constexpr std::size_t WHOLE_WORD_BYTES = sizeof(BitWord);
constexpr unsigned SURE_BITS = BIT_WORD_BITS - 7;
static_assert(INPUT_KEEP >= WHOLE_WORD_BYTES - 1, "a block's last partial word moves in front of the next block");

BitWord load_big_endian(const unsigned char* p) {
    BitWord word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// The bits from bit on, the first at the top; valid while a whole word is left.
BitWord bits_at(const InputStream& in, std::size_t bit) {
    return load_big_endian(in.buffer + bit / 8) << (bit % 8);
}

bool whole_word_left(const InputStream& in, std::size_t bit) { return in.end - bit / 8 >= WHOLE_WORD_BYTES; }

// Loads the next block when fewer than eight bytes of this one are left.  The
// block's last bytes are kept in front of the next (refill_input keeps
// INPUT_KEEP of them), so the bit index moves with them.  Returns whether the
// file gave more; once it has not, the symbols left are read carefully.
bool load_next_block(std::size_t& bit) {
    InputStream& in = input_stream;
    std::size_t kept_from = in.end - INPUT_KEEP;
    bool more = refill_input(in);
    bit -= kept_from * 8;
    return more;
}

// One bit, reading the file only when the block is used up: its absence is
// fatal, and the bytes restored so far (up to out) are handed to the sink first.
unsigned careful_bit(std::size_t& bit, OutputSink& sink, std::size_t out) {
    InputStream& in = input_stream;
    if (bit / 8 == in.end) {
        sink.fill = out;
        if (!load_next_block(bit)) fail_with_message(MESSAGE_UNEXPECTED_EOF);
    }
    unsigned value = in.buffer[bit / 8] >> (7 - bit % 8) & 1;
    ++bit;
    return value;
}

unsigned careful_bits(unsigned count, std::size_t& bit, OutputSink& sink, std::size_t out) {
    unsigned value = 0;
    for (unsigned k = 0; k < count; ++k) value = value << 1 | careful_bit(bit, sink, out);
    return value;
}

// A match copied in pieces of PIECE bytes, the source lying at least that far
// back: every piece then reads only bytes already final, and the last may run
// past the match into the slack, where later bytes overwrite it.
template <std::size_t PIECE>
void copy_in_pieces(std::uint8_t* to, const std::uint8_t* from, unsigned length) {
    for (unsigned k = 0; k < length; k += PIECE) std::memcpy(to + k, from + k, PIECE);
}

// In 16-byte pieces where the source lies that far back, else in 8-byte
// pieces, else byte by byte.  Most matches take one piece.
void copy_match(std::uint8_t* buffer, std::size_t out, unsigned distance, unsigned length) {
    std::size_t from = out - 1 - (distance & WINDOW_MASK);
    if (out - from >= 16) {
        copy_in_pieces<16>(buffer + out, buffer + from, length);
    } else if (out - from >= 8) {
        copy_in_pieces<8>(buffer + out, buffer + from, length);
    } else {
        for (unsigned k = 0; k < length; ++k) buffer[out + k] = buffer[from + k];
    }
}

// The position code resolved for this file's coding, for each value of the
// first 8 bits read: the distance bits they settle (the high part, shifted,
// and the plain bits among them) and how many plain bits follow.  Those
// follow at the bottom of the distance: never more than its plain part holds.
struct PositionStart {
    std::uint16_t known;
    std::uint8_t extra;
};
PositionStart position_start[256];

template <const PositionCoding& coding>
constexpr bool plain_bits_fit() {
    return coding.length_bias <= SHORTEST_POSITION_CODE &&
           LONGEST_POSITION_CODE - coding.length_bias <= coding.high_shift &&
           coding.low_mask + 1u == 1u << coding.high_shift;
}
static_assert(plain_bits_fit<POSITION_CODING_12_BIT>() && plain_bits_fit<POSITION_CODING_11_BIT>());
// The most bits a symbol and its position take (the longest code, then the
// longest prefix with its plain bits): one whole word holds them all.
constexpr unsigned MAX_SYMBOL_BITS = MAX_CODE_BITS + LONGEST_POSITION_CODE + POSITION_CODING_12_BIT.high_shift;
static_assert(POSITION_CODING_12_BIT.high_shift >= POSITION_CODING_11_BIT.high_shift);
static_assert(MAX_SYMBOL_BITS <= SURE_BITS, "a whole word holds a symbol with its position");

void resolve_position_starts(const PositionCoding& coding) {
    for (unsigned v = 0; v < 256; ++v) {
        unsigned extra = code_length_table[v] - coding.length_bias;
        unsigned known = high_part_table[v] << coding.high_shift | ((v << extra) & coding.low_mask);
        position_start[v] = {static_cast<std::uint16_t>(known), static_cast<std::uint8_t>(extra)};
    }
}

// Two levels of the tree in one look-up, so that the walk down waits on one
// load per two levels instead of one per level.  Each child value c has a
// row, grand[c], named by its byte offset in the table, 8 * c: for an inner
// node x (whose children are the pair child[x], child[x] + 1), grand[x][b]
// is the row of child[child[x] + b].  The walk at the pair c, c + 1 reads the
// row two levels down at entry 2 * b1 + b2 from grand[c] (the rows of a pair
// are adjacent): the bits' part of that address is added to the table's
// first, so that one load follows another with no arithmetic between.  An
// exchange swaps whole subtrees, and a subtree's grandchildren travel with
// it, so keeping the table in step costs a few stores per exchange.  A leaf's
// child value names a row past the table's end, never read: its offset tells
// the walk it has ended and which symbol it found.
using RowOffset = std::uint32_t;
RowOffset grand[NODE_COUNT][2];
constexpr RowOffset ROW_BYTES = sizeof grand[0];
static_assert(ROW_BYTES == 2 * sizeof(RowOffset));

RowOffset row_of(unsigned c) { return c * ROW_BYTES; }
std::size_t child_value_of(RowOffset row) { return row / ROW_BYTES; }
bool is_leaf_row(RowOffset row) { return row >= row_of(SYMBOL_LEAF); }
// The row two levels down from the row of c, for the bits two = 2 * b1 + b2.
RowOffset row_below(RowOffset row, std::size_t two) {
    const unsigned char* entries = reinterpret_cast<const unsigned char*>(grand) + two * sizeof(RowOffset);
    RowOffset next;
    std::memcpy(&next, entries + row, sizeof next);
    return next;
}

void rebuild_grandchild(const SymbolTree& t) {
    for (unsigned x = 0; x < NODE_COUNT; ++x) {
        unsigned c = t.child[x];
        if (c >= SYMBOL_LEAF) continue;
        grand[x][0] = row_of(t.child[c]);
        grand[x][1] = row_of(t.child[c + 1]);
    }
}

// Format notes: the first child of an inner node always sits at an even
// index (the tree is built that way, and exchanges only move child values
// around), so node x is the (x & 1)th child of its parent.
constexpr unsigned sibling_place(unsigned x) { return x & 1; }

// Points the parent entries of what child value c names at node n, as the
// plain update does; for a leaf the second write repeats the first, so
// that no branch is needed.
void set_parent_of_fast(SymbolTree& t, unsigned c, unsigned n) {
    t.parent[c] = static_cast<std::uint16_t>(n);
    t.parent[c + (c < SYMBOL_LEAF)] = static_cast<std::uint16_t>(n);
}

// The highest node above n that is lighter than w (n's new weight).  Weights
// never fall along the index, so those nodes form one run: count it four at
// a time, without a branch per node.
unsigned highest_lighter(const SymbolTree& t, unsigned n, std::uint16_t w) {
    unsigned m = n, step;
    do {
        step = (t.weight[m + 1] < w) + (t.weight[m + 2] < w) + (t.weight[m + 3] < w) + (t.weight[m + 4] < w);
        m += step;
    } while (step == 4);
    return m;
}

// The exchange of the plain update: node n, now of weight w, trades its
// contents (weight and subtree) with node m.  Neither is the other's
// ancestor (m weighs no more than n did), so their own parent entries stay.
[[gnu::always_inline]] inline void exchange_contents(SymbolTree& t, unsigned n, unsigned m, std::uint16_t w) {
    t.weight[n] = t.weight[m];
    t.weight[m] = w;
    unsigned a = t.child[n], b = t.child[m];
    unsigned parent_n = t.parent[n], parent_m = t.parent[m];
    set_parent_of_fast(t, a, m);
    set_parent_of_fast(t, b, n);
    t.child[m] = static_cast<std::uint16_t>(a);
    t.child[n] = static_cast<std::uint16_t>(b);
    RowOffset g0 = grand[n][0], g1 = grand[n][1];
    grand[n][0] = grand[m][0];
    grand[n][1] = grand[m][1];
    grand[m][0] = g0;
    grand[m][1] = g1;
    grand[parent_n][sibling_place(n)] = row_of(b);
    grand[parent_m][sibling_place(m)] = row_of(a);
}

// The plain climb once more (tree_climb): the same counts and exchanges, from
// node n up, keeping the grandchild table in step.
void climb_fast(unsigned n) {
    SymbolTree& t = symbol_tree;
    do {
        std::uint16_t w = ++t.weight[n];
        if (t.weight[n + 1] < w) {
            unsigned m = highest_lighter(t, n, w);
            exchange_contents(t, n, m, w);
            n = m;
        }
        n = t.parent[n];
    } while (n != 0);
}

// Format notes: the end of an update whose walk down found an exchange due.
// Every node of the path is counted already; dues has a bit for each level
// of the path (the deepest lowest) that was due an exchange on the way down.
// The plain update, climbing from the leaf, would reach the deepest of them,
// path[e], exactly as the walk left it, and exchange it with m: the symbol's
// subtree moves to m, and the climb goes on from m's parent.  That chain of
// ancestors meets the path again at their lowest common ancestor path[k].
//  - Below it, the chain's nodes are counted now.  The path's nodes still
//    read one too heavy (the plain climb has not reached them), which matters
//    where one stands next to a chain node: in its neighbour test, and in the
//    scan for an exchange partner.  The test is corrected; a scan that a path
//    node may have cut short hands over to the plain climb instead.
//  - The path's nodes below the meeting place are no longer above the symbol:
//    their counts are taken back.
//  - From the meeting place up, the path's counts stand.  A node there needs
//    an exchange only if it was due on the way down (nothing changed since
//    makes a neighbour lighter); the deepest one that still is becomes the
//    next path[e], and the same steps repeat from it.
// The walk keeps no record of the path: path[level] is read back upward
// from the leaf's node through parent[], and the path nodes passed on the
// way to the meeting place have their counts taken back as they are passed.
// Those parent entries stay right throughout: an exchange rewrites only the
// parent entries of the children of the two nodes it swaps, and from path[e]
// up no path node is such a child.  m weighs what path[e] did, less than any
// of its ancestors and more than any of its descendants; a chain node is not
// on the path (the chain would have met it); and a partner done in place lies
// strictly between the chain node and the lowest path node above it.
void finish_update(unsigned leaf, unsigned depth, DueBits dues) {
    SymbolTree& t = symbol_tree;
    unsigned level = depth, at = leaf;  // at is path[level]
    auto climb_path_to = [&](unsigned target) {
        for (; level > target; --level) at = t.parent[at];
    };
    unsigned e = depth - static_cast<unsigned>(std::countr_zero(dues));
    for (;;) {
        climb_path_to(e);
        unsigned n = at;
        std::uint16_t w = t.weight[n];
        unsigned m = highest_lighter(t, n, w);
        exchange_contents(t, n, m, w);

        // low: the lowest path node at or above y, at path level k.  The
        // path nodes passed on the way are below the meeting place.
        unsigned k = e - 1, low = t.parent[n], y = t.parent[m];
        for (;;) {
            for (; low < y; --k) {
                t.weight[low] = static_cast<std::uint16_t>(t.weight[low] - 1);
                low = t.parent[low];
            }
            if (low == y) break;
            std::uint16_t wy = t.weight[y];
            if (t.weight[y + 1] - (low == y + 1 ? 1u : 0u) == wy) {
                std::uint16_t grown = static_cast<std::uint16_t>(wy + 1);
                unsigned partner = highest_lighter(t, y, grown);
                if (low <= partner + 1) {
                    // Take back the counts from low to the root (whose parent entry is 0).
                    for (unsigned p = low; p != 0; p = t.parent[p])
                        t.weight[p] = static_cast<std::uint16_t>(t.weight[p] - 1);
                    climb_fast(y);
                    return;
                }
                exchange_contents(t, y, partner, grown);
                y = partner;
            } else {
                t.weight[y] = static_cast<std::uint16_t>(wy + 1);
            }
            y = t.parent[y];
        }

        // The dues noted at path[k] and above: bit j for path[k - j].
        DueBits above = dues >> (depth - k);
        at = low;
        level = k;
        for (;; above &= above - 1) {
            if (above == 0) return;
            e = k - static_cast<unsigned>(std::countr_zero(above));
            climb_path_to(e);
            if (t.weight[at + 1] + 1 == t.weight[at]) break;
        }
    }
}

// The walk's due test, one bit per level: dues shifted up, with a 1 when the
// node's upper neighbour weighs less than the node's new weight, that is, as
// much as the node did (the neighbour never weighs less than that).  On
// x86-64 this is a compare and an add with carry: g++ makes a compare, a
// flag store and a shifted add of it, in the program's hottest loop, which
// measured 2.5% slower.
[[gnu::always_inline]] inline DueBits with_due_bit(DueBits dues, const std::uint16_t& neighbour,
                                                    std::uint16_t grown) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm("cmpw %w[grown], %[neighbour]\n\tadcq %[dues], %[dues]"
        : [dues] "+r"(dues)
        : [neighbour] "m"(neighbour), [grown] "r"(grown)
        : "cc");
    return dues;
#else
    return dues * 2 + (neighbour < grown);
#endif
}

// A symbol and its position read bit by bit: near the end of the input,
// where a whole word may not be there, and when the tree is due a halving
// (once in 32 K symbols).  This is the plain walk and the plain update, kept
// in step with the grandchild table.
struct CarefulSymbol {
    std::size_t bit;
    unsigned symbol;
    unsigned distance;
};

[[gnu::noinline]] CarefulSymbol decode_symbol_careful(std::size_t bit, OutputSink& sink, std::size_t out) {
    SymbolTree& t = symbol_tree;
    unsigned c = t.child[ROOT_NODE];
    while (c < SYMBOL_LEAF) c = t.child[c + careful_bit(bit, sink, out)];
    unsigned symbol = c - SYMBOL_LEAF;
    if (t.weight[ROOT_NODE] == WEIGHT_LIMIT) {
        tree_bump(symbol);
        rebuild_grandchild(t);
    } else {
        climb_fast(t.parent[c]);
    }
    unsigned distance = 0;
    if (symbol > END_SYMBOL) {
        PositionStart start = position_start[careful_bits(8, bit, sink, out)];
        distance = start.known | careful_bits(start.extra, bit, sink, out);
    }
    return {bit, symbol, distance};
}

}  // namespace

// Format notes on the update.  The plain update climbs from the leaf and
// exchanges a node whose new count would lift it above its upper neighbour,
// that is, when weight[n + 1] equals its old weight.  That test gives the same
// answer on the way down: the nodes below n on the path lie below it in the
// order, and the only one above it that can stand at n + 1 is its parent,
// which always weighs more.  So the walk counts every node it passes and
// notes, one bit per level, those that need an exchange.  None (about two
// symbols in three on real data): the update is complete.  Otherwise
// finish_update does the rest, from the node that holds the leaf.  The walk
// stores nothing but counts: a store per level for a record of the path
// cost more than reading the path back in the third of symbols that need it.
void expand_stream_fast(OutputSink& sink, const PositionCoding& coding) {
    SymbolTree& t = symbol_tree;
    tree_init();
    rebuild_grandchild(t);
    resolve_position_starts(coding);
    flush_output(sink);
    // The history in front of the first byte is the starting window, oldest
    // byte first: its zero tail, then the spaces.
    std::uint8_t* const buffer = sink.buffer;
    std::memset(buffer, 0, WINDOW_SIZE - WINDOW_START);
    std::memset(buffer + (WINDOW_SIZE - WINDOW_START), WINDOW_FILL, WINDOW_START);

    std::size_t out = sink.fill;
    const InputStream& in = input_stream;
    std::size_t bit = in.pos * 8;
    bool more_input = true;  // the file may hold more than the block
    // The next bits, at least enough for a code, whenever a whole word is
    // left: the last symbol's word shifted, so that the walk need not wait
    // for a load.
    BitWord next_bits = 0;
    auto reload_next_bits = [&] {
        if (whole_word_left(in, bit)) next_bits = bits_at(in, bit);
    };
    reload_next_bits();
    static_assert(SURE_BITS - MAX_SYMBOL_BITS >= MAX_CODE_BITS, "a word's bits left after a symbol hold the next code");
    for (;;) {
        if (out > OUTPUT_CAPACITY - MAX_MATCH) {
            sink.fill = out;
            flush_output(sink);
            out = sink.fill;
        }
        if (!whole_word_left(in, bit) && more_input) {
            more_input = load_next_block(bit);
            reload_next_bits();
        }

        unsigned symbol, distance = 0;
        if (whole_word_left(in, bit) && t.weight[ROOT_NODE] != WEIGHT_LIMIT) {
            // One bit per node counted on the way down, the deepest lowest:
            // whether it was due an exchange (the root never is).
            const BitWord word = bits_at(in, bit);
            unsigned depth = 0;
            DueBits dues = 0;
            std::size_t leaf = ROOT_NODE;  // the node that holds the leaf, at the end
            ++t.weight[ROOT_NODE];
            auto count_node = [&](std::size_t node) {
                std::uint16_t grown = static_cast<std::uint16_t>(t.weight[node] + 1);
                t.weight[node] = grown;
                dues = with_due_bit(dues, t.weight[node + 1], grown);
            };
            // Two levels a step.
            BitWord code = next_bits;
            RowOffset row = row_of(t.child[ROOT_NODE]);
            while (!is_leaf_row(row)) {
                std::size_t two = code >> (BIT_WORD_BITS - 2);
                std::size_t node = child_value_of(row) + (two >> 1);
                std::size_t next = t.child[node];
                RowOffset after = row_below(row, two);
                count_node(node);
                if (next >= SYMBOL_LEAF) {
                    depth += 1;
                    leaf = node;
                    row = row_of(static_cast<unsigned>(next));
                    break;
                }
                leaf = next + (two & 1);
                count_node(leaf);
                depth += 2;
                code <<= 2;
                row = after;
            }
            symbol = static_cast<unsigned>(child_value_of(row)) - SYMBOL_LEAF;
            bit += depth;
            const BitWord rest = word << depth;
            // Off the straight path (a third of symbols take it), which
            // keeps the loop's common path in one piece.
            if (dues != 0) [[unlikely]]
                finish_update(static_cast<unsigned>(leaf), depth, dues);
            if (symbol > END_SYMBOL) {
                // As decode_position: 8 bits, then the prefix's remaining
                // plain bits (the shift in two steps, so that none is defined).
                PositionStart start = position_start[rest >> (BIT_WORD_BITS - 8)];
                distance = start.known | static_cast<unsigned>(rest << 8 >> 1 >> (BIT_WORD_BITS - 1 - start.extra));
                bit += 8 + start.extra;
                next_bits = rest << (8 + start.extra);
            } else {
                next_bits = rest;
            }
        } else {
            CarefulSymbol careful = decode_symbol_careful(bit, sink, out);
            bit = careful.bit;
            symbol = careful.symbol;
            distance = careful.distance;
            reload_next_bits();
        }

        if (symbol < END_SYMBOL) [[likely]] {
            buffer[out++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        if (symbol == END_SYMBOL) break;
        unsigned length = symbol - MATCH_LENGTH_OFFSET;
        copy_match(buffer, out, distance, length);
        out += length;
    }
    sink.fill = out;
    // The trailer starts at the first whole byte after the compressed data.
    input_stream.pos = (bit + 7) / 8;
}
