// SPDX-License-Identifier: MIT
// The adaptive symbol tree: one adaptive Huffman code over 315 symbols
// (0..255 literal bytes, 256 the end of the data, 257..314 match lengths
// 3..60).  Encoder and decoder start from the same tree and both count every
// symbol, so the code follows the data; the layout, the update and its
// tie-breaks decide every later code and must not change.
//
// Layout: nodes 0..628 ordered by weight (never decreasing along the index),
// the root at 628.  The two children of an inner node are adjacent, the first
// at child[n], the second at child[n] + 1.  A leaf holds LEAF_TAG + s in
// child[], and parent[LEAF_TAG + s] names the node holding symbol s.  The
// stop value weight[NODE_COUNT] = 0xFFFF ends every upward search.
//
// Words used throughout: to count a node is to add one to its weight; the
// update of a symbol counts every node from its leaf to the root, exchanging
// a node with a lighter one above it where the count would break the order;
// the climb is that update's way up; a halving rebuilds the tree with every
// weight halved.
//
// Cost: one walk down per symbol, one climb with a short scan per exchange,
// and a halving (one linear pass of merging) whenever the root's weight
// reaches WEIGHT_LIMIT.  Codes have no fixed maximum length.
#pragma once

#include <cstdint>

#include "formats/lzh/bit_reader.hpp"

namespace lzh {

inline constexpr unsigned SYMBOL_COUNT = 315;
inline constexpr unsigned NODE_COUNT = 2 * SYMBOL_COUNT - 1;
inline constexpr unsigned ROOT_NODE = NODE_COUNT - 1;
// Added to a symbol to make a leaf's child value: values at or above it
// mark a leaf, and name the symbol's own entry in parent[].
inline constexpr unsigned LEAF_TAG = NODE_COUNT;
inline constexpr std::uint16_t WEIGHT_LIMIT = 0x8000;
inline constexpr std::uint16_t WEIGHT_STOP = 0xFFFF;
// Stop values above the root: one ends every upward search; the fast path's
// scan for an exchange partner reads up to four places ahead, and needs the
// other three.
inline constexpr unsigned WEIGHT_STOPS = 4;
inline constexpr unsigned END_SYMBOL = 256;

static_assert(NODE_COUNT == 629 && ROOT_NODE == 628);
static_assert(END_SYMBOL < SYMBOL_COUNT);

struct SymbolTree {
    std::uint16_t weight[NODE_COUNT + WEIGHT_STOPS];
    std::uint16_t child[NODE_COUNT];
    std::uint16_t parent[NODE_COUNT + SYMBOL_COUNT];
    // The halving's own room: the leaves gathered with their weights halved.
    std::uint16_t leaf_weight[SYMBOL_COUNT];
    std::uint16_t leaf_child[SYMBOL_COUNT];
};

void tree_init(SymbolTree& t);
// Walks down the tree bit by bit and updates it for the symbol found.
unsigned decode_symbol(SymbolTree& t, BitReader& bits);
// The halving when it is due, then the climb from the symbol's leaf.
void tree_update(SymbolTree& t, unsigned symbol);
void tree_halve(SymbolTree& t);

// Points the parent entries of what child value c names (a leaf's symbol
// entry, or both children of an inner node) at node n.  For a leaf the
// second store repeats the first, so that no branch is needed: whether a
// child is a leaf follows the data and would be mispredicted.
inline void set_parent_of(SymbolTree& t, unsigned c, unsigned n) {
    t.parent[c] = static_cast<std::uint16_t>(n);
    t.parent[c + (c < LEAF_TAG)] = static_cast<std::uint16_t>(n);
}

// The highest node above n that is lighter than w; n itself when there is
// none.  The stop value ends the scan below the root.
inline unsigned highest_lighter(const SymbolTree& t, unsigned n, std::uint16_t w) {
    while (t.weight[n + 1] < w) ++n;
    return n;
}

// Format notes: the exchange of the update.  Node n, whose new weight is w,
// trades its contents (weight and subtree, not its position's parent) with
// node m, the highest node lighter than w.  Neither is the other's ancestor
// (m weighs less than n's parent), so their own parent entries stay.
inline void exchange_nodes(SymbolTree& t, unsigned n, unsigned m, std::uint16_t w) {
    t.weight[n] = t.weight[m];
    t.weight[m] = w;
    unsigned a = t.child[n], b = t.child[m];
    set_parent_of(t, a, m);
    set_parent_of(t, b, n);
    t.child[m] = static_cast<std::uint16_t>(a);
    t.child[n] = static_cast<std::uint16_t>(b);
}

// Format notes: the climb, from node n (whose count is still to come) to the
// root.  Count node n; if that lifts it above its upper neighbour, exchange
// it with the highest node still lighter than it, then go on from that
// position's parent.  The stop value keeps the root from ever being
// exchanged, and for any other node the root's weight ends the scan.
// after_exchange(n, m) follows each exchange, for a caller that keeps
// something derived from the tree in step with it.
template <typename AfterExchange>
void climb_from(SymbolTree& t, unsigned n, AfterExchange after_exchange) {
    do {
        std::uint16_t w = ++t.weight[n];
        if (t.weight[n + 1] < w) {
            unsigned m = highest_lighter(t, n, w);
            exchange_nodes(t, n, m, w);
            after_exchange(n, m);
            n = m;
        }
        n = t.parent[n];
    } while (n != 0);
}

}  // namespace lzh
