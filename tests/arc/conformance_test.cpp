// SPDX-License-Identifier: MIT
// The real archives of ../shared/arc restored entry by entry and held to
// their manifest: each entry's method, name, status, restored length and
// SHA-256, and the walk of each archive.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "formats/arc/arc.hpp"
#include "tests/tools/manifest.hpp"
#include "tests/tools/sha256.hpp"

namespace {

// Manifest columns.
enum Column { FILE_NAME, ENTRY, KIND, STORED_NAME, STATUS, RESTORED_BYTES, SHA256, NOTE, COLUMNS };

bool status_is(const std::string& expected, arc::Status status) {
    if (expected == "ok") return status == arc::Status::OK;
    if (expected == "crc-mismatch") return status == arc::Status::CRC_MISMATCH;
    if (expected == "length-mismatch") return status == arc::Status::LENGTH_MISMATCH;
    if (expected == "unsupported") return status == arc::Status::UNSUPPORTED;
    if (expected == "damaged")
        return status != arc::Status::OK && status != arc::Status::CRC_MISMATCH &&
               status != arc::Status::LENGTH_MISMATCH && status != arc::Status::UNSUPPORTED;
    return false;
}

TEST(ArcConformance, EveryEntryAsTheManifestSays) {
    const std::string folder = std::string(MORVELIN_SHARED) + "/arc";
    const auto rows = manifest::read_rows(folder + "/manifest.tsv");
    if (!rows) GTEST_SKIP() << "no real archives at " << folder;

    std::map<std::string, std::vector<manifest::Row>> by_archive;
    for (const manifest::Row& row : *rows) {
        ASSERT_GE(row.size(), COLUMNS) << row[0];
        by_archive[row[FILE_NAME]].push_back(row);
    }
    std::size_t entries_as_listed = 0, entries = 0;
    for (const auto& [file, archive_rows] : by_archive) {
        SCOPED_TRACE(file);
        const manifest::Bytes bytes = manifest::read_bytes(folder + "/" + file);
        ASSERT_TRUE(arc::is_arc_archive(bytes));
        const arc::Walk walk = arc::walk(bytes);
        bool walk_row = false;
        std::size_t listed = 0;
        for (const manifest::Row& row : archive_rows) {
            if (row[ENTRY] == "walk") {
                walk_row = true;
                EXPECT_FALSE(walk.problems.empty());
                if (row[NOTE] == "no end marker") {
                    EXPECT_FALSE(walk.end_marker);
                }
                continue;
            }
            ++listed;
            ++entries;
            const std::size_t index = std::stoul(row[ENTRY]) - 1;
            ASSERT_LT(index, walk.entries.size()) << row[ENTRY];
            const arc::Entry& entry = walk.entries[index];
            SCOPED_TRACE(row[ENTRY] + " " + row[STORED_NAME]);
            EXPECT_EQ("method " + std::to_string(entry.method), row[KIND]);
            EXPECT_EQ(manifest::escaped(entry.name), row[STORED_NAME]);
            io::MemorySink sink;
            const arc::Restored restored = std::make_unique<arc::Decoder>()->restore(entry, sink);
            const bool as_listed = status_is(row[STATUS], restored.status) &&
                                   std::to_string(restored.restored) == row[RESTORED_BYTES] &&
                                   (row[STATUS] != "ok" || e2e::sha256_hex(sink.bytes()) == row[SHA256]);
            EXPECT_TRUE(as_listed) << arc::message(restored.status) << ", " << restored.restored << " bytes";
            entries_as_listed += as_listed;
        }
        EXPECT_EQ(walk.entries.size(), listed);
        if (!walk_row) {
            EXPECT_TRUE(walk.problems.empty());
            EXPECT_TRUE(walk.end_marker);
        }
    }
    std::printf("%zu/%zu ARC entries of %zu archives as the manifest says\n", entries_as_listed, entries,
                by_archive.size());
}

}  // namespace
