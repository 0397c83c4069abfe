// SPDX-License-Identifier: MIT
// Building LBR libraries in memory (see lbr_writer.hpp).
#include "tests/tools/lbr_writer.hpp"

#include <algorithm>

namespace lbr_writer {

namespace {

void put_u16(Bytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_blank_padded(Bytes& out, std::size_t at, const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

std::size_t records_for(std::size_t bytes) {
    return (bytes + RECORD_SIZE - 1) / RECORD_SIZE;
}

// One 32-byte entry at `at`.
void put_entry(Bytes& out, std::size_t at, std::uint8_t status, const std::string& name, const std::string& extension,
               std::uint16_t index, std::uint16_t length, std::uint16_t crc, const MemberPlan* dates,
               std::uint8_t pad_count) {
    out[at] = status;
    put_blank_padded(out, at + 1, name, 8);
    put_blank_padded(out, at + 9, extension, 3);
    put_u16(out, at + 12, index);
    put_u16(out, at + 14, length);
    put_u16(out, at + 16, crc);
    if (dates != nullptr) {
        put_u16(out, at + 18, dates->created_date);
        put_u16(out, at + 20, dates->changed_date);
        put_u16(out, at + 22, dates->created_time);
        put_u16(out, at + 24, dates->changed_time);
    }
    out[at + 26] = pad_count;
}

}  // namespace

std::uint16_t crc16(const Bytes& bytes) {
    unsigned crc = 0;
    for (std::uint8_t b : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned in = (b >> bit & 1) ^ (crc >> 15 & 1);
            crc = (crc << 1 & 0xFFFF) ^ (in != 0 ? 0x1021 : 0);
        }
    }
    return static_cast<std::uint16_t>(crc);
}

std::uint16_t day_number(int year, int month, int day) {
    static const int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    long days = 0;
    for (int y = 1978; y < year; ++y) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    days += DAYS_BEFORE_MONTH[month - 1] + (leap && month > 2 ? 1 : 0) + day;
    return static_cast<std::uint16_t>(days);
}

std::uint16_t packed_time(int hour, int minute, int second) {
    return static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2);
}

namespace {

std::size_t directory_records_of(const LibraryPlan& plan) {
    return plan.directory_records.value_or(
        static_cast<std::uint16_t>(records_for((plan.members.size() + 1) * ENTRY_SIZE)));
}

}  // namespace

std::vector<std::size_t> first_records(const LibraryPlan& plan) {
    std::vector<std::size_t> first;
    std::size_t next = directory_records_of(plan);
    for (const MemberPlan& m : plan.members) {
        first.push_back(next);
        next += records_for(m.data.size());
    }
    return first;
}

std::optional<std::size_t> member_past_index(const LibraryPlan& plan) {
    const std::vector<std::size_t> first = first_records(plan);
    for (std::size_t i = 0; i < plan.members.size(); ++i)
        if (first[i] > MAX_RECORDS || records_for(plan.members[i].data.size()) > MAX_RECORDS) return i;
    return std::nullopt;
}

Bytes build_library(const LibraryPlan& plan) {
    const std::size_t entries = plan.members.size() + 1;
    const std::size_t directory_records = directory_records_of(plan);

    // The members' records, one after another behind the directory.
    Bytes out(directory_records * RECORD_SIZE, 0);
    const std::vector<std::size_t> first_record = first_records(plan);
    for (const MemberPlan& m : plan.members) {
        Bytes records = m.data;
        records.resize(records_for(m.data.size()) * RECORD_SIZE, FILL_BYTE);
        out.insert(out.end(), records.begin(), records.end());
    }

    // The directory: its own entry, the members', then unused entries.
    const std::size_t room = std::min(out.size(), directory_records * RECORD_SIZE);
    auto fits = [&](std::size_t at) { return at + ENTRY_SIZE <= room; };
    if (fits(0)) put_entry(out, 0, 0x00, "", "", 0, static_cast<std::uint16_t>(directory_records), 0, nullptr, 0);
    for (std::size_t i = 0; i < plan.members.size(); ++i) {
        const MemberPlan& m = plan.members[i];
        const std::size_t at = (i + 1) * ENTRY_SIZE;
        if (!fits(at)) break;
        const std::size_t records = records_for(m.data.size());
        Bytes stored(out.begin() + static_cast<std::ptrdiff_t>(first_record[i] * RECORD_SIZE),
                     out.begin() + static_cast<std::ptrdiff_t>((first_record[i] + records) * RECORD_SIZE));
        const auto unused = static_cast<std::uint8_t>(records * RECORD_SIZE - m.data.size());
        put_entry(out, at, m.status.value_or(0x00), m.name, m.extension,
                  m.index.value_or(static_cast<std::uint16_t>(first_record[i])),
                  m.length.value_or(static_cast<std::uint16_t>(records)), m.crc.value_or(crc16(stored)), &m,
                  m.pad_count.value_or(unused));
    }
    for (std::size_t at = entries * ENTRY_SIZE; fits(at); at += ENTRY_SIZE) out[at] = 0xFF;

    // The directory's CRC, over its records with the field still zero.
    if (fits(0)) {
        const Bytes directory(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(room));
        put_u16(out, 16, plan.directory_crc.value_or(crc16(directory)));
    }
    if (plan.truncate_to && *plan.truncate_to < out.size()) out.resize(*plan.truncate_to);
    return out;
}

MemberPlan member(std::string name, std::string extension, Bytes data) {
    MemberPlan m;
    m.name = std::move(name);
    m.extension = std::move(extension);
    m.data = std::move(data);
    return m;
}

Bytes library(std::vector<MemberPlan> members) {
    LibraryPlan plan;
    plan.members = std::move(members);
    return build_library(plan);
}

}  // namespace lbr_writer
