// SPDX-License-Identifier: MIT
#include "formats/dates.hpp"

#include <charconv>

namespace formats {

namespace {

// Times: hour in the top five bits, minute in the next six, seconds halved
// in the low five.  The masks are ints, as the fields they take out are in
// a DateTime: a 16-bit word's fields fit one.
constexpr unsigned HOUR_SHIFT = 11;
constexpr unsigned MINUTE_SHIFT = 5;
constexpr int MINUTE_MASK = 0x3F;
constexpr int HALF_SECOND_MASK = 0x1F;
static_assert(23u << HOUR_SHIFT == 23 * 2048 && 59u << MINUTE_SHIFT == 59 * 32, "time = h*2048 + m*32 + s/2");

// MS-DOS dates: the year after 1980 in the top seven bits, the month in the
// next four, the day in the low five.
constexpr int DOS_EPOCH_YEAR = 1980;
constexpr unsigned DOS_YEAR_SHIFT = 9;
constexpr unsigned DOS_MONTH_SHIFT = 5;
constexpr int DOS_MONTH_MASK = 0x0F;
constexpr int DOS_DAY_MASK = 0x1F;

constexpr bool is_leap(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr int days_in_month(long year, int month) {
    constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// The number in decimal, zeros put before its digits (after a minus sign)
// up to the width, as printf's "%0*d" writes it.  Not through snprintf:
// printf's formatter (its floating point with it) would be some 8 KB of the
// web page's module, which prints nothing else.
void append_number(std::string& text, int value, int width) {
    char digits[16];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    const char* first = digits;
    if (value < 0) {
        text += '-';
        ++first;
        --width;
    }
    const std::size_t length = static_cast<std::size_t>(written.ptr - first);
    if (width > 0 && length < static_cast<std::size_t>(width)) text.append(static_cast<std::size_t>(width) - length, '0');
    text.append(first, length);
}

}  // namespace

long today_in_days() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) return 0;
    return days_from_civil(local->tm_year + 1900L, local->tm_mon + 1, local->tm_mday);
}

bool is_valid_time(std::uint16_t time) {
    return time >> HOUR_SHIFT < 24 && (time >> MINUTE_SHIFT & MINUTE_MASK) < 60 && (time & HALF_SECOND_MASK) * 2 < 60;
}

void set_time_of_day(DateTime& when, std::uint16_t time) {
    when.hour = time >> HOUR_SHIFT;
    when.minute = time >> MINUTE_SHIFT & MINUTE_MASK;
    when.second = (time & HALF_SECOND_MASK) * 2;
    when.has_time = true;
}

std::optional<DateTime> dos_date_time(std::uint16_t date, std::uint16_t time, long today_days) {
    DateTime when;
    when.year = DOS_EPOCH_YEAR + (date >> DOS_YEAR_SHIFT);
    when.month = date >> DOS_MONTH_SHIFT & DOS_MONTH_MASK;
    when.day = date & DOS_DAY_MASK;
    if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > days_in_month(when.year, when.month))
        return std::nullopt;
    if (days_from_civil(when.year, when.month, when.day) > today_days) return std::nullopt;
    if (is_valid_time(time)) set_time_of_day(when, time);
    return when;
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
    std::string text;
    append_number(text, when->year, 4);
    text += '-';
    append_number(text, when->month, 2);
    text += '-';
    append_number(text, when->day, 2);
    if (when->has_time) {
        text += ' ';
        append_number(text, when->hour, 2);
        text += ':';
        append_number(text, when->minute, 2);
    }
    return text;
}

}  // namespace formats
