// SPDX-License-Identifier: MIT
// Building ARC archives in memory, for tests, fixtures and timing (never part
// of the installed programs).
//
// By default an archive is what ARC writes: entries one after another, each
// with its header (method 1's short one without the original size), the
// data compressed by the method (2 and 1 stored, 3 RLE90, 4 the squeezed
// Huffman stage over RLE90, 8 the width byte 12 and LZW of 9..12 bits over
// RLE90, 9 LZW of 9..13 bits, 5 the old 12-bit hashed LZW and 6 the same
// over RLE90, from lzw12_encoder.hpp), the CRC-16 of the data, then 0x1A 0x00.  The
// LZW writes groups of eight codes, each group padded to its end when the
// width grows or a clear code is written; clear codes can be asked for after
// given codes and whenever the table fills.  Damage: bytes before an entry's
// marker, a wrong CRC or size, any method byte with data of one's own, no
// end marker, a cut at a given byte.
//
// The CRC here is computed bit by bit, apart from the program's table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace arc_writer {

using Bytes = std::vector<std::uint8_t>;

struct LzwOptions {
    std::set<std::size_t> clear_after;  // a clear code after this many codes since the start or the last clear
    bool clear_when_full = false;       // a clear code as soon as the table is full
};

// The LZW codes of data, 9..max_width bits, laid out in groups of eight.
Bytes lzw(const Bytes& data, unsigned max_width, const LzwOptions& options = {});

struct LzwCount {
    std::size_t codes = 0;       // codes written, clear codes included
    std::size_t clears = 0;
    unsigned widest = 0;         // the widest code width reached
    bool table_filled = false;   // the encoder's table reached 2^max_width entries
};
// What lzw() would write for data, counted.
LzwCount lzw_count(const Bytes& data, unsigned max_width, const LzwOptions& options = {});

struct EntryPlan {
    std::uint8_t method = 2;
    std::string name = "FILE.TXT";  // up to 12 bytes, 0x00 after it
    Bytes data;                     // the original bytes
    std::optional<Bytes> payload;   // stored in place of the data compressed by the method
    LzwOptions lzw;
    std::optional<std::uint16_t> crc;              // default: of data
    std::optional<std::uint32_t> compressed_size;  // default: the payload's
    std::optional<std::uint32_t> original_size;    // default: data's
    std::uint16_t date = 0, time = 0;
    Bytes before;  // bytes in front of the entry's 0x1A
};

struct ArchivePlan {
    std::vector<EntryPlan> entries;
    bool end_marker = true;
    Bytes after;                             // after the end marker
    std::optional<std::size_t> truncate_to;  // the finished archive cut to this many bytes
};

// CRC-16 as ARC keeps it, one bit at a time.
std::uint16_t crc16(const Bytes& bytes);

// The data of an entry of `method` for the original bytes.
Bytes compress(std::uint8_t method, const Bytes& data, const LzwOptions& options = {});

Bytes build_archive(const ArchivePlan& plan);

// An entry of every field's default, and an archive of such entries.
EntryPlan entry(std::uint8_t method, std::string name, Bytes data);
Bytes archive(std::vector<EntryPlan> entries, bool end_marker = true);

}  // namespace arc_writer
