// SPDX-License-Identifier: MIT
// The checks that formats keep over restored bytes: the 16-bit sum of CP/M
// compressed files, the CRC-16 of ARC archives and LBR libraries, and the
// CRC-32 of ZIP archives.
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

// CRC-32 as ZIP archives keep it: polynomial 0x04C11DB7 bit-reflected
// (0xEDB88320), low bit first, 0xFFFFFFFF in and out; crc is the value of
// the bytes before (0 for none).
std::uint32_t crc32_zip(ByteSpan bytes, std::uint32_t crc = 0);

// CRC-16/XMODEM as LBR libraries keep it: polynomial 0x1021, initial value
// 0, high bit first, no final XOR.
std::uint16_t crc16_xmodem(ByteSpan bytes, std::uint16_t crc = 0);

}  // namespace io
