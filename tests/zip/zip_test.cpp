// SPDX-License-Identifier: MIT
// ZIP archives: stored and deflated round trips through the test writer,
// the read of whole and damaged archives (a table of made files), names,
// the methods not restored, and the recogniser.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/zip/names.hpp"
#include "formats/zip/zip.hpp"
#include "io/checks.hpp"
#include "tests/tools/made_bytes.hpp"
#include "tests/tools/zip_writer.hpp"

namespace zip {
void PrintTo(Status status, std::ostream* out) {
    *out << message(status);
}
void PrintTo(Problem problem, std::ostream* out) {
    *out << message(problem);
}
void PrintTo(Damage damage, std::ostream* out) {
    *out << message(damage);
}
}  // namespace zip

namespace {

using zip::Damage;
using zip::Problem;
using zip::Status;
using zip_writer::ArchivePlan;
using zip_writer::Bytes;
using zip_writer::EntryPlan;

Bytes text(std::size_t n) { return tools::repeated_text(n, "Pack my box with five dozen liquor jugs.\r\n"); }
Bytes noise(std::size_t n, std::uint32_t seed = 7) { return tools::noise(n, seed); }

struct Restore {
    zip::Restored result;
    Bytes bytes;
};

Restore restore(const zip::Entry& e) {
    io::MemorySink sink;
    Restore r;
    r.result = zip::restore(e, sink);
    r.bytes = sink.bytes();
    return r;
}

TEST(ZipRoundTrip, TheOldMethodsThroughTheArchive) {
    const Bytes data = text(40000);
    const struct {
        std::uint16_t method, flags;
    } cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {6, 2}, {6, 4}, {6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(zip::method_name(c.method) + " flags " + std::to_string(c.flags));
        EntryPlan plan = zip_writer::entry(c.method, "OLD.TXT", data);
        plan.flags = c.flags;
        const Bytes archive = zip_writer::archive({plan, zip_writer::entry(0, "NEXT", {'n'})});
        const zip::Archive read = zip::read_archive(archive);
        ASSERT_EQ(read.entries.size(), 2u);
        EXPECT_EQ(read.entries[0].flags, c.flags);
        EXPECT_EQ(zip::not_restored_because(read.entries[0]), nullptr);
        const Restore r = restore(read.entries[0]);
        EXPECT_EQ(r.result.status, Status::OK);
        EXPECT_EQ(r.bytes, data);
        // The stream read with the other window or trees fails its checks
        // or its decoding; it never passes.
        EntryPlan other = plan;
        other.payload = zip_writer::compress(c.method, data, c.flags);
        other.flags = static_cast<std::uint16_t>(c.flags ^ (c.method == 6 ? 4 : 0));
        if (c.method == 6) {
            const Bytes wrong = zip_writer::archive({other});
            EXPECT_NE(restore(zip::read_archive(wrong).entries.at(0)).result.status, Status::OK);
        }
        // Cut inside its data: the restore stops there, short.
        ArchivePlan cut;
        cut.entries = {plan};
        cut.directory = false;
        cut.truncate_to = 30 + 7 + other.payload->size() / 2;
        const Bytes cut_archive = zip_writer::build_archive(cut);
        const Restore short_one = restore(zip::read_archive(cut_archive).entries.at(0));
        EXPECT_EQ(short_one.result.status, Status::CUT_SHORT);
        EXPECT_LT(short_one.bytes.size(), data.size());
    }
}

TEST(ZipRoundTrip, StoredAndDeflated) {
    const struct {
        const char* label;
        Bytes data;
    } data[] = {
        {"empty", {}},
        {"one byte", {'Q'}},
        {"text past one output block", text(200000)},
        {"noise", noise(30000)},
    };
    for (std::uint16_t method : {0, 8}) {
        for (const auto& d : data) {
            SCOPED_TRACE(std::to_string(method) + ": " + d.label);
            EntryPlan plan = zip_writer::entry(method, "NAME.EXT", d.data);
            plan.date = 0x1234;
            plan.time = 0x5678;
            plan.made_by = 0x0014;
            const Bytes archive = zip_writer::archive({zip_writer::entry(0, "FIRST", {'1'}), plan});
            ASSERT_TRUE(zip::is_zip_archive(archive));
            const zip::Archive read = zip::read_archive(archive);
            ASSERT_EQ(read.entries.size(), 2u);
            EXPECT_TRUE(read.from_directory);
            EXPECT_TRUE(read.problems.empty());
            const zip::Entry& e = read.entries[1];
            EXPECT_EQ(e.method, method);
            EXPECT_EQ(e.name, "NAME.EXT");
            EXPECT_EQ(e.date, 0x1234);
            EXPECT_EQ(e.time, 0x5678);
            EXPECT_EQ(e.made_by, 0x0014);
            EXPECT_EQ(e.crc, zip_writer::crc32(d.data));
            EXPECT_EQ(e.original_size, d.data.size());
            EXPECT_EQ(e.data.size(), e.compressed_size);
            EXPECT_TRUE(e.damage.empty());
            const Restore r = restore(e);
            EXPECT_EQ(r.result.status, Status::OK);
            EXPECT_EQ(r.bytes, d.data);
            EXPECT_EQ(r.result.restored, d.data.size());
            EXPECT_EQ(r.result.crc, e.crc);
        }
    }
}

// What a case expects of one entry.
struct Want {
    std::string name;
    Status status;
    std::vector<Damage> damage = {};
    Bytes bytes = {};  // restored; for OK and the check failures, the entry's data unless given
};

struct Case {
    std::string label;
    ArchivePlan plan;
    bool from_directory;
    std::vector<Problem> problems;
    std::vector<Want> entries;
};

TEST(ZipRead, WholeAndDamagedArchives) {
    const Bytes a = text(3000), b = noise(2000), c = text(100);
    auto plan_of = [&](auto change) {
        ArchivePlan p;
        p.entries = {zip_writer::entry(8, "A.TXT", a), zip_writer::entry(0, "B.BIN", b),
                     zip_writer::entry(8, "C.TXT", c)};
        change(p);
        return p;
    };
    const Bytes deflated_a = zip_writer::deflate(a);
    const std::size_t at_b = 30 + 5 + deflated_a.size();
    const std::size_t directory_at = at_b + 30 + 5 + b.size() + 30 + 5 + zip_writer::deflate(c).size();
    const std::vector<Want> all_ok = {{"A.TXT", Status::OK}, {"B.BIN", Status::OK}, {"C.TXT", Status::OK}};
    auto with = [&](std::size_t i, Want want) {
        std::vector<Want> wants = all_ok;
        wants[i] = std::move(want);
        return wants;
    };
    Bytes descriptor_in_comment = {'P', 'K', 5, 6};
    descriptor_in_comment.resize(22, 0);
    const std::vector<Case> cases = {
        {"whole", plan_of([](ArchivePlan&) {}), true, {}, all_ok},
        {"a comment holding an end record's signature",
         plan_of([&](ArchivePlan& p) { p.comment = "made for a test " + std::string(descriptor_in_comment.begin(), descriptor_in_comment.end()); }),
         true, {}, all_ok},
        {"padding after the end record", plan_of([](ArchivePlan& p) { p.after = Bytes(100, 0x1A); }), true, {}, all_ok},
        {"no directory", plan_of([](ArchivePlan& p) { p.directory = false; }), false, {Problem::NO_END_RECORD}, all_ok},
        {"cut inside the directory", plan_of([&](ArchivePlan& p) { p.truncate_to = directory_at + 60; }), false,
         {Problem::NO_END_RECORD}, all_ok},
        {"an end record counting more records than the directory holds",
         plan_of([](ArchivePlan& p) { p.entry_count = 4; }), false, {Problem::DIRECTORY_DAMAGED}, all_ok},
        {"a part of a split archive", plan_of([](ArchivePlan& p) { p.disk = 1; }), false, {Problem::SPLIT_ARCHIVE}, all_ok},
        {"ZIP64's locator", plan_of([](ArchivePlan& p) { p.zip64_locator = true; }), false, {Problem::ZIP64_ARCHIVE}, all_ok},
        {"bytes between entries, with a directory", plan_of([](ArchivePlan& p) { p.entries[1].before = Bytes(7, 'x'); }),
         true, {}, all_ok},
        {"bytes between entries, without one",
         plan_of([](ArchivePlan& p) { p.entries[1].before = {'P', 'K', 1}; p.directory = false; }), false,
         {Problem::NO_END_RECORD, Problem::NO_LOCAL_HEADER}, all_ok},
        {"cut inside an entry's data, no directory", plan_of([&](ArchivePlan& p) { p.truncate_to = at_b + 30 + 5 + 1000; }),
         false, {Problem::NO_END_RECORD},
         {{"A.TXT", Status::OK}, {"B.BIN", Status::CUT_SHORT, {Damage::DATA_CUT}, Bytes(b.begin(), b.begin() + 1000)}}},
        {"cut inside a local header", plan_of([&](ArchivePlan& p) { p.truncate_to = at_b + 20; }), false,
         {Problem::NO_END_RECORD, Problem::CUT_LOCAL_HEADER}, {{"A.TXT", Status::OK}}},
        {"a local header of another method",
         plan_of([](ArchivePlan& p) { p.entries[1].local_method = 8; }), true, {},
         with(1, {"B.BIN", Status::OK, {Damage::LOCAL_DIFFERS}})},
        {"a local header of another name", plan_of([](ArchivePlan& p) { p.entries[0].local_name = "Z.TXT"; }), true, {},
         with(0, {"A.TXT", Status::OK, {Damage::LOCAL_DIFFERS}})},
        {"a local header of another CRC", plan_of([](ArchivePlan& p) { p.entries[2].local_crc = 1; }), true, {},
         with(2, {"C.TXT", Status::OK, {Damage::LOCAL_DIFFERS}})},
        {"PKZIP 1.x's stray flags in one header only",
         plan_of([](ArchivePlan& p) { p.entries[0].local_flags = 0xA000; p.entries[1].flags = 0x2000; }), true, {}, all_ok},
        {"a directory offset to no local header", plan_of([](ArchivePlan& p) { p.entries[1].local_offset = 3; }), true, {},
         with(1, {"B.BIN", Status::UNREAD, {Damage::NO_LOCAL_HEADER}})},
        {"a wrong CRC", plan_of([](ArchivePlan& p) { p.entries[1].crc = 0x12345678; }), true, {},
         with(1, {"B.BIN", Status::CRC_MISMATCH})},
        {"a wrong original size, stored", plan_of([](ArchivePlan& p) { p.entries[1].original_size = 1999; }), true, {},
         with(1, {"B.BIN", Status::SIZE_MISMATCH, {}, Bytes(b.begin(), b.end() - 1)})},
        {"a wrong original size, deflated: restored no further", plan_of([](ArchivePlan& p) { p.entries[0].original_size = 10; }),
         true, {}, with(0, {"A.TXT", Status::SIZE_MISMATCH, {}, Bytes(a.begin(), a.begin() + 10)})},
        {"deflated data that is not deflate", plan_of([](ArchivePlan& p) { p.entries[2].payload = Bytes(40, 0xFF); }), true,
         {}, with(2, {"C.TXT", Status::BAD_DATA})},
        {"a deflate stream cut before its last block",
         plan_of([&](ArchivePlan& p) { p.entries[0].payload = Bytes(deflated_a.begin(), deflated_a.end() - 8); }), true, {},
         with(0, {"A.TXT", Status::CUT_SHORT, {}, {}})},
        {"an encrypted entry", plan_of([](ArchivePlan& p) { p.entries[1].flags = 1; }), true, {},
         with(1, {"B.BIN", Status::ENCRYPTED})},
        {"a ZIP64 extra field", plan_of([](ArchivePlan& p) { p.entries[1].extra = {0x01, 0x00, 0x00, 0x00}; }), true, {},
         with(1, {"B.BIN", Status::ZIP64})},
        {"deflate64", plan_of([](ArchivePlan& p) { p.entries[2].method = 9; p.entries[2].payload = Bytes(10, 1); }), true,
         {}, with(2, {"C.TXT", Status::UNSUPPORTED_METHOD})},
        {"data descriptors, no directory",
         plan_of([](ArchivePlan& p) {
             p.entries[0].descriptor = true;
             p.entries[1].descriptor = true;
             p.entries[1].descriptor_signature = false;
             p.directory = false;
         }),
         false, {Problem::NO_END_RECORD}, all_ok},
        {"data descriptors, with a directory",
         plan_of([](ArchivePlan& p) { p.entries[0].descriptor = p.entries[2].descriptor = true; }), true, {}, all_ok},
        {"a data descriptor never found",
         plan_of([&](ArchivePlan& p) { p.entries[1].descriptor = true; p.directory = false; p.truncate_to = at_b + 1000; }),
         false, {Problem::NO_END_RECORD},
         {{"A.TXT", Status::OK}, {"B.BIN", Status::CUT_SHORT, {Damage::DATA_CUT}, {}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        const Bytes archive = zip_writer::build_archive(k.plan);
        EXPECT_TRUE(zip::is_zip_archive(archive));
        const zip::Archive read = zip::read_archive(archive);
        EXPECT_EQ(read.from_directory, k.from_directory);
        std::vector<Problem> problems;
        for (const zip::ArchiveProblem& p : read.problems) problems.push_back(p.problem);
        EXPECT_EQ(problems, k.problems);
        ASSERT_EQ(read.entries.size(), k.entries.size());
        for (std::size_t i = 0; i < k.entries.size(); ++i) {
            const Want& want = k.entries[i];
            const zip::Entry& e = read.entries[i];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(e.name, want.name);
            EXPECT_EQ(e.damage, want.damage);
            const Restore r = restore(e);
            EXPECT_EQ(r.result.status, want.status);
            const bool restored = want.status == Status::OK || want.status == Status::CRC_MISMATCH;
            const Bytes expected = restored ? k.plan.entries[i].data : want.bytes;
            if (want.status == Status::CUT_SHORT && want.bytes.empty()) {
                // As far as the stream goes: a start of the data.
                EXPECT_LE(r.bytes.size(), k.plan.entries[i].data.size());
                EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), k.plan.entries[i].data.begin()));
            } else if (want.status != Status::BAD_DATA) {
                EXPECT_EQ(r.bytes, expected);
            }
        }
    }
}

TEST(ZipRead, CommentTrailingBytesAndTheEntryBound) {
    ArchivePlan plan;
    for (int i = 0; i < 5; ++i) plan.entries.push_back(zip_writer::entry(0, "E" + std::to_string(i), text(10)));
    plan.comment = "a comment";
    plan.after = Bytes(9, 0);
    const Bytes archive = zip_writer::build_archive(plan);
    zip::Archive read = zip::read_archive(archive);
    EXPECT_EQ(read.comment, "a comment");
    EXPECT_EQ(read.after_end, 9u);
    read = zip::read_archive(archive, 3);
    EXPECT_EQ(read.entries.size(), 3u);
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_EQ(read.problems[0].problem, Problem::TOO_MANY_ENTRIES);
    plan.directory = false;
    read = zip::read_archive(zip_writer::build_archive(plan), 2);
    EXPECT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.problems.back().problem, Problem::TOO_MANY_ENTRIES);
}

TEST(ZipNames, CodePage437Utf8AndPaths) {
    const struct {
        const char* label;
        std::string stored;
        std::uint16_t flags;
        std::string name;
        bool folder;
    } cases[] = {
        {"CP 437 letters", "CAF\x82.TXT", 0, "CAF\xC3\xA9.TXT", false},
        {"CP 437 box drawing and the last byte", "\xC9\xCD\xBB\xFF", 0, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC2\xA0", false},
        {"UTF-8 by flag bit 11", "CAF\xC3\xA9.TXT", 1 << 11, "CAF\xC3\xA9.TXT", false},
        {"UTF-8's bytes without the flag are CP 437", "\xC3\xA9", 0, "\xE2\x94\x9C\xE2\x8C\x90", false},
        {"marked UTF-8 but not: CP 437", "CAF\x82", 1 << 11, "CAF\xC3\xA9", false},
        {"an overlong form is not UTF-8", "\xC0\xAF", 1 << 11, "\xE2\x94\x94\xC2\xBB", false},
        {"a folder", "SRC/", 0, "SRC/", true},
        {"a path with '..', kept for the program to refuse", "../../ETC/PASSWD", 0, "../../ETC/PASSWD", false},
        {"an MS-DOS path", "SRC\\MAIN.C", 0, "SRC/MAIN.C", false},
        {"an MS-DOS folder", "SRC\\", 0, "SRC/", true},
        {"a control byte, kept", "A\x07" "B", 0, "A\x07" "B", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EntryPlan plan = zip_writer::entry(0, c.stored, c.folder ? Bytes{} : text(20));
        plan.flags = c.flags;
        const Bytes archive = zip_writer::archive({plan});
        const zip::Archive read = zip::read_archive(archive);
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries[0].stored_name, c.stored);
        EXPECT_EQ(read.entries[0].name, c.name);
        EXPECT_EQ(read.entries[0].is_folder(), c.folder);
        EXPECT_TRUE(zip::is_valid_utf8(read.entries[0].name));
    }
    // Every byte from 0x80 up gives a character of its own.
    std::string all;
    for (int byte = 0x80; byte <= 0xFF; ++byte) all.push_back(static_cast<char>(byte));
    EXPECT_TRUE(zip::is_valid_utf8(zip::cp437_to_utf8(all)));
}

TEST(ZipMethods, NamesAndWhyNotRestored) {
    const struct {
        std::uint16_t method;
        const char* name;
        const char* why;
    } cases[] = {
        {0, "stored", nullptr}, {1, "shrunk", nullptr}, {2, "reduced 1", nullptr}, {5, "reduced 4", nullptr},
        {6, "imploded", nullptr}, {7, "method 7", "method 7 (tokenized)"}, {8, "deflated", nullptr},
        {9, "method 9", "method 9 (deflate64)"}, {12, "method 12", "method 12 (bzip2)"},
        {77, "method 77", "unsupported method"},
    };
    auto why = [](const zip::Entry& e) {
        const char* text = zip::not_restored_because(e);
        return std::string(text == nullptr ? "(restored)" : text);
    };
    for (const auto& c : cases) {
        zip::Entry e;
        e.method = c.method;
        EXPECT_EQ(zip::method_name(c.method), c.name);
        EXPECT_EQ(why(e), c.why == nullptr ? "(restored)" : c.why) << c.method;
    }
    zip::Entry e;
    e.flags = zip::FLAG_ENCRYPTED;
    EXPECT_EQ(why(e), "encrypted");
    e.flags = 0;
    e.zip64 = true;
    EXPECT_EQ(why(e), "ZIP64");
}

TEST(ZipRestore, FailedSinkAndNothingWrittenWhenNotRestored) {
    for (std::uint16_t method : {0, 8}) {
        const Bytes archive = zip_writer::archive({zip_writer::entry(method, "BIG", text(300000))});
        const zip::Archive read = zip::read_archive(archive);
        io::MemorySink sink(100);
        EXPECT_EQ(zip::restore(read.entries.at(0), sink).status, Status::OUTPUT_ERROR) << method;
    }
    for (std::uint16_t flags : {1, 1 << 6}) {
        EntryPlan plan = zip_writer::entry(0, "SECRET", text(100));
        plan.flags = flags;
        const Bytes archive = zip_writer::archive({plan});
        const zip::Archive read = zip::read_archive(archive);
        const Restore r = restore(read.entries.at(0));
        EXPECT_EQ(r.result.status, Status::ENCRYPTED);
        EXPECT_TRUE(r.bytes.empty());
    }
}

TEST(ZipRecognition, FirstBytesOnly) {
    const Bytes good = zip_writer::archive({zip_writer::entry(0, "A.TXT", text(300))});
    const Bytes empty = zip_writer::archive({});
    Bytes empty_padded = empty;
    empty_padded.resize(128, 0x1A);
    Bytes empty_claiming = empty;
    empty_claiming[10] = 1;
    const struct {
        const char* label;
        Bytes bytes;
        bool archive;
    } cases[] = {
        {"an archive", good, true},
        {"cut after its first signature", Bytes(good.begin(), good.begin() + 4), true},
        {"an empty archive", empty, true},
        {"an empty archive padded to its record", empty_padded, true},
        {"an end record counting entries", empty_claiming, false},
        {"an end record cut", Bytes(empty.begin(), empty.begin() + 21), false},
        {"a central record first", {'P', 'K', 1, 2, 0, 0}, false},
        {"an MS-DOS program", {'M', 'Z', 0x90, 0}, false},
        {"an ARC archive", {0x1A, 0x08, 'A', 0}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(zip::is_zip_archive(c.bytes), c.archive) << c.label;
    const zip::Archive read = zip::read_archive(empty);
    EXPECT_TRUE(read.from_directory);
    EXPECT_TRUE(read.entries.empty());
    EXPECT_TRUE(read.problems.empty());
}

TEST(ZipCrc, CheckValueCarryAndTheBitwiseForm) {
    const std::string check = "123456789";
    const Bytes digits(check.begin(), check.end());
    EXPECT_EQ(zip_writer::crc32(digits), 0xCBF43926u);
    EXPECT_EQ(io::crc32_zip(digits), 0xCBF43926u);
    for (std::size_t split = 0; split <= digits.size(); ++split) {
        const io::ByteSpan all(digits);
        EXPECT_EQ(io::crc32_zip(all.subspan(split), io::crc32_zip(all.first(split))), 0xCBF43926u) << split;
    }
    for (std::size_t n : {1, 7, 8, 9, 15, 16, 17, 1001}) {
        const Bytes data = noise(n, static_cast<std::uint32_t>(n));
        EXPECT_EQ(io::crc32_zip(data), zip_writer::crc32(data)) << n;
    }
}

}  // namespace
