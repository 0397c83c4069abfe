// SPDX-License-Identifier: MIT
// ZIP's method 6, imploded (see implode.hpp).
#include "formats/zip/implode.hpp"

#include "formats/zip/bits.hpp"

namespace zip {

namespace {

constexpr std::uint32_t span(unsigned length) { return std::uint32_t{1} << (SF_MAX_LENGTH - length); }

// The lowest `length` bits of code in the opposite order: the stream sends a
// code from its highest bit, and the reader takes the lowest bit first.
unsigned reversed(unsigned code, unsigned length) {
    unsigned r = 0;
    for (unsigned i = 0; i < length; ++i) r |= (code >> i & 1u) << (length - 1 - i);
    return r;
}

constexpr unsigned MAX_LENGTH_VALUE = SF_LENGTHS - 1;  // its length has 8 more bits
constexpr unsigned EXTRA_LENGTH_BITS = 8;
constexpr unsigned LITERAL_BITS = 8;
constexpr unsigned DISTANCE_TREE_BITS = 6;
static_assert(SF_DISTANCES == 1u << DISTANCE_TREE_BITS, "the tree gives the distance's high bits");
static_assert((SF_DISTANCES << 7) == Window::HISTORY, "an 8 KiB distance reaches the whole history");
static_assert(MAX_LENGTH_VALUE + 3 + 255 <= Window::MAX_MATCH, "the longest match fits the window's margin");
// A match's fields, all from one refill of the bit word.
static_assert(1 + 7 + 2 * SF_MAX_LENGTH + EXTRA_LENGTH_BITS <= BitReader::MIN_AFTER_REFILL, "one refill a symbol");

// Format notes: a byte n - 1, then n bytes of (count - 1) << 4 | (length - 1),
// which must give lengths to exactly `count` values.
Status read_tree(const std::uint8_t*& at, const std::uint8_t* end, unsigned count, ShannonFanoTree& tree) {
    if (at == end) return Status::CUT_SHORT;
    const unsigned bytes = *at++ + 1u;
    if (static_cast<std::size_t>(end - at) < bytes) return Status::CUT_SHORT;
    std::uint8_t lengths[SF_LITERALS];
    unsigned filled = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        const unsigned values = (at[i] >> 4) + 1u;
        const auto length = static_cast<std::uint8_t>((at[i] & 0x0F) + 1);
        if (values > count - filled) return Status::BAD_TREE;
        for (unsigned v = 0; v < values; ++v) lengths[filled++] = length;
    }
    at += bytes;
    if (filled != count || !tree.build(lengths, count)) return Status::BAD_TREE;
    return Status::OK;
}

// The value of the next code of a tree: bits that begin no code are damage.
inline Status read_code(BitReader& in, const ShannonFanoTree& tree, unsigned& value) {
    unsigned length = 0;
    value = tree.decode(in.peek(), length);
    if (length == 0) return Status::BAD_DATA;
    if (length > in.available()) return Status::CUT_SHORT;
    in.drop(length);
    return Status::OK;
}

}  // namespace

bool ShannonFanoTree::build(const std::uint8_t* lengths, unsigned count) {
    unsigned counts[SF_MAX_LENGTH + 1] = {};
    for (unsigned v = 0; v < count; ++v) ++counts[lengths[v]];
    first_[1] = 0;
    for (unsigned length = 1; length <= SF_MAX_LENGTH; ++length)
        first_[length + 1] = static_cast<std::uint16_t>(first_[length] + counts[length]);
    std::uint16_t next[SF_MAX_LENGTH + 1];
    for (unsigned length = 1; length <= SF_MAX_LENGTH; ++length) next[length] = first_[length];
    for (unsigned v = 0; v < count; ++v) sorted_[next[lengths[v]]++] = static_cast<std::uint8_t>(v);

    // The longest codes lowest; each length's codes must start on its span.
    std::uint32_t code = 0;
    for (unsigned length = SF_MAX_LENGTH; length >= 1; --length) {
        lowest_[length] = code;
        if (counts[length] == 0) continue;
        if (code % span(length) != 0) return false;
        code += counts[length] * span(length);
        if (code > span(0)) return false;
    }

    for (Entry& entry : table_) entry = Entry{0, 0};
    for (unsigned length = 1; length <= TABLE_BITS; ++length) {
        const unsigned base = lowest_[length] >> (SF_MAX_LENGTH - length);
        // Among equal lengths the last in sorted order has the lowest code.
        for (unsigned k = first_[length]; k < first_[length + 1]; ++k) {
            const unsigned c = base + (first_[length + 1] - 1u - k);
            for (unsigned i = reversed(c, length); i < (1u << TABLE_BITS); i += 1u << length)
                table_[i] = Entry{sorted_[k], static_cast<std::uint8_t>(length)};
        }
    }
    return true;
}

unsigned ShannonFanoTree::decode_long(std::uint64_t bits, unsigned& length) const {
    unsigned code = 0;
    for (unsigned n = 1; n <= SF_MAX_LENGTH; ++n) {
        code = code << 1 | static_cast<unsigned>(bits >> (n - 1) & 1u);
        const unsigned count = first_[n + 1] - first_[n];
        const unsigned base = lowest_[n] >> (SF_MAX_LENGTH - n);
        if (count == 0 || code < base) continue;  // the start of a longer code
        if (code - base >= count) break;          // above every code of this length: none begins so
        length = n;
        return sorted_[first_[n + 1] - 1u - (code - base)];
    }
    length = 0;
    return 0;
}

Status explode(io::ByteSpan data, std::uint64_t size, bool window_8k, bool three_trees, io::ByteSink& out,
               Exploder& state) {
    if (size == 0) return Status::OK;  // nothing to restore: the trees are not needed
    const std::uint8_t* at = data.data();
    const std::uint8_t* const end = at + data.size();
    Status status = Status::OK;
    if (three_trees) status = read_tree(at, end, SF_LITERALS, state.literals_);
    if (status == Status::OK) status = read_tree(at, end, SF_LENGTHS, state.lengths_);
    if (status == Status::OK) status = read_tree(at, end, SF_DISTANCES, state.distances_);
    if (status != Status::OK) return status;

    const unsigned low_bits = window_8k ? 7 : 6;
    const unsigned min_match = three_trees ? 3 : 2;
    BitReader in(io::ByteSpan(at, static_cast<std::size_t>(end - at)));
    Window& window = state.window_;
    window.start(size);
    while (status == Status::OK && window.left() != 0) {
        in.refill();
        unsigned literal_follows = 0;
        status = read_bits(in, 1, literal_follows);
        if (status != Status::OK) break;
        if (literal_follows != 0) {
            unsigned literal = 0;
            status = three_trees ? read_code(in, state.literals_, literal) : read_bits(in, LITERAL_BITS, literal);
            if (status == Status::OK) window.put(static_cast<std::uint8_t>(literal));
        } else {
            unsigned low = 0, high = 0, length = 0, more = 0;
            status = read_bits(in, low_bits, low);
            if (status == Status::OK) status = read_code(in, state.distances_, high);
            if (status == Status::OK) status = read_code(in, state.lengths_, length);
            if (status == Status::OK && length == MAX_LENGTH_VALUE) status = read_bits(in, EXTRA_LENGTH_BITS, more);
            if (status == Status::OK) window.copy((high << low_bits | low) + 1u, length + more + min_match);
        }
        if (!window.flush_if_full(out)) return Status::OUTPUT_ERROR;
    }
    if (!window.flush(out)) return Status::OUTPUT_ERROR;
    return status;
}

}  // namespace zip
