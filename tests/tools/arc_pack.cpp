// SPDX-License-Identifier: MIT
// arc-pack: makes an ARC archive of files by one method, or restores every
// entry of one to standard output (for fixtures and timing).  Not installed.
//
//   arc-pack OUTPUT --method N FILE...   (N: 1 to 6, 8 or 9; names:
//                                         the files' own, up to 12 bytes;
//                                         LZW clears its table when full)
//   arc-pack --restore ARCHIVE
//
// Exits 0 on success, 1 when a file cannot be read or written or an entry
// fails (its message on standard error), 2 for a wrong command line.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "formats/arc/arc.hpp"
#include "tests/tools/arc_writer.hpp"
#include "tests/tools/read_bytes.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: arc-pack OUTPUT --method N FILE...\n       arc-pack --restore ARCHIVE\n");
    return 2;
}


int restore(const std::string& path) {
    arc_writer::Bytes file;
    if (!tools::read_bytes(path.c_str(), file)) {
        std::fprintf(stderr, "arc-pack: cannot read %s\n", path.c_str());
        return 1;
    }
    const arc::Walk walk = arc::walk(file);
    io::FileSink out(stdout);
    int status = 0;
    for (const arc::Entry& entry : walk.entries) {
        const arc::Restored restored = std::make_unique<arc::Decoder>()->restore(entry, out);
        if (restored.status != arc::Status::OK) {
            std::fprintf(stderr, "arc-pack: %s: %s\n", entry.name.c_str(), arc::message(restored.status));
            status = 1;
        }
    }
    for (const arc::WalkProblem& p : walk.problems)
        std::fprintf(stderr, "arc-pack: %s at %zu\n", arc::message(p.problem), p.offset);
    if (std::fflush(stdout) != 0) status = 1;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--restore") return restore(argv[2]);
    if (argc < 5 || std::string(argv[2]) != "--method") return usage();
    int method = 0;
    const char* const method_end = argv[3] + std::strlen(argv[3]);
    if (const auto [stop, error] = std::from_chars(argv[3], method_end, method);
        error != std::errc{} || stop != method_end)
        return usage();
    if (method < 1 || method == 7 || method > 9) return usage();
    arc_writer::ArchivePlan plan;
    for (int i = 4; i < argc; ++i) {
        arc_writer::EntryPlan entry;
        entry.method = static_cast<std::uint8_t>(method);
        entry.lzw.clear_when_full = true;
        const std::string path = argv[i];
        entry.name = path.substr(path.find_last_of('/') + 1).substr(0, 12);
        if (!tools::read_bytes(path.c_str(), entry.data)) {
            std::fprintf(stderr, "arc-pack: cannot read %s\n", path.c_str());
            return 1;
        }
        plan.entries.push_back(std::move(entry));
    }
    const arc_writer::Bytes archive = arc_writer::build_archive(plan);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "arc-pack: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
