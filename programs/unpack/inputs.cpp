// SPDX-License-Identifier: MIT
#include "programs/unpack/inputs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "formats/kinds.hpp"

namespace unpack {

namespace {

using Bytes = std::vector<unsigned char>;

// What a -r walk reads of a file to tell whether it is of a known kind.
constexpr std::size_t KIND_PROBE_BYTES = 64 * 1024;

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

// What a file found by -r is, by its first bytes: of a kind the program
// opens (null), or the row of another kind, plain among them.
const formats::Format* kind_not_opened(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (f == nullptr) return nullptr;  // let the run say why it cannot be read
    Bytes probe(KIND_PROBE_BYTES);
    probe.resize(std::fread(probe.data(), 1, probe.size(), f));
    std::fclose(f);
    return formats::is_known_from_start(probe) ? nullptr : &formats::kind_of(probe);
}

}  // namespace

bool is_stdin(const std::string& name) { return name == "-"; }

bool names_stdin(const std::string& name) {
    FileIdentity named, standard;
    return !is_stdin(name) && identity_of(name.c_str(), named) && identity_of(stdin, standard) && named == standard;
}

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

std::set<FileIdentity> identify_inputs(const std::vector<std::string>& names) {
    std::set<FileIdentity> inputs;
    for (const std::string& input : names) {
        FileIdentity identity;
        bool known = is_stdin(input) ? identity_of(stdin, identity) : identity_of(input.c_str(), identity);
        if (known) inputs.insert(identity);
    }
    return inputs;
}

namespace {

constexpr const char MESSAGE_CANNOT_READ_FOLDER[] = "Cannot read folder";

// The files of known kind in folder and the folders below it, into found;
// those of a kind known but not opened into others, and the rest counted as
// skipped.  A folder that cannot be read (its permissions, a read error
// partway) is reported, fails the run, and the walk goes on with the rest.
// A link to a folder is not followed: the walk never leaves the tree it was
// given, nor goes round a loop.
void find_inputs(Run& run, const std::filesystem::path& folder, std::vector<std::string>& found,
                 std::vector<std::pair<std::string, const formats::Format*>>& others) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error), end;
    std::vector<std::filesystem::path> below;
    for (; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        if (it->is_directory(type_error) && !it->is_symlink(type_error)) {
            below.push_back(it->path());
            continue;
        }
        if (!it->is_regular_file(type_error)) continue;
        // Named with '/' on every system, as the folder's name was given.
        const formats::Format* kind = kind_not_opened(it->path());
        if (kind == nullptr) found.push_back(it->path().generic_string());
        else if (kind->shape == formats::Shape::NOT_OPENED) others.emplace_back(it->path().generic_string(), kind);
        else ++run.tally.skipped;
    }
    if (error)
        fail_whole(run, folder.generic_string(), std::string(MESSAGE_CANNOT_READ_FOLDER) + " (" + error.message() + ")");
    for (const std::filesystem::path& inner : below) find_inputs(run, inner, found, others);
}

}  // namespace

std::vector<std::string> expand_inputs(Run& run) {
    std::vector<std::string> inputs;
    for (const std::string& name : run.options.inputs) {
        std::error_code error;
        if (!run.options.recursive || is_stdin(name) || !std::filesystem::is_directory(name, error)) {
            inputs.push_back(name);
            continue;
        }
        std::vector<std::string> found;
        std::vector<std::pair<std::string, const formats::Format*>> others;  // of a kind known, not opened
        find_inputs(run, name, found, others);
        for (const std::string& path : found) {
            std::string in = std::filesystem::path(path).parent_path().lexically_relative(name).generic_string();
            run.found_in[path] = in == "." ? "" : in;
        }
        std::sort(found.begin(), found.end());
        std::sort(others.begin(), others.end());
        for (const auto& [path, kind] : others) tell_not_opened(run, path, *kind, false);
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    return inputs;
}

}  // namespace unpack
