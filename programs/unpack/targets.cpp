// SPDX-License-Identifier: MIT
#include "programs/unpack/targets.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "formats/cp437.hpp"

namespace unpack {

namespace {

constexpr const char MESSAGE_EXISTS[] = " exists; not replaced (use -f)";
constexpr const char MESSAGE_DIFFERS[] = "differs from the file this run wrote as ";
constexpr const char MESSAGE_DAMAGED_KEPT[] = " exists; a file that failed its check does not replace it";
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

Target create_target(Run& run, Folder& folder, const Input& input, const std::string& name) {
    Target target;
    target.name = name;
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

// Bytes that cannot stand in a name on any system the program writes to:
// those the DOS-style rule refuses, and the separators of folders and drives.
bool cannot_stand(unsigned char c) { return c < 0x20 || c == 0x7F || std::strchr("\"*<>?|/\\:", c) != nullptr; }

// The name up to its first byte that cannot stand in one.
std::string standing_part(const std::string& name) {
    std::size_t end = 0;
    while (end < name.size() && !cannot_stand(static_cast<unsigned char>(name[end]))) ++end;
    return name.substr(0, end);
}

// At most n bytes of text, never ending inside a UTF-8 sequence.
std::string at_most(const std::string& text, std::size_t n) {
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// The name cut as a CP/M name: at most 8 bytes, a dot, at most 3 more.
std::string cpm_sized(const std::string& name) {
    std::size_t dot = name.find('.');
    if (dot == std::string::npos) return at_most(name, 8);
    std::string extension = name.substr(dot + 1);
    extension = at_most(extension.substr(0, extension.find('.')), 3);
    return at_most(name.substr(0, dot), 8) + (extension.empty() ? "" : "." + extension);
}

// The stored name's extension, as far as it can stand, at most 3 bytes.
std::string standing_extension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : at_most(standing_part(name.substr(dot + 1)), 3);
}

// Whether name in the folder is one this run left.
bool left_by_run(const Run& run, const Folder& folder, const std::string& name) {
    return run.left.count(left_key(path_in(folder, name))) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names of what is created.

std::string utf8_name(const std::string& name) {
    return cp437::is_valid_utf8(name) ? name : cp437::to_utf8(name);
}

std::string created_name(const Options& options, const std::string& name) {
    std::string out = utf8_name(name);
    if (options.lower)
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!out.empty() && out[0] == '.') out[0] = '_';
    return out;
}

std::string dos_name(const Options& options, const std::string& wanted) {
    char file_name[OUTPUT_PATH_SIZE];
    std::string name = created_name(options, wanted);
    // A name that holds a zero byte would be cut short by it: refused, as
    // any other control byte is.
    if (name.find('\0') != std::string::npos || !dos_file_name(name.c_str(), file_name, sizeof file_name) ||
        std::strlen(file_name) > MAX_NAME_BYTES)
        return "";
    return file_name;
}

ChosenName choose_name(const Options& options, const Wanted& wanted) {
    if (std::string name = dos_name(options, wanted.stored); !name.empty()) return {name, NameFrom::STORED};
    const std::string stored = utf8_name(wanted.stored);
    const std::string extension = standing_extension(stored);
    // A cut before the extension keeps the extension: "WHAT?.TXT" is WHAT.TXT.
    std::string cut = standing_part(stored);
    if (!cut.empty() && cut.find('.') == std::string::npos && !extension.empty()) cut += "." + extension;
    if (std::string name = cut.empty() ? "" : dos_name(options, cpm_sized(cut)); !name.empty())
        return {name, NameFrom::CUT};
    const std::string own = utf8_name(wanted.own);
    const std::string own_name = extension.empty() ? own : own.substr(0, own.rfind('.')) + "." + extension;
    if (std::string name = dos_name(options, own_name); !name.empty()) return {name, NameFrom::OWN};
    if (std::string name = dos_name(options, cpm_sized(standing_part(own_name))); !name.empty())
        return {name, NameFrom::OWN};
    return {dos_name(options, wanted.numbered), NameFrom::NUMBERED};
}

// How each NameFrom is told, in its order.
constexpr const char* NAME_FROM_TEXT[] = {"its stored name", "its stored name cut", "its own name", "its number"};
static_assert(std::size(NAME_FROM_TEXT) == static_cast<std::size_t>(NameFrom::NUMBERED) + 1, "one text per step");

std::string fallback_note(const ChosenName& chosen, const std::string& shown_folder) {
    return "stored name cannot be a file name; written as " + shown_folder + chosen.name + " (" +
           NAME_FROM_TEXT[static_cast<int>(chosen.from)] + ")";
}

FolderNames folder_names(const Options& options, const std::vector<std::string>& stored) {
    FolderNames made;
    for (std::string part : stored) {
        if (made.names.size() == MAX_FOLDER_DEPTH) {
            made.changed = true;
            break;
        }
        const bool drive = part.size() == 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]));
        if (part.empty() || part == "." || drive) {
            made.changed = true;
            continue;
        }
        // A drive separator inside a part would name a drive on Windows.
        if (part.find(':') != std::string::npos) {
            std::replace(part.begin(), part.end(), ':', '_');
            made.changed = true;
        }
        const std::string name = choose_name(options, {part, part, "_"}).name;
        if (name.empty() || name != created_name(options, part)) made.changed = true;
        made.names.push_back(name.empty() ? std::string(1, '_') : name);
    }
    return made;
}

std::string folders_note(const std::string& written_name) {
    return "stored folders cannot all be folder names; written as " + written_name;
}

std::string distinct_name(const std::string& name, unsigned n) {
    std::size_t dot = name.rfind('.');
    // A dot at the start begins no extension.
    if (dot == 0 || dot == std::string::npos) dot = name.size();
    return name.substr(0, dot) + "~" + std::to_string(n) + name.substr(dot);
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
        // A folder inside one refused is refused with it, and that was told.
        if (!open_folder(run, *folder.parent)) {
            folder.refused = true;
            return false;
        }
        FileIdentity identity;
        // A folder of the name that leads to an input is no place for files.
        opened = !(identity_in_folder(folder.parent->out, folder.name.c_str(), identity) && run.inputs.count(identity)) &&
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

// Puts the temporary file in place.  A file whose bytes could not all be
// written never replaces anything: it is removed.  One that failed its
// check never replaces a file that stood before the run, even with -f.  On
// a name that this run left, it is compared with that file and with those
// the run left under the name's distinct forms (NAME~2.EXT, ...): the same
// bytes are counted as identical and nothing new is made; other bytes go
// under the first distinct form still free, and that is told.
void place_target(Run& run, Folder& folder, const Target& target, const std::optional<DateTime>& when,
                  bool complete, bool damaged, Written& written) {
    OutputFile& file = run.target_file;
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
    if (damaged) file.replace = false;
    // Each name in turn: one the run left is compared, one taken by a file
    // from before the run is stepped over (a distinct form only: the name
    // itself was settled when the target was created).
    constexpr unsigned MAX_DISTINCT = 1000;
    std::string name = target.name;
    for (unsigned n = 1;; name = distinct_name(target.name, ++n)) {
        if (n > MAX_DISTINCT) {
            written.failures.push_back(folder.shown + target.name + MESSAGE_EXISTS);
            discard_output_file(file);
            return;
        }
        if (left_by_run(run, folder, name)) {
            if (equal_files(folder.out, file.temp_name, name.c_str())) {
                discard_output_file(file);
                written.name = folder.shown + name;
                written.identical = true;
                return;
            }
            continue;
        }
        if (n > 1) file.replace = false;
        std::snprintf(file.final_name, sizeof file.final_name, "%s", name.c_str());
        if (try_commit_output_file(file)) break;
        if (!file.pending || n == 1) {
            written.failures.push_back(!file.name_taken ? std::string(MESSAGE_OUTPUT_ERROR)
                                       : damaged    ? folder.shown + name + MESSAGE_DAMAGED_KEPT
                                                    : folder.shown + name + MESSAGE_EXISTS);
            if (file.pending) discard_output_file(file);
            return;
        }
    }
    run.left[left_key(path_in(folder, name))] = true;
    written.name = folder.shown + name;
    if (name != target.name)
        written.notes.push_back(std::string(MESSAGE_DIFFERS) + folder.shown + target.name + "; written as " +
                                written.name);
}

// Creates the target for the file wanted; false, with written telling why
// or that an existing file is kept, when there is none to write.
bool start_file(Run& run, Folder& folder, const Input& input, const Wanted& wanted, Target& target,
                Written& written) {
    const ChosenName chosen = choose_name(run.options, wanted);
    if (chosen.from != NameFrom::STORED && !chosen.name.empty())
        written.notes.push_back(fallback_note(chosen, folder.shown));
    target = create_target(run, folder, input, chosen.name);
    written.kept = target.kept;
    if (!target.failure.empty()) written.failures.push_back(target.failure);
    return target.failure.empty() && !target.kept;
}

// Writes bytes as the file wanted in the folder.
Written write_file(Run& run, Folder& folder, const Input& input, const Wanted& wanted, io::ByteSpan bytes,
                   const std::optional<DateTime>& when, bool damaged) {
    Written written;
    Target target;
    if (!start_file(run, folder, input, wanted, target, written)) return written;
    bool complete = std::fwrite(bytes.data(), 1, bytes.size(), run.target_file.stream) == bytes.size();
    place_target(run, folder, target, when, complete, damaged, written);
    return written;
}

}  // namespace unpack
