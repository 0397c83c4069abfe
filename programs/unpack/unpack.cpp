// SPDX-License-Identifier: MIT
// morvelin-unpack: restores the files of CP/M systems where they really
// live, inside LBR libraries and ARC archives, many files per run, with
// list, test, standard-output and output-folder modes.
//
// Each input is read whole into memory and recognised by its content (the
// table of kinds).  A container's entries are handled one by one: each
// compressed entry (CP/M LZH, squeezed, crunched, an archive entry) is
// restored into memory by its format's reader, and whatever an entry holds
// that is itself a container (a library in a library, a squeezed library)
// is opened in the same run, from memory, its entries going into a folder
// named as its file would have been, up to MAX_LEVELS deep.  Failures come
// back as values, are reported in one line each, and the run goes on.
// Every file is written by the safe output: created new in the output
// folder opened once, renamed into place, no link followed, no non-regular
// file replaced, no input replaced.
//
// What it does not do: restore ARC's method 7 (reported, nothing written),
// or read an input past MAX_INPUT_BYTES.
#include "programs/unpack/unpack.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

#include <thread>

#include "formats/lzh/status.hpp"
#include "output/console.hpp"
#include "output/lines.hpp"
#include "output/output_file.hpp"
#include "programs/unpack/entries.hpp"
#include "programs/unpack/glob.hpp"
#include "programs/unpack/json.hpp"

namespace unpack {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr const char MESSAGE_CANNOT_OPEN_INPUT[] = "Cannot open input file";
constexpr const char MESSAGE_CANNOT_OPEN_OUTPUT[] = "Cannot open output file";
constexpr const char* MESSAGE_OUTPUT_ERROR = lzh::MESSAGE_OUTPUT_ERROR;

constexpr const char MESSAGE_EXISTS[] = " exists; not replaced (use -f)";
constexpr const char MESSAGE_DIFFERS[] = "differs from an earlier member of the same name; not replaced";
constexpr const char MESSAGE_CUT_SHORT[] = "cut short by the end of the library";
constexpr const char MESSAGE_CRC[] = "CRC mismatch";
constexpr const char MESSAGE_OVERLAPS[] = "shares records with an earlier member; not read";
constexpr const char MESSAGE_NEITHER[] = "not an LBR library, an ARC archive or a CP/M compressed file";
constexpr const char MESSAGE_NO_FOLDER[] = "Cannot create output folder";
constexpr const char MESSAGE_TOO_LARGE[] = "larger than any library, archive or CP/M file";
constexpr const char MESSAGE_NO_MEMORY[] = "not enough memory";
constexpr const char MESSAGE_IS_FOLDER[] = "is a folder (use -r to go through it)";
constexpr const char MESSAGE_NO_MATCH[] = "no member matches";
constexpr const char MESSAGE_OLDER_FORMAT[] = "older format";  // a crunched file's, in listings
constexpr const char MESSAGE_TOO_DEEP[] = "a container nested more than 8 levels deep: not opened";
constexpr const char MESSAGE_NESTED_TOO_LARGE[] = "a container larger than 64 MiB: not opened";

// An LBR library spans at most 2 x 65535 records of 128 bytes (16 MiB), and a
// CP/M file at most 32 MiB: an input past this is neither, and is not read
// further (a disk image, say, fed by a find over a whole tree).  A
// container's restored bytes are held to the same bound.
constexpr std::size_t MAX_INPUT_BYTES = 64u << 20;
static_assert(MAX_INPUT_BYTES == 64u << 20, "MESSAGE_NESTED_TOO_LARGE names the bound");

// An input is the first level; containers inside it are opened down to this
// many levels in all.
constexpr int MAX_LEVELS = 8;

// What one input may hold in all, the containers inside it counted: more
// than any real collection (a library's directory holds at most 262,140
// entries), and a bound on what a hostile file can make a run hold and
// decode (a few bytes of an archive are an empty entry; a crunched entry
// may restore to 20,000 times its size).
constexpr std::size_t MAX_ENTRIES_PER_INPUT = 1000000;
constexpr std::uint64_t MAX_RESTORED_PER_INPUT = std::uint64_t{1} << 30;
constexpr const char MESSAGE_TOO_MUCH[] = "more restored bytes than one input may give (1 GiB): not restored";
static_assert(MAX_RESTORED_PER_INPUT == std::uint64_t{1} << 30, "MESSAGE_TOO_MUCH names the bound");

// What a -r walk reads of a file to tell whether it is of a known kind.
constexpr std::size_t KIND_PROBE_BYTES = 64 * 1024;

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
// The progress line stands on standard error, to be cleared before any
// other line goes there.
bool progress_shown = false;

void clear_progress() {
    if (!progress_shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progress_shown = false;
}

void print_line(std::FILE* stream, const std::string& text) {
    if (held_lines != nullptr) {
        held_lines->push_back({stream == stderr, text});
        return;
    }
    clear_progress();
    if (!write_line(stream, visible_text(text)) && stream == stdout) stdout_line_failed = true;
}

// The figures of the closing summary.
struct Tally {
    std::uint32_t inputs = 0, members = 0, written = 0, kept = 0, failed = 0, ok = 0, left_compressed = 0,
                  skipped = 0;
};

// A folder files are written to: the output folder, or one inside it (an
// input's with -S, a nested container's).  Made and opened when its first
// file is written, so that a run that writes nothing there makes nothing.
struct Folder {
    std::string path;       // in the file system: "" for the current directory
    std::string shown;      // how lines show it, from the output folder: "" or "NAME/"
    std::string name;       // in its parent; "" for the output folder
    Folder* parent = nullptr;
    std::optional<DateTime> when;  // given to it once its files are written
    OutputFolder out{};
    bool opened = false;
    bool refused = false;   // could not be made or opened: reported once

    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // A folder left open (a run cut short by a lack of memory) is closed.
    ~Folder() {
        if (opened) close_output_folder(out);
    }
};

enum class Reading { DONE, FAILED, FOLDER, TOO_LARGE };

struct Run {
    Options options;
    OutputFile target_file;         // the file being written, one at a time
    std::set<FileIdentity> inputs;  // see identify_inputs
    bool failed = false;
    long today_days = 0;            // since 1 January 1970
    Tally tally;
    bool stdout_failed = false;     // a failed write to it was reported for an entry
    // What is left of the current input's bounds.
    std::size_t entries_left = MAX_ENTRIES_PER_INPUT;
    std::uint64_t restore_left = MAX_RESTORED_PER_INPUT;
    // Standard input, read once: how the reading ended, and its bytes.
    std::optional<std::pair<Reading, Bytes>> stdin_read;
    // Files this run has left, by their path, so that a second member of the
    // same name is compared with the first instead of replacing it.
    std::map<std::string, bool> left;
};

void report_failure(Run& run, const std::string& place, const std::string& message) {
    run.failed = true;
    std::fflush(stdout);
    print_line(stderr, std::string(PROGRAM) + ": " + place + ": " + message);
}

// A failure of an input or a container as a whole, counted as one.
void fail_whole(Run& run, const std::string& place, const std::string& message) {
    ++run.tally.failed;
    report_failure(run, place, message);
}

void say(const Run& run, const std::string& text) {
    if (!run.options.quiet) print_line(stdout, text);
}

// ---------------------------------------------------------------------------
// Inputs.

struct Input {
    std::string name;           // as given
    std::FILE* file = nullptr;  // kept open: no output may lead back to it
    Bytes bytes;
};


// Reads the stream to its end.  expected, the size a regular file says it
// has, is read straight into place; a stream of no known size (a pipe), or
// one that grew, in blocks after it.
Reading read_stream(std::FILE* file, Bytes& bytes, std::size_t expected = 0) {
    if (expected > MAX_INPUT_BYTES) return Reading::TOO_LARGE;
    bytes.resize(expected);
    bytes.resize(std::fread(bytes.data(), 1, expected, file));
    unsigned char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        if (bytes.size() + n > MAX_INPUT_BYTES) return Reading::TOO_LARGE;
        bytes.insert(bytes.end(), block, block + n);
    }
    return std::ferror(file) ? Reading::FAILED : Reading::DONE;
}

bool is_stdin(const std::string& name) { return name == "-"; }

// Whether the named file is standard input by another name (/dev/stdin, a
// /proc path): its bytes can be read only once.
bool names_stdin(const std::string& name) {
    FileIdentity named, standard;
    return !is_stdin(name) && identity_of(name.c_str(), named) && identity_of(stdin, standard) && named == standard;
}

// The input's bytes; errno tells why on FAILED.  Standard input is read
// once, whatever it is called, and its bytes serve every mention of it.
Reading read_input(Run& run, Input& input) {
    if (is_stdin(input.name) || names_stdin(input.name)) {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        input.file = stdin;
        if (!run.stdin_read) {
            Bytes bytes;
            Reading reading = read_stream(stdin, bytes);
            run.stdin_read.emplace(reading, std::move(bytes));
        }
        input.bytes = run.stdin_read->second;
        return run.stdin_read->first;
    }
    // Windows refuses to open a folder at all: asked first.
    std::error_code error;
    if (std::filesystem::is_directory(input.name, error)) return Reading::FOLDER;
    input.file = std::fopen(input.name.c_str(), "rb");
    if (input.file == nullptr) return Reading::FAILED;
    struct stat info;
    if (::fstat(fileno(input.file), &info) != 0) return Reading::FAILED;
    if (S_ISDIR(info.st_mode)) return Reading::FOLDER;
    return read_stream(input.file, input.bytes, S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0);
}

void close_input_file(Input& input) {
    if (input.file != nullptr && input.file != stdin) std::fclose(input.file);
    input.file = nullptr;
}

// The files of the run's inputs, taken once at the start: standard input
// stays open for the whole run, and the named ones are where they were.
std::set<FileIdentity> identify_inputs(const std::vector<std::string>& names) {
    std::set<FileIdentity> inputs;
    for (const std::string& input : names) {
        FileIdentity identity;
        bool known = is_stdin(input) ? identity_of(stdin, identity) : identity_of(input.c_str(), identity);
        if (known) inputs.insert(identity);
    }
    return inputs;
}

// Whether a file found by -r is of a kind the program opens, by its first bytes.
bool is_of_known_kind(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (f == nullptr) return true;  // let the run say why it cannot be read
    Bytes probe(KIND_PROBE_BYTES);
    probe.resize(std::fread(probe.data(), 1, probe.size(), f));
    std::fclose(f);
    // A library's directory may run past the probe: its first entry decides.
    if (probe.size() >= lbr::ENTRY_SIZE) {
        lbr::Entry self = lbr::read_entry(io::ByteSpan(probe).first(lbr::ENTRY_SIZE));
        if (self.status == lbr::STATUS_ACTIVE && self.index == 0 && self.length >= 1 &&
            std::all_of(self.name.begin(), self.name.end(), [](unsigned char c) { return c == lbr::BLANK; }))
            return true;
    }
    return formats::kind_of(probe).kind != Kind::PLAIN;
}

// The inputs as named, with each folder replaced by the files of known kind
// found under it (-r), in name order; the rest are counted as skipped.
std::vector<std::string> expand_inputs(Run& run) {
    std::vector<std::string> inputs;
    for (const std::string& name : run.options.inputs) {
        std::error_code error;
        if (!run.options.recursive || is_stdin(name) || !std::filesystem::is_directory(name, error)) {
            inputs.push_back(name);
            continue;
        }
        std::vector<std::string> found;
        auto walk = std::filesystem::recursive_directory_iterator(
            name, std::filesystem::directory_options::skip_permission_denied, error);
        for (auto it = walk; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::error_code type_error;
            if (!it->is_regular_file(type_error)) continue;
            // Named with '/' on every system, as the folder's name was given.
            if (is_of_known_kind(it->path())) found.push_back(it->path().generic_string());
            else ++run.tally.skipped;
        }
        if (error) fail_whole(run, name, std::string(MESSAGE_CANNOT_OPEN_INPUT) + " (" + error.message() + ")");
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    return inputs;
}

// ---------------------------------------------------------------------------
// Places: where an entry stands, for messages and for its files.

// The input, the names of the containers leading down to the current one,
// and the folder its entries' files go to.
struct Place {
    const Input& input;
    std::vector<std::string> path;
    Folder& folder;
    int level;  // 1 for the input itself
};

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : "/") + name;
    return text;
}

std::vector<std::string> path_to(const Place& place, const Entry& entry) {
    std::vector<std::string> path = place.path;
    if (entry.is_member) path.push_back(entry.display);
    return path;
}

// "FILE: MEMBER" for a library member, "FILE: LIBRARY/MEMBER" inside a
// nested container, "FILE" for a file on its own.
std::string where(const Place& place, const Entry& entry) {
    std::vector<std::string> path = path_to(place, entry);
    return path.empty() ? place.input.name : place.input.name + ": " + joined(path);
}

std::string where(const Place& place) {
    return place.path.empty() ? place.input.name : place.input.name + ": " + joined(place.path);
}

// ---------------------------------------------------------------------------
// Names of what is created.

// The name as it is created: -L lowers it, and a name that would be hidden
// (a leading dot: no CP/M name has one) gets '_' in its place.
std::string created_name(const Options& options, const std::string& name) {
    std::string out = name;
    if (options.lower)
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!out.empty() && out[0] == '.') out[0] = '_';
    return out;
}

// The name as a DOS-style system creates it, or "" when it cannot be one.
std::string dos_name(const Options& options, const std::string& wanted) {
    char file_name[OUTPUT_PATH_SIZE];
    std::string name = created_name(options, wanted);
    // A name that holds a zero byte would be cut short by it: refused, as
    // any other control byte is.
    if (name.find('\0') != std::string::npos || !dos_file_name(name.c_str(), file_name, sizeof file_name)) return "";
    return file_name;
}

// CP/M pads short names with spaces.
std::string without_trailing_blanks(const std::string& name) {
    return name.substr(0, dos_name_length(name.data(), name.size()));
}

// The key of a path in Run::left: file names are case-blind on Windows.
std::string left_key(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    return path;
}

std::string path_in(const Folder& folder, const std::string& name) {
    return folder.path.empty() ? name : folder.path + "/" + name;
}

// ---------------------------------------------------------------------------
// Folders.

// Opens the folder, making it and those above it as needed; false (reported
// once) when it cannot be.
bool open_folder(Run& run, Folder& folder) {
    if (folder.opened) return true;
    if (folder.refused) return false;
    bool opened;
    if (folder.parent == nullptr) {
        std::error_code error;
        if (!folder.path.empty()) std::filesystem::create_directories(folder.path, error);
        opened = open_output_folder(folder.out, folder.path.c_str());
    } else {
        FileIdentity identity;
        // A folder of the name that leads to an input is no place for files.
        opened = open_folder(run, *folder.parent) &&
                 !(identity_in_folder(folder.parent->out, folder.name.c_str(), identity) && run.inputs.count(identity)) &&
                 open_subfolder(folder.parent->out, folder.name.c_str(), folder.path.c_str(), folder.out);
    }
    if (!opened) {
        folder.refused = true;
        report_failure(run, folder.path.empty() ? "." : folder.path, MESSAGE_NO_FOLDER);
        return false;
    }
    folder.opened = true;
    return true;
}

// A folder inside parent for a container's entries, named as its file would
// have been; null when the name cannot be a file name.
std::unique_ptr<Folder> folder_inside(Folder& parent, const std::string& name) {
    auto folder = std::make_unique<Folder>();
    folder->parent = &parent;
    folder->name = name;
    folder->path = path_in(parent, name);
    folder->shown = parent.shown + name + "/";
    return folder;
}

// Closes the folder and gives it its container's date, once its files are in.
void finish_folder(Folder& folder) {
    if (!folder.opened) return;
    close_output_folder(folder.out);
    folder.opened = false;
    if (folder.parent != nullptr && folder.parent->opened && folder.when)
        if (std::optional<std::time_t> t = formats::to_time_t(*folder.when))
            set_folder_time(folder.parent->out, folder.name.c_str(), *t);
}

// ---------------------------------------------------------------------------
// Writing files.

// A sink that hands bytes on to another up to a budget, and refuses past it.
class BudgetSink final : public io::ByteSink {
public:
    BudgetSink(io::ByteSink& to, std::uint64_t budget) : to_(to), budget_(budget) {}
    bool over_budget() const { return over_budget_; }

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        if (count > budget_ - written()) {
            over_budget_ = true;
            return false;
        }
        return to_.write(bytes, count);
    }
    io::ByteSink& to_;
    std::uint64_t budget_;
    bool over_budget_ = false;
};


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

// What writing an entry's file came to: the name it left (empty when it left
// none), whether an existing file was kept, and its failures.
struct Written {
    std::string name;
    bool kept = false;
    std::vector<std::string> failures;
};

// Where a file goes: the DOS-style name in the folder, or why not.  An
// existing name that this run has not left is replaced only with -f; one
// that this run has left is compared first (held).
struct Target {
    std::string failure;  // empty when the temporary file was created
    bool held = false;    // a file of this run holds the name: compare first
    bool kept = false;    // -n: an existing file stays, and that is no failure
    std::string name;
};

// Whether name in the folder leads to one of the run's inputs (by any name
// or link).
bool is_an_input(const Run& run, const Folder& folder, const std::string& name) {
    FileIdentity identity;
    return identity_in_folder(folder.out, name.c_str(), identity) && run.inputs.count(identity) != 0;
}

Target create_target(Run& run, Folder& folder, const Input& input, const std::string& wanted) {
    Target target;
    target.name = dos_name(run.options, wanted);
    if (target.name.empty() || !open_folder(run, folder) || is_an_input(run, folder, target.name)) {
        target.failure = MESSAGE_CANNOT_OPEN_OUTPUT;
        return target;
    }
    target.held = run.left.count(left_key(path_in(folder, target.name))) != 0;
    bool replace = run.options.force || target.held;
    switch (create_output_file(run.target_file, folder.out, target.name.c_str(), input.file, replace)) {
        case OutputCreation::CREATED: break;
        case OutputCreation::EXISTS:
            if (run.options.no_clobber) target.kept = true;
            else target.failure = folder.shown + target.name + MESSAGE_EXISTS;
            break;
        case OutputCreation::REFUSED: target.failure = MESSAGE_CANNOT_OPEN_OUTPUT; break;
    }
    return target;
}

// Puts the temporary file in place: at once, or after comparing it with the
// file of the same name that this run left, which is kept unless -f is
// given and the bytes differ.  A file whose bytes could not all be written
// never replaces anything: it is removed.
void place_target(Run& run, Folder& folder, const Target& target, const std::optional<DateTime>& when,
                  bool complete, Written& written) {
    OutputFile& file = run.target_file;
    std::string final_path = path_in(folder, target.name);
    complete = close_output_stream(file) && complete;
    if (!complete) {
        written.failures.push_back(MESSAGE_OUTPUT_ERROR);
        discard_output_file(file);
        return;
    }
    // Set on the file this run created, before the rename: the final name
    // may meanwhile be a link to somewhere else.
    if (when)
        if (std::optional<std::time_t> t = formats::to_time_t(*when)) set_modification_time(file, *t);
    if (target.held) {
        bool same = equal_files(folder.out, file.temp_name, file.final_name);
        if (same || !run.options.force) {
            discard_output_file(file);
            if (same) written.name = folder.shown + target.name;
            else written.failures.push_back(MESSAGE_DIFFERS);
            return;
        }
    }
    if (!commit_output_file(file)) {
        written.failures.push_back(file.name_taken ? folder.shown + target.name + MESSAGE_EXISTS
                                                   : std::string(MESSAGE_OUTPUT_ERROR));
        return;
    }
    run.left[left_key(final_path)] = true;
    written.name = folder.shown + target.name;
}

// Creates the target for the file wanted; false, with written telling why
// or that an existing file is kept, when there is none to write.
bool start_file(Run& run, Folder& folder, const Input& input, const std::string& wanted, Target& target,
                Written& written) {
    target = create_target(run, folder, input, wanted);
    written.kept = target.kept;
    if (!target.failure.empty()) written.failures.push_back(target.failure);
    return target.failure.empty() && !target.kept;
}

// Writes bytes as the file wanted in the folder.
Written write_file(Run& run, Folder& folder, const Input& input, const std::string& wanted, io::ByteSpan bytes,
                   const std::optional<DateTime>& when) {
    Written written;
    Target target;
    if (!start_file(run, folder, input, wanted, target, written)) return written;
    bool complete = std::fwrite(bytes.data(), 1, bytes.size(), run.target_file.stream) == bytes.size();
    place_target(run, folder, target, when, complete, written);
    return written;
}

// Restores the entry straight into the file wanted: for restored bytes too
// large to hold in memory.
Written restore_to_file(Run& run, Folder& folder, const Input& input, const Entry& entry, const std::string& wanted,
                        const std::optional<DateTime>& when) {
    Written written;
    Target target;
    if (!start_file(run, folder, input, wanted, target, written)) return written;
    io::FileSink file(run.target_file.stream);
    BudgetSink sink(file, run.restore_left);
    Restored restored = restore_entry(entry, sink, true, run.today_days);
    run.restore_left -= sink.written();
    if (sink.over_budget()) written.failures.push_back(MESSAGE_TOO_MUCH);
    else if (!restored.failure.empty() && !restored.output_failed) written.failures.push_back(restored.failure);
    place_target(run, folder, target, restored.when ? restored.when : when, !restored.output_failed, written);
    return written;
}

// ---------------------------------------------------------------------------
// One entry, restored into memory and then listed, tested, written or
// opened.

// An entry and what its bytes came to.
struct Outcome {
    StreamHeader header;              // a compressed file's
    bool decoded = false;             // restored through a decoder
    bool over_limit = false;          // the restored bytes were more than MAX_INPUT_BYTES
    bool passed_on = false;           // the restored bytes went straight to standard output
    std::uint64_t restored_size = 0;  // how many bytes were restored
    Bytes restored;                   // the restored bytes, unpadded, when they were held
    io::ByteSpan bytes;               // what the entry stands for: restored or stored
    std::optional<DateTime> when;     // its file's modification time
    std::vector<std::string> failures;
    bool restore_ok = false;          // decoded, and the decoder found nothing wrong
};

const char* crc_text(const Entry& entry, const Outcome& outcome) {
    if (entry.overlaps) return "unread";
    if (entry.arc) {
        if (!outcome.decoded) return "-";
        bool mismatch = std::find(outcome.failures.begin(), outcome.failures.end(),
                                  arc::message(arc::Status::CRC_MISMATCH)) != outcome.failures.end();
        return mismatch ? "mismatch" : "ok";
    }
    if (!entry.is_member) return "-";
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
    if (entry.cut_short && !entry.arc) damage.push_back(MESSAGE_CUT_SHORT);
    if (entry.crc == lbr::CrcState::MISMATCH) damage.push_back(MESSAGE_CRC);
    return damage;
}

// Whether the entry is restored in this mode: -k keeps compressed files as
// stored (a test decodes them all the same); archive entries are always
// restored.
bool restores(const Options& options, const Entry& entry) {
    if (!is_decoded(entry)) return false;
    return entry.arc || !options.keep || options.mode == Mode::TEST;
}

// Whether bytes that begin so may turn out to be a container: the first
// byte of an archive's header, or a library's first directory entry.
bool may_be_a_container(io::ByteSpan start) {
    if (start.empty()) return true;
    if (start[0] == arc::MARKER) return true;
    if (start.size() < lbr::ENTRY_SIZE) return true;
    const lbr::Entry self = lbr::read_entry(start.first(lbr::ENTRY_SIZE));
    return self.status == lbr::STATUS_ACTIVE && self.index == 0 &&
           std::all_of(self.name.begin(), self.name.end(), [](unsigned char c) { return c == lbr::BLANK; });
}

// Where an entry's restored bytes go while they are restored: held in
// memory as long as they may be a container to open, up to a limit; once
// their start shows they cannot be one, or they pass the limit, handed on to
// pass_to (standard output, or nothing) as they come, so that a large file
// is never held for nothing.  Without pass_to, everything is held, and past
// the limit the sink refuses.  With stop_when_plain, bytes that cannot be a
// container are refused at once: the decoder stops, for an entry wanted only
// if it holds entries of its own.
class RestoreSink final : public io::ByteSink {
public:
    RestoreSink(io::ByteSink* pass_to, std::size_t limit, std::uint64_t budget, bool stop_when_plain)
        : pass_to_(pass_to), limit_(limit), budget_(budget), stop_when_plain_(stop_when_plain) {}
    bool holding() const { return !passing_; }
    // More bytes came than the budget allows; the sink refused them.
    bool over_budget() const { return over_budget_; }
    bool over_limit() const { return over_limit_; }
    // The held bytes were a container when they passed the limit.
    bool large_container() const { return large_container_; }
    Bytes take_held() { return std::move(held_); }

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        if (count > budget_ - written()) {
            over_budget_ = true;
            return false;
        }
        if (passing_) return pass_to_->write(bytes, count);
        if (count > limit_ - held_.size()) {
            if (pass_to_ == nullptr || stop_when_plain_) {
                over_limit_ = true;
                return false;
            }
            large_container_ = formats::kind_of(held_).shape == formats::Shape::CONTAINER;
            return pass_held() && pass_to_->write(bytes, count);
        }
        held_.insert(held_.end(), bytes, bytes + count);
        if (pass_to_ == nullptr || held_.size() < lbr::ENTRY_SIZE || may_be_a_container(held_)) return true;
        if (stop_when_plain_) return false;
        return pass_held();
    }

    bool pass_held() {
        passing_ = true;
        bool passed = pass_to_->write(held_);
        held_ = Bytes();
        return passed;
    }

    io::ByteSink* pass_to_;
    std::size_t limit_;
    std::uint64_t budget_;
    bool stop_when_plain_;
    Bytes held_;
    bool passing_ = false;
    bool over_limit_ = false;
    bool over_budget_ = false;
    bool large_container_ = false;
};


bool selected(const Options& options, const Entry& entry, const StreamHeader& header) {
    if (options.patterns.empty()) return true;
    const std::string& name = header.output_name;
    for (const std::string& pattern : options.patterns)
        if (glob_match(pattern, entry.display) ||
            (header.name_read && (glob_match(pattern, name) || glob_match(pattern, without_trailing_blanks(name)))))
            return true;
    return false;
}

// Reads what the entry is and restores it.  Its restored bytes are held
// when the mode needs them (files are written from them) or they may be a
// container; otherwise they go to standard output (-c) or nowhere (-l,
// -t) as they come.  An entry that is not selected is restored only as far
// as it takes to see whether it holds entries of its own.
Outcome examine(Run& run, const Entry& entry) {
    Outcome outcome;
    outcome.failures = stored_damage(entry);
    outcome.when = entry.when;
    outcome.bytes = entry.data;
    if (entry.overlaps) return outcome;
    if (formats::info_of(entry.kind).shape == formats::Shape::STREAM && !entry.arc) {
        outcome.header = read_stream_header(entry);
        if (!outcome.header.read) {
            outcome.failures.push_back(outcome.header.failure);
            return outcome;
        }
    }
    if (entry.arc && !arc::is_restored_method(entry.arc->method)) {
        outcome.failures.push_back(arc::message(arc::Status::UNSUPPORTED));
        return outcome;
    }
    const bool chosen = selected(run.options, entry, outcome.header);
    if (!restores(run.options, entry) || (!chosen && run.options.no_recursion)) return outcome;
    io::FileSink to_stdout(stdout);
    io::NullSink to_nothing;
    io::ByteSink* pass_to = nullptr;
    if (run.options.mode == Mode::TO_STDOUT && chosen) pass_to = &to_stdout;
    else if (run.options.mode != Mode::EXTRACT || !chosen) pass_to = &to_nothing;
    if (pass_to == &to_stdout) std::fflush(stdout);
    if (run.restore_left == 0) {
        outcome.failures.push_back(MESSAGE_TOO_MUCH);
        return outcome;
    }
    RestoreSink sink(pass_to, MAX_INPUT_BYTES, run.restore_left, !chosen);
    Restored restored = restore_entry(entry, sink, false, run.today_days);
    run.restore_left -= sink.written();
    if (sink.over_budget()) {
        run.restore_left = 0;
        restored.failure = MESSAGE_TOO_MUCH;
    }
    outcome.decoded = true;
    outcome.restore_ok = restored.failure.empty();
    outcome.over_limit = sink.over_limit();
    outcome.passed_on = !sink.holding();
    outcome.restored_size = sink.written();
    if (!outcome.over_limit && !restored.failure.empty()) outcome.failures.push_back(restored.failure);
    if (sink.large_container()) outcome.failures.push_back(MESSAGE_NESTED_TOO_LARGE);
    if (restored.when) outcome.when = restored.when;
    outcome.restored = sink.take_held();
    outcome.bytes = outcome.restored;
    // Not selected: only a container it holds matters.
    if (!chosen && (outcome.passed_on || !restored.failure.empty())) outcome.bytes = {};
    return outcome;
}

// The name an entry's file is created under: a compressed file's stored
// name, or the member's.
std::string wanted_name(const Entry& entry, const Outcome& outcome) {
    if (outcome.decoded && outcome.header.read) return outcome.header.output_name;
    return entry.default_file_name;
}

// Whether the entry's bytes are a container to open here; a container that
// is not opened for a bound gets a failure that says so, and is left as a
// file.
bool opens_as_container(const Run& run, const Place& place, const Entry& entry, Outcome& outcome) {
    if (run.options.no_recursion || entry.overlaps || !outcome.failures.empty() || outcome.passed_on) return false;
    if (formats::kind_of(outcome.bytes).shape != formats::Shape::CONTAINER) return false;
    if (outcome.decoded && outcome.over_limit) {
        outcome.failures.push_back(MESSAGE_NESTED_TOO_LARGE);
        return false;
    }
    if (place.level >= MAX_LEVELS) {
        outcome.failures.push_back(MESSAGE_TOO_DEEP);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The modes, for an entry that is not opened as a container.

// A JSON list of strings.
std::string json_list(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) list += ',';
        list += json_quote(texts[i]);
    }
    list += ']';
    return list;
}

std::string json_path(const Place& place, const Entry& entry) { return json_list(path_to(place, entry)); }

// An object's end: its status and the list of its failures.
std::string json_failures(const std::vector<std::string>& failures) {
    std::string text = failures.empty() ? ",\"status\":\"ok\"" : ",\"status\":\"failed\"";
    text += ",\"failures\":";
    text += json_list(failures);
    text += '}';
    return text;
}

std::string kind_label(const Entry& entry) {
    return entry.arc ? arc::method_name(entry.arc->method) : formats::info_of(entry.kind).name;
}

std::string json_entry(const Place& place, const Entry& entry, const Outcome& outcome) {
    std::string line = "{\"file\":" + json_quote(place.input.name);
    line += ",\"path\":" + json_path(place, entry);
    if (entry.is_member) line += ",\"member\":" + json_quote(entry.display);
    line += ",\"kind\":" + json_quote(entry.arc ? "arc-entry" : formats::info_of(entry.kind).name);
    if (entry.arc) line += ",\"method\":" + json_quote(arc::method_name(entry.arc->method));
    line += ",\"size\":" + std::to_string(entry.data.size());
    line += ",\"restored_size\":" + (outcome.decoded ? std::to_string(outcome.restored_size) : std::string("null"));
    line += ",\"date\":" + (outcome.when ? json_quote(formats::date_text(outcome.when)) : std::string("null"));
    line += ",\"crc\":" + json_quote(crc_text(entry, outcome));
    line += std::string(",\"cut_short\":") + (entry.cut_short ? "true" : "false");
    if (outcome.header.read) {
        line += ",\"restored_name\":" + json_quote(outcome.header.output_name);
        line += ",\"stamp\":" + json_quote(outcome.header.stamp);
    }
    if (outcome.header.old_format) line += ",\"note\":" + json_quote(MESSAGE_OLDER_FORMAT);
    return line + json_failures(outcome.failures);
}

// The listing's columns, shared by the header, the rows and the totals.
constexpr const char LIST_COLUMNS[] = "%-9s %9s %9s  %-16s  %-8s  %s";

std::string list_row(const std::string& kind, const std::string& stored, const std::string& restored,
                     const std::string& date, const std::string& crc, const std::string& name) {
    char row[160];
    std::snprintf(row, sizeof row, LIST_COLUMNS, kind.c_str(), stored.c_str(), restored.c_str(), date.c_str(),
                  crc.c_str(), "");
    return row + name;
}

// The listing's running totals for one input.
struct ListTotals {
    std::uint64_t members = 0, stored = 0, restored = 0;
    bool header_shown = false;  // the columns' names come before the first row
};
ListTotals list_totals;

std::string list_header() { return list_row("kind", "stored", "restored", "date", "crc", "name"); }

void report_all(Run& run, const std::string& place, const std::vector<std::string>& failures) {
    for (const std::string& f : failures) report_failure(run, place, f);
}

bool list_entry(Run& run, const Place& place, const Entry& entry, const Outcome& outcome) {
    ++list_totals.members;
    list_totals.stored += entry.data.size();
    list_totals.restored += outcome.decoded ? outcome.restored_size : entry.data.size();
    if (run.options.json) {
        print_line(stdout, json_entry(place, entry, outcome));
        if (!outcome.failures.empty()) run.failed = true;
        return !outcome.failures.empty();
    }
    if (!list_totals.header_shown) print_line(stdout, list_header());
    list_totals.header_shown = true;
    std::string name = joined(path_to(place, entry));
    if (name.empty()) name = place.input.name;
    if (outcome.header.read)
        name += " -> " + outcome.header.output_name + (outcome.header.stamp.empty() ? "" : " " + outcome.header.stamp);
    if (outcome.header.old_format) name += std::string(" (") + MESSAGE_OLDER_FORMAT + ")";
    print_line(stdout, list_row(kind_label(entry), std::to_string(entry.data.size()),
                                outcome.decoded ? std::to_string(outcome.restored_size) : "-",
                                formats::date_text(outcome.when), crc_text(entry, outcome), name));
    report_all(run, where(place, entry), outcome.failures);
    return !outcome.failures.empty();
}

bool test_entry(Run& run, const Place& place, const Entry& entry, const Outcome& outcome) {
    if (run.options.json) {
        print_line(stdout, json_entry(place, entry, outcome));
        if (!outcome.failures.empty()) run.failed = true;
    } else {
        if (outcome.failures.empty()) say(run, where(place, entry) + ": ok");
        report_all(run, where(place, entry), outcome.failures);
    }
    return !outcome.failures.empty();
}

// A restored CP/M LZH file is padded to whole records, as CP/M stored it; a
// failed one keeps exactly what was restored.
Bytes padded_to_records(const Bytes& bytes) {
    Bytes padded = bytes;
    padded.resize((bytes.size() + io::RECORD_SIZE - 1) / io::RECORD_SIZE * io::RECORD_SIZE, io::RECORD_PAD_BYTE);
    return padded;
}

// What an entry leaves in its folder.
enum class Leaves {
    NOTHING,             // it cannot be read, or its coding is not restored here
    STORED,              // its bytes as stored: plain, kept with -k, or of a coding that cannot be restored
    RESTORED,            // its restored bytes
    RESTORED_BY_STREAM,  // the same, restored again straight into the file: too large to hold
    EMPTY,               // the start of a file: its header failed after its name was read
};

Leaves what_it_leaves(const Options& options, const Entry& entry, const Outcome& outcome) {
    if (entry.overlaps) return Leaves::NOTHING;
    if (outcome.decoded) return outcome.over_limit ? Leaves::RESTORED_BY_STREAM : Leaves::RESTORED;
    if (entry.arc) return Leaves::NOTHING;
    if (!is_decoded(entry) || options.keep) return Leaves::STORED;
    return outcome.header.name_read ? Leaves::EMPTY : Leaves::NOTHING;
}

// The bytes the entry stands for, unpadded, on standard output.  Returns
// whether the entry failed.
bool stdout_entry(Run& run, const Place& place, const Entry& entry, const Outcome& outcome) {
    std::vector<std::string> failures = outcome.failures;
    std::fflush(stdout);
    switch (what_it_leaves(run.options, entry, outcome)) {
        case Leaves::NOTHING:
        case Leaves::EMPTY: break;
        case Leaves::STORED:
        case Leaves::RESTORED:
            // Restored bytes that could be no container went out as they came.
            if (outcome.passed_on) break;
            if (std::fwrite(outcome.bytes.data(), 1, outcome.bytes.size(), stdout) != outcome.bytes.size())
                failures.push_back(MESSAGE_OUTPUT_ERROR);
            break;
        case Leaves::RESTORED_BY_STREAM: {
            io::FileSink out(stdout);
            BudgetSink sink(out, run.restore_left);
            Restored restored = restore_entry(entry, sink, false, run.today_days);
            run.restore_left -= sink.written();
            if (sink.over_budget()) failures.push_back(MESSAGE_TOO_MUCH);
            else if (!restored.failure.empty()) failures.push_back(restored.failure);
            break;
        }
    }
    if (std::fflush(stdout) != 0 && failures.empty()) failures.push_back(MESSAGE_OUTPUT_ERROR);
    if (std::ferror(stdout)) run.stdout_failed = true;
    report_all(run, where(place, entry), failures);
    return !failures.empty();
}

// Returns whether the entry failed.
bool extract_entry(Run& run, const Place& place, const Entry& entry, const Outcome& outcome) {
    std::vector<std::string> failures = outcome.failures;
    Written written;
    const std::string restored_name = entry.arc ? entry.default_file_name : outcome.header.output_name;
    switch (what_it_leaves(run.options, entry, outcome)) {
        case Leaves::NOTHING: break;
        case Leaves::STORED:
            written = write_file(run, place.folder, place.input, entry.default_file_name, entry.data, entry.when);
            if (is_decoded(entry) && !written.name.empty()) ++run.tally.left_compressed;
            break;
        case Leaves::RESTORED: {
            bool pad = entry.kind == Kind::LZH && !entry.arc && outcome.restore_ok;
            written = write_file(run, place.folder, place.input, restored_name,
                                 pad ? padded_to_records(outcome.restored) : outcome.restored, outcome.when);
            break;
        }
        case Leaves::RESTORED_BY_STREAM:
            written = restore_to_file(run, place.folder, place.input, entry, restored_name, outcome.when);
            break;
        case Leaves::EMPTY: written = write_file(run, place.folder, place.input, restored_name, {}, entry.when); break;
    }
    if (!written.name.empty()) {
        ++run.tally.written;
        say(run, where(place, entry) + " --> " + written.name);
    }
    if (written.kept) ++run.tally.kept;
    failures.insert(failures.end(), written.failures.begin(), written.failures.end());
    report_all(run, where(place, entry), failures);
    return !failures.empty();
}

// ---------------------------------------------------------------------------
// Containers and inputs.

bool handle_bytes(Run& run, Place& place, io::ByteSpan bytes, const std::string& single_name, unsigned& selected_count);

std::string container_line(const Place& place, const Container& container) {
    std::string line = where(place) + ": " + formats::info_of(container.kind).name;
    if (container.kind == Kind::LIBRARY) {
        const char* state = container.directory_crc == lbr::CrcState::MATCHES    ? "ok"
                            : container.directory_crc == lbr::CrcState::MISMATCH ? "mismatch"
                                                                                  : "none";
        line += std::string(", directory crc ") + state;
    }
    if (container.kind == Kind::ARC && !container.end_marker) line += ", no end marker";
    return line + ", " + std::to_string(container.entries.size()) +
           (container.entries.size() == 1 ? " entry" : " entries");
}

std::string json_container(const Place& place, const Container& container) {
    std::string line = "{\"file\":" + json_quote(place.input.name);
    line += ",\"path\":";
    line += json_list(place.path);
    line += ",\"kind\":" + json_quote(formats::info_of(container.kind).name);
    if (container.kind == Kind::LIBRARY)
        line += ",\"directory_crc\":" + json_quote(container.directory_crc == lbr::CrcState::MATCHES    ? "ok"
                                                   : container.directory_crc == lbr::CrcState::MISMATCH ? "mismatch"
                                                                                                         : "none");
    if (container.kind == Kind::ARC) line += std::string(",\"end_marker\":") + (container.end_marker ? "true" : "false");
    line += ",\"entries\":" + std::to_string(container.entries.size());
    return line + json_failures(container.problems);
}

void handle_entry(Run& run, Place& place, const Entry& entry, unsigned& selected_count) {
    Outcome outcome = examine(run, entry);
    if (opens_as_container(run, place, entry, outcome)) {
        std::string name = dos_name(run.options, wanted_name(entry, outcome));
        if (name.empty()) name = dos_name(run.options, entry.default_file_name);
        std::unique_ptr<Folder> folder = folder_inside(place.folder, name.empty() ? "_" : name);
        folder->when = outcome.when;
        Place inner{place.input, path_to(place, entry), *folder, place.level + 1};
        if (inner.path.empty()) inner.path.push_back(name);
        handle_bytes(run, inner, outcome.bytes, "", selected_count);
        finish_folder(*folder);
        return;
    }
    if (!selected(run.options, entry, outcome.header)) return;
    ++selected_count;
    ++run.tally.members;
    bool failed = false;
    switch (run.options.mode) {
        case Mode::LIST: failed = list_entry(run, place, entry, outcome); break;
        case Mode::TEST: failed = test_entry(run, place, entry, outcome); break;
        case Mode::TO_STDOUT: failed = stdout_entry(run, place, entry, outcome); break;
        case Mode::EXTRACT: failed = extract_entry(run, place, entry, outcome); break;
    }
    ++(failed ? run.tally.failed : run.tally.ok);
}

// The bytes of an input, or of a container found inside one: a container's
// entries, or one compressed file (named single_name as stored).  False when
// they are of no kind the program opens.
bool handle_bytes(Run& run, Place& place, io::ByteSpan bytes, const std::string& single_name, unsigned& selected_count) {
    const formats::KindInfo& kind = formats::kind_of(bytes);
    if (kind.shape == formats::Shape::CONTAINER) {
        Container container = read_container(bytes, kind.kind, run.today_days, run.entries_left);
        run.entries_left -= container.entries.size();
        if (run.options.mode == Mode::LIST) {
            if (run.options.json) {
                print_line(stdout, json_container(place, container));
                if (!container.problems.empty()) run.failed = true;
            } else {
                print_line(stdout, container_line(place, container));
            }
        }
        if (!container.problems.empty()) ++run.tally.failed;
        if (!(run.options.mode == Mode::LIST && run.options.json)) report_all(run, where(place), container.problems);
        for (const Entry& entry : container.entries) handle_entry(run, place, entry, selected_count);
        return true;
    }
    if (kind.shape == formats::Shape::STREAM) {
        Entry entry;
        entry.display = place.input.name;
        entry.kind = kind.kind;
        entry.data = bytes;
        entry.default_file_name = single_name;
        handle_entry(run, place, entry, selected_count);
        return true;
    }
    fail_whole(run, where(place), MESSAGE_NEITHER);
    return false;
}

void print_list_totals() {
    if (!list_totals.header_shown) return;
    print_line(stdout, list_row("", "---------", "---------", "", "", "--------"));
    print_line(stdout, list_row("", std::to_string(list_totals.stored), std::to_string(list_totals.restored), "", "",
                                std::to_string(list_totals.members) +
                                    (list_totals.members == 1 ? " member" : " members")));
}

// The input's own folder for its entries: the output folder, or with -S a
// folder inside it named as the input file.
std::unique_ptr<Folder> input_folder(Run& run, Folder& top, const std::string& name) {
    if (!run.options.subfolders) return nullptr;
    std::string folder_name = dos_name(run.options, std::filesystem::path(name).filename().string());
    if (is_stdin(name) || folder_name.empty()) return nullptr;
    return folder_inside(top, folder_name);
}

void handle_input(Run& run, Folder& top, const std::string& name) {
    Input input;
    input.name = name;
    ++run.tally.inputs;
    run.entries_left = MAX_ENTRIES_PER_INPUT;
    run.restore_left = MAX_RESTORED_PER_INPUT;
    bool listing = run.options.mode == Mode::LIST && !run.options.json;
    list_totals = {};
    try {
        Reading reading = read_input(run, input);
        if (reading == Reading::FAILED && errno == 0) errno = EIO;
        switch (reading) {
            case Reading::DONE: {
                if (run.options.subfolders && is_stdin(name)) {
                    fail_whole(run, name, "standard input has no name to make a folder of");
                    break;
                }
                std::unique_ptr<Folder> own = input_folder(run, top, name);
                Place place{input, {}, own ? *own : top, 1};
                unsigned selected_count = 0;
                // Standard input has no name to write the file under as stored.
                std::string single = is_stdin(name) ? "" : std::filesystem::path(name).filename().string();
                bool opened = handle_bytes(run, place, input.bytes, single, selected_count);
                if (listing) print_list_totals();
                if (opened && !run.options.patterns.empty() && selected_count == 0) fail_whole(run, name, MESSAGE_NO_MATCH);
                if (own) finish_folder(*own);
                break;
            }
            case Reading::FAILED:
                fail_whole(run, name, std::string(MESSAGE_CANNOT_OPEN_INPUT) + " (" + std::strerror(errno) + ")");
                break;
            case Reading::FOLDER: fail_whole(run, name, MESSAGE_IS_FOLDER); break;
            case Reading::TOO_LARGE: fail_whole(run, name, MESSAGE_TOO_LARGE); break;
        }
    } catch (const std::bad_alloc&) {
        fail_whole(run, name, MESSAGE_NO_MEMORY);
    }
    close_input_file(input);
}

// ---------------------------------------------------------------------------
// The closing summary and the progress line.

std::string plural(std::uint32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void print_summary(const Run& run) {
    const Tally& t = run.tally;
    std::string line = std::string(PROGRAM) + ": " + plural(t.inputs, "input", "inputs") + ", " +
                       plural(t.members, "member", "members") + ": ";
    if (run.options.mode == Mode::EXTRACT)
        line += plural(t.written, "file written", "files written") + ", " + std::to_string(t.kept) + " kept, " +
                std::to_string(t.failed) + " failed";
    else
        line += std::to_string(t.ok) + " ok, " + std::to_string(t.failed) + " failed";
    if (t.left_compressed != 0) line += "; " + plural(t.left_compressed, "member", "members") + " left compressed";
    if (t.skipped != 0) line += "; " + plural(t.skipped, "file", "files") + " of no known kind skipped";
    print_line(stderr, line);
}

bool shows_summary(const Run& run) {
    if (run.options.mode == Mode::LIST) return false;
    if (run.options.quiet && !run.failed) return false;
    return run.failed || run.tally.inputs > 1 || run.tally.left_compressed != 0 || run.tally.skipped != 0;
}

bool stderr_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

void show_progress(std::size_t done, std::size_t all, const std::string& name) {
    std::string line = "[" + std::to_string(done) + "/" + std::to_string(all) + "] " + visible_text(name);
    if (line.size() > 72) line = line.substr(0, 72);
    std::fputs(("\r\033[K" + line).c_str(), stderr);
    std::fflush(stderr);
    progress_shown = true;
}

#ifndef _WIN32
// -t over several inputs: each input's checks are independent of the
// others', so they are spread over worker processes (the decoders' state is
// one static instance per process), and the parent prints what each input
// printed, in the order of the inputs, exactly as one process would have.
// A worker writes its inputs' records to a temporary file of its own:
//   index, failed, the tally's eight figures, line count, then per line:
//   stream (1 or 2), length, bytes.
// An input that no record came back for (a worker that died) is tested here.
// A worker ends with its parent.

void put_word(std::FILE* f, std::uint32_t v) { std::fwrite(&v, sizeof v, 1, f); }
bool get_word(std::FILE* f, std::uint32_t& v) { return std::fread(&v, sizeof v, 1, f) == 1; }

struct InputRecord {
    bool done = false, failed = false;
    Tally tally;
    std::vector<HeldLine> lines;
};

constexpr std::size_t TALLY_WORDS = sizeof(Tally) / sizeof(std::uint32_t);
static_assert(sizeof(Tally) == TALLY_WORDS * sizeof(std::uint32_t), "the tally is a run of words");

[[noreturn]] void run_worker(Run& run, Folder& top, const std::vector<std::string>& inputs, std::size_t worker,
                             std::size_t workers, std::FILE* records, pid_t parent) {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    if (::getppid() != parent) ::_exit(1);  // the parent ended before the line above
    for (std::size_t i = worker; i < inputs.size(); i += workers) {
        std::vector<HeldLine> lines;
        held_lines = &lines;
        run.failed = false;
        run.tally = {};
        handle_input(run, top, inputs[i]);
        put_word(records, static_cast<std::uint32_t>(i));
        put_word(records, run.failed);
        std::uint32_t figures[TALLY_WORDS];
        std::memcpy(figures, &run.tally, sizeof figures);
        for (std::uint32_t figure : figures) put_word(records, figure);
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
    while (get_word(records, index) && get_word(records, failed)) {
        InputRecord record;
        std::uint32_t figures[TALLY_WORDS];
        for (std::uint32_t& figure : figures)
            if (!get_word(records, figure)) return;
        std::memcpy(&record.tally, figures, sizeof figures);
        if (!get_word(records, count) || index >= by_input.size()) return;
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

void add_tally(Tally& to, const Tally& from) {
    to.inputs += from.inputs;
    to.members += from.members;
    to.written += from.written;
    to.kept += from.kept;
    to.failed += from.failed;
    to.ok += from.ok;
    to.left_compressed += from.left_compressed;
    to.skipped += from.skipped;
}

// Returns false when the inputs were not worth spreading (then nothing was
// done).
bool test_in_workers(Run& run, Folder& top, const std::vector<std::string>& inputs) {
    std::size_t workers = std::min<std::size_t>({std::thread::hardware_concurrency(), inputs.size(), 32});
    // Standard input can be read once, by one process: given under any
    // name, it is all tested here.
    bool reads_stdin = std::any_of(inputs.begin(), inputs.end(),
                                   [](const std::string& name) { return is_stdin(name) || names_stdin(name); });
    if (run.options.mode != Mode::TEST || workers < 2 || reads_stdin) return false;
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<std::FILE*> records;
    std::vector<pid_t> pids;
    const pid_t parent = ::getpid();
    for (std::size_t w = 0; w < workers; ++w) {
        std::FILE* f = std::tmpfile();
        if (f == nullptr) break;
        pid_t pid = ::fork();
        if (pid == 0) run_worker(run, top, inputs, w, workers, f, parent);
        if (pid < 0) {
            std::fclose(f);
            break;
        }
        records.push_back(f);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    std::vector<InputRecord> by_input(inputs.size());
    for (std::FILE* f : records) {
        read_records(f, by_input);
        std::fclose(f);
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!by_input[i].done) {
            handle_input(run, top, inputs[i]);
            continue;
        }
        for (const HeldLine& line : by_input[i].lines) {
            if (line.to_stderr) std::fflush(stdout);
            print_line(line.to_stderr ? stderr : stdout, line.text);
        }
        if (by_input[i].failed) run.failed = true;
        add_tally(run.tally, by_input[i].tally);
    }
    return true;
}
#endif

}  // namespace

void test_bytes(const std::string& name, io::ByteSpan bytes, std::vector<std::string>& lines) {
    Run run;
    run.options.mode = Mode::TEST;
    run.today_days = TEST_TODAY - lbr::day_number(0);  // the same day, counted from 1970
    std::vector<HeldLine> held;
    held_lines = &held;
    Input input;
    input.name = name;
    Folder top;
    Place place{input, {}, top, 1};
    unsigned selected_count = 0;
    handle_bytes(run, place, bytes, name, selected_count);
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
    run.today_days = formats::today_in_days();

    if (run.options.mode == Mode::TO_STDOUT) {
        run.options.quiet = true;  // nothing but the bytes on standard output
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
    }
    Folder top;
    top.path = run.options.directory;
    std::vector<std::string> inputs = expand_inputs(run);
    // Every input, those found in folders among them, is kept from being replaced.
    run.inputs = identify_inputs(inputs);
#ifndef _WIN32
    bool tested = test_in_workers(run, top, inputs);
#else
    bool tested = false;
#endif
    bool progress = !tested && inputs.size() > 1 && !run.options.quiet && stderr_is_terminal();
    if (!tested) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (progress) show_progress(i, inputs.size(), inputs[i]);
            handle_input(run, top, inputs[i]);
        }
    }
    clear_progress();
    finish_folder(top);
    bool stdout_written = std::fflush(stdout) == 0 && !std::ferror(stdout) && !stdout_line_failed;
    if (!stdout_written && !run.stdout_failed) report_failure(run, "standard output", MESSAGE_OUTPUT_ERROR);
    if (shows_summary(run)) print_summary(run);
    return run.failed ? EXIT_FAILED : EXIT_OK;
}

}  // namespace unpack
