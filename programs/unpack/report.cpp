// SPDX-License-Identifier: MIT
// morvelin-unpack's lines: each entry and failure one line, the progress
// line on a terminal, the closing summary.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "formats/kinds.hpp"
#include "output/lines.hpp"
#include "programs/unpack/run_state.hpp"

namespace unpack {

void clear_progress(Lines& lines) {
    if (!lines.progress_shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    lines.progress_shown = false;
}

void print_line(Lines& lines, std::FILE* stream, const std::string& text) {
    if (lines.held != nullptr) {
        lines.held->push_back({stream == stderr, text});
        return;
    }
    clear_progress(lines);
    if (!write_line(stream, visible_text(text)) && stream == stdout) lines.stdout_failed = true;
}

void show_progress(Lines& lines, std::size_t done, std::size_t all, const std::string& name) {
    // Appended piece by piece: g++ 12 warns falsely of overlapping copies in a chain of + here.
    std::string line = "[";
    line += std::to_string(done);
    line += '/';
    line += std::to_string(all);
    line += "] ";
    line += visible_text(name);
    if (line.size() > 72) line = line.substr(0, 72);
    std::fputs(("\r\033[K" + line).c_str(), stderr);
    std::fflush(stderr);
    lines.progress_shown = true;
}

void report_failure(Run& run, const std::string& place, const std::string& message) {
    run.failed = true;
    std::fflush(stdout);
    print_line(run.lines, stderr, std::string(PROGRAM) + ": " + place + ": " + message);
}

void report_all(Run& run, const std::string& place, const std::vector<std::string>& failures) {
    for (const std::string& f : failures) report_failure(run, place, f);
}

void report_warnings(Run& run, const std::string& place, const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        ++run.tally.warnings;
        std::fflush(stdout);
        print_line(run.lines, stderr, std::string(PROGRAM) + ": " + place + ": warning: " + warning);
    }
}

void report_note(Run& run, const std::string& place, const std::string& message) {
    std::fflush(stdout);
    print_line(run.lines, stderr, std::string(PROGRAM) + ": " + place + ": " + message);
}

void fail_whole(Run& run, const std::string& place, const std::string& message) {
    ++run.tally.failed;
    report_failure(run, place, message);
}

void tell_not_opened(Run& run, const std::string& place, const formats::Format& kind, bool named) {
    ++run.tally.not_opened[static_cast<std::size_t>(kind.kind)];
    const std::string message = formats::not_opened_message(kind);
    if (named) {
        fail_whole(run, place, message);
    } else if (!run.options.quiet) {
        std::fflush(stdout);
        print_line(run.lines, stderr, std::string(PROGRAM) + ": " + place + ": " + message);
    }
}

void say(Run& run, const std::string& text) {
    if (!run.options.quiet) print_line(run.lines, stdout, text);
}

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

namespace {

std::string plural(std::uint32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::uint32_t not_opened_count(const Tally& t) {
    std::uint32_t count = 0;
    for (std::uint32_t n : t.not_opened) count += n;
    return count;
}

// "1 MS-DOS LHA archive, 2 gzip files", by the table's order of kinds.
std::string not_opened_counts(const Tally& t) {
    std::string text;
    for (std::size_t i = 0; i < t.not_opened.size(); ++i) {
        if (t.not_opened[i] == 0) continue;
        const formats::Format& kind = formats::info_of(static_cast<formats::Kind>(i));
        text += (text.empty() ? "" : ", ") + plural(t.not_opened[i], kind.counted_one, kind.counted_many);
    }
    return text;
}

bool shows_summary(const Run& run) {
    if (run.options.mode == Mode::LIST) return false;
    if (run.options.quiet && !run.failed) return false;
    return run.failed || run.tally.inputs > 1 || run.tally.left_compressed != 0 || run.tally.skipped != 0 ||
           run.tally.identical != 0 || run.tally.warnings != 0 || not_opened_count(run.tally) != 0;
}

}  // namespace

void print_summary_if_due(Run& run) {
    if (!shows_summary(run)) return;
    const Tally& t = run.tally;
    std::string line = std::string(PROGRAM) + ": " + plural(t.inputs, "input", "inputs") + ", " +
                       plural(t.members, "member", "members") + ": ";
    if (run.options.mode == Mode::EXTRACT)
        line += plural(t.written, "file written", "files written") + ", " +
                (t.identical != 0 ? std::to_string(t.identical) + " identical, " : "") + std::to_string(t.kept) +
                " kept, " + std::to_string(t.failed) + " failed";
    else
        line += std::to_string(t.ok) + " ok, " + std::to_string(t.failed) + " failed";
    if (t.warnings != 0) line += ", " + plural(t.warnings, "warning", "warnings");
    if (t.left_compressed != 0) line += "; " + plural(t.left_compressed, "member", "members") + " left compressed";
    if (t.skipped != 0) line += "; " + plural(t.skipped, "file", "files") + " of no known kind skipped";
    if (not_opened_count(t) != 0) line += "; not opened: " + not_opened_counts(t);
    print_line(run.lines, stderr, line);
}

}  // namespace unpack
