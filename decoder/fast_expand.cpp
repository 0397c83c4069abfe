// The decoder's fast path: expand_stream written once more for speed.
//
// It reads exactly the bits that the plain form reads, keeps the tree
// exactly as the plain form keeps it, and produces the same bytes with the
// same failures; tests run both on random streams and compare.  What differs
// is only how the work is done:
//  - bits come from a 64-bit word refilled from the input block eight bytes
//    at a time, instead of one byte per eight calls;
//  - the sink's buffer is the window: the last 2048 bytes before the next
//    free place are the history, so a match is copied straight out of it and
//    nothing is stored twice;
//  - the walk down takes two levels per look-up through a table of
//    grandchildren, kept in step with the tree;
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
// What it does not do: read ahead of need.  The file is read only when a bit
// is needed and the block is used up, so "Unexpected EOF" comes at the same
// moment as in the plain form, and the whole bytes left in the bit word at
// the end symbol are handed back for the trailer.
#include <bit>
#include <cstring>

#include "decoder/position_code.hpp"
#include "decoder/symbol_tree.hpp"
#include "decoder/window.hpp"

namespace {

using BitWord = std::uint64_t;
constexpr unsigned BIT_WORD_BITS = 64;
static_assert(INPUT_KEEP * 8 >= BIT_WORD_BITS, "every whole byte left in the bit word can be handed back");
static_assert(COPY_SLACK >= 8, "matches are copied in 8-byte pieces");

// No code is longer than MAX_CODE_BITS.  Along the path from a leaf up, each
// node weighs at least as much as the two below it on the path together (a
// node's sibling is never lighter than its own children, as in any Huffman
// tree), so the weights grow at least like the Fibonacci numbers, and the
// root weighs less than WEIGHT_LIMIT = 0x8000 < F(24) whenever a code is read.
constexpr unsigned MAX_CODE_BITS = 21;
static_assert(WEIGHT_LIMIT == 0x8000 && 46368 > WEIGHT_LIMIT, "F(24) = 46368 bounds the codes at 21 bits");
static_assert(MAX_CODE_BITS <= BIT_WORD_BITS - 8, "a topped-up bit word holds a whole code");

// The walk notes in one bit per level which nodes are due an exchange.
using DueBits = std::uint64_t;
constexpr unsigned DUE_BITS = 64;
static_assert(MAX_CODE_BITS < DUE_BITS, "one bit for every level of the deepest code");
static_assert(DUE_BITS == 8 * sizeof(DueBits));

// The unread bits: the next one at the top of word, count of them valid, and
// the next input byte at pos.  The decoding loop keeps this in locals and
// hands it by value to the slow path, so that it stays in registers.
struct BitSupply {
    BitWord word;
    unsigned count;
    std::size_t pos;
};

BitWord load_big_endian(const unsigned char* p) {
    BitWord word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// Takes whole bytes of the current block while they fit; never reads the file.
BitSupply top_up(BitSupply b) {
    const InputStream& in = input_stream;
    if (in.end - b.pos >= sizeof(BitWord)) {
        // Eight bytes at once.  The bits below the new count are the stream's
        // next bits, and are put again in the same places later.
        b.word |= load_big_endian(in.buffer + b.pos) >> b.count;
        b.pos += (BIT_WORD_BITS - 1 - b.count) / 8;
        b.count |= BIT_WORD_BITS - 8;
        return b;
    }
    for (; b.count <= BIT_WORD_BITS - 8 && b.pos < in.end; b.count += 8)
        b.word |= BitWord{in.buffer[b.pos++]} << (BIT_WORD_BITS - 8 - b.count);
    return b;
}

// Makes sure that at least `needed` bits are there, reading the file when the
// block is used up.  The bits are needed, so their absence is fatal; the
// bytes restored so far (up to out) are handed to the sink first.
[[gnu::noinline]] BitSupply refill_bits(BitSupply b, unsigned needed, OutputSink& sink, std::size_t out) {
    InputStream& in = input_stream;
    for (; b.count < needed; b.count += 8) {
        if (b.pos == in.end) {
            in.pos = b.pos;
            sink.fill = out;
            if (!refill_input(in)) fail_with_message(MESSAGE_UNEXPECTED_EOF);
            b.pos = in.pos;
        }
        b.word |= BitWord{in.buffer[b.pos++]} << (BIT_WORD_BITS - 8 - b.count);
    }
    return b;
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

void resolve_position_starts(const PositionCoding& coding) {
    for (unsigned v = 0; v < 256; ++v) {
        unsigned extra = code_length_table[v] - coding.length_bias;
        unsigned known = high_part_table[v] << coding.high_shift | ((v << extra) & coding.low_mask);
        position_start[v] = {static_cast<std::uint16_t>(known), static_cast<std::uint8_t>(extra)};
    }
}

// Two levels of the tree in one look-up, so that the walk down waits on one
// load per two levels instead of one per level.  grandchild[x][b] is
// child[child[x] + b], meaningful when child[x] is an inner node; the walk at
// the pair c, c + 1 reads child[c + b1] and grandchild[c + b1][b2] at once.
// An exchange swaps whole subtrees, and a subtree's grandchildren travel with
// it, so keeping the table in step costs a few stores per exchange.
std::uint16_t grandchild[NODE_COUNT][2];

void rebuild_grandchild(const SymbolTree& t) {
    for (unsigned x = 0; x < NODE_COUNT; ++x) {
        unsigned c = t.child[x];
        if (c >= SYMBOL_LEAF) continue;
        grandchild[x][0] = t.child[c];
        grandchild[x][1] = t.child[c + 1];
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
    std::uint16_t g0 = grandchild[n][0], g1 = grandchild[n][1];
    grandchild[n][0] = grandchild[m][0];
    grandchild[n][1] = grandchild[m][1];
    grandchild[m][0] = g0;
    grandchild[m][1] = g1;
    grandchild[parent_n][sibling_place(n)] = static_cast<std::uint16_t>(b);
    grandchild[parent_m][sibling_place(m)] = static_cast<std::uint16_t>(a);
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
    BitSupply b{0, 0, input_stream.pos};
    auto take_bits = [&](unsigned n) {
        unsigned value = static_cast<unsigned>(b.word >> (BIT_WORD_BITS - n));
        b.word <<= n;
        b.count -= n;
        return value;
    };
    auto need_bits = [&](unsigned n) {
        if (b.count < n) b = refill_bits(b, n, sink, out);
    };

    for (;;) {
        if (out > OUTPUT_CAPACITY - MAX_MATCH) {
            sink.fill = out;
            flush_output(sink);
            out = sink.fill;
        }
        b = top_up(b);

        unsigned c = t.child[ROOT_NODE];
        if (t.weight[ROOT_NODE] == WEIGHT_LIMIT) {
            // The update halves first (once in 32 K symbols): walk, then update plainly.
            while (c < SYMBOL_LEAF) {
                need_bits(1);
                c = t.child[c + take_bits(1)];
            }
            tree_bump(c - SYMBOL_LEAF);
            rebuild_grandchild(t);
        } else {
            // One bit per node counted on the way down, the deepest lowest:
            // whether it was due an exchange (the root never is).
            unsigned depth = 0;
            DueBits dues = 0;
            std::size_t leaf = ROOT_NODE;  // the node that holds the leaf, at the end
            ++t.weight[ROOT_NODE];
            auto count_node = [&](std::size_t node) {
                std::uint16_t grown = static_cast<std::uint16_t>(t.weight[node] + 1);
                t.weight[node] = grown;
                dues = with_due_bit(dues, t.weight[node + 1], grown);
            };
            if (b.count >= MAX_CODE_BITS) {
                // Every bit the code can take is in the word: two levels a step.
                BitWord word = b.word;
                std::size_t pair = c;
                while (pair < SYMBOL_LEAF) {
                    std::size_t two = word >> (BIT_WORD_BITS - 2);
                    std::size_t node = pair + (two >> 1);
                    std::size_t next = t.child[node], after = grandchild[node][two & 1];
                    count_node(node);
                    if (next >= SYMBOL_LEAF) {
                        depth += 1;
                        leaf = node;
                        pair = next;
                        break;
                    }
                    leaf = next + (two & 1);
                    count_node(leaf);
                    depth += 2;
                    word <<= 2;
                    pair = after;
                }
                c = static_cast<unsigned>(pair);
                b.word <<= depth;
                b.count -= depth;
            } else {
                // Near the end of the input: one level at a time, so that no
                // bit beyond the symbol's own is asked for.
                while (c < SYMBOL_LEAF) {
                    need_bits(1);
                    leaf = c + take_bits(1);
                    count_node(leaf);
                    ++depth;
                    c = t.child[leaf];
                }
            }
            if (dues != 0) finish_update(static_cast<unsigned>(leaf), depth, dues);
        }
        unsigned symbol = c - SYMBOL_LEAF;

        if (symbol < END_SYMBOL) {
            buffer[out++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        if (symbol == END_SYMBOL) break;
        // A match: as decode_position, 8 bits, then the prefix's remaining plain bits.
        need_bits(8);
        PositionStart start = position_start[take_bits(8)];
        unsigned distance = start.known;
        if (start.extra != 0) {
            need_bits(start.extra);
            distance |= take_bits(start.extra);
        }
        unsigned length = symbol - MATCH_LENGTH_OFFSET;
        copy_match(buffer, out, distance, length);
        out += length;
    }
    sink.fill = out;
    input_stream.pos = b.pos;
    unread_input(input_stream, b.count / 8);
}
