// SPDX-License-Identifier: MIT
// ARC archives: round trips of every method through the test writer, the
// LZW's edges, the walk over damaged archives, and the recogniser.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/arc/arc.hpp"
#include "io/checks.hpp"
#include "tests/tools/arc_writer.hpp"
#include "tests/tools/lzw12_encoder.hpp"
#include "tests/tools/made_bytes.hpp"
#include "tests/tools/squeeze_encoder.hpp"

namespace arc {
void PrintTo(Status status, std::ostream* out) {
    *out << message(status);
}
void PrintTo(Problem problem, std::ostream* out) {
    *out << message(problem);
}
}  // namespace arc

namespace {

using arc::Problem;
using arc::Status;
using arc_writer::ArchivePlan;
using arc_writer::Bytes;
using arc_writer::EntryPlan;

Bytes text(std::size_t n) { return tools::repeated_text(n, "Pack my box with five dozen liquor jugs; 0x90 and all.\r\n"); }
Bytes noise(std::size_t n, std::uint32_t seed = 7) { return tools::noise(n, seed); }

EntryPlan entry(std::uint8_t method, Bytes data, std::string name = "FILE.TXT") {
    return arc_writer::entry(method, std::move(name), std::move(data));
}

Bytes archive_of(std::vector<EntryPlan> entries) { return arc_writer::archive(std::move(entries)); }

struct Restore {
    arc::Restored result;
    Bytes bytes;
};

Restore restore(const arc::Entry& e) {
    io::MemorySink sink;
    Restore r;
    r.result = std::make_unique<arc::Decoder>()->restore(e, sink);
    r.bytes = sink.bytes();
    return r;
}

// One entry's archive walked and its entry restored.
Restore restore_one(const EntryPlan& plan) {
    const Bytes archive = archive_of({plan});
    const arc::Walk walk = arc::walk(archive);
    EXPECT_TRUE(walk.problems.empty());
    if (walk.entries.size() != 1) {
        ADD_FAILURE() << walk.entries.size() << " entries";
        return {};
    }
    return restore(walk.entries[0]);
}

TEST(ArcRoundTrip, EveryMethodOverData) {
    Bytes runs = text(200);
    runs.insert(runs.end(), 700, 0x90);
    runs.insert(runs.end(), 600, 'z');
    const struct {
        const char* label;
        Bytes data;
    } data[] = {
        {"empty", {}},
        {"one byte", {'Q'}},
        {"text", text(30000)},
        {"runs of the escape and others", runs},
        {"noise", noise(30000)},
        {"one byte repeated: codes equal to the next free one", Bytes(5000, 'a')},
    };
    for (std::uint8_t method : {1, 2, 3, 4, 5, 6, 8, 9}) {
        for (const auto& d : data) {
            SCOPED_TRACE(std::to_string(method) + ": " + d.label);
            EntryPlan plan = entry(method, d.data, "NAME.EXT");
            plan.date = 0x1234;
            plan.time = 0x5678;
            const Bytes archive = archive_of({plan});
            const arc::Walk walk = arc::walk(archive);
            ASSERT_EQ(walk.entries.size(), 1u);
            EXPECT_TRUE(walk.end_marker);
            EXPECT_TRUE(walk.problems.empty());
            const arc::Entry& e = walk.entries[0];
            EXPECT_EQ(e.method, method);
            EXPECT_EQ(e.name, "NAME.EXT");
            EXPECT_EQ(e.date, 0x1234);
            EXPECT_EQ(e.time, 0x5678);
            EXPECT_EQ(e.crc, arc_writer::crc16(d.data));
            EXPECT_EQ(e.original_size, d.data.size());
            EXPECT_EQ(e.data.size(), e.compressed_size);
            EXPECT_FALSE(e.cut_short);
            const Restore r = restore(e);
            EXPECT_EQ(r.result.status, Status::OK);
            EXPECT_EQ(r.bytes, d.data);
            EXPECT_EQ(r.result.restored, d.data.size());
        }
    }
}

TEST(ArcLzw, WidthsClearsAndFullTables) {
    const Bytes long_noise = noise(120000, 3);
    // A clear after `codes` codes comes while the decoder reads codes of
    // width w, its table holding 257 + codes - 1 entries.
    auto clear_at_width = [](unsigned w) { return w == 9 ? std::size_t{100} : (std::size_t{1} << (w - 1)) - 257 + 50; };
    struct Case {
        std::string label;
        std::uint8_t method;
        Bytes data;
        arc_writer::LzwOptions options;
        unsigned widest;
        bool filled;
        std::size_t clears;
    };
    std::vector<Case> cases = {
        {"method 9 grows to 13 bits and fills 8192", 9, long_noise, {}, 13, true, 0},
        {"method 8 grows to 12 bits and fills 4096", 8, long_noise, {}, 12, true, 0},
        {"method 9 clears whenever full", 9, long_noise, {{}, true}, 13, true, 10},
        {"method 8 clears whenever full", 8, long_noise, {{}, true}, 12, true, 20},
    };
    for (unsigned w = 9; w <= 13; ++w) {
        for (std::uint8_t method : {8, 9}) {
            if (method == 8 && w == 13) continue;
            arc_writer::LzwOptions options;
            options.clear_after = {clear_at_width(w)};
            cases.push_back({"method " + std::to_string(method) + " clear at width " + std::to_string(w), method,
                             noise(20000, w), options, w, false, 1});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const unsigned max_width = c.method == 8 ? 12 : 13;
        const Bytes stage = c.method == 8 ? squeeze_encoder::rle90(c.data) : c.data;
        const arc_writer::LzwCount count = arc_writer::lzw_count(stage, max_width, c.options);
        EXPECT_GE(count.widest, c.widest);
        EXPECT_EQ(count.table_filled, c.filled);
        EXPECT_GE(count.clears, c.clears);
        EntryPlan plan = entry(c.method, c.data);
        plan.lzw = c.options;
        const Restore r = restore_one(plan);
        EXPECT_EQ(r.result.status, Status::OK);
        EXPECT_EQ(r.bytes, c.data);
    }
}

// 9-bit codes low bit first, as the first group of a stream holds them.
Bytes nine_bit_codes(const std::vector<unsigned>& codes) {
    Bytes out((codes.size() * 9 + 7) / 8, 0);
    for (std::size_t i = 0; i < codes.size(); ++i)
        for (unsigned b = 0; b < 9; ++b)
            if (codes[i] >> b & 1) out[(i * 9 + b) / 8] |= static_cast<std::uint8_t>(1 << (i * 9 + b) % 8);
    return out;
}

TEST(ArcLzw, MadeCodeStreams) {
    const struct {
        const char* label;
        std::vector<unsigned> codes;
        Status status;
        Bytes restored;
    } cases[] = {
        {"bytes and an entry", {'A', 'B', 257}, Status::OK, {'A', 'B', 'A', 'B'}},
        {"the code equal to the next free one", {'A', 257, 258}, Status::OK, {'A', 'A', 'A', 'A', 'A', 'A'}},
        {"a code past the next free one", {'A', 'B', 259}, Status::BAD_CODE, {'A', 'B'}},
        {"an entry as the first code", {257}, Status::BAD_CODE, {}},
        {"clear first, then a byte", {256, 'A'}, Status::OK, {'A'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes payload = nine_bit_codes(c.codes);
        EntryPlan plan = entry(9, c.restored);
        plan.payload = payload;
        if (c.codes.front() == 256) {
            // After a clear the group is skipped: the byte starts 9 bytes on.
            payload.resize(9, 0);
            const Bytes rest = nine_bit_codes({c.codes.begin() + 1, c.codes.end()});
            payload.insert(payload.end(), rest.begin(), rest.end());
            plan.payload = payload;
        }
        const Restore r = restore_one(plan);
        EXPECT_EQ(r.result.status, c.status);
        EXPECT_EQ(r.bytes, c.restored);
    }
}

// Methods 5 and 6, the old hashed LZW in ARC's form: slot 0 is an ordinary
// slot, there is no end code, and an odd number of codes ends with 4 bits
// of padding.  Each edge as an entry that restores as made (the encoder's
// counts show that it reaches it), then damage.
TEST(ArcHashed, EdgesOfTheArcForm) {
    using lzw12_encoder::Form;
    using lzw12_encoder::Stats;
    const lzw12_encoder::Table table(Form::ARC);
    EXPECT_EQ(table.byte_code(0x01), 0u);  // its home, slot 0
    struct Case {
        const char* label;
        Bytes data;
        bool (*reached)(const Stats&, std::size_t codes);
    };
    Bytes ones(7, 0x01);
    const Case cases[] = {
        {"byte 0x01 in slot 0", ones, [](const Stats&, std::size_t) { return true; }},
        {"an odd number of codes", Bytes{'a', 'b', 'c'}, [](const Stats&, std::size_t codes) { return codes % 2 == 1; }},
        {"an even number of codes", Bytes{'a', 'b'}, [](const Stats&, std::size_t codes) { return codes % 2 == 0; }},
        {"a chain of several links", text(20000), [](const Stats& s, std::size_t) { return s.longest_chain >= 3; }},
        {"a probe that wraps past slot 4,095", noise(20000, 5), [](const Stats& s, std::size_t) { return s.wrapped_probes > 0; }},
        {"the table filled, no entry added after it", noise(30000, 6),
         [](const Stats& s, std::size_t) { return s.table_filled && s.codes_when_full > 1000; }},
        {"a code not yet placed", Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a'}, [](const Stats& s, std::size_t) { return s.codes_not_yet_placed > 0; }},
    };
    for (const Case& c : cases) {
        for (std::uint8_t method : {5, 6}) {
            SCOPED_TRACE(std::string(c.label) + ", method " + std::to_string(method));
            const Bytes stage = method == 6 ? squeeze_encoder::rle90(c.data) : c.data;
            Stats stats;
            const std::size_t codes = lzw12_encoder::codes_of(stage, Form::ARC, &stats).size();
            EXPECT_TRUE(c.reached(stats, codes));
            EXPECT_EQ(arc_writer::compress(method, c.data).size(), (codes * 3 + 1) / 2);
            const Restore r = restore_one(entry(method, c.data));
            EXPECT_EQ(r.result.status, Status::OK);
            EXPECT_EQ(r.bytes, c.data);
        }
    }
    // Method 5 has no run-length stage: 0x90 is a byte like any other.
    const Bytes escapes{'a', 0x90, 0x05, 0x90, 0x00};
    EntryPlan plain = entry(5, escapes);
    EXPECT_EQ(restore_one(plain).bytes, escapes);
    plain.method = 6;
    plain.payload = arc_writer::compress(5, escapes);
    plain.crc = arc_writer::crc16(Bytes{'a', 'a', 'a', 'a', 'a', 0x90});
    plain.original_size = 6;
    const Restore expanded = restore_one(plain);
    EXPECT_EQ(expanded.result.status, Status::OK);
    EXPECT_EQ(expanded.bytes, (Bytes{'a', 'a', 'a', 'a', 'a', 0x90}));

    // Damage: a code neither placed nor the slot of the string being made,
    // a wrong CRC, data cut short.
    const Bytes data = text(5000);
    lzw12_encoder::Table made(Form::ARC);
    const unsigned a = table.byte_code('a'), aa = made.add(a, 'a');
    unsigned free_slot = 1;
    while (table.taken(free_slot) || free_slot == aa) ++free_slot;
    EntryPlan bad_code = entry(5, data);
    bad_code.payload = lzw12_encoder::pack({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(free_slot),
                                            static_cast<std::uint16_t>(table.byte_code('x'))});
    const Restore bad = restore_one(bad_code);
    EXPECT_EQ(bad.result.status, Status::BAD_CODE);
    EXPECT_EQ(bad.bytes, Bytes{'a'});
    EntryPlan wrong_crc = entry(6, data);
    wrong_crc.crc = static_cast<std::uint16_t>(arc_writer::crc16(data) ^ 1);
    EXPECT_EQ(restore_one(wrong_crc).result.status, Status::CRC_MISMATCH);
    ArchivePlan cut;
    cut.entries = {entry(6, data)};
    cut.truncate_to = 29 + 100;
    const Bytes cut_archive = arc_writer::build_archive(cut);
    const arc::Walk walk = arc::walk(cut_archive);
    ASSERT_EQ(walk.entries.size(), 1u);
    const Restore part = restore(walk.entries[0]);
    EXPECT_EQ(part.result.status, Status::CUT_SHORT);
    ASSERT_GT(part.bytes.size(), 0u);
    EXPECT_TRUE(std::equal(part.bytes.begin(), part.bytes.end(), data.begin()));
}

TEST(ArcWalk, DamageAndItsReports) {
    const Bytes a = text(3000), b = noise(2000), c = text(100);
    auto plan_of = [&](auto change) {
        ArchivePlan p;
        p.entries = {entry(8, a, "A.TXT"), entry(2, b, "B.BIN"), entry(9, c, "C.TXT")};
        change(p);
        return p;
    };
    const std::size_t size_a = 29 + arc_writer::compress(8, a).size();
    const std::size_t size_b = 29 + b.size();
    const struct {
        const char* label;
        ArchivePlan plan;
        std::vector<Status> statuses;
        std::vector<std::pair<Problem, std::size_t>> problems;
        bool end_marker;
    } cases[] = {
        {"whole", plan_of([](ArchivePlan&) {}), {Status::OK, Status::OK, Status::OK}, {}, true},
        {"bytes before an entry", plan_of([](ArchivePlan& p) { p.entries[1].before = {0x55, 0x1A, 0x1A, 0x00}; }),
         {Status::OK, Status::OK, Status::OK}, {{Problem::BAD_MARKER, size_a}}, true},
        {"no end marker", plan_of([](ArchivePlan& p) { p.end_marker = false; }),
         {Status::OK, Status::OK, Status::OK}, {{Problem::NO_END_MARKER, size_a + size_b + 29 + arc_writer::compress(9, c).size()}}, false},
        {"cut inside an entry's data", plan_of([&](ArchivePlan& p) { p.truncate_to = size_a + 29 + 1000; }),
         {Status::OK, Status::CUT_SHORT}, {{Problem::CUT_ENTRY, size_a}, {Problem::NO_END_MARKER, size_a + 29 + 1000}}, false},
        {"cut inside a header", plan_of([&](ArchivePlan& p) { p.truncate_to = size_a + 20; }),
         {Status::OK}, {{Problem::CUT_HEADER, size_a}}, false},
        {"junk and no header after it", plan_of([&](ArchivePlan& p) { p.entries.resize(1); p.end_marker = false; p.after = Bytes(100, 0x55); }),
         {Status::OK}, {{Problem::BAD_MARKER, size_a}, {Problem::NO_HEADER_FOUND, size_a}}, false},
        {"wrong CRC", plan_of([](ArchivePlan& p) { p.entries[1].crc = 0x4321; }),
         {Status::OK, Status::CRC_MISMATCH, Status::OK}, {}, true},
        {"wrong original size", plan_of([](ArchivePlan& p) { p.entries[2].original_size = 99; }),
         {Status::OK, Status::OK, Status::LENGTH_MISMATCH}, {}, true},
        {"unsupported method", plan_of([](ArchivePlan& p) { p.entries[1].method = 7; p.entries[1].payload = Bytes(50, 1); }),
         {Status::OK, Status::UNSUPPORTED, Status::OK}, {}, true},
        {"method 8 of another width", plan_of([&](ArchivePlan& p) { Bytes w = arc_writer::compress(8, a); w[0] = 13; p.entries[0].payload = w; }),
         {Status::BAD_WIDTH, Status::OK, Status::OK}, {}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        const Bytes archive = arc_writer::build_archive(k.plan);
        const arc::Walk walk = arc::walk(archive);
        ASSERT_EQ(walk.entries.size(), k.statuses.size());
        for (std::size_t i = 0; i < k.statuses.size(); ++i) {
            const Restore r = restore(walk.entries[i]);
            EXPECT_EQ(r.result.status, k.statuses[i]) << "entry " << i + 1;
            const Bytes& original = k.plan.entries[i].data;
            if (k.statuses[i] == Status::UNSUPPORTED || k.statuses[i] == Status::BAD_WIDTH) {
                EXPECT_TRUE(r.bytes.empty());
            } else if (k.statuses[i] == Status::CUT_SHORT) {
                EXPECT_EQ(r.bytes, Bytes(original.begin(), original.begin() + 1000));
                EXPECT_TRUE(walk.entries[i].cut_short);
            } else {
                EXPECT_EQ(r.bytes, original);
            }
        }
        std::vector<std::pair<Problem, std::size_t>> problems;
        for (const arc::WalkProblem& p : walk.problems) problems.emplace_back(p.problem, p.offset);
        EXPECT_EQ(problems, k.problems);
        EXPECT_EQ(walk.end_marker, k.end_marker);
    }
}

// What follows the last entry when there is no end marker.
TEST(ArcWalk, CpmPaddingEndsTheArchive) {
    const Bytes a = text(300);
    const std::size_t end = 29 + a.size();
    const struct {
        const char* label;
        Bytes after;
        bool padding_end;
        std::vector<std::pair<Problem, std::size_t>> problems;
    } cases[] = {
        {"the rest of the record", Bytes(128 - end % 128, 0x1A), true, {}},
        {"one byte", {0x1A}, true, {}},
        {"padding then other bytes", [] { Bytes b(40, 0x1A); b.push_back('x'); return b; }(), false,
         {{Problem::BAD_MARKER, end}, {Problem::NO_HEADER_FOUND, end}}},
        {"short padding then other bytes", {0x1A, 0x1A, 'x'}, false, {{Problem::CUT_HEADER, end}}},
        {"zeros", Bytes(20, 0), false, {{Problem::BAD_MARKER, end}, {Problem::NO_HEADER_FOUND, end}}},
        {"nothing", {}, false, {{Problem::NO_END_MARKER, end}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ArchivePlan plan;
        plan.entries = {entry(2, a, "A.TXT")};
        plan.end_marker = false;
        plan.after = c.after;
        const Bytes archive = arc_writer::build_archive(plan);
        const arc::Walk walk = arc::walk(archive);
        ASSERT_EQ(walk.entries.size(), 1u);
        EXPECT_EQ(restore(walk.entries[0]).result.status, Status::OK);
        EXPECT_EQ(walk.padding_end, c.padding_end);
        EXPECT_FALSE(walk.end_marker);
        std::vector<std::pair<Problem, std::size_t>> problems;
        for (const arc::WalkProblem& p : walk.problems) problems.emplace_back(p.problem, p.offset);
        EXPECT_EQ(problems, c.problems);
    }
}

// The lines a program shows: where the search after damage began, and how
// much of the file it skipped when it found no header.
TEST(ArcWalk, ProblemsDescribedInOneLine) {
    const Bytes a = text(300);
    const std::size_t end = 29 + a.size();
    auto walked = [&](const Bytes& after, const std::vector<EntryPlan>& later = {}) {
        ArchivePlan plan;
        plan.entries = {entry(2, a, "A.TXT")};
        for (const EntryPlan& e : later) plan.entries.push_back(e);
        if (!later.empty()) plan.entries[1].before = after;
        else plan.after = after;
        plan.end_marker = !later.empty();
        std::vector<std::string> lines;
        const Bytes archive = arc_writer::build_archive(plan);
        for (const arc::WalkProblem& p : arc::walk(archive).problems) lines.push_back(arc::describe(p));
        return lines;
    };
    const std::string at = std::to_string(end);
    EXPECT_EQ(walked(Bytes(100, 0x55)), (std::vector<std::string>{
        "No entry header where one should begin at offset " + at,
        "No entry header found within 64 KiB after offset " + at + ": the last 100 bytes skipped"}));
    // A header past the 64 KiB searched is skipped with the rest.
    const std::size_t junk = arc::SEARCH_LIMIT + 10;
    EXPECT_EQ(walked(Bytes(junk, 0x55), {entry(2, a, "B.TXT")}), (std::vector<std::string>{
        "No entry header where one should begin at offset " + at,
        "No entry header found within 64 KiB after offset " + at + ": the last " +
            std::to_string(junk + 29 + a.size() + 2) + " bytes skipped"}));
    EXPECT_EQ(walked({0x55}), (std::vector<std::string>{
        "No entry header where one should begin at offset " + at,
        "No entry header found within 64 KiB after offset " + at + ": the last 1 byte skipped"}));
    EXPECT_EQ(walked(Bytes(100, 0x55), {entry(2, a, "B.TXT")}),
              (std::vector<std::string>{"No entry header where one should begin at offset " + at}));
}

TEST(ArcWalk, ShortHeaderAndSqueezedWithoutEndSymbol) {
    const Bytes data = text(500);
    const Bytes archive = archive_of({entry(1, data, "OLD.TXT"), entry(2, {'x'}, "NEXT")});
    ASSERT_EQ(archive.size(), 25 + data.size() + 29 + 1 + 2);
    const arc::Walk walk = arc::walk(archive);
    ASSERT_EQ(walk.entries.size(), 2u);
    EXPECT_EQ(walk.entries[0].original_size, data.size());
    EXPECT_EQ(walk.entries[0].data.data(), archive.data() + 25);
    EXPECT_EQ(walk.entries[1].name, "NEXT");

    // Method 4 stops at the entry's end when the end symbol is missing.
    squeeze_encoder::Symbols symbols = squeeze_encoder::symbols_of(data);
    symbols.pop_back();
    EntryPlan plan = entry(4, data);
    plan.payload = squeeze_encoder::huffman_section(symbols, squeeze_encoder::build_tree(symbols));
    const Restore r = restore_one(plan);
    EXPECT_EQ(r.result.status, Status::OK);
    EXPECT_EQ(r.bytes, data);
}

TEST(ArcWalk, NamesWithAttributeBitsAreIntactEntries) {
    const Bytes a = text(700), b = noise(300);
    const Bytes archive = archive_of({entry(8, a, "DATEDEMO.Z8\xB0"), entry(2, b, "PACK.DO\xC3"), entry(2, b, "\xD2" "EAD.ME")});
    const arc::Walk walk = arc::walk(archive);
    EXPECT_TRUE(walk.problems.empty());
    EXPECT_TRUE(walk.end_marker);
    ASSERT_EQ(walk.entries.size(), 3u);
    EXPECT_EQ(walk.entries[0].name, "DATEDEMO.Z80");
    EXPECT_EQ(walk.entries[1].name, "PACK.DOC");
    EXPECT_EQ(walk.entries[2].name, "READ.ME");
    EXPECT_EQ(restore(walk.entries[0]).bytes, a);
    EXPECT_EQ(restore(walk.entries[1]).result.status, Status::OK);
}

TEST(ArcRecognition, FirstHeaderOnly) {
    const Bytes good = archive_of({entry(2, text(300), "A.TXT")});
    auto changed = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes empty_record(128, 0);
    empty_record[0] = 0x1A;
    Bytes long_filler = empty_record;
    long_filler.resize(129, 0);
    const struct {
        const char* label;
        Bytes bytes;
        bool archive;
    } cases[] = {
        {"an archive", good, true},
        {"attribute bits in the first name", archive_of({entry(2, text(300), "Z80D24\xD3R.ARC")}), true},
        {"an attribute bit on a control byte", changed(3, 0x87), false},
        // Bytes that only look like an empty archive are plain bytes.
        {"end marker alone", {0x1A, 0x00}, false},
        {"end marker in a record of zeros", empty_record, false},
        {"end marker and more", long_filler, false},
        {"end marker and text", {0x1A, 0x00, 'h', 'i'}, false},
        {"cut inside the first entry's data", Bytes(good.begin(), good.begin() + 100), true},
        {"cut inside the first header", Bytes(good.begin(), good.begin() + 28), false},
        {"method 12", changed(1, 12), false},
        {"method 0x1A (text filler)", changed(1, 0x1A), false},
        {"control byte in the name", changed(3, 0x07), false},
        {"empty name", changed(2, 0x00), false},
        {"name without its 0x00", [&] { Bytes b = good; std::fill(b.begin() + 2, b.begin() + 15, 'A'); return b; }(), false},
        {"LBR library", {0x00, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 1, 0}, false},
        {"squeezed file", {0x76, 0xFF, 0, 0, 'A', 0, 0, 0}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(arc::is_arc_archive(c.bytes), c.archive) << c.label;
}

TEST(ArcCrc, CheckValueCarryAndTheBitwiseForm) {
    const std::string check = "123456789";
    const Bytes digits(check.begin(), check.end());
    EXPECT_EQ(io::crc16_arc(digits), 0xBB3D);
    for (std::size_t split = 0; split <= digits.size(); ++split) {
        const io::ByteSpan all(digits);
        EXPECT_EQ(io::crc16_arc(all.subspan(split), io::crc16_arc(all.first(split))), 0xBB3D) << split;
    }
    for (std::size_t n : {1, 7, 8, 9, 15, 16, 17, 1001}) {
        const Bytes data = noise(n, static_cast<std::uint32_t>(n));
        EXPECT_EQ(io::crc16_arc(data), arc_writer::crc16(data)) << n;
    }
}

TEST(ArcRestore, FailedSinkAndMethodNames) {
    for (std::uint8_t method : {2, 3, 5, 6, 8, 9}) {
        const Bytes data = text(200000);
        const Bytes archive = archive_of({entry(method, data)});
        const arc::Walk walk = arc::walk(archive);
        io::MemorySink sink(100);
        EXPECT_EQ(std::make_unique<arc::Decoder>()->restore(walk.entries.at(0), sink).status, Status::OUTPUT_ERROR) << int{method};
    }
    EXPECT_STREQ(arc::message(Status::OUTPUT_ERROR), "Error in output stream");
    EXPECT_STREQ(arc::message(Status::CRC_MISMATCH), "CRC mismatch");
    const struct {
        std::uint8_t method;
        const char* name;
    } names[] = {{1, "stored"}, {2, "stored"}, {3, "packed"}, {4, "squeezed"}, {5, "old crunched, no RLE"},
                 {6, "old crunched"}, {7, "unsupported 7"}, {8, "crunched"}, {9, "squashed"}, {10, "unsupported 10"}};
    for (const auto& n : names) EXPECT_EQ(arc::method_name(n.method), n.name);
}

}  // namespace
