// SPDX-License-Identifier: MIT
// The LBR library module: libraries made by the test writer, one quirk of
// real libraries per case, and the real libraries of ../shared/lbr checked
// against their manifest.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/kinds.hpp"
#include "formats/lbr/lbr.hpp"
#include "io/checks.hpp"
#include "programs/unpack/glob.hpp"
#include "programs/unpack/json.hpp"
#include "tests/tools/lbr_writer.hpp"
#include "tests/tools/sha256.hpp"

// Readable names in failure messages.
namespace lbr {
void PrintTo(CrcState state, std::ostream* out) {
    *out << (state == CrcState::MATCHES ? "MATCHES" : state == CrcState::MISMATCH ? "MISMATCH" : "NOT_RECORDED");
}
}  // namespace lbr
namespace formats {
void PrintTo(Kind kind, std::ostream* out) {
    *out << info_of(kind).name;
}
}  // namespace formats

namespace {

using lbr_writer::Bytes;
using lbr_writer::LibraryPlan;
using lbr_writer::MemberPlan;

// What the table of kinds makes of a member, and the name of a kind.
formats::Kind kind_of(const lbr::Member& m) { return formats::kind_of(m.data).kind; }
const char* kind_name(formats::Kind kind) { return formats::info_of(kind).name; }

lbr::ByteSpan span_of(const Bytes& bytes) {
    return {bytes.data(), bytes.size()};
}

Bytes as_bytes(lbr::ByteSpan span) {
    return {span.begin(), span.end()};
}

// n bytes that differ from record to record, starting with the given ones.
Bytes content(std::size_t n, const Bytes& start = {}) {
    Bytes data = start;
    for (std::size_t i = data.size(); i < n; ++i) data.push_back(static_cast<std::uint8_t>(i * 7 + i / 128));
    return data;
}

using lbr_writer::member;
Bytes library_of(std::vector<MemberPlan> members) { return lbr_writer::library(std::move(members)); }

// The first `count` bytes of the records a member of `size` bytes takes, as
// the writer lays them out (0x1A after the data).
Bytes stored_records(const Bytes& data, std::size_t count) {
    Bytes records = data;
    records.resize((data.size() + 127) / 128 * 128, lbr_writer::FILL_BYTE);
    records.resize(count);
    return records;
}

TEST(Crc, XmodemCheckValueAndCarry) {
    const std::string check = "123456789";
    const lbr::ByteSpan all(reinterpret_cast<const unsigned char*>(check.data()), check.size());
    EXPECT_EQ(io::crc16_xmodem(all), 0x31C3);
    EXPECT_EQ(io::crc16_xmodem(all.subspan(4), io::crc16_xmodem(all.first(4))), 0x31C3);
    EXPECT_EQ(io::crc16_xmodem({}), 0);
    const Bytes records = content(1000);
    EXPECT_EQ(io::crc16_xmodem(span_of(records)), lbr_writer::crc16(records));
}

struct RecognitionCase {
    const char* label;
    std::size_t at;     // a byte to change in a one-member library...
    int value;          // ...to this value (-1: none)
    std::size_t size;   // the library cut to this size (0: whole)
    bool is_library;
};

TEST(IsLbrLibrary, TheDirectoryEntryAndItsFit) {
    const Bytes good = library_of({member("A", "TXT", content(10))});  // 2 records
    const RecognitionCase cases[] = {
        {"well formed", 0, -1, 0, true},
        {"directory record alone", 0, -1, 128, true},
        {"one entry, directory cut", 0, -1, 32, false},
        {"shorter than an entry", 0, -1, 31, false},
        {"status deleted", 0, 0xFE, 0, false},
        {"status odd", 0, 0x01, 0, false},
        {"name not blank", 1, 'X', 0, false},
        {"extension not blank", 11, 'X', 0, false},
        {"index not 0", 12, 1, 0, false},
        {"length 0", 14, 0, 0, false},
        {"length past the file", 14, 3, 0, false},
        {"length high byte", 15, 1, 0, false},
        {"length 2 fits", 14, 2, 0, true},
    };
    for (const RecognitionCase& c : cases) {
        Bytes bytes = good;
        if (c.value >= 0) bytes[c.at] = static_cast<std::uint8_t>(c.value);
        if (c.size != 0) bytes.resize(c.size);
        EXPECT_EQ(lbr::is_lbr_library(span_of(bytes)), c.is_library) << c.label;
    }
    EXPECT_FALSE(lbr::is_lbr_library({}));
    const Bytes plain = content(300);
    EXPECT_TRUE(lbr::read_directory(span_of(plain)).entries.empty());
}

TEST(Directory, EntriesAreReadFieldByField) {
    MemberPlan m = member("NAME", "EXT", content(300));
    m.created_date = 0x1234;
    m.changed_date = 0x2345;
    m.created_time = 0x3456;
    m.changed_time = 0x4567;
    m.crc = 0xBEEF;
    m.pad_count = 0x99;
    const Bytes bytes = library_of({m});
    const lbr::Directory directory = lbr::read_directory(span_of(bytes));
    ASSERT_EQ(directory.entries.size(), 4u);  // one record of entries
    const lbr::Entry& self = directory.entries[0];
    EXPECT_EQ(self.index, 0);
    EXPECT_EQ(self.length, 1);
    const lbr::Entry& e = directory.entries[1];
    EXPECT_EQ(e.status, 0x00);
    EXPECT_EQ(std::string(e.name.begin(), e.name.end()), "NAME    ");
    EXPECT_EQ(std::string(e.extension.begin(), e.extension.end()), "EXT");
    EXPECT_EQ(e.index, 1);
    EXPECT_EQ(e.length, 3);
    EXPECT_EQ(e.crc, 0xBEEF);
    EXPECT_EQ(e.created_date, 0x1234);
    EXPECT_EQ(e.changed_date, 0x2345);
    EXPECT_EQ(e.created_time, 0x3456);
    EXPECT_EQ(e.changed_time, 0x4567);
    EXPECT_EQ(e.pad_count, 0x99);
    EXPECT_EQ(directory.entries[2].status, lbr::STATUS_UNUSED);
}

TEST(Directory, OwnCrcCheckedWithItsFieldAsZero) {
    std::vector<MemberPlan> five;  // six entries: two directory records
    for (char c = 'A'; c <= 'E'; ++c) five.push_back(member(std::string(1, c), "", content(5)));
    struct Case {
        const char* label;
        std::optional<std::uint16_t> stored;
        lbr::CrcState expected;
    };
    const Case cases[] = {
        {"computed", std::nullopt, lbr::CrcState::MATCHES},
        {"wrong", 0x1234, lbr::CrcState::MISMATCH},
        {"none recorded", 0, lbr::CrcState::NOT_RECORDED},
    };
    for (const Case& c : cases) {
        LibraryPlan plan;
        plan.members = five;
        plan.directory_crc = c.stored;
        const Bytes bytes = lbr_writer::build_library(plan);
        const lbr::Directory directory = lbr::read_directory(span_of(bytes));
        EXPECT_EQ(directory.entries.size(), 8u) << c.label;
        EXPECT_EQ(directory.crc, c.expected) << c.label;
    }
}

// One member per library, each holding one quirk of real libraries.
struct MemberCase {
    const char* label;
    MemberPlan plan;
    std::optional<std::size_t> truncate_to;
    std::string display_name, file_name;
    formats::Kind kind;
    Bytes data;
    bool cut_short;
    lbr::CrcState crc;
};

MemberPlan with(MemberPlan m, auto change) {
    change(m);
    return m;
}

TEST(Member, QuirksOfRealLibraries) {
    using lbr::CrcState;
    using formats::Kind;
    const Bytes text = content(300);                        // 3 records, 84 unused
    const Bytes crunched = content(200, {0x76, 0xFE});      // 2 records, 56 unused
    const Bytes squeezed = content(129, {0x76, 0xFF});      // 2 records, 127 unused
    const Bytes lzh = content(256, {0x76, 0xFD});           // 2 whole records
    const Bytes nested = library_of({member("IN", "", content(10))});
    Bytes empty_archive_look(128, 0);                       // 0x1A 0x00, then zeros
    empty_archive_look[0] = 0x1A;
    const MemberCase cases[] = {
        {"plain, cut by its pad count", member("README", "DOC", text), {}, "README.DOC", "README.DOC", Kind::PLAIN,
         text, false, CrcState::MATCHES},
        {"length 0, a date label", member("-18FEB90", "", {}), {}, "-18FEB90", "-18FEB90", Kind::PLAIN, {}, false,
         CrcState::NOT_RECORDED},
        {"length 0 far past the end", with(member("-LABEL", "", {}), [](auto& m) { m.index = 500; }), {}, "-LABEL",
         "-LABEL", Kind::PLAIN, {}, false, CrcState::NOT_RECORDED},
        {"slash in the name", member("CHOP/APP", "FOR", text), {}, "CHOP/APP.FOR", "CHOP_APP.FOR", Kind::PLAIN,
         text, false, CrcState::MATCHES},
        {"slash in the name, LZH", member("I/O-CAP", "CZM", lzh), {}, "I/O-CAP.CZM", "I_O-CAP.CZM", Kind::LZH, lzh,
         false, CrcState::MATCHES},
        {"backslash and colon", member("A:B\\C", "D:E", text), {}, "A:B\\C.D:E", "A_B_C.D_E", Kind::PLAIN, text,
         false, CrcState::MATCHES},
        {"blanks inside the name", member("A B", " X", text), {}, "AB.X", "AB.X", Kind::PLAIN, text, false,
         CrcState::MATCHES},
        {"blank name, extension only", member("", "FOR", text), {}, ".FOR", ".FOR", Kind::PLAIN, text, false,
         CrcState::MATCHES},
        {"attribute bits of the name cleared", member("\xC1" "B", "\xD4X\xD4", text), {}, "AB.TXT", "AB.TXT",
         Kind::PLAIN, text, false, CrcState::MATCHES},
        {"an attribute on a blank", member("A\xA0", "\xA0\xA0\xA0", text), {}, "A", "A", Kind::PLAIN, text, false,
         CrcState::MATCHES},
        {"crunched, with a pad count", member("F", "CZT", crunched), {}, "F.CZT", "F.CZT", Kind::CRUNCHED, crunched,
         false, CrcState::MATCHES},
        {"squeezed, pad count 127", member("F", "QQQ", squeezed), {}, "F.QQQ", "F.QQQ", Kind::SQUEEZED, squeezed,
         false, CrcState::MATCHES},
        {"a library inside", member("IN", "LBR", nested), {}, "IN.LBR", "IN.LBR", Kind::LIBRARY, nested, false,
         CrcState::MATCHES},
        {"first bytes of LZH alone", member("S", "", {0x76, 0xFD}), {}, "S", "S", Kind::LZH, {0x76, 0xFD}, false,
         CrcState::MATCHES},
        {"an end marker of an archive alone is plain", member("MPDEMO1", "TBL", empty_archive_look), {}, "MPDEMO1.TBL",
         "MPDEMO1.TBL", Kind::PLAIN, empty_archive_look, false, CrcState::MATCHES},
        {"one magic byte is plain", member("S", "", {0x76}), {}, "S", "S", Kind::PLAIN, {0x76}, false,
         CrcState::MATCHES},
        {"other second byte is plain", member("S", "", {0x76, 0xFC}), {}, "S", "S", Kind::PLAIN, {0x76, 0xFC},
         false, CrcState::MATCHES},
        {"pad count 0: whole record", with(member("P", "", text), [](auto& m) { m.pad_count = 0; }), {}, "P", "P",
         Kind::PLAIN, stored_records(text, 384), false, CrcState::MATCHES},
        {"pad count 128: whole record", with(member("P", "", text), [](auto& m) { m.pad_count = 128; }), {}, "P",
         "P", Kind::PLAIN, stored_records(text, 384), false, CrcState::MATCHES},
        {"pad count 255: whole record", with(member("P", "", text), [](auto& m) { m.pad_count = 255; }), {}, "P",
         "P", Kind::PLAIN, stored_records(text, 384), false, CrcState::MATCHES},
        {"pad count 1", with(member("P", "", text), [](auto& m) { m.pad_count = 1; }), {}, "P", "P", Kind::PLAIN,
         stored_records(text, 383), false, CrcState::MATCHES},
        {"CRC mismatch keeps the data", with(member("BAD", "CRC", text), [](auto& m) { m.crc = 0x1234; }), {},
         "BAD.CRC", "BAD.CRC", Kind::PLAIN, text, false, CrcState::MISMATCH},
        {"CRC 0 is not checked", with(member("NO", "CRC", text), [](auto& m) { m.crc = 0; }), {}, "NO.CRC",
         "NO.CRC", Kind::PLAIN, text, false, CrcState::NOT_RECORDED},
        // Cut short: what is present is kept up to the member's end (its
        // records less the pad count), and the CRC covers the bytes present
        // (here all that were written).
        {"length runs past the end", with(member("LONG", "", text), [](auto& m) { m.length = 9; }), {}, "LONG",
         "LONG", Kind::PLAIN, stored_records(text, 384), true, CrcState::MATCHES},
        {"library ends inside the last record", member("CUT", "", text), 128 + 300, "CUT", "CUT", Kind::PLAIN,
         stored_records(text, 300), true, CrcState::MISMATCH},
        {"library ends in the padding of the last record", member("CUT", "", text), 128 + 330, "CUT", "CUT",
         Kind::PLAIN, text, true, CrcState::MISMATCH},
        {"library ends on a record boundary", member("CUT", "", text), 128 + 256, "CUT", "CUT", Kind::PLAIN,
         stored_records(text, 256), true, CrcState::MISMATCH},
        {"index past the end", with(member("GONE", "", text), [](auto& m) { m.index = 100; }), {}, "GONE", "GONE",
         Kind::PLAIN, {}, true, CrcState::MISMATCH},
    };
    for (const MemberCase& c : cases) {
        LibraryPlan plan;
        plan.members = {c.plan};
        plan.truncate_to = c.truncate_to;
        const Bytes bytes = lbr_writer::build_library(plan);
        ASSERT_TRUE(lbr::is_lbr_library(span_of(bytes))) << c.label;
        const lbr::Directory directory = lbr::read_directory(span_of(bytes));
        const std::vector<lbr::Member> members = lbr::read_members(span_of(bytes), directory);
        ASSERT_EQ(members.size(), 1u) << c.label;
        const lbr::Member& m = members[0];
        EXPECT_EQ(m.position, 1u) << c.label;
        EXPECT_EQ(lbr::display_name(m.entry), c.display_name) << c.label;
        EXPECT_EQ(lbr::file_name(m.entry), c.file_name) << c.label;
        EXPECT_EQ(kind_of(m), c.kind) << c.label;
        EXPECT_EQ(as_bytes(m.data), c.data) << c.label;
        EXPECT_EQ(m.cut_short, c.cut_short) << c.label;
        EXPECT_EQ(m.crc, c.crc) << c.label;
    }
}

TEST(Member, OnlyStatusZeroAfterTheDirectoryIsActive) {
    std::vector<MemberPlan> members;
    const int statuses[] = {0x00, 0xFE, 0xFF, 0x01, 0x20, 0x7F, 0x80, 0xE5, 0x00};
    for (int status : statuses) {
        char name[8];
        std::snprintf(name, sizeof name, "S%02X", status);
        members.push_back(member(name, "", content(10)));
        members.back().status = static_cast<std::uint8_t>(status);
    }
    const Bytes bytes = library_of(members);
    const lbr::Directory directory = lbr::read_directory(span_of(bytes));
    EXPECT_FALSE(lbr::is_active_member(directory, 0));
    const std::vector<lbr::Member> active = lbr::read_members(span_of(bytes), directory);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(lbr::display_name(active[0].entry), "S00");
    EXPECT_EQ(active[0].position, 1u);
    EXPECT_EQ(active[1].position, 9u);
}

// An entry whose records are the directory's is not read: the directory's
// records are taken like an earlier member's.
TEST(Member, OneAtTheDirectoryIsNotRead) {
    std::vector<MemberPlan> members = {member("SELF", "", content(10)), member("GOOD", "", content(10))};
    members[0].index = 0;
    members[0].length = 1;
    const Bytes bytes = library_of(members);
    const std::vector<lbr::Member> active = lbr::read_members(span_of(bytes), lbr::read_directory(span_of(bytes)));
    ASSERT_EQ(active.size(), 2u);
    EXPECT_TRUE(active[0].overlaps);
    EXPECT_TRUE(active[0].overlaps_directory);
    EXPECT_STREQ(lbr::overlap_message(active[0]), "overlaps the library's directory; not read");
    EXPECT_EQ(active[0].crc, lbr::CrcState::NOT_RECORDED);
    EXPECT_FALSE(active[1].overlaps);
    EXPECT_EQ(active[1].crc, lbr::CrcState::MATCHES);
}

// Which records an overlapping entry shares decides what it is told.
TEST(Member, AnOverlapSaysWhoseRecordsItShares) {
    // The directory takes record 0, FIRST records 1 and 2.
    std::vector<MemberPlan> members = {member("FIRST", "", content(200)), member("ALIAS", "", {}),
                                       member("ACROSS", "", {})};
    members[1].index = 2;
    members[1].length = 1;
    members[2].index = 0;
    members[2].length = 3;
    LibraryPlan plan;
    plan.members = members;
    plan.directory_records = 1;
    const Bytes bytes = lbr_writer::build_library(plan);
    const std::vector<lbr::Member> active = lbr::read_members(span_of(bytes), lbr::read_directory(span_of(bytes)));
    ASSERT_EQ(active.size(), 3u);
    EXPECT_FALSE(active[0].overlaps);
    EXPECT_TRUE(active[1].overlaps);
    EXPECT_FALSE(active[1].overlaps_directory);
    EXPECT_STREQ(lbr::overlap_message(active[1]), "shares records with an earlier member; not read");
    EXPECT_TRUE(active[2].overlaps_directory);
    EXPECT_STREQ(lbr::overlap_message(active[2]), "overlaps the library's directory; not read");
}

TEST(Member, TheSameNameTwiceGivesTwoMembers) {
    const Bytes plain = content(500), lzh = content(200, {0x76, 0xFD});
    const Bytes bytes = library_of({member("SAME", "TXT", plain), member("SAME", "TXT", lzh)});
    const std::vector<lbr::Member> active = lbr::read_members(span_of(bytes), lbr::read_directory(span_of(bytes)));
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(lbr::display_name(active[0].entry), lbr::display_name(active[1].entry));
    EXPECT_EQ(kind_of(active[0]), formats::Kind::PLAIN);
    EXPECT_EQ(kind_of(active[1]), formats::Kind::LZH);
    EXPECT_EQ(as_bytes(active[0].data), plain);
    EXPECT_EQ(as_bytes(active[1].data), lzh);
}

// The writer's layout and the bound of the directory's 16-bit fields, by
// which lbr-pack refuses what it cannot write.
TEST(Writer, MembersPastTheLastRecordAnIndexNames) {
    LibraryPlan plan;
    plan.members = {member("A", "", Bytes(65534 * 128, 'a')), member("B", "", {'b'})};
    EXPECT_EQ(lbr_writer::first_records(plan), (std::vector<std::size_t>{1, 65535}));
    EXPECT_EQ(lbr_writer::member_past_index(plan), std::nullopt);
    plan.members.push_back(member("C", "", {'c'}));  // would begin at record 65,536
    EXPECT_EQ(lbr_writer::member_past_index(plan), 2u);
    plan.members = {member("LONG", "", Bytes(65536 * 128, 'l'))};  // a length of 65,536 records
    EXPECT_EQ(lbr_writer::member_past_index(plan), 0u);
}

TEST(Kind, Names) {
    EXPECT_STREQ(kind_name(formats::Kind::LZH), "lzh");
    EXPECT_STREQ(kind_name(formats::Kind::SQUEEZED), "squeezed");
    EXPECT_STREQ(kind_name(formats::Kind::CRUNCHED), "crunched");
    EXPECT_STREQ(kind_name(formats::Kind::LIBRARY), "library");
    EXPECT_STREQ(kind_name(formats::Kind::PLAIN), "plain");
}

// Dates, with "today" fixed at 23 December 2026.
TEST(Dates, ModificationTimeAndItsText) {
    using lbr_writer::day_number;
    using lbr_writer::packed_time;
    const long today = day_number(2026, 12, 23);
    const std::uint16_t feb18 = day_number(1990, 2, 18), jun26 = day_number(1993, 6, 26);
    struct Case {
        const char* label;
        std::uint16_t created_date, changed_date, created_time, changed_time;
        const char* text;
        int second;
    };
    const Case cases[] = {
        {"no dates", 0, 0, 0, 0, "-", 0},
        {"last change with its time", jun26, feb18, packed_time(1, 2, 4), packed_time(13, 45, 58),
         "1990-02-18 13:45", 58},
        {"midnight is a valid time", 0, feb18, 0, 0, "1990-02-18 00:00", 0},
        {"last change, hour 24: date only", jun26, feb18, packed_time(1, 2, 4), packed_time(24, 0, 0),
         "1990-02-18", 0},
        {"minute 60: date only", 0, feb18, 0, packed_time(12, 60, 0), "1990-02-18", 0},
        {"second 60: date only", 0, feb18, 0, packed_time(12, 0, 60), "1990-02-18", 0},
        {"last change's time only, never the creation's", jun26, feb18, packed_time(1, 2, 4), 0xFFFF,
         "1990-02-18", 0},
        {"no last change: the creation", jun26, 0, packed_time(9, 30, 10), packed_time(13, 45, 0),
         "1993-06-26 09:30", 10},
        {"last change in the future: the creation", jun26, day_number(2027, 1, 1), 0, 0, "1993-06-26 00:00", 0},
        {"garbage last change: the creation", jun26, 0xFFFF, 0, 0, "1993-06-26 00:00", 0},
        {"both in the future", day_number(2026, 12, 24), 0xF000, 0, 0, "-", 0},
        {"today is not the future", 0, day_number(2026, 12, 23), 0, 0, "2026-12-23 00:00", 0},
        {"day 1", 0, 1, 0, packed_time(23, 59, 58), "1978-01-01 23:59", 58},
        {"leap day 1980", 0, day_number(1980, 2, 29), 0, 0, "1980-02-29 00:00", 0},
        {"day after it", 0, static_cast<std::uint16_t>(day_number(1980, 2, 29) + 1), 0, 0, "1980-03-01 00:00", 0},
        {"leap day 2000", 0, day_number(2000, 2, 29), 0, 0, "2000-02-29 00:00", 0},
        {"end of 1999", 0, day_number(1999, 12, 31), 0, 0, "1999-12-31 00:00", 0},
    };
    for (const Case& c : cases) {
        lbr::Entry entry;
        entry.created_date = c.created_date;
        entry.changed_date = c.changed_date;
        entry.created_time = c.created_time;
        entry.changed_time = c.changed_time;
        const std::optional<lbr::DateTime> when = lbr::modification_time(entry, today);
        EXPECT_EQ(lbr::date_text(when), c.text) << c.label;
        if (when) {
            EXPECT_EQ(when->second, c.second) << c.label;
        }
    }
}

TEST(Dates, ValidTimesOfDay) {
    using lbr_writer::packed_time;
    EXPECT_TRUE(lbr::is_valid_time(packed_time(23, 59, 58)));
    EXPECT_TRUE(lbr::is_valid_time(0));
    EXPECT_FALSE(lbr::is_valid_time(packed_time(24, 0, 0)));
    EXPECT_FALSE(lbr::is_valid_time(packed_time(0, 60, 0)));
    EXPECT_FALSE(lbr::is_valid_time(packed_time(0, 0, 60)));
    EXPECT_FALSE(lbr::is_valid_time(0xFFFF));
}

// The text's fields are padded with zeros to their widths as printf's
// "%04d-%02d-%02d %02d:%02d" pads them, the time left out when not valid.
TEST(Dates, TextPadsEachField) {
    struct Case {
        lbr::DateTime when;
        const char* text;
    };
    const Case cases[] = {
        {{1985, 3, 7, 9, 5, 0, true}, "1985-03-07 09:05"},
        {{2107, 12, 31, 23, 59, 58, true}, "2107-12-31 23:59"},
        {{1985, 3, 7, 9, 5, 0, false}, "1985-03-07"},
        {{999, 1, 1, 0, 0, 0, true}, "0999-01-01 00:00"},
        {{12345, 10, 10, 10, 10, 0, false}, "12345-10-10"},
        {{-5, 1, 1, 0, 0, 0, false}, "-005-01-01"},
    };
    for (const Case& c : cases) EXPECT_EQ(lbr::date_text(c.when), c.text) << c.text;
}

TEST(Dates, TodayFollowsTheLocalCalendar) {
    const std::time_t now = std::time(nullptr);
    const std::tm local = *std::localtime(&now);
    const long today = lbr::today_day_number();
    // The calendar may turn between the two readings.
    const long expected = lbr_writer::day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    EXPECT_TRUE(today == expected || today == expected + 1) << today << " " << expected;
}

TEST(Dates, LocalTimeConversion) {
    lbr::DateTime noon{1990, 1, 18, 12, 0, 0, true};
    lbr::DateTime later{1990, 1, 19, 13, 45, 58, true};
    const std::optional<std::time_t> a = lbr::to_time_t(noon), b = lbr::to_time_t(later);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b - *a, 86400 + 3600 + 45 * 60 + 58);
    const std::tm back = *std::localtime(&*b);
    EXPECT_EQ(back.tm_year, 90);
    EXPECT_EQ(back.tm_mon, 0);
    EXPECT_EQ(back.tm_mday, 19);
    EXPECT_EQ(back.tm_hour, 13);
    EXPECT_EQ(back.tm_min, 45);
    EXPECT_EQ(back.tm_sec, 58);
}

TEST(Glob, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "A", false},
        {"*", "", true},
        {"*", "README.DOC", true},
        {"*.DOC", "readme.doc", true},
        {"*.doc", "README.DOC", true},
        {"*.DOC", "README.DOCX", false},
        {"*.?Y?", "BUZZ.CYM", true},
        {"*.?Y?", "BUZZ.COM", false},
        {"?", "", false},
        {"??", "AB", true},
        {"??", "ABC", false},
        {"A*B*C", "AxxBxxC", true},
        {"A*B*C", "AxxCxxB", false},
        {"*AB", "AAB", true},
        {"*A*A*A*B", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
        {"**X", "X", true},
        {"[ABC]*", "bob", true},
        {"[abc]*", "DOG", false},
        {"[A-C]1", "b1", true},
        {"[a-c]1", "B1", true},
        {"[A-C]1", "D1", false},
        {"[!A-C]1", "D1", true},
        {"[!A-C]1", "b1", false},
        {"[^A-C]1", "D1", true},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[!]]", "x", true},
        {"[A-]", "-", true},
        {"[A-]", "A", true},
        {"[", "[", true},
        {"[AB", "[AB", true},
        {"[AB", "A", false},
        {"CHOP/*", "chop/app.for", true},
        {"*/*", "I/O-CAP.COM", true},
        {"\xC1*", "\xC1Z", true},
        {"\xE1*", "\xC1Z", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unpack::glob_match(c.pattern, c.text), c.matches) << "'" << c.pattern << "' on '" << c.text << "'";
}

TEST(Json, Quoting) {
    struct Case {
        std::string text, quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"README.DOC", "\"README.DOC\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"A\\B", "\"A\\\\B\""},
        {"/", "\"/\""},
        {std::string("\0\x01\n\x1F\x7F", 5), "\"\\u0000\\u0001\\u000a\\u001f\\u007f\""},
        // Each byte from 0x80 up as the character of its value, so that the
        // decoded string gives the bytes back: UTF-8 is no exception, or
        // "caf\xC3\xA9" and "caf\xE9" would read the same.
        {"caf\xC3\xA9", "\"caf\\u00c3\\u00a9\""},
        {"caf\xE9", "\"caf\\u00e9\""},
        {"\xC1" "B", "\"\\u00c1B\""},
        {"\x80\xFF", "\"\\u0080\\u00ff\""},
    };
    for (const Case& c : cases) EXPECT_EQ(unpack::json_quote(c.text), c.quoted) << c.quoted;
}

// The real libraries.

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

// The member name as the manifest writes it: control bytes and '\' as \xNN.
std::string as_in_manifest(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

TEST(RealLibraries, MatchTheirManifest) {
    const std::string folder = MORVELIN_LBR;
    std::ifstream manifest(folder + "/manifest.tsv");
    if (!manifest) GTEST_SKIP() << "no real libraries at " << folder;
    std::string line;
    std::getline(manifest, line);  // the header line

    std::map<std::string, std::vector<std::vector<std::string>>> rows_by_library;
    while (std::getline(manifest, line)) {
        std::vector<std::string> f = split_tabs(line);
        ASSERT_EQ(f.size(), 7u) << line;
        rows_by_library[f[0]].push_back(f);
    }
    ASSERT_EQ(rows_by_library.size(), 9u);

    std::size_t rows_checked = 0;
    for (const auto& [library, rows] : rows_by_library) {
        std::ifstream in(folder + "/files/" + library, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_TRUE(lbr::is_lbr_library(span_of(bytes))) << library;
        const lbr::Directory directory = lbr::read_directory(span_of(bytes));
        EXPECT_EQ(directory.crc, lbr::CrcState::MATCHES) << library;
        const std::vector<lbr::Member> members = lbr::read_members(span_of(bytes), directory);

        std::set<std::string> names;
        for (const lbr::Member& m : members) {
            EXPECT_FALSE(m.cut_short) << library;
            EXPECT_NE(m.crc, lbr::CrcState::MISMATCH) << library << ": " << lbr::display_name(m.entry);
            names.insert(as_in_manifest(lbr::display_name(m.entry)));
        }
        std::set<std::string> listed;
        for (const auto& row : rows) listed.insert(row[1]);
        EXPECT_EQ(names, listed) << library;

        for (const auto& row : rows) {
            const std::string where = library + ": " + row[1];
            auto first = std::find_if(members.begin(), members.end(), [&](const lbr::Member& m) {
                return as_in_manifest(lbr::display_name(m.entry)) == row[1];
            });
            ASSERT_NE(first, members.end()) << where;
            EXPECT_EQ(kind_name(kind_of(*first)), row[2]) << where;
            EXPECT_EQ(row[3], "ok") << where;
            if (kind_of(*first) == formats::Kind::LZH) {
                ASSERT_GE(first->data.size(), 2u) << where;
                EXPECT_EQ(first->data[0], 0x76) << where;
                EXPECT_EQ(first->data[1], 0xFD) << where;
            } else {
                EXPECT_EQ(lbr::file_name(first->entry), row[4]) << where;
                EXPECT_EQ(std::to_string(first->data.size()), row[5]) << where;
                EXPECT_EQ(e2e::sha256_hex(as_bytes(first->data)), row[6]) << where;
            }
            ++rows_checked;
        }
    }
    EXPECT_EQ(rows_checked, 33u);
}

}  // namespace
