// SPDX-License-Identifier: MIT
// Making squeezed files in memory (see squeeze_encoder.hpp).
#include "tests/tools/squeeze_encoder.hpp"

#include <algorithm>
#include <functional>
#include <queue>
#include <stdexcept>
#include <utility>

namespace squeeze_encoder {

namespace {

// Builds squeezed files in memory, each part either derived from the data or taken from the plan.
// The data passes through rle90 into symbols, build_tree turns their counts into a node table, and
// encode_stream writes the symbols as bits. The codes are always read back from the node table,
// not from the tree's construction, so a replaced table changes the stream to match. squeeze joins
// the parts into a file, and huffman_section gives the count, table and stream alone.
constexpr std::uint8_t ESCAPE = 0x90;
constexpr unsigned SYMBOL_COUNT = 257;
constexpr unsigned MAX_RUN = 255;

// Low byte first: 0x1234 is written as 0x34 0x12. Bits above the sixteenth are dropped.
void put_u16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A tree under construction: leaves 0..256 are the symbols, later items are
// joined pairs.
struct Item {
    unsigned long weight;
    int zero, one;  // children, -1 for a leaf
};

// Ordinary Huffman over the nonzero counts; ties go to the older item, so
// that the tree is the same on every run.
std::vector<Item> huffman_items(const std::vector<unsigned long>& counts, int& root) {
    std::vector<Item> items;
    using Entry = std::pair<unsigned long, int>;  // weight, item
    // The smallest pair comes out first. Equal weights are decided by the item number, which is
    // what favours the older item.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (unsigned s = 0; s < SYMBOL_COUNT; ++s) {
        // Symbols with a zero count get an item too, so that an item's index equals its symbol;
        // only the queue leaves them out.
        items.push_back({counts[s], -1, -1});
        if (counts[s] != 0) queue.push({counts[s], static_cast<int>(s)});
    }
    while (queue.size() > 1) {
        const Entry a = queue.top();
        queue.pop();
        const Entry b = queue.top();
        queue.pop();
        items.push_back({a.first + b.first, a.second, b.second});
        queue.push({a.first + b.first, static_cast<int>(items.size() - 1)});
    }
    // At least one count must be nonzero, or the queue is empty here; build_tree handles that case
    // before calling.
    root = queue.top().second;
    return items;
}

unsigned depth_of(const std::vector<Item>& items, int item) {
    if (items[item].zero < 0) return 0;
    return 1 + std::max(depth_of(items, items[item].zero), depth_of(items, items[item].one));
}

// Node numbers in breadth-first order from the root, which becomes node 0.
std::vector<Node> number_nodes(const std::vector<Item>& items, int root) {
    std::vector<int> order{root};
    // order grows while it is walked: each joined item appends its joined children, which makes
    // the walk breadth first. Leaves get no number, as they are stored inside their parent's
    // branches.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (int child : {items[order[i]].zero, items[order[i]].one})
            if (items[child].zero >= 0) order.push_back(child);
    std::vector<int> number(items.size(), -1);
    for (std::size_t i = 0; i < order.size(); ++i) number[order[i]] = static_cast<int>(i);
    std::vector<Node> nodes;
    for (int item : order) {
        auto branch = [&](int child) {
            return items[child].zero < 0 ? leaf(child) : static_cast<std::int16_t>(number[child]);
        };
        nodes.push_back({branch(items[item].zero), branch(items[item].one)});
    }
    return nodes;
}

struct Code {
    std::uint32_t bits = 0;  // first bit in bit 0
    unsigned length = 0;
    bool present = false;
};

// The first path to each leaf, depth first from node 0; a node met twice is
// not entered again.
void collect_codes(const std::vector<Node>& nodes, int node, Code path, std::vector<bool>& seen,
                   std::vector<Code>& codes) {
    // A replaced table may point outside itself or back to an earlier node; both end the path
    // here. An empty table yields no codes at all.
    if (node < 0 || static_cast<std::size_t>(node) >= nodes.size() || seen[node]) return;
    seen[node] = true;
    const std::int16_t branches[2] = {nodes[node].zero, nodes[node].one};
    for (unsigned bit = 0; bit < 2; ++bit) {
        // Each step is added above the earlier ones: the branches 1, 1, 0 give bits 3 and length
        // 3.
        Code next{path.bits | std::uint32_t{bit} << path.length, path.length + 1, true};
        if (next.length > 32) continue;
        if (branches[bit] < 0) {
            // Undoes leaf(): -1 is symbol 0 and -257 is the end symbol 256.
            const int symbol = -branches[bit] - 1;
            // Leaves beyond the symbol range are ignored, and a symbol with several leaves keeps
            // the first code found.
            if (symbol < static_cast<int>(codes.size()) && !codes[symbol].present) codes[symbol] = next;
        } else {
            collect_codes(nodes, branches[bit], next, seen, codes);
        }
    }
}

}  // namespace

Bytes rle90(const Bytes& data) {
    Bytes out;
    for (std::size_t i = 0; i < data.size();) {
        const std::uint8_t b = data[i];
        // The length must fit one byte, so longer runs are split: 300 equal bytes become a run of
        // 255 and one of 45.
        std::size_t run = 1;
        while (i + run < data.size() && data[i + run] == b && run < MAX_RUN) ++run;
        if (b == ESCAPE) {
            // The escape byte is never run-length coded; each one is written as its own pair,
            // whatever the run's length.
            for (std::size_t k = 0; k < run; ++k) out.insert(out.end(), {ESCAPE, 0});
        } else if (run >= 3) {
            // The count covers the whole run, its first byte included: five times 0x41 gives 0x41
            // 0x90 0x05.
            out.insert(out.end(), {b, ESCAPE, static_cast<std::uint8_t>(run)});
        } else {
            out.insert(out.end(), run, b);
        }
        i += run;
    }
    return out;
}

Symbols symbols_of(const Bytes& data) {
    const Bytes stage = rle90(data);
    Symbols symbols(stage.begin(), stage.end());
    symbols.push_back(END_SYMBOL);
    return symbols;
}

std::vector<Node> build_tree(const Symbols& symbols) {
    std::vector<unsigned long> counts(SYMBOL_COUNT, 0);
    // at() throws for a symbol above 256.
    for (std::uint16_t s : symbols) ++counts.at(s);
    const auto distinct = std::count_if(counts.begin(), counts.end(), [](unsigned long c) { return c != 0; });
    if (distinct == 0) return {};
    if (distinct == 1) {
        const auto only = static_cast<int>(std::find_if(counts.begin(), counts.end(), [](unsigned long c) { return c != 0; }) - counts.begin());
        // A single symbol, as with empty data where only the end symbol is left, still needs a
        // code of one bit. Both branches lead to it, so either bit decodes.
        return {{leaf(only), leaf(only)}};
    }
    for (;;) {
        int root = 0;
        const std::vector<Item> items = huffman_items(counts, root);
        if (depth_of(items, root) <= MAX_CODE_BITS) return number_nodes(items, root);
        // Halving flattens the weights and so shortens the deepest codes. Rounding up keeps a
        // count of 1 at 1, so no symbol that occurs loses its code; at worst all counts reach 1,
        // where the tree is only 9 deep.
        for (unsigned long& c : counts)
            if (c != 0) c = (c + 1) / 2;
    }
}

unsigned longest_code(const std::vector<Node>& nodes) {
    std::vector<Code> codes(SYMBOL_COUNT);
    std::vector<bool> seen(nodes.size(), false);
    collect_codes(nodes, 0, {}, seen, codes);
    unsigned longest = 0;
    for (const Code& c : codes) longest = std::max(longest, c.length);
    return longest;
}

Bytes encode_stream(const Symbols& symbols, const std::vector<Node>& nodes) {
    std::vector<Code> codes(SYMBOL_COUNT);
    std::vector<bool> seen(nodes.size(), false);
    collect_codes(nodes, 0, {}, seen, codes);
    Bytes out;
    // A full count makes the first bit open a new byte, and no symbols give no bytes.
    unsigned fill = 8;
    for (std::uint16_t s : symbols) {
        const Code& code = codes.at(s);
        if (!code.present) throw std::invalid_argument("a symbol without a code in the tree");
        for (unsigned i = 0; i < code.length; ++i) {
            if (fill == 8) {
                out.push_back(0);
                fill = 0;
            }
            // With bits 3 of length 3 followed by bits 1 of length 1, the first byte is 0x0B;
            // unused high bits of the last byte stay 0.
            out.back() |= static_cast<std::uint8_t>((code.bits >> i & 1) << fill++);
        }
    }
    return out;
}

Bytes huffman_section(const Symbols& symbols, const std::vector<Node>& nodes) {
    Bytes out;
    put_u16(out, static_cast<unsigned>(nodes.size()));
    for (const Node& n : nodes) {
        put_u16(out, static_cast<std::uint16_t>(n.zero));
        put_u16(out, static_cast<std::uint16_t>(n.one));
    }
    const Bytes stream = encode_stream(symbols, nodes);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

std::uint16_t sum16(const Bytes& data) {
    unsigned long sum = 0;
    for (std::uint8_t b : data) sum += b;
    // The sum wraps at 65536: 300 bytes of 0xFF add up to 76500 and give 10964.
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

Bytes squeeze(const Plan& plan) {
    Bytes out{0x76, 0xFF};
    put_u16(out, plan.checksum.value_or(sum16(plan.data)));
    out.insert(out.end(), plan.name.begin(), plan.name.end());
    out.push_back(0);

    const Symbols symbols = plan.symbols.value_or(symbols_of(plan.data));
    // value_or takes a finished value, so a tree is built from the symbols even when the plan
    // brings its own; a symbol above 256 therefore throws here in either case.
    const std::vector<Node> nodes = plan.nodes.value_or(build_tree(symbols));
    // Only the count is replaced; the whole table still follows.
    put_u16(out, plan.node_count.value_or(static_cast<std::uint16_t>(nodes.size())));
    for (const Node& n : nodes) {
        put_u16(out, static_cast<std::uint16_t>(n.zero));
        put_u16(out, static_cast<std::uint16_t>(n.one));
    }
    // With a stream given, encode_stream is not called, so symbols that have no code in a replaced
    // table do not throw.
    const Bytes stream = plan.stream ? *plan.stream : encode_stream(symbols, nodes);
    out.insert(out.end(), stream.begin(), stream.end());

    if (plan.stamp) {
        const Stamp& s = *plan.stamp;
        out.insert(out.end(), {0x77, 0xFF});
        put_u16(out, s.date);
        put_u16(out, s.time);
        // The sum wraps to 16 bits: date 1 and time 0x89 give 0x0001.
        put_u16(out, s.check.value_or(static_cast<std::uint16_t>(0xFF77 + s.date + s.time)));
    }
    out.insert(out.end(), plan.filler.begin(), plan.filler.end());
    // The cut comes last and can fall in any part, the header included; a length beyond the end
    // changes nothing.
    if (plan.truncate_to && *plan.truncate_to < out.size()) out.resize(*plan.truncate_to);
    return out;
}

}  // namespace squeeze_encoder
