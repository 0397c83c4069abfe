// SPDX-License-Identifier: MIT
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
//  - the update is done on the way down the tree (see the notes on the
//    update below), so that most symbols need no climb back up at all, and
//    the others climb only from the exchanged node to where its new
//    ancestors meet the path;
//  - a match's distance starts from one table, made per file for its
//    coding, instead of two tables and the coding's parameters;
//  - hot state lives in locals: where reading stands (a Reader) and where
//    the next byte goes.
// Unlike the rest of the program it tests for the end of the input block
// itself, and writes into the sink's buffer directly: the stream functions
// are called only per block.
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
//
// A build made with -DMORVELIN_ASSERT=ON checks the tree and the grandchild
// table after every update (see check_tree_in_step and
// check_order_along_path).
#include "formats/lzh/fast_expand.hpp"

#include <bit>
#include <cstring>
#include <utility>

#include "formats/lzh/position_code.hpp"
#include "formats/lzh/symbol_tree.hpp"
#include "formats/lzh/window.hpp"

#ifdef MORVELIN_ASSERT
#include <cstdio>
#include <cstdlib>
#endif

namespace lzh {

using io::COPY_SLACK;
using io::INPUT_KEEP;
using io::OUTPUT_CAPACITY;

namespace {

using BitWord = std::uint64_t;
constexpr unsigned BIT_WORD_BITS = 64;
static_assert(COPY_SLACK >= 16, "matches are copied in pieces of up to 16 bytes");

constexpr unsigned fibonacci(unsigned k) {
    unsigned a = 0, b = 1;
    for (unsigned i = 0; i < k; ++i) {
        unsigned next = a + b;
        a = b;
        b = next;
    }
    return a;
}
static_assert(fibonacci(1) == 1 && fibonacci(2) == 1 && fibonacci(24) == 46368);

// No code is longer than MAX_CODE_BITS.  Along the path from a leaf up, each
// node weighs at least as much as the two below it on the path together (a
// node's sibling is never lighter than its own children, as in any Huffman
// tree), so the node h levels above the leaf weighs at least F(h + 2).  A
// code of MAX_CODE_BITS + 1 bits would need a root of F(MAX_CODE_BITS + 3),
// but the root weighs less than WEIGHT_LIMIT whenever the walk reads a code.
constexpr unsigned MAX_CODE_BITS = 21;
static_assert(fibonacci(MAX_CODE_BITS + 3) > WEIGHT_LIMIT, "no code is longer than MAX_CODE_BITS");

// The walk notes in one bit per level which nodes are due an exchange.
using DueBits = std::uint64_t;
constexpr unsigned DUE_BITS = 64;
static_assert(MAX_CODE_BITS < DUE_BITS, "one bit for every level of the deepest code");
static_assert(DUE_BITS == 8 * sizeof(DueBits));

// --- Bits straight from the input block ---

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
bool load_next_block(InputStream& in, std::size_t& bit) {
    std::size_t kept_from = in.end - INPUT_KEEP;
    bool more = refill_input(in);
    bit -= kept_from * 8;
    return more;
}

// One bit, reading the file only when the block is used up.  Past the end
// the bit is 0 and the stream says it ran out; the bytes restored so far (up
// to out) are handed to the sink first, for the failure to keep.
unsigned careful_bit(InputStream& in, std::size_t& bit, OutputSink& sink, std::size_t out) {
    if (bit / 8 == in.end) {
        sink.fill = out;
        if (!load_next_block(in, bit)) {
            in.ran_out = true;
            return 0;
        }
    }
    unsigned value = in.buffer[bit / 8] >> (7 - bit % 8) & 1;
    ++bit;
    return value;
}

unsigned careful_bits(InputStream& in, unsigned count, std::size_t& bit, OutputSink& sink, std::size_t out) {
    unsigned value = 0;
    for (unsigned k = 0; k < count; ++k) value = value << 1 | careful_bit(in, bit, sink, out);
    return value;
}

// --- Matches copied straight out of the sink's buffer ---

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

// --- The position code, resolved per file ---

// The plain bits that follow the first 8 go at the bottom of the distance:
// never more than its plain part holds.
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
static_assert(SURE_BITS - MAX_SYMBOL_BITS >= MAX_CODE_BITS, "a word's bits left after a symbol hold the next code");

void resolve_position_starts(FastTables& f, const PositionCoding& coding) {
    for (unsigned v = 0; v < 256; ++v) f.position_starts[v] = position_start(v, coding);
}

// --- The grandchild table ---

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
constexpr RowOffset ROW_BYTES = sizeof(std::declval<GrandchildRows&>()[0]);
static_assert(ROW_BYTES == 2 * sizeof(RowOffset));

RowOffset row_of(unsigned c) { return c * ROW_BYTES; }
std::size_t child_value_of(RowOffset row) { return row / ROW_BYTES; }
bool is_leaf_row(RowOffset row) { return row >= row_of(LEAF_TAG); }
// The row two levels down from the row of c, for the bits two = 2 * b1 + b2.
RowOffset row_below(const GrandchildRows& grand, RowOffset row, std::size_t two) {
    const unsigned char* entries = reinterpret_cast<const unsigned char*>(grand) + two * sizeof(RowOffset);
    RowOffset next;
    std::memcpy(&next, entries + row, sizeof next);
    return next;
}

void rebuild_grandchild(GrandchildRows& grand, const SymbolTree& t) {
    for (unsigned x = 0; x < NODE_COUNT; ++x) {
        unsigned c = t.child[x];
        if (c >= LEAF_TAG) continue;
        grand[x][0] = row_of(t.child[c]);
        grand[x][1] = row_of(t.child[c + 1]);
    }
}

// Format notes: the first child of an inner node always sits at an even
// index (the tree is built that way, and exchanges only move child values
// around), so node x is the (x & 1)th child of its parent.
constexpr unsigned sibling_place(unsigned x) { return x & 1; }

// After exchange_nodes(t, n, m, ...): the rows of n and m trade places with
// their subtrees, and the parents of n and m each see a new grandchild.
[[gnu::always_inline]] inline void keep_grandchild_in_step(GrandchildRows& grand, const SymbolTree& t, unsigned n,
                                                           unsigned m) {
    RowOffset g0 = grand[n][0], g1 = grand[n][1];
    grand[n][0] = grand[m][0];
    grand[n][1] = grand[m][1];
    grand[m][0] = g0;
    grand[m][1] = g1;
    grand[t.parent[n]][sibling_place(n)] = row_of(t.child[n]);
    grand[t.parent[m]][sibling_place(m)] = row_of(t.child[m]);
}

// Reading the parents' entries before the exchange's stores, which the
// compiler cannot tell apart from them, measured 4 % slower.
[[gnu::always_inline]] inline void exchange_in_step(SymbolTree& t, GrandchildRows& grand, unsigned n, unsigned m,
                                                    std::uint16_t w) {
    exchange_nodes(t, n, m, w);
    keep_grandchild_in_step(grand, t, n, m);
}

// The plain climb from node n, keeping the grandchild table in step.
void climb_in_step(SymbolTree& t, GrandchildRows& grand, unsigned n) {
    climb_from(t, n, [&t, &grand](unsigned exchanged, unsigned partner) {
        keep_grandchild_in_step(grand, t, exchanged, partner);
    });
}

// highest_lighter, four nodes a step without a branch per node: weights
// never fall along the index, so the nodes lighter than w form one run, and
// WEIGHT_STOPS stop values end it below the root.  The partner lies 2.6
// nodes up on average, and the one-node loop's exit is mispredicted: with it
// in finish_update the whole program took 3 to 10 % longer on bench_v2
// (three runs of 21 alternating pairs).  The rare climbs keep the plain one.
unsigned highest_lighter_by_fours(const SymbolTree& t, unsigned n, std::uint16_t w) {
    unsigned m = n, step;
    do {
        step = (t.weight[m + 1] < w) + (t.weight[m + 2] < w) + (t.weight[m + 3] < w) + (t.weight[m + 4] < w);
        m += step;
    } while (step == 4);
    return m;
}

// --- The assertion build's check ---

#ifdef MORVELIN_ASSERT
[[noreturn]] void broken(const char* what, unsigned node) {
    std::fprintf(stderr, "fast path: %s at node %u\n", what, node);
    std::abort();
}

// The check's reads stay inside the tables.  Left out of the sanitizers and
// of the fuzzer's coverage counters, it costs the fuzzer a quarter of its
// speed instead of five sixths (750 inputs a second against 1,000 without
// the check, and 157 with it instrumented).
#if defined(__clang__)
#define NOT_INSTRUMENTED __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define NOT_INSTRUMENTED __attribute__((no_sanitize("address", "undefined")))
#endif

// The tree's invariants, and the grandchild table in step with it.
NOT_INSTRUMENTED void check_tree_in_step(const SymbolTree& t, const GrandchildRows& grand) {
    for (unsigned i = 0; i < WEIGHT_STOPS; ++i)
        if (t.weight[NODE_COUNT + i] != WEIGHT_STOP) broken("stop value overwritten", NODE_COUNT + i);
    if (t.parent[ROOT_NODE] != 0) broken("root's parent entry not 0", ROOT_NODE);
    for (unsigned n = 0; n < NODE_COUNT; ++n) {
        if (n > 0 && t.weight[n - 1] > t.weight[n]) broken("weight falls along the index", n);
        unsigned c = t.child[n];
        if (c >= LEAF_TAG) {
            if (c - LEAF_TAG >= SYMBOL_COUNT || t.parent[c] != n) broken("leaf and symbol entry disagree", n);
            continue;
        }
        if (c + 1 >= n || t.parent[c] != n || t.parent[c + 1] != n) broken("children and parent disagree", n);
        if (t.weight[n] != t.weight[c] + t.weight[c + 1]) broken("weight not the sum of the children's", n);
        if (grand[n][0] != row_of(t.child[c]) || grand[n][1] != row_of(t.child[c + 1]))
            broken("grandchild table out of step", n);
    }
}

// An update without an exchange adds one along the path and changes nothing
// else: the tree stays whole if the order holds at every node of the path.
// Checking only those keeps the assertion build fast enough to fuzz.
NOT_INSTRUMENTED void check_order_along_path(const SymbolTree& t, unsigned leaf) {
    for (unsigned n = leaf; n != 0; n = t.parent[n])
        if (t.weight[n] > t.weight[n + 1]) broken("weight falls along the index", n);
}
#else
void check_tree_in_step(const SymbolTree&, const GrandchildRows&) {}
void check_order_along_path(const SymbolTree&, unsigned) {}
#endif

// --- The update on the way down, and its finish ---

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
//
// The plain update, climbing from the leaf, would reach the deepest due node,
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
//    makes a neighbour lighter); the deepest one becomes the next path[e],
//    and the same steps repeat from it.
// The walk keeps no record of the path: path[level] is read back upward
// from the leaf's node through parent[], and the path nodes passed on the
// way to the meeting place have their counts taken back as they are passed.
// Those parent entries stay right throughout: an exchange rewrites only the
// parent entries of the children of the two nodes it swaps, and from path[e]
// up no path node is such a child.  m weighs what path[e] did, less than any
// of its ancestors and more than any of its descendants; a chain node is not
// on the path (the chain would have met it); and a partner done in place lies
// strictly between the chain node and the lowest path node above it.

// A place on the path of the symbol just walked: node is path[level], the
// root at level 0.
struct PathPlace {
    unsigned node;
    unsigned level;
};

void go_up_the_path_to(const SymbolTree& t, PathPlace& place, unsigned level) {
    for (; place.level > level; --place.level) place.node = t.parent[place.node];
}

void take_back_count(SymbolTree& t, unsigned node) { t.weight[node] = static_cast<std::uint16_t>(t.weight[node] - 1); }

// Moves low up to the lowest path node at or above node chain, taking back
// the counts of the path nodes it passes: they are no longer above the symbol.
// The chain and the path climb in step: on bench_v2 each of the 3.0 million
// chain nodes counted came right after exactly one path node passed, and
// 97 % of the meetings came with none, so the branch is predicted.  Passing
// the node with a conditional move instead measured 4 % slower over the
// whole program: the move puts the parent load on the loop's critical path.
void pass_path_nodes_below(SymbolTree& t, PathPlace& low, unsigned chain) {
    for (; low.node < chain; --low.level) {
        take_back_count(t, low.node);
        low.node = t.parent[low.node];
    }
}

// The root's parent entry is 0.
void take_back_counts_to_the_root(SymbolTree& t, unsigned node) {
    for (; node != 0; node = t.parent[node]) take_back_count(t, node);
}

// The chain of ancestors from chain (the parent of the node just exchanged)
// counted until it meets the path.  low is the lowest path node at or above the chain's
// current node.  Returns true when the
// chain has met the path at low, false when it has handed over to the plain
// climb, which has then finished the update.
bool count_chain_to_the_path(SymbolTree& t, GrandchildRows& grand, PathPlace& low, unsigned chain) {
    for (;;) {
        pass_path_nodes_below(t, low, chain);
        if (low.node == chain) return true;
        std::uint16_t chain_weight = t.weight[chain];
        // The path node standing at chain + 1, if any, reads one too heavy.
        if (t.weight[chain + 1] - (low.node == chain + 1 ? 1u : 0u) == chain_weight) {
            std::uint16_t grown = static_cast<std::uint16_t>(chain_weight + 1);
            unsigned partner = highest_lighter_by_fours(t, chain, grown);
            if (low.node <= partner + 1) {
                // The scan reached the path node and may have stopped short
                // at it: take back the path's counts from low up, and let
                // the plain climb do the rest.
                take_back_counts_to_the_root(t, low.node);
                climb_in_step(t, grand, chain);
                return false;
            }
            exchange_in_step(t, grand, chain, partner, grown);
            chain = partner;
        } else {
            t.weight[chain] = static_cast<std::uint16_t>(chain_weight + 1);
        }
        chain = t.parent[chain];
    }
}

// The end of an update whose walk down found an exchange due.  Every node of
// the path is counted already; dues has a bit for each level of the path
// (the deepest lowest) that was due an exchange on the way down, and leaf is
// the node holding the symbol, at level depth.
//
// Only the deepest due node at or above the meeting place is taken each
// round: the others stay due, and the next round takes the next of them.
// Each round changes only nodes below the meeting place (the chain, its
// partners and the path nodes passed), so the path nodes from there up keep
// their weights and their upper neighbours, and a node due on the way down
// is still due when its turn comes.  A loop that tested them again ran 0
// times over the tests, the benchmark and 196,474 fuzz inputs; the assertion
// build checks it instead.
void finish_update(SymbolTree& t, GrandchildRows& grand, unsigned leaf, unsigned depth, DueBits dues) {
    PathPlace place{leaf, depth};
    unsigned due_level = depth - static_cast<unsigned>(std::countr_zero(dues));
    for (;;) {
        go_up_the_path_to(t, place, due_level);
        unsigned due = place.node;
        std::uint16_t w = t.weight[due];
#ifdef MORVELIN_ASSERT
        if (t.weight[due + 1] + 1 != w) broken("a node due on the way down is no longer due", due);
#endif
        unsigned partner = highest_lighter_by_fours(t, due, w);
        exchange_in_step(t, grand, due, partner, w);
        place = {t.parent[due], due_level - 1};
        if (!count_chain_to_the_path(t, grand, place, t.parent[partner])) return;
        // The dues noted at the meeting place and above: bit j for path[level - j].
        DueBits still_due = dues >> (depth - place.level);
        if (still_due == 0) return;
        due_level = place.level - static_cast<unsigned>(std::countr_zero(still_due));
    }
}

// --- The walk down ---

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

// What the walk down found and counted.
struct Walk {
    unsigned symbol;
    unsigned depth;   // the code's length in bits
    std::size_t leaf;  // the node that holds the symbol
    DueBits dues;     // one bit per node counted, the deepest lowest: due an exchange
};

// The walk down, two levels a step, counting every node on the way (the
// root is never due).  code holds the symbol's code at its top.
[[gnu::always_inline]] inline Walk walk_and_count(SymbolTree& t, const GrandchildRows& grand, BitWord code) {
    Walk walk{0, 0, ROOT_NODE, 0};
    ++t.weight[ROOT_NODE];
    auto count_node = [&](std::size_t node) {
        std::uint16_t grown = static_cast<std::uint16_t>(t.weight[node] + 1);
        t.weight[node] = grown;
        walk.dues = with_due_bit(walk.dues, t.weight[node + 1], grown);
    };
    const std::uint16_t* const child = t.child;
    RowOffset row = row_of(child[ROOT_NODE]);
    while (!is_leaf_row(row)) {
        std::size_t two = code >> (BIT_WORD_BITS - 2);
        std::size_t node = child_value_of(row) + (two >> 1);
        std::size_t next = child[node];
        RowOffset after = row_below(grand, row, two);
        count_node(node);
        if (next >= LEAF_TAG) {
            walk.depth += 1;
            walk.leaf = node;
            row = row_of(static_cast<unsigned>(next));
            break;
        }
        walk.leaf = next + (two & 1);
        count_node(walk.leaf);
        walk.depth += 2;
        code <<= 2;
        row = after;
    }
    walk.symbol = static_cast<unsigned>(child_value_of(row)) - LEAF_TAG;
    return walk;
}

// --- One symbol with its position ---

struct Symbol {
    unsigned symbol;
    unsigned distance;  // for a match
};

// Where the loop reads: the bit index in the input block, and the next bits,
// at least enough for a code, whenever a whole word is left (the last
// symbol's word shifted, so that the walk need not wait for a load).
struct Reader {
    std::size_t bit;
    BitWord next_bits;
    bool more_input;  // the file may hold more than the block
};

void reload_next_bits(const InputStream& in, Reader& reader) {
    if (whole_word_left(in, reader.bit)) reader.next_bits = bits_at(in, reader.bit);
}

// A symbol and its position from a whole word: the walk with the update,
// then the position's bits from what is left of the word.
[[gnu::always_inline]] inline Symbol decode_symbol_fast(FastDecoder& d, Reader& reader) {
    SymbolTree& t = d.tree;
    const BitWord word = bits_at(d.in, reader.bit);
    Walk walk = walk_and_count(t, d.fast.grand, reader.next_bits);
    reader.bit += walk.depth;
    const BitWord rest = word << walk.depth;
    // Off the straight path (a third of symbols take it), which keeps the
    // loop's common path in one piece.
    if (walk.dues != 0) [[unlikely]] {
        finish_update(t, d.fast.grand, static_cast<unsigned>(walk.leaf), walk.depth, walk.dues);
        check_tree_in_step(t, d.fast.grand);
    } else {
        check_order_along_path(t, static_cast<unsigned>(walk.leaf));
    }
    if (walk.symbol <= END_SYMBOL) {
        reader.next_bits = rest;
        return {walk.symbol, 0};
    }
    // As decode_position: 8 bits, then the prefix's remaining plain bits
    // (the shift in two steps, so that none is undefined).
    PositionStart start = d.fast.position_starts[rest >> (BIT_WORD_BITS - 8)];
    unsigned following = static_cast<unsigned>(rest << 8 >> 1 >> (BIT_WORD_BITS - 1 - start.following));
    reader.bit += 8 + start.following;
    reader.next_bits = rest << (8 + start.following);
    return {walk.symbol, position_distance(start, following)};
}

// A symbol and its position read bit by bit: near the end of the input,
// where a whole word may not be there, and when the tree is due a halving
// (once in 32 K symbols).  This is the plain walk and the plain update, kept
// in step with the grandchild table.
[[gnu::noinline]] Symbol decode_symbol_careful(FastDecoder& d, Reader& reader, std::size_t out) {
    SymbolTree& t = d.tree;
    OutputSink& sink = d.out;
    unsigned c = t.child[ROOT_NODE];
    while (c < LEAF_TAG) c = t.child[c + careful_bit(d.in, reader.bit, sink, out)];
    if (t.weight[ROOT_NODE] == WEIGHT_LIMIT) {
        tree_halve(t);
        rebuild_grandchild(d.fast.grand, t);
    }
    climb_in_step(t, d.fast.grand, t.parent[c]);
    check_tree_in_step(t, d.fast.grand);
    unsigned symbol = c - LEAF_TAG, distance = 0;
    if (symbol > END_SYMBOL) {
        PositionStart start = d.fast.position_starts[careful_bits(d.in, 8, reader.bit, sink, out)];
        distance = position_distance(start, careful_bits(d.in, start.following, reader.bit, sink, out));
    }
    reload_next_bits(d.in, reader);
    if (d.in.ran_out) return {END_SYMBOL, 0};
    return {symbol, distance};
}

// --- The loop ---

// The tables for a new file, and the history in front of the first byte:
// the starting window, oldest byte first, its zero tail, then the spaces.
std::uint8_t* start_decoding(FastDecoder& d, const PositionCoding& coding) {
    OutputSink& sink = d.out;
    tree_init(d.tree);
    rebuild_grandchild(d.fast.grand, d.tree);
    resolve_position_starts(d.fast, coding);
    flush_output(sink);
    std::memset(sink.buffer, 0, WINDOW_SIZE - WINDOW_START);
    std::memset(sink.buffer + (WINDOW_SIZE - WINDOW_START), WINDOW_FILL, WINDOW_START);
    return sink.buffer;
}

// Whether a whole match might not fit after out.
bool no_room_for_a_match(std::size_t out) { return out > OUTPUT_CAPACITY - MAX_MATCH; }

// Writes the bytes up to out to the sink; false when it refuses them.
bool write_out(OutputSink& sink, std::size_t out) {
    sink.fill = out;
    return io::flush_output(sink);
}

// Loads the next block when a whole word is no longer left in this one.
void keep_a_whole_word(InputStream& in, Reader& reader) {
    if (!whole_word_left(in, reader.bit) && reader.more_input) {
        reader.more_input = load_next_block(in, reader.bit);
        reload_next_bits(in, reader);
    }
}

}  // namespace

Status expand_stream_fast(FastDecoder& d, const PositionCoding& coding) {
    OutputSink& sink = d.out;
    std::uint8_t* const buffer = start_decoding(d, coding);
    if (sink.write_failed) return Status::OUTPUT_ERROR;
    std::size_t out = sink.fill;
    Reader reader{d.in.pos * 8, 0, true};
    reload_next_bits(d.in, reader);
    for (;;) {
        if (no_room_for_a_match(out)) [[unlikely]] {
            if (!write_out(sink, out)) return Status::OUTPUT_ERROR;
            out = sink.fill;
        }
        keep_a_whole_word(d.in, reader);
        Symbol s = whole_word_left(d.in, reader.bit) && d.tree.weight[ROOT_NODE] != WEIGHT_LIMIT
                       ? decode_symbol_fast(d, reader)
                       : decode_symbol_careful(d, reader, out);
        if (s.symbol < END_SYMBOL) [[likely]] {
            buffer[out++] = static_cast<std::uint8_t>(s.symbol);
            continue;
        }
        if (s.symbol == END_SYMBOL) break;
        unsigned length = s.symbol - MATCH_LENGTH_OFFSET;
        copy_match(buffer, out, s.distance, length);
        out += length;
    }
    // The careful path ends the loop as if at the end symbol when the input
    // ran out, having handed the bytes restored before it to the sink.
    if (d.in.ran_out) return Status::UNEXPECTED_EOF;
    sink.fill = out;
    // The trailer starts at the first whole byte after the compressed data.
    d.in.pos = (reader.bit + 7) / 8;
    return Status::OK;
}

}  // namespace lzh
