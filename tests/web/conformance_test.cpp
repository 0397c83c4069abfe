// SPDX-License-Identifier: MIT
// The page's entry point against morvelin-unpack on every real file of the
// shared sets: for each file, what the entry point gives to save (each
// entry's file by its path, folders of nested containers and all, and its
// bytes) must be exactly the tree morvelin-unpack -S leaves for it.  The
// page names and fills each file as the program's extract does, by a
// visitor of its own: this holds the two to each other.
//
//   web_conformance PROGRAM SHARED_DIR
//
// Exits 0 when every file of the sets present matched, 1 when any did not,
// and 77 (reported as skipped) when no set is there.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/dates.hpp"
#include "tests/tools/read_bytes.hpp"
#include "tests/tools/unpack_batch.hpp"
#include "web/morvelin_web.h"

namespace {

namespace fs = std::filesystem;

constexpr int SKIPPED = 77;
constexpr int MISMATCHES_SHOWN = 20;
constexpr const char* SETS[] = {"corpus/files", "lbr/files", "squeeze", "crunch", "crunch-old", "arc"};

// The JSON string that starts at at (past its opening quote), its escapes
// undone: each character one byte of the name (morvelin_web.h).
std::string json_string(const std::string& json, std::size_t at) {
    std::string text;
    for (; json[at] != '"'; ++at) {
        if (json[at] == '\\' && json[++at] == 'u')
            text += static_cast<char>(std::stoi(json.substr((at += 4) - 1, 2), nullptr, 16));
        else
            text += json[at];  // a plain byte, or the one escaped
    }
    return text;
}

// The first of each name, as the page's ZIP keeps it, with the folders its
// path passes through.
batch::Tree saved_tree(morvelin_input* input, const std::string& report) {
    batch::Tree tree;
    std::size_t at = 0;
    for (std::size_t i = 0; i < morvelin_entry_count(input); ++i) {
        at = report.find("\"file\":\"", at) + 8;
        const std::string file = json_string(report, at);
        const bool saved = report.compare(report.find("\"saved\":", at) + 8, 4, "true") == 0;
        if (!saved || tree.files.count(file) != 0) continue;
        const unsigned char* bytes = morvelin_entry_bytes(input, i);
        tree.files[file] = e2e::Bytes(bytes, bytes + morvelin_entry_size(input, i));
        for (std::size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1))
            tree.folders.insert(file.substr(0, slash));
    }
    return tree;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: web_conformance PROGRAM SHARED_DIR\n");
        return 2;
    }
    // The runs are made in a scratch folder: every path absolute.
    const std::vector<std::string> program = {fs::absolute(argv[1]).string()};
    const fs::path shared = fs::absolute(argv[2]);
    const long today = formats::today_in_days();
    int files = 0, mismatches = 0;
    for (const char* set : SETS) {
        if (!fs::is_directory(shared / set)) continue;
        std::vector<std::string> inputs;
        for (const fs::directory_entry& entry : fs::directory_iterator(shared / set)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name != "manifest.tsv" && name != "README.md") inputs.push_back(entry.path());
        }
        std::sort(inputs.begin(), inputs.end());
        const batch::Runs runs = batch::run_batches(program, {"-S"}, inputs);
        if (!runs.problem.empty()) {
            std::printf("%s: %s\n", set, runs.problem.c_str());
            ++mismatches;
        }
        for (const std::string& path : inputs) {
            const std::string name = fs::path(path).filename().string();
            e2e::Bytes bytes;
            if (!tools::read_bytes(path.c_str(), bytes)) {
                std::printf("%s: cannot be read\n", path.c_str());
                ++mismatches;
                continue;
            }
            morvelin_input* input = morvelin_new(bytes.size());
            if (!bytes.empty()) std::memcpy(morvelin_buffer(input), bytes.data(), bytes.size());
            const std::string report = morvelin_walk(input, name.c_str(), today);
            const std::string differs = batch::compare_trees(saved_tree(input, report), batch::subtree(runs.out, name + "/"));
            morvelin_free(input);
            ++files;
            if (differs.empty()) continue;
            if (++mismatches <= MISMATCHES_SHOWN) std::printf("%s/%s: %s\n", set, name.c_str(), differs.c_str());
        }
    }
    if (files == 0) {
        std::printf("no shared sets in %s\n", shared.c_str());
        return SKIPPED;
    }
    std::printf("%d real files: the page's files equal morvelin-unpack's for %d\n", files, files - mismatches);
    return mismatches == 0 ? 0 : 1;
}
