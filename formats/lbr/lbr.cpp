// SPDX-License-Identifier: MIT
// Reading LBR libraries held in memory (see lbr.hpp for the layout).
#include "formats/lbr/lbr.hpp"

#include "formats/cpm_name.hpp"
#include "io/checks.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

namespace lbr {

namespace {

std::uint16_t read_u16(ByteSpan bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

CrcState check_crc(std::uint16_t stored, std::uint16_t computed) {
    if (stored == 0) return CrcState::NOT_RECORDED;
    return stored == computed ? CrcState::MATCHES : CrcState::MISMATCH;
}

bool all_blank(ByteSpan bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char c) { return c == BLANK; });
}

void append_without_blanks(std::string& text, ByteSpan bytes) {
    for (unsigned char c : bytes)
        if (c != BLANK) text.push_back(static_cast<char>(c));
}

// Day 1 of the format, in days since 1 January 1970.
constexpr long EPOCH_DAY_1 = formats::days_from_civil(EPOCH_YEAR, 1, 1);
static_assert(EPOCH_DAY_1 == 8 * 365 + 2, "1970..1977 hold two leap years");
static_assert(formats::civil_from_days(EPOCH_DAY_1).year == EPOCH_YEAR, "the two conversions agree");

DateTime date_of(std::uint16_t date, std::uint16_t time, bool with_time) {
    DateTime when = formats::civil_from_days(EPOCH_DAY_1 + date - 1);
    if (with_time) formats::set_time_of_day(when, time);
    return when;
}

}  // namespace

// Format note: bit 7 of the name's and the extension's bytes may carry CP/M
// attributes; it is cleared here, before any other rule reads the name.
Entry read_entry(ByteSpan e) {
    Entry entry;
    entry.status = e[STATUS_AT];
    std::transform(e.begin() + NAME_AT, e.begin() + NAME_AT + NAME_SIZE, entry.name.begin(), cpm_name::without_attribute);
    std::transform(e.begin() + EXTENSION_AT, e.begin() + EXTENSION_AT + EXTENSION_SIZE, entry.extension.begin(),
                   cpm_name::without_attribute);
    entry.index = read_u16(e, INDEX_AT);
    entry.length = read_u16(e, LENGTH_AT);
    entry.crc = read_u16(e, CRC_AT);
    entry.created_date = read_u16(e, CREATED_DATE_AT);
    entry.changed_date = read_u16(e, CHANGED_DATE_AT);
    entry.created_time = read_u16(e, CREATED_TIME_AT);
    entry.changed_time = read_u16(e, CHANGED_TIME_AT);
    entry.pad_count = e[PAD_COUNT_AT];
    return entry;
}

// Format note: the directory's own entry is active, blank-named, at index 0,
// and at least one record long; the whole directory must lie in the file.
bool is_directory_entry(const Entry& entry) {
    return entry.status == STATUS_ACTIVE && all_blank(entry.name) && all_blank(entry.extension) && entry.index == 0 &&
           entry.length >= 1;
}

bool is_lbr_library(ByteSpan bytes) {
    if (bytes.size() < ENTRY_SIZE) return false;
    const Entry self = read_entry(bytes.first(ENTRY_SIZE));
    return is_directory_entry(self) && std::size_t{self.length} * RECORD_SIZE <= bytes.size();
}

// Format note: the directory's CRC covers its records with its own CRC field
// counted as zero.  A mismatch is only reported.
Directory read_directory(ByteSpan library) {
    Directory directory;
    if (!is_lbr_library(library)) return directory;
    const ByteSpan records = library.first(std::size_t{read_u16(library, LENGTH_AT)} * RECORD_SIZE);
    for (std::size_t at = 0; at < records.size(); at += ENTRY_SIZE)
        directory.entries.push_back(read_entry(records.subspan(at, ENTRY_SIZE)));

    const unsigned char zero_crc[2] = {0, 0};
    std::uint16_t crc = io::crc16_xmodem(records.first(CRC_AT));
    crc = io::crc16_xmodem(zero_crc, crc);
    crc = io::crc16_xmodem(records.subspan(CRC_AT + sizeof zero_crc), crc);
    directory.crc = check_crc(directory.entries[0].crc, crc);
    return directory;
}

bool is_active_member(const Directory& directory, std::size_t position) {
    return position != 0 && directory.entries[position].status == STATUS_ACTIVE;
}

namespace {

// Format notes: a member is the records [index, index + length), clipped to
// the file; records that run past its end make the member "cut short".
//
// The pad count says how many bytes of the member's last record are unused,
// so the member's bytes end at length * 128 - pad count.  That end holds
// whether or not the library holds all of it: a cut-short member keeps what
// is there up to its end, and no more.  A pad count of 0 cuts nothing, one
// above 127 is ignored, and a member of length 0 has no last record.
//
// The CRC covers the records as stored, before the pad cut; for a cut-short
// member, the bytes that are present.  So a member that lost bytes to the end
// of the library is reported as a CRC mismatch as well, while one whose only
// fault is a length field too large still matches.
//
// locate_member finds the records and makes the pad cut; its callers check
// the CRC.
Member locate_member(ByteSpan library, const Directory& directory, std::size_t position) {
    Member member;
    member.position = position;
    member.entry = directory.entries[position];
    const std::size_t start = std::min(std::size_t{member.entry.index} * RECORD_SIZE, library.size());
    const std::size_t wanted = std::size_t{member.entry.length} * RECORD_SIZE;
    const std::size_t present = std::min(wanted, library.size() - start);
    member.records = library.subspan(start, present);
    member.cut_short = present < wanted;

    const std::uint8_t pad = member.entry.pad_count;
    const std::size_t unused = wanted != 0 && pad <= MAX_PAD_COUNT ? pad : 0;
    member.data = member.records.first(std::min(present, wanted - unused));
    return member;
}

// The byte ranges [first, second) of the members taken so far, which never
// overlap, by their first byte.
using TakenRanges = std::map<std::size_t, std::size_t>;

// Whether [start, end) shares a byte with a range taken: only the last
// range that starts before end can, since the ranges are disjoint.
bool overlaps_taken(const TakenRanges& taken, std::size_t start, std::size_t end) {
    auto after = taken.lower_bound(end);
    if (after == taken.begin()) return false;
    return std::prev(after)->second > start;
}

}  // namespace

Member read_member(ByteSpan library, const Directory& directory, std::size_t position) {
    Member member = locate_member(library, directory, position);
    member.crc = check_crc(member.entry.crc, io::crc16_xmodem(member.records));
    return member;
}

std::vector<Member> read_members(ByteSpan library, const Directory& directory) {
    std::vector<Member> members;
    // The directory's own records are taken before any member's.
    const std::size_t directory_end =
        std::size_t{directory.entries.empty() ? 0u : directory.entries[0].length} * RECORD_SIZE;
    TakenRanges taken{{0, directory_end}};
    for (std::size_t position = 0; position < directory.entries.size(); ++position) {
        if (!is_active_member(directory, position)) continue;
        Member member = locate_member(library, directory, position);
        const std::size_t start = static_cast<std::size_t>(member.records.data() - library.data());
        const std::size_t end = start + member.records.size();
        if (start != end && overlaps_taken(taken, start, end)) {
            member.overlaps = true;
            member.overlaps_directory = start < directory_end;
        } else {
            if (start != end) taken.emplace(start, end);
            member.crc = check_crc(member.entry.crc, io::crc16_xmodem(member.records));
        }
        members.push_back(member);
    }
    return members;
}

const char* overlap_message(const Member& member) {
    return member.overlaps_directory ? MESSAGE_OVERLAPS_DIRECTORY : MESSAGE_SHARES_RECORDS;
}

std::string display_name(const Entry& entry) {
    std::string name;
    append_without_blanks(name, entry.name);
    if (!all_blank(entry.extension)) {
        name.push_back('.');
        append_without_blanks(name, entry.extension);
    }
    return name;
}

std::string file_name(const Entry& entry) {
    std::string name = display_name(entry);
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
    return name;
}

long day_number(long days_since_1970) { return days_since_1970 - EPOCH_DAY_1 + 1; }

long today_day_number() {
    const long today = formats::today_in_days();
    return today == 0 ? 0 : day_number(today);
}

bool is_valid_date(std::uint16_t date, long today) {
    return date != 0 && date <= today;
}

std::optional<DateTime> modification_time(const Entry& entry, long today) {
    if (is_valid_date(entry.changed_date, today))
        return date_of(entry.changed_date, entry.changed_time, is_valid_time(entry.changed_time));
    if (is_valid_date(entry.created_date, today))
        return date_of(entry.created_date, entry.created_time, is_valid_time(entry.created_time));
    return std::nullopt;
}

}  // namespace lbr
