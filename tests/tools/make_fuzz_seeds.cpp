// SPDX-License-Identifier: MIT
// make-fuzz-seeds DIR: writes small CP/M LZH files made by the test encoder,
// a starting corpus for the fuzzer that reaches every part of the format.
#include <cstdio>
#include <string>

#include "tests/tools/lzh_encoder.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    auto bytes = [](const std::string& s) { return lzh::Bytes(s.begin(), s.end()); };
    std::string text = "A>DIR B:\r\nPIP A:=B:*.COM\r\nSTAT *.*\r\n";
    for (int i = 0; i < 6; ++i) text += text.substr(0, 40) + std::to_string(i);
    lzh::Bytes binary;
    for (unsigned i = 0; i < 700; ++i) binary.push_back(static_cast<std::uint8_t>(i * i * 31 >> 3));

    struct Seed {
        const char* name;
        lzh::Bytes data;
        lzh::FileOptions options;
    } seeds[] = {
        {"text-11bit", bytes(text), {}},
        {"text-12bit", bytes(text), {}},
        {"binary-11bit", binary, {}},
        {"binary-12bit-no-trailer", binary, {}},
        {"empty", {}, {}},
        {"stamped", bytes("HELLO\r\n"), {}},
        {"long-name", bytes("x"), {}},
    };
    seeds[1].options.revision = 0x10;
    seeds[3].options.revision = 0x00;
    seeds[3].options.check_type = 1;
    seeds[5].options.after_name = "xyz[12/01/90]";
    seeds[6].options.name = "ABCDEFGHIJ.XYZ";
    for (const Seed& seed : seeds) lzh::write_file(dir + "/" + seed.name, lzh::make_file(seed.data, seed.options));
    return 0;
}
