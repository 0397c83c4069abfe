// SPDX-License-Identifier: MIT
// The real archives of ../shared/zip read and restored entry by entry and
// held to their manifest: each entry's method, stored name, CRC-32, status,
// restored size and SHA-256; and each archive read from its directory with
// no damage.
//
// The three shrunk entries the manifest calls damaged restore to the CRC-32
// and size their archive records, so their bytes are what was shrunk: a
// damaged row is held to a failure or to a restore that passes those checks
// (which an OK status means), and the second is counted.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "formats/zip/zip.hpp"
#include "tests/tools/manifest.hpp"
#include "tests/tools/sha256.hpp"

namespace {

// Manifest columns.
enum Column { FILE_NAME, ENTRY, METHOD, STORED_NAME, STATUS, RESTORED_BYTES, CRC32, SHA256, ORIGIN, COLUMNS };

bool status_is(const std::string& expected, zip::Status status) {
    if (expected == "ok" || expected == "folder") return status == zip::Status::OK;
    if (expected == "encrypted") return status == zip::Status::ENCRYPTED;
    if (expected == "unsupported") return status == zip::Status::UNSUPPORTED_METHOD || status == zip::Status::ZIP64;
    if (expected == "damaged")
        return status != zip::Status::ENCRYPTED && status != zip::Status::UNSUPPORTED_METHOD &&
               status != zip::Status::OUTPUT_ERROR;
    return false;
}

std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

TEST(ZipConformance, EveryEntryAsTheManifestSays) {
    const std::string folder = std::string(MORVELIN_SHARED) + "/zip";
    const auto rows = manifest::read_rows(folder + "/manifest.tsv");
    if (!rows) GTEST_SKIP() << "no real archives at " << folder;

    std::map<std::string, std::vector<manifest::Row>> by_archive;
    for (const manifest::Row& row : *rows) {
        ASSERT_GE(row.size(), COLUMNS - 1) << row[0];
        by_archive[row[FILE_NAME]].push_back(row);
    }
    std::size_t entries_as_listed = 0, entries = 0;
    std::map<std::string, std::size_t> by_status;
    for (const auto& [file, archive_rows] : by_archive) {
        SCOPED_TRACE(file);
        const manifest::Bytes bytes = manifest::read_bytes(folder + "/files/" + file);
        ASSERT_TRUE(zip::is_zip_archive(bytes));
        const zip::Archive archive = zip::read_archive(bytes);
        EXPECT_TRUE(archive.from_directory);
        EXPECT_TRUE(archive.problems.empty());
        EXPECT_EQ(archive.entries.size(), archive_rows.size());
        for (const manifest::Row& row : archive_rows) {
            ++entries;
            const std::size_t index = std::stoul(row[ENTRY]) - 1;
            ASSERT_LT(index, archive.entries.size()) << row[ENTRY];
            const zip::Entry& entry = archive.entries[index];
            SCOPED_TRACE(row[ENTRY] + " " + row[STORED_NAME]);
            EXPECT_EQ(zip::method_name(entry.method), row[METHOD]);
            EXPECT_EQ(manifest::escaped(entry.stored_name), row[STORED_NAME]);
            EXPECT_EQ(hex8(entry.crc), row[CRC32]);
            EXPECT_TRUE(entry.damage.empty());
            io::MemorySink sink;
            const zip::Restored restored = zip::restore(entry, sink);
            const bool ok = row[STATUS] == "ok";
            const bool as_listed = status_is(row[STATUS], restored.status) &&
                                   (!ok || std::to_string(restored.restored) == row[RESTORED_BYTES]) &&
                                   (!ok || e2e::sha256_hex(sink.bytes()) == row[SHA256]);
            EXPECT_TRUE(as_listed) << zip::message(restored.status) << ", " << restored.restored << " bytes";
            entries_as_listed += as_listed;
            const bool restored_anyway = row[STATUS] == "damaged" && restored.status == zip::Status::OK;
            ++by_status[row[METHOD] + " " + row[STATUS] + (restored_anyway ? ", restored to its CRC-32" : "") +
                        (as_listed ? "" : " (not as listed)")];
        }
    }
    for (const auto& [what, count] : by_status) std::printf("  %s: %zu\n", what.c_str(), count);
    std::printf("%zu/%zu ZIP entries of %zu archives as the manifest says\n", entries_as_listed, entries,
                by_archive.size());
}

}  // namespace
