#include "decoder/symbol_tree.hpp"

#include "decoder/bit_reader.hpp"

SymbolTree symbol_tree;

// Format notes: every symbol starts with weight 1, the leaves in symbol
// order at nodes 0..314; inner nodes pair them from the bottom, so the first
// 236 leaves (0..117) lie one level deeper than the rest: 9-bit codes for
// symbols 0..117, 8-bit codes for 118..314.
void tree_init() {
    SymbolTree& t = symbol_tree;
    for (unsigned s = 0; s < SYMBOL_COUNT; ++s) {
        t.weight[s] = 1;
        t.child[s] = static_cast<std::uint16_t>(s + SYMBOL_LEAF);
        t.parent[s + SYMBOL_LEAF] = static_cast<std::uint16_t>(s);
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
unsigned decode_symbol() {
    const SymbolTree& t = symbol_tree;
    unsigned c = t.child[ROOT_NODE];
    while (c < SYMBOL_LEAF) c = t.child[c + read_bit()];
    unsigned symbol = c - SYMBOL_LEAF;
    tree_bump(symbol);
    return symbol;
}

// Points the parent entries of what child value c names (a leaf's symbol
// entry, or both children of an inner node) at node n.
static void set_parent_of(unsigned c, unsigned n) {
    SymbolTree& t = symbol_tree;
    t.parent[c] = static_cast<std::uint16_t>(n);
    if (c < SYMBOL_LEAF) t.parent[c + 1] = static_cast<std::uint16_t>(n);
}

// The upward part of tree_bump, from node n (whose weight is still to be
// counted) to the root.
static void tree_climb(unsigned n);

// Format notes: the halving test comes before the increment, so the root
// reaches WEIGHT_LIMIT at the end of one update and is halved at the start of
// the next.
void tree_bump(unsigned symbol) {
    if (symbol_tree.weight[ROOT_NODE] == WEIGHT_LIMIT) tree_rebuild();
    tree_climb(symbol_tree.parent[SYMBOL_LEAF + symbol]);
}

// Format notes: count node n; if that lifts it above its upper neighbour,
// exchange its contents (weight and subtree, not its position's parent) with
// the highest node still lighter than it, then go on from that position's
// parent.  The stop value keeps the root from ever being exchanged, and for
// any other node the root's weight ends the search.
static void tree_climb(unsigned n) {
    SymbolTree& t = symbol_tree;
    do {
        std::uint16_t w = ++t.weight[n];
        if (t.weight[n + 1] < w) {
            unsigned m = n + 1;
            while (t.weight[m + 1] < w) ++m;
            t.weight[n] = t.weight[m];
            t.weight[m] = w;
            unsigned a = t.child[n], b = t.child[m];
            set_parent_of(a, m);
            set_parent_of(b, n);
            t.child[m] = static_cast<std::uint16_t>(a);
            t.child[n] = static_cast<std::uint16_t>(b);
            n = m;
        }
        n = t.parent[n];
    } while (n != 0);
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
void tree_rebuild() {
    SymbolTree& t = symbol_tree;
    static std::uint16_t leaf_weight[SYMBOL_COUNT], leaf_child[SYMBOL_COUNT];
    unsigned leaves = 0;
    for (unsigned n = 0; n < NODE_COUNT; ++n) {
        if (t.child[n] >= SYMBOL_LEAF) {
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
    for (unsigned n = 0; n < NODE_COUNT; ++n) set_parent_of(t.child[n], n);
}
