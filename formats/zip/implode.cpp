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
    while (window.left() != 0) {
        in.refill();
        if (in.available() == 0) {
            status = Status::CUT_SHORT;
            break;
        }
        unsigned length = 0;
        if (in.take(1) != 0) {
            unsigned literal;
            if (three_trees) {
                literal = state.literals_.decode(in.peek(), length);
            } else {
                literal = static_cast<unsigned>(in.peek() & 0xFF);
                length = LITERAL_BITS;
            }
            if (length == 0) status = Status::BAD_DATA;
            else if (length > in.available()) status = Status::CUT_SHORT;
            if (status != Status::OK) break;
            in.drop(length);
            window.put(static_cast<std::uint8_t>(literal));
        } else {
            if (in.available() < low_bits) {
                status = Status::CUT_SHORT;
                break;
            }
            const unsigned low = in.take(low_bits);
            const unsigned high = state.distances_.decode(in.peek(), length);
            if (length == 0) status = Status::BAD_DATA;
            else if (length > in.available()) status = Status::CUT_SHORT;
            if (status != Status::OK) break;
            in.drop(length);
            unsigned match = state.lengths_.decode(in.peek(), length);
            if (length == 0) status = Status::BAD_DATA;
            else if (length > in.available()) status = Status::CUT_SHORT;
            if (status != Status::OK) break;
            in.drop(length);
            if (match == MAX_LENGTH_VALUE) {
                if (in.available() < EXTRA_LENGTH_BITS) {
                    status = Status::CUT_SHORT;
                    break;
                }
                match += in.take(EXTRA_LENGTH_BITS);
            }
            window.copy((high << low_bits | low) + 1u, match + min_match);
        }
        if (!window.flush_if_full(out)) return Status::OUTPUT_ERROR;
    }
    if (!window.flush(out)) return Status::OUTPUT_ERROR;
    return status;
}

}  // namespace zip
