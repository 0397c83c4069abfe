// SPDX-License-Identifier: MIT
// Byte sinks: where restored bytes go, a block at a time.
//
// A sink takes whole blocks (never a byte at a time: decoders gather bytes in
// a buffer of their own first).  The first write that fails is remembered:
// later writes are refused at once, so a decoder may test failed() once per
// block instead of after every call.  No sink prints, exits or throws.
//
//   FileSink    a C stream (a restored file, standard output)
//   MemorySink  a growable buffer, with a limit past which it refuses
//   NullSink    counts, keeps nothing (testing)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace io {

using ByteSpan = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes the bytes; false when they could not all be taken, now or at an
    // earlier write.
    bool write(const std::uint8_t* bytes, std::size_t count) {
        if (failed_) return false;
        if (count != 0 && !take(bytes, count)) failed_ = true;
        else written_ += count;
        return !failed_;
    }
    bool write(ByteSpan bytes) { return write(bytes.data(), bytes.size()); }
    bool failed() const { return failed_; }
    // Bytes taken so far.
    std::uint64_t written() const { return written_; }

protected:
    virtual bool take(const std::uint8_t* bytes, std::size_t count) = 0;

private:
    bool failed_ = false;
    std::uint64_t written_ = 0;
};

class FileSink final : public ByteSink {
public:
    constexpr explicit FileSink(std::FILE* stream = nullptr) : stream_(stream) {}
    std::FILE* stream() const { return stream_; }
    // Points a sink not yet written to at stream.
    void set_stream(std::FILE* stream) { stream_ = stream; }

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        return std::fwrite(bytes, 1, count, stream_) == count;
    }
    std::FILE* stream_;
};

class MemorySink final : public ByteSink {
public:
    // limit: the most bytes it holds; a write past it is refused, and
    // over_limit() tells that refusal from any other.
    explicit MemorySink(std::size_t limit = SIZE_MAX) : limit_(limit) {}
    const Bytes& bytes() const { return bytes_; }
    Bytes take_bytes() { return std::move(bytes_); }
    bool over_limit() const { return over_limit_; }

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        if (count > limit_ - bytes_.size()) {
            over_limit_ = true;
            return false;
        }
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return true;
    }
    Bytes bytes_;
    std::size_t limit_;
    bool over_limit_ = false;
};

class NullSink final : public ByteSink {
private:
    bool take(const std::uint8_t*, std::size_t) override { return true; }
};

}  // namespace io
