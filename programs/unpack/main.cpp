// SPDX-License-Identifier: MIT
// morvelin-unpack: restores the files of CP/M systems where they really
// live, in LBR libraries and ARC archives, many files per run, with list,
// test, standard-output and output-folder modes.  This file acts on what
// the command line asks for (programs/unpack/options.cpp reads it); the run
// itself is in programs/unpack/unpack.cpp.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/unpack/options.hpp"
#include "programs/unpack/unpack.hpp"

#ifndef MORVELIN_VERSION
// Used only when the build defines no version. A definition given there must be a string literal
// or other text that can be added to a std::string.
#define MORVELIN_VERSION "unknown"
#endif

namespace {

using namespace unpack;

int usage_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM, message.c_str(), PROGRAM);
    return EXIT_USAGE;
}

int print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    CommandLine line = parse_command_line(words);
    switch (line.request) {
        case Request::RUN: return run(line.options);
        case Request::HELP: return print(help_text());
        case Request::VERSION: return print(std::string(PROGRAM) + " " + MORVELIN_VERSION + "\n");
        case Request::WRONG: return usage_error(line.error);
    }
    return EXIT_USAGE;
}
