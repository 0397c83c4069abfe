// SPDX-License-Identifier: MIT
// ZIP's method 1, shrunk (see shrink.hpp).
#include "formats/zip/shrink.hpp"

#include <cstring>

#include "formats/zip/bits.hpp"

namespace zip {

Unshrinker::Unshrinker() {
    for (unsigned c = 0; c < SHRINK_CONTROL; ++c) {
        prefix_[c] = 0;
        last_[c] = first_[c] = static_cast<std::uint8_t>(c);
        length_[c] = 1;
    }
}

void Unshrinker::start() {
    std::memset(used_, 0, sizeof used_);
    std::memset(at_, 0, sizeof at_);
    free_count_ = 0;
    for (unsigned c = SHRINK_FIRST_FREE; c < SHRINK_CODES; ++c) free_[free_count_++] = static_cast<std::uint16_t>(c);
    free_next_ = 0;
    base_ = 1;
    fill_ = 0;
}

// Format notes: the leaves (entries no entry has for prefix) freed, and the
// free codes listed again from the lowest.
void Unshrinker::clear_leaves() {
    std::uint8_t prefix_of_some[SHRINK_CODES] = {};
    for (unsigned c = SHRINK_FIRST_FREE; c < SHRINK_CODES; ++c)
        if (used_[c] != 0) prefix_of_some[prefix_[c]] = 1;
    free_count_ = 0;
    free_next_ = 0;
    for (unsigned c = SHRINK_FIRST_FREE; c < SHRINK_CODES; ++c) {
        if (prefix_of_some[c] == 0) used_[c] = 0;
        if (used_[c] == 0) free_[free_count_++] = static_cast<std::uint16_t>(c);
    }
}

void Unshrinker::add_entry(unsigned code, unsigned previous, std::uint8_t last, std::uint64_t at) {
    prefix_[code] = static_cast<std::uint16_t>(previous);
    last_[code] = last;
    first_[code] = first_[previous];
    length_[code] = static_cast<std::uint16_t>(length_[previous] + 1);
    at_[code] = at;
    used_[code] = 1;
    ++free_next_;
}

// From the block when the string stands there, else from the last byte back
// along the prefixes.
void Unshrinker::write_string(unsigned code) {
    const unsigned length = length_[code];
    const std::uint64_t at = at_[code];
    at_[code] = base_ + fill_;
    const std::size_t into = fill_;
    fill_ += length;
    if (at >= base_) {
        io::copy_string(block_, into, static_cast<std::size_t>(at - base_), length);
        return;
    }
    std::uint8_t* p = block_ + into + length;
    for (unsigned i = length; i > 1; --i) {
        *--p = last_[code];
        code = prefix_[code];
    }
    *--p = first_[code];
}

// The block to the sink, no further than `limit` restored bytes.
bool Unshrinker::flush(io::ByteSink& out, std::uint64_t limit) {
    const std::uint64_t done = base_ - 1;
    const std::size_t count = limit - done < fill_ ? static_cast<std::size_t>(limit - done) : fill_;
    const bool ok = out.write(block_, count);
    base_ += fill_;
    fill_ = 0;
    return ok;
}

Status unshrink(io::ByteSpan data, std::uint64_t size, io::ByteSink& out, Unshrinker& state) {
    state.start();
    BitReader in(data);
    unsigned width = SHRINK_MIN_WIDTH;
    unsigned previous = Unshrinker::NO_CODE;
    std::uint64_t previous_at = 0;
    Status status = Status::OK;

    while (state.base_ - 1 + state.fill_ < size) {
        if (!in.ensure(width)) {
            status = Status::CUT_SHORT;
            break;
        }
        const unsigned code = in.take(width);
        if (code == SHRINK_CONTROL) {
            if (!in.ensure(width)) {
                status = Status::CUT_SHORT;
                break;
            }
            const unsigned control = in.take(width);
            if (control == SHRINK_WIDEN && width < SHRINK_MAX_WIDTH) {
                ++width;
            } else if (control == SHRINK_CLEAR) {
                state.clear_leaves();
            } else {
                status = Status::BAD_DATA;
                break;
            }
            continue;
        }
        if (previous != Unshrinker::NO_CODE) {
            const unsigned free = state.next_free();
            if (!state.in_use(code) && code != free) {
                status = Status::BAD_DATA;
                break;
            }
            if (free != Unshrinker::NO_CODE) {
                if (state.length_[previous] >= Unshrinker::MAX_STRING) {
                    status = Status::BAD_DATA;
                    break;
                }
                // The entry first: for the code that is the free one, it is
                // the string written.
                const std::uint8_t last = code == free ? state.first_[previous] : state.first_[code];
                state.add_entry(free, previous, last, previous_at);
            }
        } else if (code > 0xFF) {
            status = Status::BAD_DATA;
            break;
        }
        previous_at = state.base_ + state.fill_;
        if (code < SHRINK_CONTROL) state.block_[state.fill_++] = static_cast<std::uint8_t>(code);
        else state.write_string(code);
        previous = code;
        if (state.fill_ >= Unshrinker::BLOCK_SIZE && !state.flush(out, size)) return Status::OUTPUT_ERROR;
    }
    if (!state.flush(out, size)) return Status::OUTPUT_ERROR;
    return status;
}

}  // namespace zip
