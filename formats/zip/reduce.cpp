// SPDX-License-Identifier: MIT
// ZIP's methods 2 to 5, reduced (see reduce.hpp).
#include "formats/zip/reduce.hpp"

#include "formats/zip/bits.hpp"

namespace zip {

namespace {

constexpr unsigned BYTE_BITS = 8;
static_assert((REDUCE_MAX_FOLLOWERS - 1) >> REDUCE_COUNT_BITS == 0, "a count fits its field");
static_assert(127 + 255 + REDUCE_MIN_MATCH <= Window::MAX_MATCH, "the longest match fits the window's margin");
static_assert((15 << 8) + 255 + 1 <= Window::HISTORY, "the farthest distance is in the history");

// Format notes: the sets, for the bytes 255 down to 0.
Status read_sets(BitReader& in, std::uint8_t (&followers)[256][REDUCE_MAX_FOLLOWERS],
                 std::uint8_t (&counts)[256]) {
    for (int byte = 255; byte >= 0; --byte) {
        if (!in.ensure(REDUCE_COUNT_BITS)) return Status::CUT_SHORT;
        const unsigned n = in.take(REDUCE_COUNT_BITS);
        if (n > REDUCE_MAX_FOLLOWERS) return Status::BAD_DATA;
        counts[byte] = static_cast<std::uint8_t>(n);
        for (unsigned i = 0; i < n; ++i) {
            if (!in.ensure(BYTE_BITS)) return Status::CUT_SHORT;
            followers[byte][i] = static_cast<std::uint8_t>(in.take(BYTE_BITS));
        }
    }
    return Status::OK;
}

// Format notes: a byte coded by the set of the byte before it.
Status read_byte(BitReader& in, const std::uint8_t* followers, unsigned count, unsigned& byte) {
    unsigned stands_alone = 1;
    if (count != 0) {
        const Status status = read_bits(in, 1, stands_alone);
        if (status != Status::OK) return status;
    }
    if (stands_alone != 0) return read_bits(in, BYTE_BITS, byte);
    unsigned index = 0;
    const Status status = read_bits(in, follower_index_bits(count), index);
    if (status != Status::OK) return status;
    if (index >= count) return Status::BAD_DATA;
    byte = followers[index];
    return Status::OK;
}

// The stages of the LZ77 expansion, by the bytes read since the last DLE.
enum class Stage { BYTE, AFTER_DLE, MORE_LENGTH, DISTANCE };

}  // namespace

Status unreduce(io::ByteSpan data, std::uint64_t size, int factor, io::ByteSink& out, Unreducer& state) {
    if (factor < REDUCE_MIN_FACTOR || factor > REDUCE_MAX_FACTOR) return Status::UNSUPPORTED_METHOD;
    if (size == 0) return Status::OK;  // nothing to restore: the sets are not needed
    BitReader in(data);
    Status status = read_sets(in, state.followers_, state.counts_);
    if (status != Status::OK) return status;

    const unsigned length_bits = BYTE_BITS - static_cast<unsigned>(factor);
    const unsigned length_mask = (1u << length_bits) - 1;
    Window& window = state.window_;
    window.start(size);
    unsigned last = 0;
    Stage stage = Stage::BYTE;
    unsigned v = 0, length = 0;
    while (window.left() != 0) {
        in.refill();
        unsigned c = 0;
        status = read_byte(in, state.followers_[last], state.counts_[last], c);
        if (status != Status::OK) break;
        last = c;

        // The LZ77 stage.
        switch (stage) {
            case Stage::BYTE:
                if (c == REDUCE_DLE) stage = Stage::AFTER_DLE;
                else window.put(static_cast<std::uint8_t>(c));
                break;
            case Stage::AFTER_DLE:
                if (c == 0) {
                    window.put(REDUCE_DLE);
                    stage = Stage::BYTE;
                } else {
                    v = c;
                    length = c & length_mask;
                    stage = length == length_mask ? Stage::MORE_LENGTH : Stage::DISTANCE;
                }
                break;
            case Stage::MORE_LENGTH:
                length += c;
                stage = Stage::DISTANCE;
                break;
            case Stage::DISTANCE:
                window.copy((v >> length_bits) * 256 + c + 1, length + REDUCE_MIN_MATCH);
                stage = Stage::BYTE;
                break;
        }
        if (!window.flush_if_full(out)) return Status::OUTPUT_ERROR;
    }
    if (!window.flush(out)) return Status::OUTPUT_ERROR;
    return status;
}

}  // namespace zip
