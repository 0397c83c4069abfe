// SPDX-License-Identifier: MIT
// The state of one morvelin-unpack run, which every part of the program is
// handed: its options, the decoders' context, the figures of its summary,
// where its lines go, and the output file being written.  Nothing of it is
// global: a run (or a test) makes one and passes it down.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/format.hpp"
#include "output/output_file.hpp"
#include "programs/unpack/unpack.hpp"

namespace unpack {

inline constexpr const char MESSAGE_OUTPUT_ERROR[] = "Error in output stream";

// The figures of the closing summary.
struct Tally {
    // written: files created; identical: entries whose bytes a file of the
    // run already held, under their name, so that nothing new was created.
    std::uint32_t inputs = 0, members = 0, written = 0, identical = 0, kept = 0, failed = 0, ok = 0,
                  left_compressed = 0, skipped = 0;
    std::uint32_t warnings = 0;  // told, but no failure
    // Inputs of each kind known but not opened (the table's rows of that shape), by kind.
    std::array<std::uint32_t, formats::KIND_COUNT> not_opened{};
};

// A line held back instead of printed (a parallel test's worker, a test of
// bytes in memory), with the stream it goes to.
struct HeldLine {
    bool to_stderr;
    std::string text;
};

// Where the run's lines go.  Names come from the files, so their control
// bytes are made visible: a line can then neither drive a terminal nor break
// in two, and each entry and each failure stays one line.
struct Lines {
    std::vector<HeldLine>* held = nullptr;  // set: lines are held here, not printed
    bool stdout_failed = false;             // a line meant for standard output could not be written
    bool progress_shown = false;            // the progress line stands on standard error
};

enum class Reading { DONE, FAILED, FOLDER, TOO_LARGE };

struct Run {
    Options options;
    formats::Context context;       // the decoders, for every input of the run
    Lines lines;
    OutputFile target_file;         // the file being written, one at a time
    std::set<FileIdentity> inputs;  // see identify_inputs
    bool failed = false;
    long today_days = 0;            // since 1 January 1970
    Tally tally;
    bool stdout_failed = false;     // a failed write to it was reported for an entry
    // Standard input, read once: how the reading ended, and its bytes.
    std::optional<std::pair<Reading, std::vector<unsigned char>>> stdin_read;
    // Files this run has left, by their path, so that a second member of the
    // same name is compared with the first instead of replacing it.
    std::map<std::string, bool> left;
    // -r: each input found in a named folder, with the path of the folder
    // it is in, from the named one ("" when directly in it; "a/b").
    std::map<std::string, std::string> found_in;
    // -S: the folders given to inputs, by their path, so that a later input
    // of the same name gets one of its own.
    std::set<std::string> input_folders;
};

// Lines and failures (report.cpp).
void print_line(Lines& lines, std::FILE* stream, const std::string& text);
void clear_progress(Lines& lines);
void show_progress(Lines& lines, std::size_t done, std::size_t all, const std::string& name);
void report_failure(Run& run, const std::string& place, const std::string& message);
void report_all(Run& run, const std::string& place, const std::vector<std::string>& failures);
// Something wrong that loses nothing: told on standard error, counted, no failure.
void report_warnings(Run& run, const std::string& place, const std::vector<std::string>& warnings);
// A line on standard error that tells something done in place of what was
// asked (another name), which is no failure.
void report_note(Run& run, const std::string& place, const std::string& message);
// A failure of an input or a container as a whole, counted as one.
void fail_whole(Run& run, const std::string& place, const std::string& message);
// An input of a kind known but not opened: named and counted by its kind;
// a failure when it was named (on the command line), only told when a
// folder's walk found it (-r).
void tell_not_opened(Run& run, const std::string& place, const formats::Format& kind, bool named);
void say(Run& run, const std::string& text);
bool stderr_is_terminal();
// The closing summary, when the run calls for one.
void print_summary_if_due(Run& run);

}  // namespace unpack
