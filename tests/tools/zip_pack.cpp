// SPDX-License-Identifier: MIT
// zip-pack: makes a ZIP archive of files by one method, or restores every
// entry of one to standard output (for fixtures and timing).  Not installed.
//
//   zip-pack OUTPUT --method N FILE...   (N: 0 stored, 1 shrunk, 2 to 5
//                                         reduced, 6 imploded with a 4 KiB
//                                         window and two trees, 6-8k3 with
//                                         8 KiB and three, 8 deflated;
//                                         names: the files' own)
//   zip-pack --restore ARCHIVE
//
// Exits 0 on success, 1 when a file cannot be read or written or an entry
// fails (its message on standard error), 2 for a wrong command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <string>

#include "formats/zip/zip.hpp"
#include "tests/tools/read_bytes.hpp"
#include "tests/tools/zip_writer.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zip-pack OUTPUT --method N FILE...\n       zip-pack --restore ARCHIVE\n");
    return 2;
}

int restore(const std::string& path) {
    zip_writer::Bytes file;
    if (!tools::read_bytes(path.c_str(), file)) {
        std::fprintf(stderr, "zip-pack: cannot read %s\n", path.c_str());
        return 1;
    }
    const zip::Archive archive = zip::read_archive(file);
    io::FileSink out(stdout);
    int status = 0;
    for (const zip::ArchiveProblem& p : archive.problems) {
        std::fprintf(stderr, "zip-pack: %s at %zu\n", zip::message(p.problem), p.offset);
        status = 1;
    }
    for (const zip::Entry& entry : archive.entries) {
        for (zip::Damage damage : entry.damage) {
            std::fprintf(stderr, "zip-pack: %s: %s\n", entry.name.c_str(), zip::message(damage));
            status = 1;
        }
        const zip::Restored restored = zip::restore(entry, out);
        if (restored.status != zip::Status::OK) {
            const char* why = zip::not_restored_because(entry);
            std::fprintf(stderr, "zip-pack: %s: %s\n", entry.name.c_str(),
                         why == nullptr ? zip::message(restored.status) : why);
            status = 1;
        }
    }
    if (std::fflush(stdout) != 0) status = 1;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--restore") return restore(argv[2]);
    if (argc < 5 || std::string(argv[2]) != "--method") return usage();
    const std::string method = argv[3];
    const std::string methods[] = {"0", "1", "2", "3", "4", "5", "6", "6-8k3", "8"};
    if (std::find(std::begin(methods), std::end(methods), method) == std::end(methods)) return usage();
    zip_writer::ArchivePlan plan;
    for (int i = 4; i < argc; ++i) {
        const std::string path = argv[i];
        zip_writer::EntryPlan entry;
        entry.method = static_cast<std::uint16_t>(std::stoi(method));
        if (method == "6-8k3") entry.flags = zip::FLAG_IMPLODE_8K | zip::FLAG_IMPLODE_3_TREES;
        entry.name = path.substr(path.find_last_of('/') + 1);
        if (!tools::read_bytes(path.c_str(), entry.data)) {
            std::fprintf(stderr, "zip-pack: cannot read %s\n", path.c_str());
            return 1;
        }
        plan.entries.push_back(std::move(entry));
    }
    const zip_writer::Bytes archive = zip_writer::build_archive(plan);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "zip-pack: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
