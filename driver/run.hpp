// SPDX-License-Identifier: MIT
// The run driver: the whole of one run, from the command line to the exit
// status.  One run restores exactly one file.
#pragma once

#include "driver/header.hpp"
#include "driver/streams.hpp"

// Returns the exit status of a complete run (0); every failure ends the
// process through fail_with_message instead.
int run(int argc, char** argv);

// The part of the stored name after its last slash, backslash or colon, so
// that a restored file never lands in another directory or on another drive.
const char* output_name_of(const char* stored_name);

// True when the second argument asks for type mode ("-t", "-T", "-type", ...).
bool is_type_option(const char* argument);

extern const char USAGE_TEXT[];

// The rest of a restore once the header's stamp has been read, shared by
// every program of the project: the info bytes (which choose the coding),
// the data decoded into output_sink, and the trailer checked when the header
// asks for it.  Every failure ends through fail_with_message.
void restore_after_stamp(InputStream& in, FileHeader& header);

// Pads the restored file to whole CP/M records and closes it, putting it in
// place.
void pad_and_close_output();
