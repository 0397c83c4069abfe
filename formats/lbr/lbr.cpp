// SPDX-License-Identifier: MIT
// Reading LBR libraries held in memory (see lbr.hpp for the layout).
#include "formats/lbr/lbr.hpp"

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

// Days since 1 January 1970 of a date of the proleptic Gregorian calendar,
// and back: eras of 400 years, each 146097 days, with years counted from
// March so that the leap day falls at the end of the year.
constexpr long days_from_civil(long year, int month, int day) {
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long year_of_era = year - era * 400;
    const long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

constexpr DateTime civil_from_days(long days) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long day_of_era = days - era * 146097;
    const long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long month_from_march = (5 * day_of_year + 2) / 153;
    DateTime when;
    when.day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    when.month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    when.year = static_cast<int>(year_of_era + era * 400 + (when.month <= 2));
    return when;
}

// Day 1 of the format, in days since 1 January 1970.
constexpr long EPOCH_DAY_1 = days_from_civil(EPOCH_YEAR, 1, 1);
static_assert(EPOCH_DAY_1 == 8 * 365 + 2, "1970..1977 hold two leap years");
static_assert(civil_from_days(EPOCH_DAY_1).year == EPOCH_YEAR, "the two conversions agree");

// Times: hour in the top five bits, minute in the next six, seconds halved
// in the low five.
constexpr unsigned HOUR_SHIFT = 11;
constexpr unsigned MINUTE_SHIFT = 5;
constexpr unsigned MINUTE_MASK = 0x3F;
constexpr unsigned HALF_SECOND_MASK = 0x1F;
static_assert(23u << HOUR_SHIFT == 23 * 2048 && 59u << MINUTE_SHIFT == 59 * 32, "time = h*2048 + m*32 + s/2");

DateTime date_of(std::uint16_t date, std::uint16_t time, bool with_time) {
    DateTime when = civil_from_days(EPOCH_DAY_1 + date - 1);
    if (with_time) {
        when.hour = time >> HOUR_SHIFT;
        when.minute = time >> MINUTE_SHIFT & MINUTE_MASK;
        when.second = (time & HALF_SECOND_MASK) * 2;
        when.has_time = true;
    }
    return when;
}

}  // namespace

Entry read_entry(ByteSpan e) {
    Entry entry;
    entry.status = e[STATUS_AT];
    std::copy_n(e.begin() + NAME_AT, NAME_SIZE, entry.name.begin());
    std::copy_n(e.begin() + EXTENSION_AT, EXTENSION_SIZE, entry.extension.begin());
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
bool is_lbr_library(ByteSpan bytes) {
    if (bytes.size() < ENTRY_SIZE) return false;
    const Entry self = read_entry(bytes.first(ENTRY_SIZE));
    return self.status == STATUS_ACTIVE && all_blank(self.name) && all_blank(self.extension) && self.index == 0 &&
           self.length >= 1 && std::size_t{self.length} * RECORD_SIZE <= bytes.size();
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
// The pad count cuts only a whole last record that is present: a cut-short
// member is never cut by it, since its last record is missing or partial,
// and what is there is kept.  A member of length 0 has no last record.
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

    // A pad count of 0 cuts nothing; one above 127 is ignored.
    std::size_t unused = 0;
    const std::uint8_t pad = member.entry.pad_count;
    if (!member.cut_short && wanted != 0 && pad <= MAX_PAD_COUNT) unused = pad;
    member.data = member.records.first(present - unused);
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
    TakenRanges taken;
    for (std::size_t position = 0; position < directory.entries.size(); ++position) {
        if (!is_active_member(directory, position)) continue;
        Member member = locate_member(library, directory, position);
        const std::size_t start = static_cast<std::size_t>(member.records.data() - library.data());
        const std::size_t end = start + member.records.size();
        if (start != end && overlaps_taken(taken, start, end)) {
            member.overlaps = true;
        } else {
            if (start != end) taken.emplace(start, end);
            member.crc = check_crc(member.entry.crc, io::crc16_xmodem(member.records));
        }
        members.push_back(member);
    }
    return members;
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

long today_day_number() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return 0;
    return days_from_civil(local->tm_year + 1900L, local->tm_mon + 1, local->tm_mday) - EPOCH_DAY_1 + 1;
}

bool is_valid_date(std::uint16_t date, long today) {
    return date != 0 && date <= today;
}

bool is_valid_time(std::uint16_t time) {
    return time >> HOUR_SHIFT < 24 && (time >> MINUTE_SHIFT & MINUTE_MASK) < 60 && (time & HALF_SECOND_MASK) * 2 < 60;
}

std::optional<DateTime> modification_time(const Entry& entry, long today) {
    if (is_valid_date(entry.changed_date, today))
        return date_of(entry.changed_date, entry.changed_time, is_valid_time(entry.changed_time));
    if (is_valid_date(entry.created_date, today))
        return date_of(entry.created_date, entry.created_time, is_valid_time(entry.created_time));
    return std::nullopt;
}

std::optional<std::time_t> to_time_t(const DateTime& when) {
    std::tm local{};
    local.tm_year = when.year - 1900;
    local.tm_mon = when.month - 1;
    local.tm_mday = when.day;
    local.tm_hour = when.hour;
    local.tm_min = when.minute;
    local.tm_sec = when.second;
    local.tm_isdst = -1;  // the C library decides whether summer time applied
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return seconds;
}

std::string date_text(const std::optional<DateTime>& when) {
    if (!when) return "-";
    char text[32];
    if (when->has_time)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", when->year, when->month, when->day, when->hour,
                      when->minute);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", when->year, when->month, when->day);
    return text;
}

}  // namespace lbr
