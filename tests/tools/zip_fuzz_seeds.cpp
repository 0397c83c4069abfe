// SPDX-License-Identifier: MIT
// zip-fuzz-seeds DIR: writes entries of every old ZIP method, made by the
// test encoders, in the form fuzz_zip_methods reads (a method byte, the
// size in 3 bytes, the data): a starting corpus reaching each method's
// parts (widening and clearing, the four implode forms, each factor).
#include <cstdio>
#include <string>

#include "tests/tools/made_bytes.hpp"
#include "tests/tools/zip_encoders.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zip-fuzz-seeds DIR\n");
        return 2;
    }
    using zip_encoders::Bytes;
    Bytes input = tools::repeated_text(3000, "A>PIP B:=A:*.COM[V]\r\nSTAT B:*.*\r\n");
    const Bytes noise = tools::noise(600, 5);
    input.insert(input.begin(), 40, 0);
    input.insert(input.end(), noise.begin(), noise.end());
    input.insert(input.end(), 300, 0x90);

    struct Seed {
        std::string name;
        unsigned method;
        Bytes data;
    };
    std::vector<Seed> seeds = {
        {"shrunk", 0, zip_encoders::shrink(input)},
        {"shrunk-9bit-cleared", 0, zip_encoders::shrink(input, {.max_width = 9})},
        {"shrunk-cleared-often", 0, zip_encoders::shrink(input, {.max_width = 10, .clear_every = 25})},
    };
    for (int factor = 1; factor <= 4; ++factor)
        seeds.push_back({"reduced-" + std::to_string(factor), static_cast<unsigned>(factor),
                         zip_encoders::reduce(input, {.factor = factor})});
    for (unsigned flags = 0; flags < 4; ++flags)
        seeds.push_back({"imploded-" + std::to_string(flags), 5 + flags,
                         zip_encoders::implode(input, {.window_8k = (flags & 1) != 0, .three_trees = (flags & 2) != 0})});
    for (const Seed& seed : seeds) {
        Bytes file = {static_cast<std::uint8_t>(seed.method), static_cast<std::uint8_t>(input.size()),
                      static_cast<std::uint8_t>(input.size() >> 8), static_cast<std::uint8_t>(input.size() >> 16)};
        file.insert(file.end(), seed.data.begin(), seed.data.end());
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "zip-fuzz-seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
