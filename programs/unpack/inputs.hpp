// SPDX-License-Identifier: MIT
// morvelin-unpack's inputs: the names given, with -r's folders expanded to
// the files of known kind under them; their identities, kept from being
// replaced; and the reading of each whole into memory, standard input once.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "programs/unpack/run_state.hpp"

namespace unpack {

inline constexpr const char MESSAGE_CANNOT_OPEN_INPUT[] = "Cannot open input file";

// An LBR library spans at most 2 x 65535 records of 128 bytes (16 MiB), and a
// CP/M file at most 32 MiB: an input past this is neither, and is not read
// further (a disk image, say, fed by a find over a whole tree).
inline constexpr std::size_t MAX_INPUT_BYTES = 64u << 20;

struct Input {
    std::string name;           // as given
    std::FILE* file = nullptr;  // kept open: no output may lead back to it
    std::vector<unsigned char> bytes;
};

bool is_stdin(const std::string& name);
// Whether the named file is standard input by another name (/dev/stdin, a
// /proc path): its bytes can be read only once.
bool names_stdin(const std::string& name);

// The input's bytes; errno tells why on FAILED.  Standard input is read
// once, whatever it is called, and its bytes serve every mention of it.
Reading read_input(Run& run, Input& input);
void close_input_file(Input& input);

// The files of the run's inputs, taken once at the start: standard input
// stays open for the whole run, and the named ones are where they were.
std::set<FileIdentity> identify_inputs(const std::vector<std::string>& names);

// The inputs as named, with each folder replaced by the files of known kind
// found under it (-r), in name order; the rest are counted as skipped.
std::vector<std::string> expand_inputs(Run& run);

}  // namespace unpack
