// SPDX-License-Identifier: MIT
// The test tools' reading of a whole file, a pipe included: straight into
// the buffer, made the file's size up front where the size is known, since
// the tools' restores are timed with the reading.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tools {

// False when the file cannot be opened or read.
inline bool read_bytes(const char* path, std::vector<std::uint8_t>& bytes) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) return false;
    if (std::fseek(in, 0, SEEK_END) == 0) {
        const long size = std::ftell(in);
        if (size > 0) bytes.reserve(static_cast<std::size_t>(size) + 1);  // + 1: the read that finds the end
        std::rewind(in);
    }
    constexpr std::size_t BLOCK = 1 << 16;
    for (;;) {
        const std::size_t had = bytes.size();
        bytes.resize(had + std::min(BLOCK, std::max<std::size_t>(bytes.capacity() - had, 1)));
        const std::size_t got = std::fread(bytes.data() + had, 1, bytes.size() - had, in);
        bytes.resize(had + got);
        if (got == 0) break;
    }
    const bool ok = std::ferror(in) == 0;
    std::fclose(in);
    return ok;
}

}  // namespace tools
