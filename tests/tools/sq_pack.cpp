// SPDX-License-Identifier: MIT
// sq-pack: makes a squeezed file, or restores one to standard output (for
// fixtures and timing).  Not installed.
//
//   sq-pack INPUT OUTPUT [--name NAME]   (default name: INPUT's file name)
//   sq-pack --restore FILE
//
// Exits 0 on success, 1 when a file cannot be read or written or a restore
// fails (its message on standard error), 2 for a wrong command line.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "formats/squeeze/squeeze.hpp"
#include "tests/tools/read_bytes.hpp"
#include "tests/tools/squeeze_encoder.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: sq-pack INPUT OUTPUT [--name NAME]\n       sq-pack --restore FILE\n");
    return 2;
}


int restore(const std::string& path) {
    squeeze_encoder::Bytes file;
    if (!tools::read_bytes(path.c_str(), file)) {
        std::fprintf(stderr, "sq-pack: cannot read %s\n", path.c_str());
        return 1;
    }
    io::FileSink out(stdout);
    const squeeze::Result result = std::make_unique<squeeze::Decoder>()->restore(file, out);
    if (std::fflush(stdout) != 0 && result.status == squeeze::Status::OK) {
        std::fprintf(stderr, "sq-pack: %s\n", squeeze::message(squeeze::Status::OUTPUT_ERROR));
        return 1;
    }
    if (result.status != squeeze::Status::OK) {
        std::fprintf(stderr, "sq-pack: %s: %s\n", path.c_str(), squeeze::message(result.status));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--restore") return restore(argv[2]);
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--name")) return usage();
    squeeze_encoder::Plan plan;
    const std::string input = argv[1];
    if (!tools::read_bytes(input.c_str(), plan.data)) {
        std::fprintf(stderr, "sq-pack: cannot read %s\n", input.c_str());
        return 1;
    }
    plan.name = argc == 5 ? argv[4] : input.substr(input.find_last_of('/') + 1);
    const squeeze_encoder::Bytes file = squeeze_encoder::squeeze(plan);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "sq-pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
