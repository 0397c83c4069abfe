// SPDX-License-Identifier: MIT
// morvelin's run: the whole of one run, from the command line to the exit
// status.  One run restores exactly one file.
#pragma once

// The exit status: 0 for a complete run; every failure has printed its
// message by then and gives 1.
int run(int argc, char** argv);

// True when the second argument asks for type mode ("-t", "-T", "-type", ...).
bool is_type_option(const char* argument);

extern const char USAGE_TEXT[];

inline constexpr const char MESSAGE_CANNOT_OPEN_INPUT[] = "Cannot open input file";
inline constexpr const char MESSAGE_CANNOT_OPEN_OUTPUT[] = "Cannot open output file";
