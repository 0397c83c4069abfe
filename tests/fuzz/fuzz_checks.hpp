// SPDX-License-Identifier: MIT
// What the fuzz targets hold a reader to, beyond the sanitizers: a broken
// rule is a finding (a message and abort, which libFuzzer reports with the
// input).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "io/sink.hpp"

namespace fuzz {

// More than most CP/M disks hold, and little enough that a run that
// would restore far more ends soon: the sink refuses the rest.
inline constexpr std::size_t RESTORE_LIMIT = 1 << 20;

// Keeps of what it takes only a digest (64-bit FNV-1a) to compare two runs
// by, up to RESTORE_LIMIT bytes; past that it refuses.
class DigestSink final : public io::ByteSink {
public:
    std::uint64_t digest() const { return digest_; }

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        if (count > RESTORE_LIMIT - written()) return false;
        for (std::size_t i = 0; i < count; ++i) digest_ = (digest_ ^ bytes[i]) * 0x100000001B3u;
        return true;
    }
    std::uint64_t digest_ = 0xCBF29CE484222325u;
};

inline void expect(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
}

// A view that a reader hands back lies inside the bytes it was given.
inline bool lies_within(io::ByteSpan part, io::ByteSpan whole) {
    return part.empty() || (part.data() >= whole.data() && part.size() <= whole.size() &&
                            part.data() - whole.data() <= static_cast<std::ptrdiff_t>(whole.size() - part.size()));
}

}  // namespace fuzz
