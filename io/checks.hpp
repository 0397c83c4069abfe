// SPDX-License-Identifier: MIT
// The checks that formats keep over restored bytes: the 16-bit sum of CP/M
// compressed files, and the CRC-16 of ARC archives and LBR libraries.
// Each carries its value over from earlier bytes, so it can run a block at a
// time.
#pragma once

#include <cstdint>

#include "io/sink.hpp"

namespace io {

// The sum of the bytes, modulo 65536.
std::uint16_t sum16(ByteSpan bytes, std::uint16_t sum = 0);

// CRC-16 as ARC keeps it: polynomial 0x8005 bit-reflected (0xA001), initial
// value 0, low bit first, no final XOR.
std::uint16_t crc16_arc(ByteSpan bytes, std::uint16_t crc = 0);

// CRC-16/XMODEM as LBR libraries keep it: polynomial 0x1021, initial value
// 0, high bit first, no final XOR.
std::uint16_t crc16_xmodem(ByteSpan bytes, std::uint16_t crc = 0);

}  // namespace io
