// The adaptive symbol tree: one adaptive Huffman code over 315 symbols
// (0..255 literal bytes, 256 the end of the data, 257..314 match lengths
// 3..60).  Encoder and decoder start from the same tree and both count every
// symbol, so the code follows the data; the layout, the update and its
// tie-breaks decide every later code and must not change.
//
// Layout: nodes 0..628 ordered by weight (never decreasing along the index),
// the root at 628.  The two children of an inner node are adjacent, the first
// at child[n], the second at child[n] + 1.  A leaf holds SYMBOL_LEAF + s in
// child[], and parent[SYMBOL_LEAF + s] names the node holding symbol s.  The
// stop value weight[NODE_COUNT] = 0xFFFF ends every upward search.
//
// Cost: one walk down per symbol, one walk up with a short scan per exchange,
// and a halving (one linear pass of merging) whenever the root's
// weight reaches WEIGHT_LIMIT.  Codes have no fixed maximum length.
#pragma once

#include <cstdint>

inline constexpr unsigned SYMBOL_COUNT = 315;
inline constexpr unsigned NODE_COUNT = 2 * SYMBOL_COUNT - 1;
inline constexpr unsigned ROOT_NODE = NODE_COUNT - 1;
inline constexpr unsigned SYMBOL_LEAF = NODE_COUNT;  // child[] values at or above mark a leaf
inline constexpr std::uint16_t WEIGHT_LIMIT = 0x8000;
inline constexpr std::uint16_t WEIGHT_STOP = 0xFFFF;
// Stop values above the root: one ends every upward search; the fast path's
// neighbour search reads up to four places ahead.
inline constexpr unsigned WEIGHT_STOPS = 4;
inline constexpr unsigned END_SYMBOL = 256;

static_assert(NODE_COUNT == 629 && ROOT_NODE == 628);
static_assert(END_SYMBOL < SYMBOL_COUNT);

struct SymbolTree {
    std::uint16_t weight[NODE_COUNT + WEIGHT_STOPS];
    std::uint16_t child[NODE_COUNT];
    std::uint16_t parent[NODE_COUNT + SYMBOL_COUNT];
};

extern SymbolTree symbol_tree;

void tree_init();
unsigned decode_symbol();
void tree_bump(unsigned symbol);
void tree_rebuild();
