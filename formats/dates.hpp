// SPDX-License-Identifier: MIT
// Dates and times as the formats keep them, and as files and listings take
// them: LBR libraries count days from 1978 and squeezed files and ARC
// archives keep MS-DOS dates, but all share the MS-DOS time of day (hour in
// the top five bits, minute in the next six, seconds halved in the low
// five).  Each is read as local time, as the systems that wrote them kept it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace formats {

struct DateTime {
    int year = 0, month = 0, day = 0;  // month and day from 1
    int hour = 0, minute = 0, second = 0;
    bool has_time = false;             // false: no valid time, midnight taken
};

// Days since 1 January 1970 of a date of the proleptic Gregorian calendar,
// and back.
// Eras of 400 years, each 146097 days, with years counted from March so that
// the leap day falls at the end of the year.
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

// Today, in days since 1 January 1970, by the local calendar; 0 when the C
// library cannot say.
long today_in_days();

// Whether the MS-DOS time of day is a time of day.
bool is_valid_time(std::uint16_t time);
// The time of day of an MS-DOS time put into when.
void set_time_of_day(DateTime& when, std::uint16_t time);

// An MS-DOS date (bits 15..9 the year after 1980, 8..5 the month, 4..0 the
// day) and time, when the date is a real day not after today (whose day
// count is given); the time is taken only when valid.
std::optional<DateTime> dos_date_time(std::uint16_t date, std::uint16_t time, long today_days);

// The date-time read as local time; none when the C library cannot say.
std::optional<std::time_t> to_time_t(const DateTime& when);
// "YYYY-MM-DD HH:MM", "YYYY-MM-DD" without a valid time, "-" without a date.
std::string date_text(const std::optional<DateTime>& when);

}  // namespace formats
