// SPDX-License-Identifier: MIT
// lzh-pack: compresses a file into a CP/M LZH file, for tests, fuzz seeds,
// benchmarks and the sample.  Not installed.
//
//   lzh-pack [--name NAME] [--stamp TEXT] [--revision N] [--no-trailer] [--variant-trailer] INPUT OUTPUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tests/tools/lzh_encoder.hpp"

static int usage() {
    std::fprintf(stderr,
                 "usage: lzh-pack [--name NAME] [--stamp TEXT] [--revision N] [--no-trailer] [--variant-trailer] INPUT OUTPUT\n"
                 "  NAME is stored as given (default: the input's file name, in capitals)\n"
                 "  N is 32 (11-bit positions, the default) or 0..31 (12-bit positions)\n"
                 "  --variant-trailer stores the sum with the first byte counted twice\n");
    return 2;
}

int main(int argc, char** argv) {
    lzh::FileOptions options;
    bool named = false;
    int i = 1;
    // Options must come before the two paths; the first argument without "--" ends them.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string option = argv[i];
        if (option == "--no-trailer") {
            // With this check type no sum is written, so --variant-trailer has no effect beside
            // it.
            options.check_type = 1;
        } else if (option == "--variant-trailer") {
            options.variant_trailer = true;
        } else if (i + 1 < argc && option == "--name") {
            // The test for a following argument sends an option without its value to the usage
            // message; `++i` steps over the value.
            options.name = argv[++i];
            named = true;
        } else if (i + 1 < argc && option == "--stamp") {
            options.after_name = argv[++i];
        } else if (i + 1 < argc && option == "--revision") {
            // Base 0 takes 32, 0x20 and 040 alike.
            options.revision = static_cast<std::uint8_t>(std::strtoul(argv[++i], nullptr, 0));
        } else {
            return usage();
        }
    }
    if (argc - i != 2) return usage();
    std::string input = argv[i], output = argv[i + 1];
    if (!named) {
        // Without a slash, npos + 1 wraps to 0 and the whole path is the name: "dir/readme.txt"
        // and "readme.txt" both give README.TXT.
        std::string base = input.substr(input.find_last_of('/') + 1);
        // The cast matters because toupper is undefined for negative char values.
        for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        options.name = base;
    }
    try {
        // The input is read and packed before the output is opened, so an unreadable input leaves
        // an existing output as it was.
        lzh::write_file(output, lzh::make_file(lzh::read_file(input), options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lzh-pack: %s\n", e.what());
        return 1;
    }
    return 0;
}
