// SPDX-License-Identifier: MIT
// Building LBR libraries in memory, for tests and hand-made fixtures (never
// part of the installed programs).
//
// By default every field is what a well-behaved library tool writes: members
// laid out one after another behind the directory, each padded with 0x1A to
// whole records, the pad count saying how many bytes of the last record are
// unused, CRCs computed, unused directory entries marked 0xFF.  Each field can
// be overridden to make the damage real libraries hold: a wrong CRC, an odd
// status, a pad count that makes no sense, an entry whose records run past
// the end, a directory cut short.
//
// The CRC here is computed bit by bit, independently of the program's
// table-driven one, so that a fault in either shows up as a mismatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lbr_writer {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t RECORD_SIZE = 128;
inline constexpr std::size_t ENTRY_SIZE = 32;
inline constexpr std::uint8_t FILL_BYTE = 0x1A;  // what pads the last record

struct MemberPlan {
    std::string name;       // up to 8 bytes, blank-padded
    std::string extension;  // up to 3 bytes, blank-padded
    Bytes data;             // laid out in whole records after the members before it
    std::optional<std::uint8_t> status;      // default 0x00
    std::optional<std::uint8_t> pad_count;   // default: the unused bytes of the last record
    std::optional<std::uint16_t> crc;        // default: computed over the records
    std::optional<std::uint16_t> index;      // default: where the data was laid out
    std::optional<std::uint16_t> length;     // default: the records the data takes
    std::uint16_t created_date = 0, changed_date = 0;
    std::uint16_t created_time = 0, changed_time = 0;
};

struct LibraryPlan {
    std::vector<MemberPlan> members;
    std::optional<std::uint16_t> directory_records;  // default: enough for every entry;
                                                     // entries that do not fit are left out
    std::optional<std::uint16_t> directory_crc;      // default: computed
    std::optional<std::size_t> truncate_to;          // cut the finished library to this many bytes
};

// CRC-16/XMODEM, one bit at a time.
std::uint16_t crc16(const Bytes& bytes);

// A date of the format (day 1 = 1 January 1978) from a calendar date, and a
// time from the time of day.
std::uint16_t day_number(int year, int month, int day);
std::uint16_t packed_time(int hour, int minute, int second);

Bytes build_library(const LibraryPlan& plan);

// The highest record an entry's 16-bit index or length can name.
inline constexpr std::size_t MAX_RECORDS = 0xFFFF;
// Where the default layout puts each member: its first record.  Past
// MAX_RECORDS the index written wraps (as damage asked for may want);
// member_past_index says which member is the first to need it.
std::vector<std::size_t> first_records(const LibraryPlan& plan);
std::optional<std::size_t> member_past_index(const LibraryPlan& plan);

// A member of every field's default, and a library of such members.
MemberPlan member(std::string name, std::string extension, Bytes data);
Bytes library(std::vector<MemberPlan> members);

}  // namespace lbr_writer
