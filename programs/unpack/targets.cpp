// SPDX-License-Identifier: MIT
#include "programs/unpack/targets.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace unpack {

namespace {

constexpr const char MESSAGE_EXISTS[] = " exists; not replaced (use -f)";
constexpr const char MESSAGE_DIFFERS[] = "differs from an earlier member of the same name; not replaced";
constexpr const char MESSAGE_NO_FOLDER[] = "Cannot create output folder";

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

}  // namespace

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

}  // namespace unpack
