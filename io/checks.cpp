// SPDX-License-Identifier: MIT
#include "io/checks.hpp"

#include <array>

namespace io {

namespace {

// One table entry per value of the byte that enters the register: its
// effect after eight shifts through the polynomial.
template <typename Word>
constexpr std::array<Word, 256> reflected_table(Word polynomial) {
    std::array<Word, 256> table{};
    for (unsigned low = 0; low < 256; ++low) {
        Word crc = static_cast<Word>(low);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? static_cast<Word>(crc >> 1 ^ polynomial) : crc >> 1;
        table[low] = crc;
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

constexpr auto ARC_TABLE = reflected_table<std::uint16_t>(0xA001);

// Eight bytes at a time: slice k gives the effect of a byte followed by k
// more bytes, so that the eight lookups of a word are independent of each
// other.
constexpr unsigned SLICES = 8;
template <typename Word>
using SliceTables = std::array<std::array<Word, 256>, SLICES>;

template <typename Word>
constexpr SliceTables<Word> reflected_slices(const std::array<Word, 256>& base) {
    SliceTables<Word> slices{};
    slices[0] = base;
    for (unsigned k = 1; k < SLICES; ++k)
        for (unsigned b = 0; b < 256; ++b)
            slices[k][b] = static_cast<Word>(slices[k - 1][b] >> 8 ^ base[slices[k - 1][b] & 0xFF]);
    return slices;
}

constexpr SliceTables<std::uint16_t> ARC_SLICES = reflected_slices(ARC_TABLE);
// ZIP's byte-at-a-time table is its first slice.
constexpr SliceTables<std::uint32_t> ZIP_SLICES = reflected_slices(reflected_table<std::uint32_t>(0xEDB88320));
constexpr auto XMODEM_TABLE = direct_table(0x1021);
static_assert(ARC_TABLE[1] == 0xC0C1 && XMODEM_TABLE[1] == 0x1021 && ZIP_SLICES[0][1] == 0x77073096);

}  // namespace

std::uint16_t sum16(ByteSpan bytes, std::uint16_t sum) {
    unsigned total = sum;
    for (std::uint8_t b : bytes) total += b;
    return static_cast<std::uint16_t>(total);
}

std::uint16_t crc16_arc(ByteSpan bytes, std::uint16_t crc) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= SLICES; n -= SLICES, p += SLICES) {
        // The register enters the first two bytes of the word.
        const unsigned b0 = p[0] ^ (crc & 0xFF), b1 = p[1] ^ crc >> 8;
        crc = static_cast<std::uint16_t>(ARC_SLICES[7][b0] ^ ARC_SLICES[6][b1] ^ ARC_SLICES[5][p[2]] ^
                                         ARC_SLICES[4][p[3]] ^ ARC_SLICES[3][p[4]] ^ ARC_SLICES[2][p[5]] ^
                                         ARC_SLICES[1][p[6]] ^ ARC_SLICES[0][p[7]]);
    }
    for (; n != 0; --n, ++p) crc = static_cast<std::uint16_t>(crc >> 8 ^ ARC_TABLE[(crc ^ *p) & 0xFF]);
    return crc;
}

std::uint32_t crc32_zip(ByteSpan bytes, std::uint32_t crc) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint32_t reg = ~crc;
    for (; n >= SLICES; n -= SLICES, p += SLICES) {
        // The register enters the first four bytes of the word.
        const std::uint32_t low = reg ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                         std::uint32_t{p[3]} << 24);
        reg = ZIP_SLICES[7][low & 0xFF] ^ ZIP_SLICES[6][low >> 8 & 0xFF] ^ ZIP_SLICES[5][low >> 16 & 0xFF] ^
              ZIP_SLICES[4][low >> 24] ^ ZIP_SLICES[3][p[4]] ^ ZIP_SLICES[2][p[5]] ^ ZIP_SLICES[1][p[6]] ^
              ZIP_SLICES[0][p[7]];
    }
    for (; n != 0; --n, ++p) reg = reg >> 8 ^ ZIP_SLICES[0][(reg ^ *p) & 0xFF];
    return ~reg;
}

std::uint16_t crc16_xmodem(ByteSpan bytes, std::uint16_t crc) {
    for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>(crc << 8 ^ XMODEM_TABLE[(crc >> 8 ^ b) & 0xFF]);
    return crc;
}

}  // namespace io
