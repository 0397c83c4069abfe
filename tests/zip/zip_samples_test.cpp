// SPDX-License-Identifier: MIT
// The old methods' decoders over the real archives of ../shared/zip: every
// shrunk, reduced and imploded entry the manifest says restores must restore
// to its CRC-32, size and SHA-256.  The entries are found by walking the local headers
// (the container's reader is not used here).
//
// The three shrunk entries the manifest calls damaged restore too, to the
// CRC-32 and size their archive records (so their bytes are what was
// shrunk); they are counted, not held to either outcome.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "formats/zip/implode.hpp"
#include "formats/zip/reduce.hpp"
#include "formats/zip/shrink.hpp"
#include "tests/tools/manifest.hpp"
#include "tests/tools/sha256.hpp"
#include "tests/tools/zip_local_entries.hpp"

namespace {

struct Decoders {
    zip::Unshrinker unshrinker;
    zip::Unreducer unreducer;
    zip::Exploder exploder;
};

bool is_old_method(unsigned method) { return method >= 1 && method <= 6; }

zip::Status restore(const zip_test::LocalEntry& entry, io::ByteSink& out, Decoders& decoders) {
    if (entry.method == 1) return zip::unshrink(entry.data, entry.size, out, decoders.unshrinker);
    if (entry.method == 6)
        return zip::explode(entry.data, entry.size, (entry.flags & 2) != 0, (entry.flags & 4) != 0, out,
                            decoders.exploder);
    return zip::unreduce(entry.data, entry.size, static_cast<int>(entry.method) - 1, out, decoders.unreducer);
}

TEST(ZipSamples, OldMethodsRestoreAsTheManifestSays) {
    const std::string folder = std::string(MORVELIN_SHARED) + "/zip";
    const auto rows = manifest::read_rows(folder + "/manifest.tsv");
    if (!rows) GTEST_SKIP() << "no " << folder;
    auto decoders = std::make_unique<Decoders>();
    std::map<std::string, std::vector<zip_test::LocalEntry>> archives;
    std::map<std::string, manifest::Bytes> bytes;
    std::map<std::string, int> restored, failed;
    for (const manifest::Row& row : *rows) {
        ASSERT_GE(row.size(), 7u);
        const std::string& file = row[0];
        if (row[2] != "shrunk" && row[2] != "imploded" && row[2].rfind("reduced", 0) != 0) continue;
        if (!bytes.count(file)) {
            bytes[file] = manifest::read_bytes(folder + "/files/" + file);
            archives[file] = zip_test::local_entries(bytes[file]);
        }
        const auto& entries = archives[file];
        const std::size_t index = std::stoul(row[1]) - 1;
        ASSERT_LT(index, entries.size()) << file << " entry " << row[1];
        const zip_test::LocalEntry& entry = entries[index];
        ASSERT_EQ(manifest::escaped(entry.name), row[3]) << file << " entry " << row[1];
        ASSERT_TRUE(is_old_method(entry.method)) << file << " " << row[3];

        io::MemorySink out;
        const zip::Status status = restore(entry, out, *decoders);
        const auto& restored_bytes = out.bytes();
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08X",
                      static_cast<unsigned>(::crc32(0, restored_bytes.data(), static_cast<uInt>(restored_bytes.size()))));
        const bool good = status == zip::Status::OK && restored_bytes.size() == entry.size && crc == row[6];
        if (row[4] == "ok") {
            EXPECT_TRUE(good) << file << " " << row[3] << ": " << zip::message(status) << ", "
                              << restored_bytes.size() << " of " << entry.size << " bytes, CRC " << crc << " for "
                              << row[6];
            EXPECT_EQ(e2e::sha256_hex(restored_bytes), row[7]) << file << " " << row[3];
        }
        ++(good ? restored : failed)[row[2] + " " + row[4]];
    }
    for (const auto& [kind, count] : restored) std::printf("restored: %s %d\n", kind.c_str(), count);
    for (const auto& [kind, count] : failed) std::printf("failed: %s %d\n", kind.c_str(), count);
}

}  // namespace
