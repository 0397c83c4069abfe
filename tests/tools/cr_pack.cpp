// SPDX-License-Identifier: MIT
// cr-pack: makes a crunched file from a file, or restores one to standard
// output (for timing the decoder against other programs).
//
//   cr-pack IN OUT [--name NAME] [--keep-table] [--old]
//                                  crunch IN into OUT, storing NAME (default: IN's own name);
//                                  the code table is reset when the compression gets worse,
//                                  unless --keep-table (the table-full rule then runs to the end);
//                                  --old: the old format (fixed 12-bit hashed codes)
//   cr-pack --restore FILE         write FILE's restored bytes to standard output
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "formats/crunch/decoder.hpp"
#include "tests/tools/crunch_encoder.hpp"
#include "tests/tools/read_bytes.hpp"

namespace {

using tools::read_bytes;

int usage() {
    std::fputs("usage: cr-pack IN OUT [--name NAME] [--keep-table] [--old]\n       cr-pack --restore FILE\n", stderr);
    return 2;
}

int restore(const char* path) {
    crunch_encoder::Bytes file;
    if (!read_bytes(path, file)) {
        std::fprintf(stderr, "cr-pack: cannot read %s\n", path);
        return 1;
    }
    io::FileSink out(stdout);
    const crunch::Result result = std::make_unique<crunch::Decoder>()->restore(file, out);
    if (std::fflush(stdout) != 0 && result.status == crunch::Status::OK) return 1;
    if (result.status != crunch::Status::OK) {
        std::fprintf(stderr, "cr-pack: %s: %s\n", path, crunch::message(result.status));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--restore") == 0) return restore(argv[2]);
    if (argc < 3) return usage();
    crunch_encoder::FileOptions options;
    const std::string path = argv[1];
    options.name = path.substr(path.find_last_of('/') + 1);
    crunch_encoder::LzwOptions lzw;
    lzw.reset_when_worse = true;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) options.name = argv[++i];
        else if (std::strcmp(argv[i], "--keep-table") == 0) lzw.reset_when_worse = false;
        else if (std::strcmp(argv[i], "--old") == 0) options.revision = crunch_encoder::REVISION_OLD;
        else return usage();
    }
    crunch_encoder::Bytes data;
    if (!read_bytes(argv[1], data)) {
        std::fprintf(stderr, "cr-pack: cannot read %s\n", argv[1]);
        return 1;
    }
    const crunch_encoder::Bytes file = crunch_encoder::crunch(data, options, lzw);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "cr-pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
