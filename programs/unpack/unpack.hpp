// SPDX-License-Identifier: MIT
// morvelin-unpack's logic, apart from its command line: the walk over the
// inputs and their entries, the modes, the text and JSON reports and the
// parallel test.  The program's main reads the command line into Options
// and calls run; the tests and the fuzz target call the same functions.
#pragma once

#include <string>
#include <vector>

#include "io/sink.hpp"

namespace unpack {

inline constexpr const char PROGRAM[] = "morvelin-unpack";
inline constexpr int EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2;

// A fixed present for test_bytes, as LBR libraries count days, so that its
// runs repeat.
inline constexpr long TEST_TODAY = 18000;

enum class Mode { EXTRACT, LIST, TEST, TO_STDOUT };

struct Options {
    Mode mode = Mode::EXTRACT;
    bool json = false, force = false, keep = false, lower = false, quiet = false;
    bool no_clobber = false;    // -n: an existing file is kept, and that is no failure
    bool recursive = false;     // -r: folders among the inputs are gone through
    bool subfolders = false;    // -S: each input's entries in a folder of its own
    bool no_recursion = false;  // containers inside are written as files
    bool text = false;          // -a: entries that are text written with LF line ends, cut at 0x1A
    std::string directory;
    std::vector<std::string> patterns;
    std::vector<std::string> inputs;
};

// The whole run over options.inputs; returns the exit status.
int run(const Options& options);

// What -t reports for one input held in memory, as lines (reports to
// standard output and standard error alike), printing nothing.
void test_bytes(const std::string& name, io::ByteSpan bytes, std::vector<std::string>& lines);

}  // namespace unpack
