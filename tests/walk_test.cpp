// SPDX-License-Identifier: MIT
// The walk over one input's bytes as the web page uses it: a visitor that
// keeps everything in memory, over containers made by the test writers.
// And the one result vocabulary: every format's statuses and outcomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/arc/arc.hpp"
#include "formats/crunch/format.hpp"
#include "formats/crunch/header.hpp"
#include "formats/kinds.hpp"
#include "formats/lzh/status.hpp"
#include "formats/squeeze/huffman.hpp"
#include "formats/walk.hpp"
#include "formats/zip/status.hpp"
#include "tests/tools/arc_writer.hpp"
#include "tests/tools/crunch_encoder.hpp"
#include "tests/tools/lbr_writer.hpp"
#include "tests/tools/squeeze_encoder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What a visitor heard, one line per container or entry, and the bytes of
// each entry it was handed.
struct Heard {
    std::string path, kind, method, crc, failures;
    std::uint64_t restored_size = 0;
    Bytes bytes;
};

class MemoryVisitor final : public formats::Visitor {
public:
    std::vector<Heard> heard;
    std::vector<std::string> containers;
    std::vector<std::string> notes;  // each entry's header note
    std::string wanted;  // only entries of this name, when set

    bool wants(const formats::Entry& entry, const formats::StreamHeader&) override {
        return wanted.empty() || entry.name == wanted;
    }
    void container(const formats::ContainerReport& report) override {
        std::string line = joined(report.path) + " " + report.container.format->name;
        // Appended piece by piece: g++ 12 warns falsely of overlapping copies in a chain of + here.
        for (const formats::Fact& fact : report.container.facts) {
            line += ' ';
            line += fact.key;
            line += '=';
            line += fact.json;
        }
        line += ' ';
        line += std::to_string(report.container.entries.size());
        containers.push_back(line);
    }
    void entry(const formats::EntryReport& report, formats::Walk&) override {
        notes.push_back(report.examined.header.note);
        Heard h{joined(report.path), formats::kind_of_entry(report.entry), formats::method_of(report.entry),
                formats::crc_text(report.examined.crc), "", report.examined.restored_size,
                Bytes(report.examined.bytes.begin(), report.examined.bytes.end())};
        for (const std::string& f : report.examined.failures) h.failures += f + ";";
        heard.push_back(h);
    }

private:
    static std::string joined(const std::vector<std::string>& path) {
        std::string s;
        for (const std::string& name : path) s += (s.empty() ? "" : "/") + name;
        return s;
    }
};

TEST(Walk, NestedContainersFromMemory) {
    const Bytes readme = text("Read me.\r\n");
    const Bytes notes = text("Notes, stored in an archive.\r\n");
    arc_writer::EntryPlan bad = arc_writer::entry(2, "BAD.TXT", notes);
    bad.crc = 0x1234;
    const Bytes arc = arc_writer::archive({arc_writer::entry(3, "NOTES.TXT", notes), bad}, false);
    const Bytes inner = lbr_writer::library({lbr_writer::member("READ", "ME", readme)});
    const Bytes squeezed_inner = squeeze_encoder::squeeze({.name = "IN.LBR", .data = inner});
    const Bytes outer = lbr_writer::library(
        {lbr_writer::member("IN", "LQR", squeezed_inner), lbr_writer::member("NOTES", "ARC", arc)});

    formats::Context context;
    MemoryVisitor visitor;
    formats::Walk walk(context, {});
    ASSERT_TRUE(walk.input("OUTER.LBR", outer, "OUTER.LBR", visitor));

    const std::vector<std::string> containers{" library directory_crc=\"ok\" 2", "IN.LQR library directory_crc=\"ok\" 1",
                                              "NOTES.ARC arc end_marker=false 2"};
    EXPECT_EQ(visitor.containers, containers);
    ASSERT_EQ(visitor.heard.size(), 3u);
    EXPECT_EQ(visitor.heard[0].path, "IN.LQR/READ.ME");
    EXPECT_EQ(visitor.heard[0].kind, "plain");
    EXPECT_EQ(visitor.heard[0].crc, "ok");
    EXPECT_EQ(visitor.heard[0].bytes, readme);
    EXPECT_EQ(visitor.heard[1].path, "NOTES.ARC/NOTES.TXT");
    EXPECT_EQ(visitor.heard[1].kind, "arc-entry");
    EXPECT_EQ(visitor.heard[1].method, "packed");
    EXPECT_EQ(visitor.heard[1].crc, "ok");
    EXPECT_EQ(visitor.heard[1].failures, "");
    EXPECT_EQ(visitor.heard[1].bytes, notes);
    EXPECT_EQ(visitor.heard[2].path, "NOTES.ARC/BAD.TXT");
    EXPECT_EQ(visitor.heard[2].crc, "mismatch");
    EXPECT_EQ(visitor.heard[2].failures, std::string(arc::message(arc::Status::CRC_MISMATCH)) + ";");
    EXPECT_EQ(visitor.heard[2].restored_size, notes.size());
}

// An entry not wanted is restored only to see whether it holds a container:
// a wanted one inside is still found.
TEST(Walk, UnwantedEntriesAreOpenedOnlyForWhatTheyHold) {
    const Bytes inner = lbr_writer::library({lbr_writer::member("WANTED", "TXT", text("yes")),
                                             lbr_writer::member("OTHER", "TXT", text("no"))});
    const Bytes outer = lbr_writer::library({lbr_writer::member("IN", "LBR", inner)});
    formats::Context context;
    MemoryVisitor visitor;
    visitor.wanted = "WANTED.TXT";
    formats::Walk walk(context, {});
    ASSERT_TRUE(walk.input("OUTER.LBR", outer, "", visitor));
    ASSERT_EQ(visitor.heard.size(), 1u);
    EXPECT_EQ(visitor.heard[0].path, "IN.LBR/WANTED.TXT");
    EXPECT_EQ(visitor.heard[0].bytes, text("yes"));
}

// An archive entry that restores to a compressed file is that file, under
// the entry's path; a library it restores to in turn is opened.  With
// keep_streams the entry is handed over as the archive restores it.
TEST(Walk, CompressedFilesInArchiveEntriesAreRestoredInTurn) {
    const Bytes readme = text("Read me.\r\n");
    const Bytes squeezed_text = squeeze_encoder::squeeze({.name = "SQ.TXT", .data = readme});
    const Bytes squeezed_library = squeeze_encoder::squeeze(
        {.name = "IN.LBR", .data = lbr_writer::library({lbr_writer::member("READ", "ME", readme)})});
    const Bytes arc = arc_writer::archive(
        {arc_writer::entry(8, "SQ.TQT", squeezed_text), arc_writer::entry(2, "IN.LQR", squeezed_library)});

    formats::Context context;
    MemoryVisitor visitor;
    formats::Walk walk(context, {});
    ASSERT_TRUE(walk.input("A.ARC", arc, "A.ARC", visitor));
    const std::vector<std::string> containers{" arc end_marker=true 2", "IN.LQR library directory_crc=\"ok\" 1"};
    EXPECT_EQ(visitor.containers, containers);
    ASSERT_EQ(visitor.heard.size(), 2u);
    EXPECT_EQ(visitor.heard[0].path, "SQ.TQT");
    EXPECT_EQ(visitor.heard[0].kind, "squeezed");
    EXPECT_EQ(visitor.heard[0].crc, "ok");
    EXPECT_EQ(visitor.heard[0].bytes, readme);
    EXPECT_EQ(visitor.heard[1].path, "IN.LQR/READ.ME");
    EXPECT_EQ(visitor.heard[1].bytes, readme);

    MemoryVisitor kept;
    formats::Walk keeping(context, {.keep_streams = true});
    ASSERT_TRUE(keeping.input("A.ARC", arc, "A.ARC", kept));
    ASSERT_EQ(kept.heard.size(), 2u);
    EXPECT_EQ(kept.heard[0].kind, "arc-entry");
    EXPECT_EQ(kept.heard[0].bytes, squeezed_text);
    EXPECT_EQ(kept.heard[1].bytes, squeezed_library);
}

// The old hashed LZW through both descriptors that use it: an old-format
// crunched member restores with its header noting the older format, a
// newer one with no note; ARC's methods 5 and 6 restore with their CRC.
TEST(Walk, OldHashedCodingThroughBothFormats) {
    const Bytes data = text("the old hashed coding, the old hashed coding, again and again\r\n");
    crunch_encoder::FileOptions old_file{.name = "OLD.TXT"}, new_file{.name = "NEW.TXT"};
    const Bytes arc = arc_writer::archive(
        {arc_writer::entry(5, "FIVE.TXT", data), arc_writer::entry(6, "SIX.TXT", data)}, true);
    const Bytes library = lbr_writer::library({lbr_writer::member("OLD", "TZT", crunch_encoder::crunch_old(data, old_file)),
                                               lbr_writer::member("NEW", "TZT", crunch_encoder::crunch(data, new_file)),
                                               lbr_writer::member("OLD", "ARC", arc)});
    formats::Context context;
    MemoryVisitor visitor;
    formats::Walk walk(context, {});
    ASSERT_TRUE(walk.input("OLD.LBR", library, "OLD.LBR", visitor));

    ASSERT_EQ(visitor.heard.size(), 4u);
    const std::vector<std::string> notes{"older format", "", "", ""};
    EXPECT_EQ(visitor.notes, notes);
    const std::vector<std::string> methods{"crunched", "crunched", "old crunched, no RLE", "old crunched"};
    for (std::size_t i = 0; i < visitor.heard.size(); ++i) {
        EXPECT_EQ(visitor.heard[i].method, methods[i]) << i;
        EXPECT_EQ(visitor.heard[i].failures, "") << i;
        EXPECT_EQ(visitor.heard[i].bytes, data) << i;
    }
    EXPECT_EQ(visitor.heard[2].crc, "ok");
    EXPECT_EQ(visitor.heard[3].crc, "ok");
}

// The old coding's failures reach the outcomes as the newer one's do.
TEST(Outcomes, OldHashedCodingFailures) {
    const Bytes data = text("cut before its end code, or summed wrong: the old hashed coding\r\n");
    crunch_encoder::FileOptions cut{.fill_record = false}, wrong_sum{.sum = 0x1234};
    cut.cut_to = 20;
    formats::Context context;
    const auto outcome_of = [&](const Bytes& file) {
        formats::Entry entry;
        entry.data = file;
        io::NullSink sink;
        return crunch::FORMAT.restore(context, entry, sink, {}).outcome;
    };
    EXPECT_EQ(outcome_of(crunch_encoder::crunch_old(data, cut)), formats::Outcome::CUT_SHORT);
    EXPECT_EQ(outcome_of(crunch_encoder::crunch_old(data, wrong_sum)), formats::Outcome::CHECK_FAILED);
    EXPECT_EQ(outcome_of(crunch_encoder::crunch_old(data)), formats::Outcome::OK);
}

TEST(Walk, BytesOfNoKindAreNotWalked) {
    formats::Context context;
    MemoryVisitor visitor;
    formats::Walk walk(context, {});
    EXPECT_FALSE(walk.input("PLAIN.TXT", text("just text"), "PLAIN.TXT", visitor));
    EXPECT_TRUE(visitor.heard.empty() && visitor.containers.empty());
}

// Every status of every format: success says the same words and is the only
// status whose outcome is OK.
template <class Status>
void expect_one_vocabulary(const char* format, int last_status) {
    for (int i = 0; i <= last_status; ++i) {
        const Status status = static_cast<Status>(i);
        if (i == 0) {
            EXPECT_STREQ(message(status), formats::MESSAGE_OK) << format;
            EXPECT_EQ(outcome(status), formats::Outcome::OK) << format;
        } else {
            EXPECT_STRNE(message(status), formats::MESSAGE_OK) << format << " " << i;
            EXPECT_NE(outcome(status), formats::Outcome::OK) << format << " " << i;
        }
    }
}

TEST(Outcomes, Lzh) {
    expect_one_vocabulary<lzh::Status>("lzh", static_cast<int>(lzh::Status::OUTPUT_ERROR));
}
TEST(Outcomes, Squeezed) {
    expect_one_vocabulary<squeeze::Status>("squeezed", static_cast<int>(squeeze::Status::OUTPUT_ERROR));
}
TEST(Outcomes, Crunched) {
    expect_one_vocabulary<crunch::Status>("crunched", static_cast<int>(crunch::Status::RUN_CUT_SHORT));
}
TEST(Outcomes, Arc) {
    expect_one_vocabulary<arc::Status>("arc", static_cast<int>(arc::Status::OUTPUT_ERROR));
}
TEST(Outcomes, Zip) {
    expect_one_vocabulary<zip::Status>("zip", static_cast<int>(zip::Status::OUTPUT_ERROR));
}

TEST(Outcomes, ChecksAndRefusedWritesAreToldApart) {
    EXPECT_EQ(arc::outcome(arc::Status::CRC_MISMATCH), formats::Outcome::CHECK_FAILED);
    EXPECT_EQ(lzh::outcome(lzh::Status::CHECKSUM), formats::Outcome::CHECK_FAILED);
    EXPECT_EQ(crunch::outcome(crunch::Status::NEWER_REVISION), formats::Outcome::UNSUPPORTED);
    EXPECT_EQ(squeeze::outcome(squeeze::Status::OUTPUT_ERROR), formats::Outcome::OUTPUT_FAILED);
    EXPECT_EQ(lzh::outcome(lzh::Status::UNEXPECTED_EOF), formats::Outcome::CUT_SHORT);
}

}  // namespace
