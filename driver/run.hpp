// The run driver: the whole of one run, from the command line to the exit
// status.  One run restores exactly one file.
#pragma once

// Returns the exit status of a complete run (0); every failure ends the
// process through fail_with_message instead.
int run(int argc, char** argv);

// The part of the stored name after its last slash, backslash or colon, so
// that a restored file never lands in another directory or on another drive.
const char* output_name_of(const char* stored_name);

// True when the second argument asks for type mode ("-t", "-T", "-type", ...).
bool is_type_option(const char* argument);

extern const char USAGE_TEXT[];
