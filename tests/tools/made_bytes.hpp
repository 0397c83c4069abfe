// SPDX-License-Identifier: MIT
// Bytes the format tests make their fixtures of: a text line repeated, and
// noise that no coder shrinks (a linear congruential sequence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tools {

inline std::vector<std::uint8_t> repeated_text(std::size_t n, std::string_view line) {
    std::vector<std::uint8_t> out;
    while (out.size() < n) out.push_back(static_cast<std::uint8_t>(line[out.size() % line.size()]));
    return out;
}

inline std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        out.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    return out;
}

}  // namespace tools
