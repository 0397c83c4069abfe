// SPDX-License-Identifier: MIT
// morvelin-unpack: restores CP/M LZH files where they really live, inside
// LBR libraries, many files per run, with list, test, standard-output and
// output-folder modes.
//
// Each input is read whole into memory and recognised by its content (the
// table of kinds): an LBR library, or a single CP/M LZH file.  Each LZH
// member is restored by the same decoder as morvelin's, from its bytes in
// memory; a failure comes back as a status, is reported in one line and the
// run goes on.
// Every file is written by the same safe output as morvelin's: created new,
// renamed into place, no link followed, no non-regular file replaced, the
// input never replaced.
//
// What it does not do: decode squeezed or crunched members (they are
// written as stored, and counted), or look inside a library held in a
// library (written as stored).
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <thread>

#include "formats/kinds.hpp"
#include "formats/lbr/lbr.hpp"
#include "formats/lzh/decoder.hpp"
#include "output/console.hpp"
#include "output/output_file.hpp"
#include "programs/unpack/glob.hpp"
#include "programs/unpack/json.hpp"
#include "programs/unpack/unpack.hpp"

namespace unpack {

namespace {

using Bytes = std::vector<unsigned char>;
using formats::Kind;

constexpr const char MESSAGE_CANNOT_OPEN_INPUT[] = "Cannot open input file";
constexpr const char MESSAGE_CANNOT_OPEN_OUTPUT[] = "Cannot open output file";
constexpr const char* MESSAGE_OUTPUT_ERROR = lzh::MESSAGE_OUTPUT_ERROR;

constexpr const char MESSAGE_EXISTS[] = "exists; not replaced (use -f)";
constexpr const char MESSAGE_DIFFERS[] = "differs from an earlier member of the same name; not replaced";
constexpr const char MESSAGE_CUT_SHORT[] = "cut short by the end of the library";
constexpr const char MESSAGE_CRC[] = "CRC mismatch";
constexpr const char MESSAGE_OVERLAPS[] = "shares records with an earlier member; not read";
constexpr const char MESSAGE_DIRECTORY_CRC[] = "directory CRC mismatch";
constexpr const char MESSAGE_NEITHER[] = "not an LBR library or a CP/M LZH file";
constexpr const char MESSAGE_NO_FOLDER[] = "Cannot create output folder";
constexpr const char MESSAGE_TOO_LARGE[] = "larger than any LBR library or CP/M LZH file";
constexpr const char MESSAGE_NO_MEMORY[] = "not enough memory";

// An LBR library spans at most 2 x 65535 records of 128 bytes (16 MiB), and a
// CP/M file at most 32 MiB: an input past this is neither, and is not read
// further (a disk image, say, fed by a find over a whole tree).
constexpr std::size_t MAX_INPUT_BYTES = 64u << 20;

// ---------------------------------------------------------------------------
// Output lines.  Names come from the files, so their control bytes are made
// visible: a line can then neither drive a terminal nor break in two, and
// each entry and each failure stays one line.  --json and -c are for exact
// bytes.

// A worker of a parallel test holds its lines back for the parent to print
// in the order of the inputs (see test_in_workers): each line with the
// stream it goes to.
struct HeldLine {
    bool to_stderr;
    std::string text;
};
std::vector<HeldLine>* held_lines = nullptr;
// A line meant for standard output could not be written.
bool stdout_line_failed = false;

void print_line(std::FILE* stream, const std::string& text) {
    if (held_lines != nullptr) {
        held_lines->push_back({stream == stderr, text});
        return;
    }
    if (!write_line(stream, visible_text(text)) && stream == stdout) stdout_line_failed = true;
}

// The decoder's state, one instance for the run: nothing is allocated while
// decoding, and parallel tests run in processes of their own.
lzh::Decoder decoder;

struct Run {
    Options options;
    OutputFolder folder;     // where files are written, opened once
    OutputFile target_file;  // the file being written, one at a time
    std::set<FileIdentity> inputs;  // see identify_inputs
    bool failed = false;
    long today = 0;
    unsigned left_compressed = 0;
    bool stdout_failed = false;  // a failed write to it was reported for an entry
    // Files this run has left, by their path, so that a second member of the
    // same name is compared with the first instead of replacing it.
    std::map<std::string, bool> left;
};

// "FILE: MEMBER" for a library member, "FILE" for a file on its own.
std::string where(const std::string& input, const std::string* member) {
    return member == nullptr ? input : input + ": " + *member;
}

void report_failure(Run& run, const std::string& place, const std::string& message) {
    run.failed = true;
    std::fflush(stdout);
    print_line(stderr, std::string(PROGRAM) + ": " + place + ": " + message);
}

void say(const Run& run, const std::string& text) {
    if (!run.options.quiet) print_line(stdout, text);
}

// ---------------------------------------------------------------------------
// Inputs.

struct Input {
    std::string name;       // as given
    std::FILE* file = nullptr;  // kept open: no output may lead back to it
    Bytes bytes;
};

enum class Reading { DONE, FAILED, TOO_LARGE };

Reading read_input(Input& input) {
    if (input.name == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        input.file = stdin;
    } else {
        input.file = std::fopen(input.name.c_str(), "rb");
        struct stat info;
        if (input.file == nullptr || ::stat(input.name.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
            return Reading::FAILED;
    }
    unsigned char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, input.file)) > 0) {
        if (input.bytes.size() + n > MAX_INPUT_BYTES) return Reading::TOO_LARGE;
        input.bytes.insert(input.bytes.end(), block, block + n);
    }
    return std::ferror(input.file) ? Reading::FAILED : Reading::DONE;
}

void close_input_file(Input& input) {
    if (input.file != nullptr && input.file != stdin) std::fclose(input.file);
    input.file = nullptr;
}

// ---------------------------------------------------------------------------
// One entry: a library member, or a file on its own.

struct Entry {
    std::string display;                 // member name, or the input's name for a file on its own
    bool is_member = false;
    Kind kind = Kind::PLAIN;
    lbr::ByteSpan data;                  // the bytes as stored (cut by the pad count)
    lbr::CrcState crc = lbr::CrcState::NOT_RECORDED;
    bool cut_short = false;
    bool overlaps = false;               // not read: see lbr::read_members
    std::optional<lbr::DateTime> when;
    std::string default_file_name;       // for a non-LZH member
};

// What an LZH entry's header says.
struct LzhHeader {
    bool name_read = false;   // the stored name was read (the stamp may not have been)
    bool read = false;
    std::string failure;      // the header could not be read
    std::string output_name;  // as the header gives it (announced)
    std::string stamp;
};

// Leaves the decoder's input after the stamp, for the restore to go on from.
LzhHeader read_lzh_header(const Entry& entry, lzh::FileHeader& header) {
    LzhHeader result;
    io::open_input_memory(decoder.in, entry.data.data(), entry.data.size());
    lzh::Status status = lzh::read_header_name(decoder.in, header);
    if (status == lzh::Status::OK) {
        result.name_read = true;
        result.output_name = lzh::output_name_of(header.stored_name);
        status = lzh::copy_header_stamp(decoder.in, header);
    }
    if (status != lzh::Status::OK) {
        result.failure = lzh::message(status);
        return result;
    }
    result.read = true;
    result.stamp.assign(header.stamp, header.stamp_length);
    return result;
}

// The name as it is created: CP/M pads short names with spaces.
std::string without_trailing_blanks(const std::string& name) {
    return name.substr(0, dos_name_length(name.data(), name.size()));
}

bool restores(const Options& options, const Entry& entry) { return entry.kind == Kind::LZH && !options.keep; }

bool selected(const Options& options, const Entry& entry, const LzhHeader& lzh) {
    if (options.patterns.empty()) return true;
    for (const std::string& pattern : options.patterns)
        if (unpack::glob_match(pattern, entry.display) ||
            (lzh.name_read && (unpack::glob_match(pattern, lzh.output_name) ||
                               unpack::glob_match(pattern, without_trailing_blanks(lzh.output_name)))))
            return true;
    return false;
}

const char* crc_text(const Entry& entry) {
    if (entry.overlaps) return "unread";
    switch (entry.crc) {
        case lbr::CrcState::MATCHES: return "ok";
        case lbr::CrcState::MISMATCH: return "mismatch";
        case lbr::CrcState::NOT_RECORDED: break;
    }
    return "none";
}

// The damage an entry carries before any decoding.
std::vector<std::string> stored_damage(const Entry& entry) {
    std::vector<std::string> damage;
    if (entry.overlaps) damage.push_back(MESSAGE_OVERLAPS);
    if (entry.cut_short) damage.push_back(MESSAGE_CUT_SHORT);
    if (entry.crc == lbr::CrcState::MISMATCH) damage.push_back(MESSAGE_CRC);
    return damage;
}

// ---------------------------------------------------------------------------
// Writing files.

// Whether the two files of the folder hold the same bytes.
bool equal_files(const OutputFolder& folder, const char* a, const char* b) {
    std::FILE* fa = open_in_folder(folder, a);
    std::FILE* fb = open_in_folder(folder, b);
    bool same = fa != nullptr && fb != nullptr;
    while (same) {
        unsigned char block_a[65536], block_b[65536];
        std::size_t na = std::fread(block_a, 1, sizeof block_a, fa);
        std::size_t nb = std::fread(block_b, 1, sizeof block_b, fb);
        same = na == nb && std::memcmp(block_a, block_b, na) == 0;
        if (na == 0) break;
    }
    if (fa != nullptr) std::fclose(fa);
    if (fb != nullptr) std::fclose(fb);
    return same;
}

void set_time(const OutputFile& file, const std::optional<lbr::DateTime>& when) {
    if (!when) return;
    if (std::optional<std::time_t> t = lbr::to_time_t(*when)) set_modification_time(file, *t);
}

std::string created_name(const Options& options, const std::string& name) {
    std::string out = name;
    if (options.lower)
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Where an entry's file goes: the DOS-style name in the output folder, or why
// not.  An existing name that this run has not left is replaced only with -f;
// one that this run has left is compared first (held).
struct Target {
    std::string failure;  // empty when the temporary file was created
    bool held = false;    // a file of this run holds the name: compare first
    std::string name;
};

// What writing an entry's file came to: the name it left (empty when it left
// none, or kept an earlier file), and its failures.
struct Written {
    std::string name;
    std::vector<std::string> failures;
};

// The key of a path in Run::left: file names are case-blind on Windows.
std::string left_key(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    return path;
}

// The files of the run's inputs, taken once at the start: standard input
// stays open for the whole run, and the named ones are where they were.
std::set<FileIdentity> identify_inputs(const Options& options) {
    std::set<FileIdentity> inputs;
    for (const std::string& input : options.inputs) {
        FileIdentity identity;
        bool known = input == "-" ? identity_of(stdin, identity) : identity_of(input.c_str(), identity);
        if (known) inputs.insert(identity);
    }
    return inputs;
}

// Whether name in the output folder leads to one of the run's inputs (by
// any name or link).
bool is_an_input(const Run& run, const std::string& name) {
    FileIdentity identity;
    return identity_in_folder(run.folder, name.c_str(), identity) && run.inputs.count(identity) != 0;
}

Target create_target(Run& run, const Input& input, const std::string& wanted) {
    Target target;
    char file_name[OUTPUT_PATH_SIZE];
    std::string name = created_name(run.options, wanted);
    // A name that holds a zero byte would be cut short by it: refused, as
    // any other control byte is.
    if (name.find('\0') != std::string::npos || !dos_file_name(name.c_str(), file_name, sizeof file_name)) {
        target.failure = MESSAGE_CANNOT_OPEN_OUTPUT;
        return target;
    }
    target.name = file_name;
    std::string path = run.options.directory.empty() ? target.name : run.options.directory + "/" + target.name;
    if (is_an_input(run, target.name)) {
        target.failure = MESSAGE_CANNOT_OPEN_OUTPUT;
        return target;
    }
    target.held = run.left.count(left_key(path)) != 0;
    bool replace = run.options.force || target.held;
    switch (create_output_file(run.target_file, run.folder, file_name, input.file, replace)) {
        case OutputCreation::CREATED: break;
        case OutputCreation::EXISTS: target.failure = MESSAGE_EXISTS; return target;
        case OutputCreation::REFUSED: target.failure = MESSAGE_CANNOT_OPEN_OUTPUT; return target;
    }
    return target;
}

// Puts the closed temporary file in place: at once, or after comparing it
// with the file of the same name that this run left, which is kept unless
// -f is given and the bytes differ.
void place_target(Run& run, const Target& target, const std::optional<lbr::DateTime>& when, Written& written) {
    OutputFile& file = run.target_file;
    std::string final_path = file.final_path;
    bool closed = close_output_stream(file);
    if (!closed) written.failures.push_back(MESSAGE_OUTPUT_ERROR);
    // Set on the file this run created, before the rename: the final name
    // may meanwhile be a link to somewhere else.
    set_time(file, when);
    if (target.held) {
        bool same = closed && equal_files(run.folder, file.temp_name, file.final_name);
        if (same || !run.options.force || !closed) {
            discard_output_file(file);
            if (same) written.name = target.name;
            else if (closed) written.failures.push_back(MESSAGE_DIFFERS);
            return;
        }
    }
    if (!commit_output_file(file)) {
        written.failures.push_back(file.name_taken ? MESSAGE_EXISTS : MESSAGE_OUTPUT_ERROR);
        return;
    }
    run.left[left_key(final_path)] = true;
    written.name = target.name;
}

// Writes stored bytes as a file of their own.
Written write_stored(Run& run, const Input& input, const Entry& entry, const std::string& name) {
    Written written;
    Target target = create_target(run, input, name);
    if (!target.failure.empty()) {
        written.failures.push_back(target.failure);
        return written;
    }
    std::FILE* stream = run.target_file.stream;
    bool complete = std::fwrite(entry.data.data(), 1, entry.data.size(), stream) == entry.data.size();
    if (!complete) {
        written.failures.push_back(MESSAGE_OUTPUT_ERROR);
        // What was written is kept, as a restore keeps it, but never in
        // place of an earlier member's file.
        if (target.held) {
            discard_output_file(run.target_file);
            return written;
        }
    }
    place_target(run, target, entry.when, written);
    return written;
}

// Restores an LZH entry into sink (a file, standard output, or nothing
// when null), the header read; every byte restored is handed to the sink,
// padded to whole records when pad is set and the restore succeeds.
// Returns the failure or "".
std::string restore_lzh(lzh::FileHeader& header, io::ByteSink* sink, bool pad) {
    io::attach_output(decoder.out, sink);
    lzh::Status status = lzh::restore_after_stamp(decoder, header);
    if (status == lzh::Status::OK && pad) io::pad_to_whole_records(decoder.out);
    bool flushed = io::flush_output(decoder.out);
    if (status == lzh::Status::OK && !flushed) status = lzh::Status::OUTPUT_ERROR;
    return lzh::message(status);
}

// As morvelin restores it: the file is created once the stored name has been
// read, so a header cut short in its stamp leaves an empty file.
Written restore_lzh_file(Run& run, const Input& input, const Entry& entry, lzh::FileHeader& header, const LzhHeader& lzh) {
    Written written;
    Target target = create_target(run, input, lzh.output_name);
    if (!target.failure.empty()) {
        written.failures.push_back(target.failure);
        return written;
    }
    // Success or failure, the file is closed by now, and in place unless its
    // name is held for a comparison (which a failed restore takes part in
    // too: its bytes are what this member leaves).
    io::FileSink sink(run.target_file.stream);
    std::string failure = lzh.read ? restore_lzh(header, &sink, true) : lzh.failure;
    if (!failure.empty()) written.failures.push_back(failure);
    place_target(run, target, entry.when, written);
    return written;
}

// ---------------------------------------------------------------------------
// The modes.

std::string json_entry(const Input& input, const Entry& entry, const LzhHeader& lzh) {
    std::string line = "{\"file\":" + unpack::json_quote(input.name);
    if (entry.is_member) line += ",\"member\":" + unpack::json_quote(entry.display);
    line += std::string(",\"kind\":\"") + formats::info_of(entry.kind).name + "\"";
    line += ",\"size\":" + std::to_string(entry.data.size());
    line += ",\"date\":" + (entry.when ? "\"" + lbr::date_text(entry.when) + "\"" : std::string("null"));
    line += std::string(",\"crc\":\"") + crc_text(entry) + "\"";
    line += std::string(",\"cut_short\":") + (entry.cut_short ? "true" : "false");
    if (lzh.read) {
        line += ",\"restored_name\":" + unpack::json_quote(lzh.output_name);
        line += ",\"stamp\":" + unpack::json_quote(lzh.stamp);
    }
    return line;
}

std::string json_status(const std::vector<std::string>& failures) {
    if (failures.empty()) return ",\"status\":\"ok\"}";
    std::string joined;
    for (const std::string& f : failures) joined += (joined.empty() ? "" : "; ") + f;
    return ",\"status\":" + unpack::json_quote(joined) + "}";
}

void list_entry(Run& run, const Input& input, const Entry& entry, const LzhHeader& lzh) {
    std::vector<std::string> failures = stored_damage(entry);
    if (!lzh.failure.empty()) failures.push_back(lzh.failure);
    if (run.options.json) {
        print_line(stdout, json_entry(input, entry, lzh) + json_status(failures));
        if (!failures.empty()) run.failed = true;
        return;
    }
    char columns[96];
    std::snprintf(columns, sizeof columns, "%-8s %8zu  %-16s  crc %-8s ", formats::info_of(entry.kind).name, entry.data.size(),
                  lbr::date_text(entry.when).c_str(), crc_text(entry));
    std::string line = columns + entry.display;
    if (lzh.read) line += " -> " + lzh.output_name + (lzh.stamp.empty() ? "" : " " + lzh.stamp);
    print_line(stdout, line);
    for (const std::string& f : failures) report_failure(run, where(input.name, entry.is_member ? &entry.display : nullptr), f);
}

void test_entry(Run& run, const Input& input, const Entry& entry, lzh::FileHeader& header, const LzhHeader& lzh) {
    std::vector<std::string> failures = stored_damage(entry);
    if (!lzh.failure.empty()) failures.push_back(lzh.failure);
    // -k says how members are written; a test decodes every LZH member.
    if (lzh.read && entry.kind == Kind::LZH && !entry.overlaps) {
        std::string failure = restore_lzh(header, nullptr, false);  // counted and checked, not kept
        if (!failure.empty()) failures.push_back(failure);
    }
    std::string place = where(input.name, entry.is_member ? &entry.display : nullptr);
    if (run.options.json) {
        print_line(stdout, json_entry(input, entry, lzh) + json_status(failures));
        if (!failures.empty()) run.failed = true;
        return;
    }
    if (failures.empty()) say(run, place + ": ok");
    for (const std::string& f : failures) report_failure(run, place, f);
}

void stdout_entry(Run& run, const Input& input, const Entry& entry, lzh::FileHeader& header, const LzhHeader& lzh) {
    std::vector<std::string> failures = stored_damage(entry);
    if (!lzh.failure.empty()) failures.push_back(lzh.failure);
    std::fflush(stdout);
    if (entry.overlaps) {
        // nothing of it is written
    } else if (lzh.read && restores(run.options, entry)) {
        io::FileSink sink(stdout);
        std::string failure = restore_lzh(header, &sink, false);
        if (!failure.empty()) failures.push_back(failure);
    } else if (!restores(run.options, entry)) {
        if (std::fwrite(entry.data.data(), 1, entry.data.size(), stdout) != entry.data.size())
            failures.push_back(MESSAGE_OUTPUT_ERROR);
    }
    if (std::fflush(stdout) != 0 && failures.empty()) failures.push_back(MESSAGE_OUTPUT_ERROR);
    if (std::ferror(stdout)) run.stdout_failed = true;
    for (const std::string& f : failures) report_failure(run, where(input.name, entry.is_member ? &entry.display : nullptr), f);
}

void extract_entry(Run& run, const Input& input, const Entry& entry, lzh::FileHeader& header, const LzhHeader& lzh) {
    std::string place = where(input.name, entry.is_member ? &entry.display : nullptr);
    std::vector<std::string> failures = stored_damage(entry);
    Written written;
    if (entry.overlaps) {
        // no file is written for it
    } else if (!restores(run.options, entry)) {
        written = write_stored(run, input, entry, entry.default_file_name);
        bool compressed = entry.kind == Kind::SQUEEZED || entry.kind == Kind::CRUNCHED;
        if (compressed && !written.name.empty()) ++run.left_compressed;
    } else if (lzh.name_read) {
        written = restore_lzh_file(run, input, entry, header, lzh);
    } else {
        written.failures.push_back(lzh.failure);
    }
    if (!written.name.empty()) say(run, place + " --> " + written.name);
    failures.insert(failures.end(), written.failures.begin(), written.failures.end());
    for (const std::string& f : failures) report_failure(run, place, f);
}

void handle_entry(Run& run, const Input& input, const Entry& entry) {
    lzh::FileHeader header{};
    LzhHeader lzh;
    if (entry.kind == Kind::LZH) lzh = read_lzh_header(entry, header);
    if (!selected(run.options, entry, lzh)) return;
    switch (run.options.mode) {
        case Mode::LIST: list_entry(run, input, entry, lzh); break;
        case Mode::TEST: test_entry(run, input, entry, header, lzh); break;
        case Mode::TO_STDOUT: stdout_entry(run, input, entry, header, lzh); break;
        case Mode::EXTRACT: extract_entry(run, input, entry, header, lzh); break;
    }
}

void handle_input_bytes(Run& run, Input& input) {
    const std::string& name = input.name;
    lbr::ByteSpan bytes(input.bytes);
    const Kind kind = formats::kind_of(bytes).kind;
    if (kind == Kind::LIBRARY) {
        lbr::Directory directory = lbr::read_directory(bytes);
        if (directory.crc == lbr::CrcState::MISMATCH) report_failure(run, name, MESSAGE_DIRECTORY_CRC);
        for (const lbr::Member& member : lbr::read_members(bytes, directory)) {
            Entry entry;
            entry.display = lbr::display_name(member.entry);
            entry.is_member = true;
            entry.kind = formats::kind_of(member.data).kind;
            entry.data = member.data;
            entry.crc = member.crc;
            entry.cut_short = member.cut_short;
            entry.overlaps = member.overlaps;
            entry.when = lbr::modification_time(member.entry, run.today);
            entry.default_file_name = lbr::file_name(member.entry);
            handle_entry(run, input, entry);
        }
    } else if (kind == Kind::LZH) {
        Entry entry;
        entry.display = name;
        entry.kind = Kind::LZH;
        entry.data = bytes;
        // Standard input has no name to write the file under as stored.
        entry.default_file_name = name == "-" ? "" : std::filesystem::path(name).filename().string();
        handle_entry(run, input, entry);
    } else {
        report_failure(run, name, MESSAGE_NEITHER);
    }
}

void handle_input(Run& run, const std::string& name) {
    Input input;
    input.name = name;
    // A listing's lines name no file: with several, each one's entries
    // follow a line naming it.
    if (run.options.mode == Mode::LIST && !run.options.json && run.options.inputs.size() > 1)
        print_line(stdout, name + ":");
    try {
        switch (read_input(input)) {
            case Reading::DONE: handle_input_bytes(run, input); break;
            case Reading::FAILED: report_failure(run, name, MESSAGE_CANNOT_OPEN_INPUT); break;
            case Reading::TOO_LARGE: report_failure(run, name, MESSAGE_TOO_LARGE); break;
        }
    } catch (const std::bad_alloc&) {
        report_failure(run, name, MESSAGE_NO_MEMORY);
    }
    close_input_file(input);
}

#ifndef _WIN32
// -t over several inputs: each input's checks are independent of the
// others', so they are spread over worker processes (the decoder's state is
// one static instance per process), and the parent prints what each input
// printed, in the order of the inputs, exactly as one process would have.
// A worker writes its inputs' records to a temporary file of its own:
//   index, failed, line count, then per line: stream (1 or 2), length, bytes.
// An input that no record came back for (a worker that died) is tested here.

void put_word(std::FILE* f, std::uint32_t v) { std::fwrite(&v, sizeof v, 1, f); }
bool get_word(std::FILE* f, std::uint32_t& v) { return std::fread(&v, sizeof v, 1, f) == 1; }

struct InputRecord {
    bool done = false, failed = false;
    std::vector<HeldLine> lines;
};

[[noreturn]] void run_worker(Run& run, std::size_t worker, std::size_t workers, std::FILE* records) {
    for (std::size_t i = worker; i < run.options.inputs.size(); i += workers) {
        std::vector<HeldLine> lines;
        held_lines = &lines;
        run.failed = false;
        handle_input(run, run.options.inputs[i]);
        put_word(records, static_cast<std::uint32_t>(i));
        put_word(records, run.failed);
        put_word(records, static_cast<std::uint32_t>(lines.size()));
        for (const HeldLine& line : lines) {
            put_word(records, line.to_stderr ? 2 : 1);
            put_word(records, static_cast<std::uint32_t>(line.text.size()));
            std::fwrite(line.text.data(), 1, line.text.size(), records);
        }
    }
    ::_exit(std::fflush(records) == 0 ? 0 : 1);
}

void read_records(std::FILE* records, std::vector<InputRecord>& by_input) {
    std::rewind(records);
    std::uint32_t index, failed, count;
    while (get_word(records, index) && get_word(records, failed) && get_word(records, count)) {
        if (index >= by_input.size()) return;
        InputRecord record;
        for (std::uint32_t k = 0; k < count; ++k) {
            std::uint32_t stream, length;
            if (!get_word(records, stream) || !get_word(records, length)) return;
            std::string text(length, '\0');
            if (std::fread(text.data(), 1, length, records) != length) return;
            record.lines.push_back({stream == 2, std::move(text)});
        }
        record.done = true;
        record.failed = failed != 0;
        by_input[index] = std::move(record);
    }
}

// Returns false when the inputs were not worth spreading (then nothing was
// done).
bool test_in_workers(Run& run) {
    std::size_t inputs = run.options.inputs.size();
    std::size_t workers = std::min<std::size_t>({std::thread::hardware_concurrency(), inputs, 32});
    // Standard input can be read once, by one process: given, it is all
    // tested here.
    bool reads_stdin = std::count(run.options.inputs.begin(), run.options.inputs.end(), "-") != 0;
    if (run.options.mode != Mode::TEST || workers < 2 || reads_stdin) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<std::FILE*> records;
    std::vector<pid_t> pids;
    for (std::size_t w = 0; w < workers; ++w) {
        std::FILE* f = std::tmpfile();
        if (f == nullptr) break;
        pid_t pid = ::fork();
        if (pid == 0) run_worker(run, w, workers, f);
        if (pid < 0) {
            std::fclose(f);
            break;
        }
        records.push_back(f);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    std::vector<InputRecord> by_input(inputs);
    for (std::FILE* f : records) {
        read_records(f, by_input);
        std::fclose(f);
    }
    for (std::size_t i = 0; i < inputs; ++i) {
        if (!by_input[i].done) {
            handle_input(run, run.options.inputs[i]);
            continue;
        }
        for (const HeldLine& line : by_input[i].lines) {
            if (line.to_stderr) std::fflush(stdout);
            print_line(line.to_stderr ? stderr : stdout, line.text);
        }
        if (by_input[i].failed) run.failed = true;
    }
    return true;
}
#endif

}  // namespace

void test_bytes(const std::string& name, io::ByteSpan bytes, std::vector<std::string>& lines) {
    Run run;
    run.options.mode = Mode::TEST;
    run.today = TEST_TODAY;
    std::vector<HeldLine> held;
    held_lines = &held;
    Input input;
    input.name = name;
    input.bytes.assign(bytes.begin(), bytes.end());
    handle_input_bytes(run, input);
    held_lines = nullptr;
    for (const HeldLine& line : held) lines.push_back(line.text);
}

int run(const Options& options) {
    Run run;
    run.options = options;
#ifndef _WIN32
    // For -c, -l and --json, standard output is what the run is for: closed,
    // it is a failure, not the /dev/null that guard_process gives the other
    // modes (their lines only tell what was done; the files are the result).
    bool for_stdout = run.options.mode == Mode::TO_STDOUT || run.options.mode == Mode::LIST || run.options.json;
    if (for_stdout && ::fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        report_failure(run, "standard output", MESSAGE_OUTPUT_ERROR);
        return EXIT_FAILED;
    }
#endif
    guard_process();
    run.today = lbr::today_day_number();
    run.inputs = identify_inputs(run.options);
    if (run.options.mode == Mode::TO_STDOUT) {
        run.options.quiet = true;  // nothing but the bytes on standard output
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
    }
    if (run.options.mode == Mode::EXTRACT) {
        std::error_code error;
        if (!run.options.directory.empty()) std::filesystem::create_directories(run.options.directory, error);
        if (!open_output_folder(run.folder, run.options.directory.c_str())) {
            report_failure(run, run.options.directory, MESSAGE_NO_FOLDER);
            return EXIT_FAILED;
        }
    }
#ifndef _WIN32
    bool tested = test_in_workers(run);
#else
    bool tested = false;
#endif
    if (!tested)
        for (const std::string& input : run.options.inputs) handle_input(run, input);
    if (run.left_compressed != 0)
        say(run, std::to_string(run.left_compressed) +
                     (run.left_compressed == 1 ? " member was" : " members were") +
                     " left compressed (squeezed or crunched): written as stored");
    bool stdout_written = std::fflush(stdout) == 0 && !std::ferror(stdout) && !stdout_line_failed;
    if (!stdout_written && !run.stdout_failed) report_failure(run, "standard output", MESSAGE_OUTPUT_ERROR);
    return run.failed ? EXIT_FAILED : EXIT_OK;
}

}  // namespace unpack
