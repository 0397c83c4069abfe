// SPDX-License-Identifier: MIT
// The real crunched files of ${MORVELIN_SHARED}/crunch and, in the old
// format, of ${MORVELIN_SHARED}/crunch-old, each restored as its manifest
// says: ok files to their length and SHA-256, files needing the table-full
// rule byte for byte to their originals, damaged files to their failure and
// the bytes restored before it.  Each set is skipped when it is not there.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/crunch/decoder.hpp"
#include "tests/tools/sha256.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string SHARED = MORVELIN_SHARED;

bool read_file(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Text cells write control bytes and '\' as \xNN.
std::string unescape(const std::string& cell) {
    std::string text;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '\\' && i + 3 < cell.size() && cell[i + 1] == 'x') {
            text.push_back(static_cast<char>(std::stoi(cell.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            text.push_back(cell[i]);
        }
    }
    return text;
}

struct Row {
    std::string file, kind, stored_name, status, sha256, note;
    std::uint64_t restored = 0;
};

std::vector<Row> read_manifest(const std::string& folder) {
    std::vector<Row> rows;
    std::ifstream in(folder + "/manifest.tsv");
    std::string line;
    std::getline(in, line);  // the header line
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (cells.size() < 8) continue;
        Row row;
        row.file = unescape(cells[0]);
        row.stored_name = unescape(cells[3]);
        row.status = cells[4];
        row.restored = std::stoull(cells[5]);
        row.sha256 = cells[6];
        row.kind = cells[2];
        row.note = cells[7];
        rows.push_back(row);
    }
    return rows;
}

crunch::Status expected_failure(const Row& row) {
    if (row.status == "checksum") return crunch::Status::CHECKSUM;
    if (row.note.find("is not defined") != std::string::npos) return crunch::Status::UNDEFINED_CODE;
    if (row.note.find("runs out") != std::string::npos) return crunch::Status::UNEXPECTED_EOF;
    return crunch::Status::OK;  // a damage the manifest does not name: only the length is checked
}

// The set's files, each as its manifest says; a file of the old format
// (revision 0x10) is said so by its kind, "crunched 0xRR/0x10".
void check_set(const std::string& folder) {
    const std::vector<Row> rows = read_manifest(folder);
    ASSERT_FALSE(rows.empty());
    std::size_t as_said = 0, originals = 0, originals_exact = 0;
    for (const Row& row : rows) {
        Bytes file;
        ASSERT_TRUE(read_file(folder + "/" + row.file, file)) << row.file;
        crunch::Header header;
        crunch::read_header(file, header);
        io::MemorySink sink;
        const crunch::Result result = std::make_unique<crunch::Decoder>()->restore(file, sink);
        const Bytes& restored = sink.bytes();

        // What differs from the manifest, empty when nothing does.
        std::string wrong;
        auto check = [&wrong](bool holds, const char* what) {
            if (!holds) wrong += std::string(" ") + what;
        };
        check(header.name() == row.stored_name, "stored name");
        const bool old_format = row.kind.size() >= 4 && row.kind.compare(row.kind.size() - 4, 4, "0x10") == 0;
        check(old_format == (header.info.revision == crunch::REVISION_OLD), "revision");
        check(result.restored == restored.size(), "count reported");
        if (row.status == "ok") {
            check(result.status == crunch::Status::OK, "status");
            check(restored.size() == row.restored, "length");
            check(e2e::sha256_hex(restored) == row.sha256, "SHA-256");
        } else if (row.status == "needs-reassignment, original known") {
            ++originals;
            Bytes original;
            ASSERT_TRUE(read_file(folder + "/originals/" + row.file + ".orig", original)) << row.file;
            check(result.status == crunch::Status::OK, "status");
            check(restored == original, "bytes of the original");
            check(e2e::sha256_hex(restored) == row.sha256, "SHA-256");
            originals_exact += restored == original;
        } else {
            // damaged, checksum: the failure, and what was restored before it
            const crunch::Status named = expected_failure(row);
            check(result.status != crunch::Status::OK, "status");
            check(named == crunch::Status::OK || result.status == named, "failure");
            check(restored.size() == row.restored, "length restored before the failure");
        }
        EXPECT_EQ(wrong, "") << row.file << " (" << row.status << "): " << crunch::message(result.status) << ", "
                             << restored.size() << " bytes";
        as_said += wrong.empty();
    }
    std::printf("%s: %zu/%zu as the manifest says, %zu/%zu originals exact\n", folder.c_str(), as_said, rows.size(),
                originals_exact, originals);
}

bool has_set(const std::string& folder) {
    std::FILE* probe = std::fopen((folder + "/manifest.tsv").c_str(), "rb");
    if (probe == nullptr) return false;
    std::fclose(probe);
    return true;
}

TEST(Conformance, EverySampleAsItsManifestSays) {
    if (!has_set(SHARED + "/crunch")) GTEST_SKIP() << "no " << SHARED << "/crunch";
    check_set(SHARED + "/crunch");
}

TEST(Conformance, OldFormatSamplesAsTheirManifestSays) {
    if (!has_set(SHARED + "/crunch-old")) GTEST_SKIP() << "no " << SHARED << "/crunch-old";
    check_set(SHARED + "/crunch-old");
}

}  // namespace
