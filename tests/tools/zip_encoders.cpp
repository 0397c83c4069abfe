// SPDX-License-Identifier: MIT
// Making the compressed bytes of ZIP's old methods (see zip_encoders.hpp).
#include "tests/tools/zip_encoders.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <unordered_map>

namespace zip_encoders {

void BitWriter::put(unsigned value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) {
        if (free_ == 0) {
            bytes_.push_back(0);
            free_ = 8;
        }
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | ((value >> i) & 1u) << (8 - free_));
        --free_;
    }
}

void BitWriter::put_from_top(unsigned code, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) put(code >> i & 1u, 1);
}

Bytes BitWriter::finish() {
    free_ = 0;
    return std::move(bytes_);
}

// ---- shrink -------------------------------------------------------------

namespace {

constexpr unsigned CODES = 8192;
constexpr unsigned CONTROL = 256;

// The encoder's model of the table: entries live or free, each with its
// prefix link (kept, as the decoder keeps it, when the prefix is freed), and
// a dictionary of the strings a match may use.
struct ShrinkTable {
    unsigned limit;  // codes from here up are never sent
    std::vector<unsigned> prefix = std::vector<unsigned>(CODES, 0);
    std::vector<bool> live = std::vector<bool>(CODES, false);
    std::vector<bool> matchable = std::vector<bool>(CODES, false);
    std::unordered_map<std::uint32_t, unsigned> dictionary;  // prefix << 8 | byte
    std::set<unsigned> free_codes;
    std::vector<std::uint8_t> byte = std::vector<std::uint8_t>(CODES, 0);

    explicit ShrinkTable(unsigned code_limit) : limit(code_limit) {
        for (unsigned c = 0; c < CONTROL; ++c) live[c] = matchable[c] = true;
        for (unsigned c = CONTROL + 1; c < CODES; ++c) free_codes.insert(c);
    }
    static std::uint32_t key(unsigned p, std::uint8_t b) { return static_cast<std::uint32_t>(p) << 8 | b; }
    unsigned lowest_free() const { return free_codes.empty() ? CODES : *free_codes.begin(); }
    // The entry the decoder makes on reading the next code: the previous
    // code's string and the next byte, in the lowest free code.
    void add(unsigned previous, std::uint8_t next) {
        if (free_codes.empty()) return;
        const unsigned code = *free_codes.begin();
        free_codes.erase(free_codes.begin());
        live[code] = true;
        prefix[code] = previous;
        byte[code] = next;
        matchable[code] = false;
        if (code < limit && live[previous] && matchable[previous] && !dictionary.count(key(previous, next))) {
            dictionary[key(previous, next)] = code;
            matchable[code] = true;
        }
    }
    void clear_leaves() {
        std::vector<bool> referenced(CODES, false);
        for (unsigned c = CONTROL + 1; c < CODES; ++c)
            if (live[c]) referenced[prefix[c]] = true;
        for (unsigned c = CONTROL + 1; c < CODES; ++c) {
            if (!live[c] || referenced[c]) continue;
            live[c] = false;
            if (matchable[c]) dictionary.erase(key(prefix[c], byte[c]));
            matchable[c] = false;
            free_codes.insert(c);
        }
    }
};

}  // namespace

Bytes shrink(const Bytes& input, const ShrinkPlan& plan) {
    BitWriter out;
    ShrinkTable table(1u << plan.max_width);
    unsigned width = 9;
    bool have_previous = false;
    unsigned previous = 0;
    std::size_t codes = 0;
    for (std::size_t pos = 0; pos < input.size();) {
        if (have_previous) table.add(previous, input[pos]);
        unsigned code = input[pos];
        std::size_t length = 1;
        while (pos + length < input.size()) {
            const auto found = table.dictionary.find(ShrinkTable::key(code, input[pos + length]));
            if (found == table.dictionary.end()) break;
            code = found->second;
            ++length;
        }
        while (code >= 1u << width) {
            out.put(CONTROL, width);
            out.put(1, width);
            ++width;
        }
        out.put(code, width);
        previous = code;
        have_previous = true;
        pos += length;
        ++codes;
        const bool full = table.lowest_free() >= table.limit;
        if ((plan.clear_when_full && full) || (plan.clear_every != 0 && codes % plan.clear_every == 0)) {
            out.put(CONTROL, width);
            out.put(2, width);
            table.clear_leaves();
        }
    }
    return out.finish();
}

// ---- implode ------------------------------------------------------------

namespace {

constexpr unsigned MAX_LENGTH = 16;

// Code lengths from counts (every value gets a code), by Huffman's merging,
// the counts flattened until no code is longer than 16 bits.
std::vector<std::uint8_t> code_lengths(std::vector<std::uint64_t> counts) {
    for (;;) {
        using Node = std::pair<std::uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
        std::vector<int> parent(2 * counts.size(), -1);
        for (std::size_t v = 0; v < counts.size(); ++v) queue.push({counts[v] + 1, static_cast<int>(v)});
        int next = static_cast<int>(counts.size());
        while (queue.size() > 1) {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            parent[a.second] = parent[b.second] = next;
            queue.push({a.first + b.first, next++});
        }
        std::vector<std::uint8_t> lengths(counts.size());
        unsigned longest = 0;
        for (std::size_t v = 0; v < counts.size(); ++v) {
            unsigned depth = 0;
            for (int n = static_cast<int>(v); parent[n] >= 0; n = parent[n]) ++depth;
            lengths[v] = static_cast<std::uint8_t>(depth);
            longest = std::max(longest, depth);
        }
        if (longest <= MAX_LENGTH) return lengths;
        for (auto& count : counts) count /= 2;
    }
}

// The codes as the format assigns them: lengths sorted ascending (values in
// order among equals), then from the last to the first each code the one
// before plus the span of the one before.
std::vector<unsigned> shannon_codes(const std::vector<std::uint8_t>& lengths) {
    std::vector<unsigned> order(lengths.size());
    for (unsigned v = 0; v < order.size(); ++v) order[v] = v;
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return lengths[a] < lengths[b]; });
    std::vector<unsigned> codes(lengths.size());
    unsigned code = 0, increment = 0, last_length = 0;
    for (std::size_t i = order.size(); i-- > 0;) {
        code += increment;
        const unsigned length = lengths[order[i]];
        if (length != last_length) {
            last_length = length;
            increment = 1u << (MAX_LENGTH - length);
        }
        codes[order[i]] = code >> (MAX_LENGTH - length);
    }
    return codes;
}

struct Token {
    unsigned literal;
    unsigned length;    // 0: a literal
    unsigned distance;  // 1..window
};

struct Tree {
    std::vector<std::uint8_t> lengths;
    std::vector<unsigned> codes;
    explicit Tree(const std::vector<std::uint64_t>& counts)
        : lengths(code_lengths(counts)), codes(shannon_codes(lengths)) {}
    void put(BitWriter& out, unsigned value) const { out.put_from_top(codes[value], lengths[value]); }
};

}  // namespace

Bytes implode_tree(const std::vector<std::uint8_t>& lengths) {
    Bytes runs;
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t n = 1;
        while (n < 16 && i + n < lengths.size() && lengths[i + n] == lengths[i]) ++n;
        runs.push_back(static_cast<std::uint8_t>((n - 1) << 4 | ((lengths[i] - 1u) & 0x0F)));
        i += n;
    }
    runs.insert(runs.begin(), static_cast<std::uint8_t>(runs.size() - 1));
    return runs;
}

Bytes implode(const Bytes& input, const ImplodePlan& plan) {
    const std::size_t window = plan.window_8k ? 8192 : 4096;
    const unsigned low_bits = plan.window_8k ? 7 : 6;
    const unsigned min_match = plan.three_trees ? 3 : 2;
    const unsigned max_match = min_match + 63 + 255;

    // The input after a window of zeros, which a match may reach into.
    Bytes all(window, 0);
    all.insert(all.end(), input.begin(), input.end());
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> chains;
    auto key = [&](std::size_t at) {
        std::uint32_t k = 0;
        for (unsigned i = 0; i < min_match; ++i) k = k << 8 | all[at + i];
        return k;
    };
    if (plan.reach_before_start)
        for (std::size_t at = 0; at + min_match <= window; ++at) chains[key(at)].push_back(at);

    std::vector<Token> tokens;
    for (std::size_t pos = window; pos < all.size();) {
        unsigned best = 0;
        std::size_t best_from = 0;
        if (plan.matches && pos + min_match <= all.size()) {
            const auto found = chains.find(key(pos));
            if (found != chains.end()) {
                const auto& places = found->second;
                unsigned tried = 0;
                for (auto it = places.rbegin(); it != places.rend() && tried < 64; ++it, ++tried) {
                    if (pos - *it > window) break;
                    unsigned n = 0;
                    while (n < max_match && pos + n < all.size() && all[*it + n] == all[pos + n]) ++n;
                    if (n > best) {
                        best = n;
                        best_from = *it;
                    }
                }
            }
        }
        const std::size_t step = best >= min_match ? best : 1;
        if (best >= min_match) tokens.push_back({0, best, static_cast<unsigned>(pos - best_from)});
        else tokens.push_back({all[pos], 0, 0});
        for (std::size_t at = pos; at < pos + step; ++at)
            if (at + min_match <= all.size()) chains[key(at)].push_back(at);
        pos += step;
    }

    std::vector<std::uint64_t> literal_counts(256), length_counts(64), distance_counts(64);
    for (const Token& t : tokens) {
        if (t.length == 0) {
            ++literal_counts[t.literal];
        } else {
            ++length_counts[std::min(t.length - min_match, 63u)];
            ++distance_counts[(t.distance - 1) >> low_bits];
        }
    }
    const Tree literals(literal_counts), lengths(length_counts), distances(distance_counts);
    Bytes out;
    auto append = [&](const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    if (plan.three_trees) append(implode_tree(literals.lengths));
    append(implode_tree(lengths.lengths));
    append(implode_tree(distances.lengths));

    BitWriter bits;
    for (const Token& t : tokens) {
        if (t.length == 0) {
            bits.put(1, 1);
            if (plan.three_trees) literals.put(bits, t.literal);
            else bits.put(t.literal, 8);
            continue;
        }
        bits.put(0, 1);
        const unsigned d = t.distance - 1;
        bits.put(d & ((1u << low_bits) - 1), low_bits);
        distances.put(bits, d >> low_bits);
        const unsigned l = t.length - min_match;
        lengths.put(bits, std::min(l, 63u));
        if (l >= 63) bits.put(l - 63, 8);
    }
    append(bits.finish());
    return out;
}

// ---- reduce -------------------------------------------------------------

Bytes reduce(const Bytes& input, const ReducePlan& plan) {
    constexpr std::uint8_t DLE = 144;
    const unsigned length_bits = 8 - static_cast<unsigned>(plan.factor);
    const unsigned mask = (1u << length_bits) - 1;
    const std::size_t max_distance = ((std::size_t{1} << plan.factor) - 1) * 256 + 256;
    const unsigned max_length = mask + 255 + 3;

    // The LZ77 stage: greedy matches of 3 bytes and more.
    Bytes stage;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> chains;
    auto key = [&](std::size_t at) {
        return std::uint32_t{input[at]} << 16 | std::uint32_t{input[at + 1]} << 8 | input[at + 2];
    };
    for (std::size_t pos = 0; pos < input.size();) {
        unsigned best = 0;
        std::size_t best_distance = 0;
        if (pos + 3 <= input.size()) {
            const auto found = chains.find(key(pos));
            if (found != chains.end()) {
                unsigned tried = 0;
                for (auto it = found->second.rbegin(); it != found->second.rend() && tried < 64; ++it, ++tried) {
                    if (pos - *it > max_distance) break;
                    unsigned n = 0;
                    while (n < max_length && pos + n < input.size() && input[*it + n] == input[pos + n]) ++n;
                    // V would be 0, the code of DLE itself, for 3 bytes from
                    // 256 back or nearer.
                    if (n == 3 && pos - *it <= 256) continue;
                    if (n > best) {
                        best = n;
                        best_distance = pos - *it;
                    }
                }
            }
        }
        const std::size_t step = best >= 3 ? best : 1;
        if (best >= 3) {
            const unsigned l = best - 3;
            const unsigned d = static_cast<unsigned>(best_distance - 1);
            const unsigned high = (d >> 8) << length_bits;
            stage.push_back(DLE);
            if (l < mask) {
                stage.push_back(static_cast<std::uint8_t>(high | l));
            } else {
                stage.push_back(static_cast<std::uint8_t>(high | mask));
                stage.push_back(static_cast<std::uint8_t>(l - mask));
            }
            stage.push_back(static_cast<std::uint8_t>(d & 0xFF));
        } else {
            stage.push_back(input[pos]);
            if (input[pos] == DLE) stage.push_back(0);
        }
        for (std::size_t at = pos; at < pos + step; ++at)
            if (at + 3 <= input.size()) chains[key(at)].push_back(at);
        pos += step;
    }

    // The follower sets: each byte's most frequent next bytes.
    std::vector<std::map<unsigned, std::uint64_t>> next_counts(256);
    unsigned last = 0;
    for (std::uint8_t b : stage) {
        ++next_counts[last][b];
        last = b;
    }
    std::vector<std::vector<std::uint8_t>> sets(256);
    for (unsigned j = 0; j < 256; ++j) {
        std::vector<std::pair<std::uint64_t, unsigned>> by_count;
        for (const auto& [b, n] : next_counts[j]) by_count.push_back({n, b});
        std::stable_sort(by_count.begin(), by_count.end(), [](auto a, auto b) { return a.first > b.first; });
        for (std::size_t i = 0; i < by_count.size() && i < plan.max_followers; ++i)
            sets[j].push_back(static_cast<std::uint8_t>(by_count[i].second));
    }
    auto index_bits = [](std::size_t n) {
        unsigned bits = 1;
        while ((std::size_t{1} << bits) < n) ++bits;
        return bits;
    };

    BitWriter out;
    for (int j = 255; j >= 0; --j) {
        out.put(static_cast<unsigned>(sets[j].size()), 6);
        for (std::uint8_t b : sets[j]) out.put(b, 8);
    }
    last = 0;
    for (std::uint8_t b : stage) {
        const auto& set = sets[last];
        if (set.empty()) {
            out.put(b, 8);
        } else {
            const auto at = std::find(set.begin(), set.end(), b);
            if (at == set.end()) {
                out.put(1, 1);
                out.put(b, 8);
            } else {
                out.put(0, 1);
                out.put(static_cast<unsigned>(at - set.begin()), index_bits(set.size()));
            }
        }
        last = b;
    }
    return out.finish();
}

}  // namespace zip_encoders
