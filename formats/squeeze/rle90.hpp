// SPDX-License-Identifier: MIT
// The run-length stage of squeezed files, also used by crunched files and by
// ARC's methods 3, 4 and 8.
//
// Format notes: 0x90 is the escape.
//   b (not 0x90)   the byte b; it becomes the previous byte
//   0x90 0x00      the byte 0x90; it becomes the previous byte
//   0x90 n         n = 1..255: the previous byte n - 1 more times, so that a
//                  byte written once and followed by 0x90 3 stands 3 times
// A run before any byte has been written is damage.  Whether the previous
// byte after 0x90 0x00 is 0x90 or the byte before the escape is not settled
// by any description; every real file measured gives the same result either
// way, and 0x90 is taken here.
//
// Cost: a compare per byte, a loop per run; put_all finds the escapes with
// memchr and copies the stretches between them whole.  No memory of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/block_output.hpp"
#include "io/sink.hpp"

namespace squeeze {

inline constexpr std::uint8_t RLE_ESCAPE = 0x90;

class Rle90 {
public:
    explicit Rle90(io::BlockOutput& out) : out_(out) {}

    // Expands the next byte of the stage's input; false on a run before any
    // byte.
    bool put(std::uint8_t b) {
        if (!escaped_) {
            if (b == RLE_ESCAPE) {
                escaped_ = true;
                return true;
            }
            out_.put(b);
            previous_ = b;
            has_previous_ = true;
            return true;
        }
        escaped_ = false;
        if (b == 0) {
            out_.put(RLE_ESCAPE);
            previous_ = RLE_ESCAPE;
            has_previous_ = true;
            return true;
        }
        if (!has_previous_) return false;
        out_.put_copies(previous_, b - 1u);
        return true;
    }
    // Expands `count` bytes of the stage's input, as put() does one by one;
    // false on a run before any byte, with the bytes before it expanded.
    bool put_all(const std::uint8_t* bytes, std::size_t count) {
        const std::uint8_t* const end = bytes + count;
        while (bytes != end) {
            if (escaped_) {
                if (!put(*bytes++)) return false;
                continue;
            }
            const auto* escape = static_cast<const std::uint8_t*>(std::memchr(bytes, RLE_ESCAPE, static_cast<std::size_t>(end - bytes)));
            if (escape == nullptr) escape = end;
            if (escape != bytes) {
                out_.put_bytes(bytes, static_cast<std::size_t>(escape - bytes));
                previous_ = escape[-1];
                has_previous_ = true;
            }
            bytes = escape;
            if (bytes != end) {
                escaped_ = true;
                ++bytes;
            }
        }
        return true;
    }
    // The input ended right after an escape byte: the run's count is missing.
    bool inside_escape() const { return escaped_; }
    // The output behind the stage has failed: decoding further is wasted.
    bool output_failed() const { return out_.failed(); }

private:
    io::BlockOutput& out_;
    std::uint8_t previous_ = 0;
    bool has_previous_ = false;
    bool escaped_ = false;
};

// The run-length stage as the sink of a stage before it (the LZW output of
// crunched files of the old format, of ARC's methods 6 and 8), a block at a
// time.  It refuses a block that holds a run before any byte, and says so,
// so that its caller can tell that damage from a failed output.
class Rle90Sink final : public io::ByteSink {
public:
    explicit Rle90Sink(Rle90& rle) : rle_(rle) {}
    bool run_before_byte() const { return run_before_byte_; }

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        if (!rle_.put_all(bytes, count)) {
            run_before_byte_ = true;
            return false;
        }
        return !rle_.output_failed();
    }
    Rle90& rle_;
    bool run_before_byte_ = false;
};

}  // namespace squeeze
