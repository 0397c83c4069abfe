// SPDX-License-Identifier: MIT
// Building ZIP archives in memory, for tests, fixtures and timing (never part
// of the installed programs).
//
// By default an archive is what PKZIP writes: each entry's local header, its
// name and data; the central directory, a record per entry in order; the
// end record.  Data: stored (0), shrunk (1), reduced (2 to 5) and imploded
// (6, its window and trees by flag bits 1 and 2) by the old methods'
// encoders of the tests, deflated (8) through zlib; or any bytes given as
// the payload.  Every field can be set apart from what the data gives, the local
// header's apart from the directory's: so each edge case is a made file (a
// local header that disagrees, a CRC or size that is wrong, an encrypted or
// ZIP64 entry, a data descriptor, a comment, no directory, a cut anywhere).
//
// The CRC-32 here is computed bit by bit, apart from zlib's table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zip_writer {

using Bytes = std::vector<std::uint8_t>;

// CRC-32 as ZIP keeps it (0xEDB88320 reflected, 0xFFFFFFFF in and out), one
// bit at a time.
std::uint32_t crc32(const Bytes& bytes);

// RFC 1951's raw stream of data, by zlib at the level given.
Bytes deflate(const Bytes& data, int level = 6);

struct EntryPlan {
    std::uint16_t method = 0;
    std::string name = "FILE.TXT";  // its bytes as stored
    Bytes data;                     // the original bytes
    std::optional<Bytes> payload;   // stored in place of the data compressed by the method
    std::uint16_t flags = 0;
    std::uint16_t made_by = 0x000B;        // MS-DOS, version 1.1
    std::uint16_t date = 0x1A21, time = 0x6000;  // 1993-01-01 12:00
    std::optional<std::uint32_t> crc;              // default: of data
    std::optional<std::uint32_t> compressed_size;  // default: the payload's
    std::optional<std::uint32_t> original_size;    // default: data's
    Bytes extra;           // in both headers
    std::string comment;   // the entry's, in its central record
    // The local header's own, where it is to differ from the directory.
    std::optional<std::uint16_t> local_method, local_flags;
    std::optional<std::string> local_name;
    std::optional<std::uint32_t> local_crc;
    // Flag bit 3: zeros for the CRC and sizes in the local header, and a
    // data descriptor after the data, with its signature or without.
    bool descriptor = false;
    bool descriptor_signature = true;
    Bytes before;                               // bytes in front of its local header
    std::optional<std::uint32_t> local_offset;  // the directory's offset for it
};

struct ArchivePlan {
    std::vector<EntryPlan> entries;
    bool directory = true;   // false: no central directory and no end record
    std::string comment;     // the archive's
    Bytes after;             // after the end record's comment
    std::optional<std::uint16_t> entry_count;  // the end record's, on both of its counts
    std::uint16_t disk = 0;                    // the end record's disk numbers
    bool zip64_locator = false;                // ZIP64's locator before the end record
    std::optional<std::size_t> truncate_to;    // the finished archive cut to this many bytes
};

// The data of an entry of `method` (0 to 6, or 8) and `flags` for the
// original bytes.
Bytes compress(std::uint16_t method, const Bytes& data, std::uint16_t flags = 0);

// Where things are in an archive built.
struct Layout {
    std::vector<std::size_t> local_offsets;
    std::size_t directory_offset = 0;
    std::size_t end_offset = 0;
};

Bytes build_archive(const ArchivePlan& plan, Layout* layout = nullptr);

// An entry of every field's default, and an archive of such entries.
EntryPlan entry(std::uint16_t method, std::string name, Bytes data);
Bytes archive(std::vector<EntryPlan> entries);

}  // namespace zip_writer
