// SPDX-License-Identifier: MIT
// The sliding window of the reduced and imploded methods, and their output.
//
// Restored bytes are put into one buffer: HISTORY bytes of what came before,
// then the block being filled.  A block full goes to the sink, and its last
// HISTORY bytes move to the front, so a match always copies from inside the
// buffer with no wrapping.  Before the first byte the history is zeros:
// both formats read a match reaching back before the start of the entry as
// zeros.
//
// Cost: a store per byte, a copy of HISTORY bytes per block.  Memory: fixed,
// inside the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/sink.hpp"

namespace zip {

class Window {
public:
    // The longest reach back of either method (8 KiB), and the longest match
    // of either (reduced by factor 1: 127 + 255 + 3; imploded: 63 + 3 + 255).
    static constexpr std::size_t HISTORY = 8192;
    static constexpr std::size_t MAX_MATCH = 385;
    static constexpr std::size_t BLOCK = 64 * 1024;

    // Ready for an entry of `size` restored bytes.
    void start(std::uint64_t size) {
        std::memset(buffer_, 0, HISTORY);
        fill_ = HISTORY;
        left_ = size;
    }
    // Bytes still to restore.
    std::uint64_t left() const { return left_; }
    void put(std::uint8_t byte) {
        buffer_[fill_++] = byte;
        --left_;
    }
    // Copies `length` bytes from `distance` back (1 <= distance <= HISTORY),
    // no more than are left to restore.
    void copy(std::size_t distance, std::size_t length) {
        if (length > left_) length = static_cast<std::size_t>(left_);
        std::uint8_t* to = buffer_ + fill_;
        const std::uint8_t* from = to - distance;
        if (distance >= length) {
            std::memcpy(to, from, length);
        } else {
            for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
        }
        fill_ += length;
        left_ -= length;
    }
    // Hands a full block to the sink: called between symbols, so that
    // fill_ never passes the buffer's end by more than one match.
    bool flush_if_full(io::ByteSink& out) { return fill_ < HISTORY + BLOCK || flush(out); }
    bool flush(io::ByteSink& out) {
        const bool ok = out.write(buffer_ + HISTORY, fill_ - HISTORY);
        std::memmove(buffer_, buffer_ + fill_ - HISTORY, HISTORY);
        fill_ = HISTORY;
        return ok;
    }

private:
    std::size_t fill_ = HISTORY;
    std::uint64_t left_ = 0;
    std::uint8_t buffer_[HISTORY + BLOCK + MAX_MATCH];
};

}  // namespace zip
