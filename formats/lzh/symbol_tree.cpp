// SPDX-License-Identifier: MIT
#include "formats/lzh/symbol_tree.hpp"

namespace lzh {

// Format notes: every symbol starts with weight 1, the leaves in symbol
// order at nodes 0..314; inner nodes pair them from the bottom, so the first
// 236 leaves (0..117) lie one level deeper than the rest: 9-bit codes for
// symbols 0..117, 8-bit codes for 118..314.
void tree_init(SymbolTree& t) {
    for (unsigned s = 0; s < SYMBOL_COUNT; ++s) {
        t.weight[s] = 1;
        t.child[s] = static_cast<std::uint16_t>(s + LEAF_TAG);
        t.parent[s + LEAF_TAG] = static_cast<std::uint16_t>(s);
    }
    for (unsigned i = 0, n = SYMBOL_COUNT; n < NODE_COUNT; ++n, i += 2) {
        t.weight[n] = static_cast<std::uint16_t>(t.weight[i] + t.weight[i + 1]);
        t.child[n] = static_cast<std::uint16_t>(i);
        t.parent[i] = t.parent[i + 1] = static_cast<std::uint16_t>(n);
    }
    for (unsigned i = 0; i < WEIGHT_STOPS; ++i) t.weight[NODE_COUNT + i] = WEIGHT_STOP;
    t.parent[ROOT_NODE] = 0;
}

// Format notes: bit 0 takes the first child, bit 1 the second.  Every symbol
// decoded is counted, the end symbol included.
unsigned decode_symbol(SymbolTree& t, BitReader& bits) {
    unsigned c = t.child[ROOT_NODE];
    while (c < LEAF_TAG) c = t.child[c + read_bit(bits)];
    unsigned symbol = c - LEAF_TAG;
    tree_update(t, symbol);
    return symbol;
}

// Format notes: the halving test comes before the increment, so the root
// reaches WEIGHT_LIMIT at the end of one update and is halved at the start of
// the next.
void tree_update(SymbolTree& t, unsigned symbol) {
    if (t.weight[ROOT_NODE] == WEIGHT_LIMIT) tree_halve(t);
    climb_from(t, t.parent[LEAF_TAG + symbol], [](unsigned, unsigned) {});
}

// Format notes: the leaves are gathered in node order at the bottom with
// their weights halved, rounding up so none becomes 0.  The inner nodes are
// then rebuilt pairwise from the bottom, each new node inserted above every
// node of a weight not above its own (after all nodes of equal weight); the
// nodes above the insertion point move up one place, and later pairs take
// whatever stands at their positions by then.
//
// That insertion is done here as a merge, in one pass from the bottom.  The
// k-th new node pairs positions 2k and 2k + 1, and nothing is ever inserted
// at or below them (every later node weighs at least as much as the pair), so
// those positions are final when it is made, and the new nodes come in order
// of weight.  So each position takes the next leaf, or the next new node when
// its pair is already placed and it is lighter than that leaf: a leaf goes
// first among equal weights, since a new node is inserted after them.
void tree_halve(SymbolTree& t) {
    std::uint16_t* const leaf_weight = t.leaf_weight;
    std::uint16_t* const leaf_child = t.leaf_child;
    unsigned leaves = 0;
    for (unsigned n = 0; n < NODE_COUNT; ++n) {
        if (t.child[n] >= LEAF_TAG) {
            leaf_weight[leaves] = static_cast<std::uint16_t>((t.weight[n] + 1) / 2);
            leaf_child[leaves] = t.child[n];
            ++leaves;
        }
    }
    unsigned next_leaf = 0, next_pair = 0;  // the next new node pairs 2 * next_pair and the one above
    for (unsigned n = 0; n < NODE_COUNT; ++n) {
        unsigned first = 2 * next_pair;
        bool pair_placed = first + 1 < n;
        std::uint16_t pair_weight = pair_placed ? static_cast<std::uint16_t>(t.weight[first] + t.weight[first + 1]) : 0;
        if (next_leaf < SYMBOL_COUNT && (!pair_placed || leaf_weight[next_leaf] <= pair_weight)) {
            t.weight[n] = leaf_weight[next_leaf];
            t.child[n] = leaf_child[next_leaf];
            ++next_leaf;
        } else {
            t.weight[n] = pair_weight;
            t.child[n] = static_cast<std::uint16_t>(first);
            ++next_pair;
        }
    }
    for (unsigned n = 0; n < NODE_COUNT; ++n) set_parent_of(t, t.child[n], n);
}

}  // namespace lzh
