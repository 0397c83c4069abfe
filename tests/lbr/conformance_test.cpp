// SPDX-License-Identifier: MIT
// Conformance on real libraries: runs morvelin-unpack on every library of a
// folder's manifest.tsv with -S (each library's files in a folder of its
// own), and checks its exit status, that nothing lands outside the output
// folder, and that each library's folder holds exactly the files the
// manifest lists, by name, length and SHA-256, and a failure reported for
// the library exactly when an entry fails.
//
//   lbr_conformance PROGRAM LBR_DIR
//
// Two rows are held to a rule rather than to the bytes listed, since the
// manifest lists what was left before such members were restored or
// opened:
//   - a crunched member (listed as stored, its stored bytes' SHA-256) leaves
//     a file under the name stored in its header, holding the bytes that the
//     crunched file's reader restores with their sum matching the stored one;
//   - a member whose file is a library (a library, or an LZH file restoring
//     to one) is, in the run that opens containers, a folder of that name
//     holding the nested library's members, read here with formats/lbr and
//     each held to the same rules: plain bytes cut by the pad count,
//     compressed files restored under their stored names (LZH padded to
//     whole records), libraries folders again.
// The first run is made with --no-recursion, so that every file is the one
// the manifest lists; the second as a user would.
//
// Exits 0 when every library matched, 1 when any did not, and 77 (reported as
// skipped) when the folder is absent.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/crunch/decoder.hpp"
#include "formats/crunch/header.hpp"
#include "formats/kinds.hpp"
#include "formats/lbr/lbr.hpp"
#include "formats/lzh/decoder.hpp"
#include "formats/squeeze/squeeze.hpp"
#include "io/streams.hpp"
#include "tests/tools/manifest.hpp"
#include "tests/tools/sha256.hpp"
#include "tests/tools/unpack_batch.hpp"

namespace {

constexpr int SKIPPED = 77;

using batch::Tree;
using e2e::Bytes;

// Manifest columns.
enum Column { LIBRARY, MEMBER, KIND, ENTRY_STATUS, EXTRACTED_NAME, EXTRACTED_BYTES, SHA256, COLUMNS };

// A compressed file restored here: the name stored in its header and its
// bytes, or why it is not restored.
struct Restored {
    std::string name;
    Bytes bytes;
    std::string failure;
};

lzh::Decoder lzh_decoder;

Restored restore_lzh(io::ByteSpan file) {
    Restored restored;
    io::MemorySink sink;
    lzh::FileHeader header{};
    io::open_input_memory(lzh_decoder.in, file.data(), file.size());
    io::attach_output(lzh_decoder.out, &sink);
    lzh::Status status = lzh::read_header_name(lzh_decoder.in, header);
    if (status == lzh::Status::OK) status = lzh::copy_header_stamp(lzh_decoder.in, header);
    if (status == lzh::Status::OK) status = lzh::restore_after_stamp(lzh_decoder, header);
    if (status == lzh::Status::OK) io::pad_to_whole_records(lzh_decoder.out);
    if (!io::flush_output(lzh_decoder.out) || status != lzh::Status::OK) restored.failure = lzh::message(status);
    restored.name = header.stored_name;
    restored.bytes = sink.take_bytes();
    return restored;
}

// A squeezed or crunched file's restore fails when the sum of the restored
// bytes is not the one stored.
Restored restore_squeezed(io::ByteSpan file) {
    Restored restored;
    squeeze::Header header;
    io::MemorySink sink;
    squeeze::Status status = squeeze::read_header(file, header);
    if (status == squeeze::Status::OK) status = std::make_unique<squeeze::Decoder>()->restore(file, sink).status;
    if (status != squeeze::Status::OK) restored.failure = squeeze::message(status);
    restored.name = header.name;
    restored.bytes = sink.take_bytes();
    return restored;
}

Restored restore_crunched(io::ByteSpan file) {
    Restored restored;
    crunch::Header header;
    io::MemorySink sink;
    crunch::Status status = crunch::read_header(file, header);
    if (status == crunch::Status::OK) status = std::make_unique<crunch::Decoder>()->restore(file, sink).status;
    if (status != crunch::Status::OK) restored.failure = crunch::message(status);
    restored.name = header.name();
    restored.bytes = sink.take_bytes();
    return restored;
}

std::optional<Restored> restore(io::ByteSpan file) {
    switch (formats::kind_of(file).kind) {
        case formats::Kind::LZH: return restore_lzh(file);
        case formats::Kind::SQUEEZED: return restore_squeezed(file);
        case formats::Kind::CRUNCHED: return restore_crunched(file);
        default: return std::nullopt;
    }
}

std::string restored_file_name(const Restored& restored, bool windows) {
    return batch::created_name(batch::stored_file_name(restored.name), windows);
}

// What a library's folder holds when libraries inside are opened, from its
// bytes: its members by the rules above, under prefix.  Returns what this
// test cannot judge, or "".
std::string expect_library(io::ByteSpan library, const std::string& prefix, bool windows, Tree& tree, bool& fails) {
    const lbr::Directory directory = lbr::read_directory(library);
    if (directory.crc == lbr::CrcState::MISMATCH) fails = true;
    for (const lbr::Member& member : lbr::read_members(library, directory)) {
        if (member.cut_short || member.overlaps || member.crc == lbr::CrcState::MISMATCH)
            return "a damaged member inside, '" + lbr::display_name(member.entry) + "'";
        std::string name = batch::created_name(lbr::file_name(member.entry), windows);
        Bytes bytes(member.data.begin(), member.data.end());
        if (std::optional<Restored> restored = restore(member.data)) {
            if (!restored->failure.empty()) return "a member inside that does not restore: '" + name + "'";
            name = restored_file_name(*restored, windows);
            bytes = restored->bytes;
        }
        if (name.empty()) return "a member inside with a name that cannot be created";
        if (tree.files.count(prefix + name) != 0 || tree.folders.count(prefix + name) != 0) continue;  // the first one's
        if (lbr::is_lbr_library(bytes)) {
            tree.folders.insert(prefix + name);
            std::string problem = expect_library(bytes, prefix + name + "/", windows, tree, fails);
            if (!problem.empty()) return problem;
        } else {
            tree.files[prefix + name] = bytes;
        }
    }
    return "";
}

struct Library {
    std::string file;
    std::vector<manifest::Row> rows;
    bool fails = false;
};

// The library's folder in the run without recursion, against its rows.
std::string check_as_listed(const Library& library, const Bytes& bytes, const Tree& folder, bool windows) {
    const lbr::Directory directory = lbr::read_directory(bytes);
    std::vector<lbr::Member> members = lbr::read_members(bytes, directory);
    std::map<std::string, bool> seen;
    for (const manifest::Row& row : library.rows) {
        std::string name = row[EXTRACTED_NAME];
        std::size_t length = std::stoul(row[EXTRACTED_BYTES]);
        Bytes want;
        bool by_digest = true;
        if (row[KIND] == "crunched") {
            // Listed as stored: the member is read here, held to the bytes
            // listed, and restored.
            auto member = std::find_if(members.begin(), members.end(), [&](const lbr::Member& m) {
                return manifest::escaped(lbr::display_name(m.entry)) == row[MEMBER];
            });
            if (member == members.end()) return "no member '" + row[MEMBER] + "' in the library";
            if (e2e::sha256_hex(Bytes(member->data.begin(), member->data.end())) != row[SHA256])
                return "the member '" + row[MEMBER] + "' is not the one listed";
            Restored restored = restore_crunched(member->data);
            if (!restored.failure.empty()) return "'" + row[MEMBER] + "' does not restore: " + restored.failure;
            name = restored_file_name(restored, windows);
            want = restored.bytes;
            length = want.size();
            by_digest = false;
        }
        if (!seen.emplace(name, true).second) continue;  // the first row of a name wins
        auto found = folder.files.find(name);
        if (found == folder.files.end()) return "no file '" + name + "'";
        if (found->second.size() != length) return "'" + name + "' has " + std::to_string(found->second.size()) + " bytes";
        if (by_digest ? e2e::sha256_hex(found->second) != row[SHA256] : found->second != want)
            return "'" + name + "' differs";
    }
    if (folder.files.size() != seen.size())
        return std::to_string(folder.files.size()) + " files, expected " + std::to_string(seen.size());
    if (!folder.folders.empty()) return "a folder inside: '" + *folder.folders.begin() + "'";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lbr_conformance PROGRAM LBR_DIR\n");
        return 2;
    }
    const std::string folder = std::filesystem::absolute(argv[2]).string();
    std::optional<std::vector<manifest::Row>> rows = manifest::read_rows(folder + "/manifest.tsv");
    if (!rows) {
        std::printf("no libraries at %s: skipped\n", folder.c_str());
        return SKIPPED;
    }
    std::vector<Library> libraries;
    for (const manifest::Row& row : *rows) {
        if (row.size() < COLUMNS) continue;
        if (libraries.empty() || libraries.back().file != row[LIBRARY]) libraries.push_back({row[LIBRARY], {}, false});
        libraries.back().rows.push_back(row);
        if (row[ENTRY_STATUS] != "ok") libraries.back().fails = true;
    }
    std::vector<std::string> command = e2e::program_command(argv[1], "MORVELIN_UNPACK_PROGRAM");
    const bool windows = batch::is_windows_program(command);
    std::vector<std::string> inputs;
    inputs.reserve(libraries.size());
    for (const Library& library : libraries) inputs.push_back(folder + "/files/" + library.file);
    batch::Runs listed = batch::run_batches(command, {"-S", "--no-recursion"}, inputs);
    batch::Runs opened = batch::run_batches(command, {"-S"}, inputs);

    int matched = 0, nested = 0;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        const Library& library = libraries[i];
        const std::string own = batch::created_name(library.file, windows) + "/";
        Tree as_listed = batch::subtree(listed.out, own);
        std::string problem = !listed.problem.empty()  ? "without recursion: " + listed.problem
                              : !opened.problem.empty() ? "with recursion: " + opened.problem
                                                        : check_as_listed(library, lzh::read_file(inputs[i]), as_listed, windows);
        if (problem.empty() && listed.failures[inputs[i]].empty() == library.fails)
            problem = library.fails ? "no failure reported" : "a failure reported";
        // With recursion: every file that is a library becomes a folder of
        // its members.
        Tree expected = as_listed;
        bool fails = library.fails;
        for (const auto& [name, bytes] : as_listed.files) {
            if (!problem.empty()) break;
            if (!lbr::is_lbr_library(bytes)) continue;
            ++nested;
            expected.files.erase(name);
            expected.folders.insert(name);
            problem = expect_library(bytes, name + "/", windows, expected, fails);
        }
        if (problem.empty()) {
            std::string differs = batch::compare_trees(expected, batch::subtree(opened.out, own));
            if (!differs.empty()) problem = "with recursion: " + differs;
            else if (opened.failures[inputs[i]].empty() == fails)
                problem = fails ? "with recursion: no failure reported" : "with recursion: a failure reported";
        }
        if (problem.empty()) {
            ++matched;
            continue;
        }
        std::printf("MISMATCH %s: %s\n", library.file.c_str(), problem.c_str());
        for (const std::string& line : listed.failures[inputs[i]]) std::printf("  reported: %s\n", line.c_str());
    }
    std::printf("%d of %zu real libraries matched, libraries inside opened: %d\n", matched, libraries.size(), nested);
    return !libraries.empty() && matched == static_cast<int>(libraries.size()) ? 0 : 1;
}
