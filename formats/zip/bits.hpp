// SPDX-License-Identifier: MIT
// The bit stream of ZIP's old methods: bits are taken from the lowest bit
// of each byte up to the highest, and a field of n bits has its lowest bit
// first.
//
// The reader keeps up to 64 bits in a word.  refill() tops it up to at least
// 56 bits while the data lasts (eight bytes in one load on the fast path,
// byte by byte in the last eight), so one refill serves every field of a
// symbol; bits past the end of the data read as zeros, and a field is
// checked against available() before it is taken, which is how a cut
// stream is found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/zip/status.hpp"
#include "io/sink.hpp"

namespace zip {

class BitReader {
public:
    static constexpr unsigned MIN_AFTER_REFILL = 56;

    explicit BitReader(io::ByteSpan data) : next_(data.data()), end_(data.data() + data.size()) {}

    void refill() {
        if (end_ - next_ >= 8) {
            std::uint64_t word = 0;
            for (unsigned i = 0; i < 8; ++i) word |= std::uint64_t{next_[i]} << (8 * i);
            bits_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= MIN_AFTER_REFILL;
            return;
        }
        while (count_ <= MIN_AFTER_REFILL && next_ < end_) {
            bits_ |= std::uint64_t{*next_++} << count_;
            count_ += 8;
        }
    }
    // The bits held, up to 64; the lowest is the next in the stream.
    std::uint64_t peek() const { return bits_; }
    unsigned available() const { return count_; }
    // The next n bits (n <= available(), n < 32).
    unsigned take(unsigned n) {
        const auto value = static_cast<unsigned>(bits_ & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return value;
    }
    void drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    // Refills, then tells whether n more bits are there.
    bool ensure(unsigned n) {
        if (count_ < n) refill();
        return count_ >= n;
    }

private:
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

// The next n bits of the stream (n < 32, after a refill when the word may
// hold too few), when it holds them.
inline Status read_bits(BitReader& in, unsigned n, unsigned& value) {
    if (in.available() < n) return Status::CUT_SHORT;
    value = in.take(n);
    return Status::OK;
}

}  // namespace zip
