// SPDX-License-Identifier: MIT
// Conformance on real files: runs the program on every file of a corpus
// folder's manifest.tsv, in a scratch directory of its own, and checks its
// exit status, the name it announces, the name of the one file it creates
// and that file's SHA-256.
//
//   lzh_conformance PROGRAM CORPUS_DIR
//
// The manifest gives the name as announced; the file is expected under it
// without trailing spaces and dots, which the program drops from every file
// name it creates (CP/M pads short names with spaces).
//
// Exits 0 when every file matched, 1 when any did not, and 77 (reported as
// skipped) when the corpus folder is absent.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/run_program.hpp"
#include "tests/tools/sha256.hpp"

namespace {

constexpr int SKIPPED = 77;

std::string as_created(std::string name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    return name;
}

// Everything a run left, for the report of a mismatch.
std::string describe(const e2e::Result& r) {
    std::string text = "  signal " + std::to_string(r.signal) + "\n  standard output: '" +
                       std::string(r.out.begin(), r.out.end()) + "'\n  standard error: '" +
                       std::string(r.err.begin(), r.err.end()) + "'\n  files:";
    for (const auto& [name, bytes] : r.files) text += " '" + name + "' (" + std::to_string(bytes.size()) + " bytes)";
    return text + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lzh_conformance PROGRAM CORPUS_DIR\n");
        return 2;
    }
    std::string corpus = argv[2];
    std::ifstream manifest(corpus + "/manifest.tsv");
    if (!manifest) {
        std::printf("no corpus at %s: skipped\n", corpus.c_str());
        return SKIPPED;
    }
    std::vector<std::string> command = e2e::program_command(argv[1]);
    std::string line;
    std::getline(manifest, line);  // the header line
    int total = 0, matched = 0;
    while (std::getline(manifest, line)) {
        std::vector<std::string> f = e2e::split_tabs(line);
        if (f.size() < 7) continue;
        const std::string &file = f[0], name = as_created(f[3]), &digest = f[6];
        int status = std::stoi(f[1]);
        ++total;
        std::string dir = e2e::make_scratch();
        e2e::Result r = e2e::run_in(dir, command, {corpus + "/files/" + file});
        e2e::remove_tree(dir);
        std::string problem;
        if (r.status != status) problem = "exit status " + std::to_string(r.status) + ", expected " + f[1];
        else if (r.files.size() != 1 || r.files.begin()->first != name) problem = "did not create '" + name + "'";
        else if (e2e::sha256_hex(r.files.begin()->second) != digest) problem = "restored bytes differ";
        else if (std::string(r.out.begin(), r.out.end()).find(" --> " + f[3] + " ") == std::string::npos)
            problem = "did not announce '" + f[3] + "'";
        if (problem.empty()) ++matched;
        else std::printf("MISMATCH %s: %s\n%s", file.c_str(), problem.c_str(), describe(r).c_str());
    }
    std::printf("%d of %d real files matched\n", matched, total);
    return total > 0 && matched == total ? 0 : 1;
}
