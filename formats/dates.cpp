// SPDX-License-Identifier: MIT
#include "formats/dates.hpp"

#include <cstdio>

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
    char text[32];
    if (when->has_time)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", when->year, when->month, when->day, when->hour,
                      when->minute);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", when->year, when->month, when->day);
    return text;
}

}  // namespace formats
