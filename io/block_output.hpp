// SPDX-License-Identifier: MIT
// A block buffer in front of a sink, for decoders that produce one byte at
// a time: bytes are put into the buffer and handed to the sink a block at a
// time, and the format's check (a 16-bit sum, a CRC) is kept over each block
// as it goes out.  So the per-byte cost is a store and a compare; a stretch
// of bytes goes in by memcpy.
//
// Memory: one block (64 KiB) inside the object; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/checks.hpp"
#include "io/sink.hpp"

namespace io {

enum class Check { NONE, SUM16, CRC16_ARC };

class BlockOutput {
public:
    static constexpr std::size_t BLOCK_SIZE = 64 * 1024;

    BlockOutput(ByteSink& sink, Check check) : sink_(&sink), check_(check) {}
    BlockOutput(const BlockOutput&) = delete;
    BlockOutput& operator=(const BlockOutput&) = delete;

    void put(std::uint8_t b) {
        block_[fill_++] = b;
        if (fill_ == BLOCK_SIZE) flush();
    }
    void put_copies(std::uint8_t b, std::size_t count) {
        while (count-- != 0) put(b);
    }
    void put_bytes(const std::uint8_t* bytes, std::size_t count) {
        while (count != 0) {
            const std::size_t n = count < BLOCK_SIZE - fill_ ? count : BLOCK_SIZE - fill_;
            std::memcpy(block_ + fill_, bytes, n);
            fill_ += n;
            if (fill_ == BLOCK_SIZE) flush();
            bytes += n;
            count -= n;
        }
    }
    // Hands the pending bytes to the sink; false once the sink has failed.
    bool flush() {
        ByteSpan block(block_, fill_);
        if (check_ == Check::SUM16) value_ = sum16(block, value_);
        else if (check_ == Check::CRC16_ARC) value_ = crc16_arc(block, value_);
        count_ += fill_;
        fill_ = 0;
        return sink_->write(block);
    }
    // Of every byte put so far: the check (complete only after a flush) and
    // how many there were.
    std::uint16_t check_value() const { return value_; }
    std::uint64_t count() const { return count_ + fill_; }
    bool failed() const { return sink_->failed(); }

private:
    ByteSink* sink_;
    Check check_;
    std::uint16_t value_ = 0;
    std::uint64_t count_ = 0;
    std::size_t fill_ = 0;
    std::uint8_t block_[BLOCK_SIZE];
};

}  // namespace io
