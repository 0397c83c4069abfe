// SPDX-License-Identifier: MIT
// LBR libraries: reading the directory of a library held in memory and
// finding each member's bytes, CRC, names and dates.
//
// A library is a sequence of 128-byte records.  It begins with a directory of
// one or more records holding 32-byte entries; members follow, each a whole
// number of records.  Entry layout (multi-byte fields little-endian):
//
//   0       status: 0x00 active; 0xFE deleted, 0xFF unused, any other value
//           also means no member
//   1..8    name, blank-padded   (bit 7 of each name and extension byte may
//   9..11   extension, blank-padded    carry a CP/M attribute: cleared on reading)
//   12..13  index: the member's first record
//   14..15  length in records
//   16..17  CRC (CRC-16/XMODEM over the member's records; 0: none recorded)
//   18..19  creation date      (day 1 = 1 January 1978; 0: none)
//   20..21  last-change date
//   22..23  creation time      (hour * 2048 + minute * 32 + second / 2)
//   24..25  last-change time
//   26      pad count: unused bytes at the end of the last record, 1..127
//           (0 or more than 127: the whole record is used)
//   27..31  unused
//
// The first entry describes the directory itself: active, a blank name and
// extension, index 0, and the directory's length in records.
//
// Everything here is a pure function over the bytes: nothing is read from or
// written to files, nothing is decoded (what kind each member is, is for
// formats/kinds.hpp), and a damaged library is never a failure of these
// functions, only a state they report (a CRC mismatch, a member cut short).
// Cost: one pass over each member's bytes for its CRC, nothing is copied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/dates.hpp"
#include "io/sink.hpp"
#include "io/streams.hpp"

namespace lbr {

using io::ByteSpan;

inline constexpr std::size_t RECORD_SIZE = io::RECORD_SIZE;
inline constexpr std::size_t ENTRY_SIZE = 32;
inline constexpr std::size_t ENTRIES_PER_RECORD = RECORD_SIZE / ENTRY_SIZE;
static_assert(ENTRIES_PER_RECORD * ENTRY_SIZE == RECORD_SIZE, "entries fill a record exactly");

inline constexpr std::size_t NAME_SIZE = 8;
inline constexpr std::size_t EXTENSION_SIZE = 3;

// Entry field offsets.
inline constexpr std::size_t STATUS_AT = 0;
inline constexpr std::size_t NAME_AT = 1;
inline constexpr std::size_t EXTENSION_AT = NAME_AT + NAME_SIZE;
inline constexpr std::size_t INDEX_AT = 12;
inline constexpr std::size_t LENGTH_AT = 14;
inline constexpr std::size_t CRC_AT = 16;
inline constexpr std::size_t CREATED_DATE_AT = 18;
inline constexpr std::size_t CHANGED_DATE_AT = 20;
inline constexpr std::size_t CREATED_TIME_AT = 22;
inline constexpr std::size_t CHANGED_TIME_AT = 24;
inline constexpr std::size_t PAD_COUNT_AT = 26;
static_assert(EXTENSION_AT + EXTENSION_SIZE == INDEX_AT, "the index follows the extension");
static_assert(PAD_COUNT_AT < ENTRY_SIZE, "the pad count lies inside the entry");

inline constexpr std::uint8_t STATUS_ACTIVE = 0x00;
inline constexpr std::uint8_t STATUS_DELETED = 0xFE;
inline constexpr std::uint8_t STATUS_UNUSED = 0xFF;
inline constexpr std::uint8_t BLANK = 0x20;
inline constexpr std::uint8_t MAX_PAD_COUNT = RECORD_SIZE - 1;

struct Entry {
    std::uint8_t status = STATUS_UNUSED;
    std::array<unsigned char, NAME_SIZE> name{};
    std::array<unsigned char, EXTENSION_SIZE> extension{};
    std::uint16_t index = 0;
    std::uint16_t length = 0;  // in records
    std::uint16_t crc = 0;
    std::uint16_t created_date = 0;
    std::uint16_t changed_date = 0;
    std::uint16_t created_time = 0;
    std::uint16_t changed_time = 0;
    std::uint8_t pad_count = 0;
};

enum class CrcState {
    NOT_RECORDED,  // the stored CRC is 0: nothing to check
    MATCHES,
    MISMATCH,
};

struct Directory {
    std::vector<Entry> entries;  // every entry, the directory's own first
    CrcState crc = CrcState::NOT_RECORDED;
};

// The spans are views into the library's bytes, valid as long as they are.
struct Member {
    std::size_t position = 0;  // in Directory::entries
    Entry entry;
    ByteSpan records;          // the member's records, as far as the library holds them
    ByteSpan data;             // the records cut by the pad count
    bool cut_short = false;    // the records run past the end of the library
    bool overlaps = false;     // some of its records belong to the directory or an earlier member: not read,
                               // CRC unchecked
    bool overlaps_directory = false;  // and some of them to the directory
    CrcState crc = CrcState::NOT_RECORDED;
};

// The entry describes a directory: active, a blank name and extension,
// index 0, a length of at least one record.
bool is_directory_entry(const Entry& entry);

// The first 32 bytes form the directory's own entry and the directory fits.
bool is_lbr_library(ByteSpan bytes);

Entry read_entry(ByteSpan entry_bytes);

// Every entry of the directory and the check of its CRC; no entries at all
// when the bytes are not a library.
Directory read_directory(ByteSpan library);

// An active member: status 0x00, and not the first entry (the directory).
bool is_active_member(const Directory& directory, std::size_t position);

// The member at position, with its CRC checked.
Member read_member(ByteSpan library, const Directory& directory, std::size_t position);

// The active members, in directory order.  A member whose records overlap
// those of the directory or of an earlier member is marked and not read
// (its CRC is not checked): real libraries never share records between members, and a
// hostile directory that points thousands of entries at the same megabytes
// would otherwise cost time and output without bound, as overlapping
// entries in a zip file do.
std::vector<Member> read_members(ByteSpan library, const Directory& directory);

// What a member marked as overlapping is told: the directory's records are
// named apart from an earlier member's.
inline constexpr const char MESSAGE_SHARES_RECORDS[] = "shares records with an earlier member; not read";
inline constexpr const char MESSAGE_OVERLAPS_DIRECTORY[] = "overlaps the library's directory; not read";
const char* overlap_message(const Member& member);

// Name and extension with blanks removed, joined by "." unless the extension
// is blank: "CHOP/APP.FOR", "-18FEB90".  Other bytes are kept as they are
// (bit 7 is cleared when the entry is read).
std::string display_name(const Entry& entry);
// The display name with every '/', '\' and ':' made '_': "CHOP_APP.FOR".
std::string file_name(const Entry& entry);

// Dates and times.
inline constexpr int EPOCH_YEAR = 1978;  // day 1 is 1 January of this year

using formats::date_text;
using formats::DateTime;
using formats::is_valid_time;
using formats::to_time_t;

// Today as a day number of the format, by the local calendar.
long today_day_number();
// The day number of the format of a day counted from 1 January 1970.
long day_number(long days_since_1970);
// A date is valid when it is not 0 and not after today (garbage dates lie
// far in the future); a time when it is a time of day.
bool is_valid_date(std::uint16_t date, long today);
// The last-change date (with its time when valid) when valid, else the
// creation date (with its time when valid), else none.
std::optional<DateTime> modification_time(const Entry& entry, long today);

}  // namespace lbr
