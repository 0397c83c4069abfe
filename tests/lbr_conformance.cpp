// SPDX-License-Identifier: MIT
// Conformance on real libraries: runs morvelin-unpack on every library of a
// folder's manifest.tsv, in a scratch directory of its own with -d OUT, and
// checks its exit status, that nothing lands outside OUT, and that OUT holds
// exactly the files the manifest lists, by name, length and SHA-256.
//
//   lbr_conformance PROGRAM LBR_DIR
//
// Exits 0 when every library matched, 1 when any did not, and 77 (reported as
// skipped) when the folder is absent.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/run_program.hpp"
#include "tests/tools/sha256.hpp"

namespace {

constexpr int SKIPPED = 77;

struct Expected {
    std::size_t length;
    std::string digest;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lbr_conformance PROGRAM LBR_DIR\n");
        return 2;
    }
    const std::string folder = argv[2];
    std::ifstream manifest(folder + "/manifest.tsv");
    if (!manifest) {
        std::printf("no libraries at %s: skipped\n", folder.c_str());
        return SKIPPED;
    }
    // library -> extracted name -> what it holds; the first row of a name wins.
    std::map<std::string, std::map<std::string, Expected>> libraries;
    std::map<std::string, bool> all_ok;
    std::string line;
    std::getline(manifest, line);  // the header line
    while (std::getline(manifest, line)) {
        std::vector<std::string> f = e2e::split_tabs(line);
        if (f.size() < 7) continue;
        libraries[f[0]].emplace(f[4], Expected{std::stoul(f[5]), f[6]});
        all_ok.emplace(f[0], true);
        if (f[3] != "ok") all_ok[f[0]] = false;
    }
    std::vector<std::string> command = e2e::program_command(argv[1], "MORVELIN_UNPACK_PROGRAM");
    int matched = 0;
    for (const auto& [library, expected] : libraries) {
        std::string dir = e2e::make_scratch();
        e2e::Result r = e2e::run_in(dir, command, {"-q", "-d", "OUT", folder + "/files/" + library});
        e2e::Files out = e2e::list_files(dir + "/OUT");
        e2e::remove_tree(dir);
        std::string problem;
        int status = all_ok[library] ? 0 : 1;
        if (r.status != status) problem = "exit status " + std::to_string(r.status) + ", expected " + std::to_string(status);
        else if (!r.files.empty()) problem = "files left outside OUT";
        else if (out.size() != expected.size()) problem = std::to_string(out.size()) + " files, expected " + std::to_string(expected.size());
        for (const auto& [name, want] : expected) {
            if (!problem.empty()) break;
            auto found = out.find(name);
            if (found == out.end()) problem = "no file '" + name + "'";
            else if (found->second.size() != want.length) problem = "'" + name + "' has " + std::to_string(found->second.size()) + " bytes";
            else if (e2e::sha256_hex(found->second) != want.digest) problem = "'" + name + "' differs";
        }
        if (problem.empty()) ++matched;
        else std::printf("MISMATCH %s: %s\n  standard error: '%s'\n", library.c_str(), problem.c_str(),
                         std::string(r.err.begin(), r.err.end()).c_str());
    }
    std::printf("%d of %zu real libraries matched\n", matched, libraries.size());
    return !libraries.empty() && matched == static_cast<int>(libraries.size()) ? 0 : 1;
}
