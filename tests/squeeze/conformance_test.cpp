// SPDX-License-Identifier: MIT
// The real squeezed files of ../shared/squeeze held to their manifest: each
// file's stored name, status, restored length, SHA-256 and date stamp.
// Skipped without the set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/squeeze/squeeze.hpp"
#include "tests/tools/manifest.hpp"
#include "tests/tools/sha256.hpp"

namespace squeeze {
void PrintTo(Status status, std::ostream* out) {
    *out << message(status);
}
}  // namespace squeeze

namespace {

using squeeze::Status;
using Bytes = std::vector<std::uint8_t>;

struct Restore {
    squeeze::Result result;
    Bytes bytes;
};

Restore restore(const Bytes& file) {
    io::MemorySink sink;
    Restore r;
    r.result = std::make_unique<squeeze::Decoder>()->restore(file, sink);
    r.bytes = sink.bytes();
    return r;
}

// Manifest columns.
enum Column { FILE_NAME, ENTRY, KIND, STORED_NAME, STATUS, RESTORED_BYTES, SHA256, NOTE, COLUMNS };

bool status_is(const std::string& expected, Status status) {
    if (expected == "ok") return status == Status::OK;
    if (expected == "checksum") return status == Status::CHECKSUM;
    if (expected == "damaged")
        return status == Status::UNEXPECTED_EOF || status == Status::BAD_NODE || status == Status::RUN_BEFORE_BYTE ||
               status == Status::RUN_AT_END;
    return false;
}

// "dated YYYY-MM-DD HH:MM:SS" from the raw MS-DOS date and time.
std::string stamp_note(const squeeze::DateStamp& s) {
    char note[40];
    std::snprintf(note, sizeof note, "dated %04d-%02d-%02d %02d:%02d:%02d", 1980 + (s.date >> 9), s.date >> 5 & 15,
                  s.date & 31, s.time >> 11, s.time >> 5 & 63, (s.time & 31) * 2);
    return note;
}

TEST(SqueezeConformance, EverySampleAsTheManifestSays) {
    const std::string folder = std::string(MORVELIN_SHARED) + "/squeeze";
    const auto rows = manifest::read_rows(folder + "/manifest.tsv");
    if (!rows) GTEST_SKIP() << "no real squeezed files at " << folder;
    std::size_t as_listed = 0;
    for (const manifest::Row& row : *rows) {
        ASSERT_GE(row.size(), COLUMNS) << row[0];
        SCOPED_TRACE(row[FILE_NAME]);
        const manifest::Bytes file = manifest::read_bytes(folder + "/" + row[FILE_NAME]);
        squeeze::Header header;
        ASSERT_EQ(squeeze::read_header(file, header), Status::OK);
        EXPECT_EQ(manifest::escaped(header.name), row[STORED_NAME]);
        const Restore r = restore(file);
        const bool ok = status_is(row[STATUS], r.result.status) &&
                        std::to_string(r.result.restored) == row[RESTORED_BYTES] &&
                        (row[STATUS] != "ok" || e2e::sha256_hex(r.bytes) == row[SHA256]);
        EXPECT_TRUE(ok) << squeeze::message(r.result.status) << ", " << r.result.restored << " bytes";
        if (row[NOTE].rfind("dated ", 0) == 0) {
            EXPECT_TRUE(r.result.stamp.has_value() && stamp_note(*r.result.stamp) == row[NOTE]) << row[NOTE];
        } else if (row[STATUS] == "ok") {
            EXPECT_FALSE(r.result.stamp.has_value());
        }
        as_listed += ok;
    }
    std::printf("%zu/%zu squeeze samples as the manifest says\n", as_listed, rows->size());
}

}  // namespace
