// SPDX-License-Identifier: MIT
// morvelin-unpack run over many inputs at once, for the conformance tests
// over the shared sets: each run takes as many inputs as a command line of
// the Windows build holds, with -S, so that every input's files land in a
// folder named as the input file; what each input failed is read from the
// lines of standard error that name it.  A run of the Windows build under an
// emulator costs a good part of a second, hence a few runs for a whole set
// and not one an input.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/run_program.hpp"

namespace batch {

using e2e::Bytes;

// Every file and folder under a folder, by path relative to it ("A/B/C").
struct Tree {
    std::map<std::string, Bytes> files;
    std::set<std::string> folders;
};
Tree read_tree(const std::string& dir);
// The part of tree under prefix ("NAME/"), the prefix taken off.
Tree subtree(const Tree& tree, const std::string& prefix);
// "" when a and b hold the same files with the same bytes and the same
// folders, else what differs first.
std::string compare_trees(const Tree& a, const Tree& b);

struct Runs {
    Tree out;                                             // what the runs left in OUT
    std::map<std::string, std::vector<std::string>> failures;  // input -> its lines, after "INPUT: "
    std::string out_text;                                 // standard output of every run, lines ended by \n
    std::string problem;                                  // what went wrong with the runs themselves
};

// Runs command with -q -d OUT, the options given and the inputs, a batch at
// a time, in one scratch folder.  A run that dies, leaves files outside OUT,
// prints a line of standard error that names none of its inputs, or exits
// with a status other than 1 when it reports a failure and 0 when not, is a
// problem of the runs.
Runs run_batches(const std::vector<std::string>& command, const std::vector<std::string>& options,
                 const std::vector<std::string>& inputs);

// A manifest's text cell with its \xNN escapes undone.
std::string unescaped(const std::string& cell);

// The file name morvelin-unpack creates for a name: a leading '.' made '_',
// trailing blanks and dots dropped; "" when it creates none (nothing left, a
// control byte or one of " * < > ? |, or on Windows a device name).
std::string created_name(const std::string& name, bool windows);
// A compressed file's stored name as it is created: what follows its last
// '/', '\' or ':'.
std::string stored_file_name(const std::string& stored);
// A member's or entry's name as it is created: '/', '\' and ':' made '_'.
std::string entry_file_name(const std::string& name);

// Whether the program under test is a Windows build (its name ends in .exe).
bool is_windows_program(const std::vector<std::string>& command);

}  // namespace batch
