// SPDX-License-Identifier: MIT
#include "io/checks.hpp"

#include <array>

namespace io {

namespace {

// One table entry per value of the byte that enters the register: its
// effect after eight shifts through the polynomial.
constexpr std::array<std::uint16_t, 256> reflected_table(std::uint16_t polynomial) {
    std::array<std::uint16_t, 256> table{};
    for (unsigned low = 0; low < 256; ++low) {
        unsigned crc = low;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? crc >> 1 ^ polynomial : crc >> 1;
        table[low] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> direct_table(std::uint16_t polynomial) {
    std::array<std::uint16_t, 256> table{};
    for (unsigned top = 0; top < 256; ++top) {
        unsigned crc = top << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? crc << 1 ^ polynomial : crc << 1;
        table[top] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr auto ARC_TABLE = reflected_table(0xA001);
constexpr auto XMODEM_TABLE = direct_table(0x1021);
static_assert(ARC_TABLE[1] == 0xC0C1 && XMODEM_TABLE[1] == 0x1021);

}  // namespace

std::uint16_t sum16(ByteSpan bytes, std::uint16_t sum) {
    unsigned total = sum;
    for (std::uint8_t b : bytes) total += b;
    return static_cast<std::uint16_t>(total);
}

std::uint16_t crc16_arc(ByteSpan bytes, std::uint16_t crc) {
    for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>(crc >> 8 ^ ARC_TABLE[(crc ^ b) & 0xFF]);
    return crc;
}

std::uint16_t crc16_xmodem(ByteSpan bytes, std::uint16_t crc) {
    for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>(crc << 8 ^ XMODEM_TABLE[(crc >> 8 ^ b) & 0xFF]);
    return crc;
}

}  // namespace io
