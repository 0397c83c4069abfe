// SPDX-License-Identifier: MIT
// Where morvelin-unpack's files go: the folders (the output folder, an
// input's with -S, a nested container's, each made when its first file is
// written and dated by its container when done), the names files are
// created under (a stored name that cannot be one replaced by the first of
// its fallbacks that can), and the safe writing of a file: created new
// beside its name, compared with the files of that name this run left (the
// same bytes counted as identical, other bytes kept beside them as
// NAME~2.EXT), renamed into place, never over one of the run's inputs, and
// never, when it failed its check, over a file from before the run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/dates.hpp"
#include "io/sink.hpp"
#include "output/output_file.hpp"
#include "programs/unpack/inputs.hpp"
#include "programs/unpack/run_state.hpp"

namespace unpack {

using formats::DateTime;

inline constexpr const char MESSAGE_CANNOT_OPEN_OUTPUT[] = "Cannot open output file";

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

// A name is at most this many bytes on every file system the program writes to.
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// The name made valid UTF-8: one that is not has each byte from 0x80 up
// read as code page 437, the PC's own, as ZIP's names and MS-DOS's are.
std::string utf8_name(const std::string& name);
// The name as it is created: valid UTF-8, -L lowers it, and a name that
// would be hidden (a leading dot: no CP/M name has one) gets '_' in its place.
std::string created_name(const Options& options, const std::string& name);
// The name as a DOS-style system creates it, or "" when it cannot be one.
std::string dos_name(const Options& options, const std::string& wanted);

// The names a file or folder may be created under, in the order they are
// tried: the name stored for it; that name cut at its first byte that
// cannot stand in a name, to at most 8 + 3 as a CP/M name is; its own name
// (a member's or entry's name, given the stored name's extension when that
// can stand); a name made of its container's and its own number.
struct Wanted {
    std::string stored, own, numbered;
};
enum class NameFrom { STORED, CUT, OWN, NUMBERED };
struct ChosenName {
    std::string name;  // "" when not even the numbered name can be made
    NameFrom from = NameFrom::STORED;
};
ChosenName choose_name(const Options& options, const Wanted& wanted);
// The folders an entry's stored folders are made as, each under the one
// before: a part that names no folder (empty, as a root's or a doubled
// '/', or ".") or a drive ("C:") is left out; any other goes by the name
// rules above, so that ".." and a device name become names of their own.
// Past MAX_FOLDER_DEPTH folders the rest are left out, so that no path
// holds the run to thousands of folders (and their handles, held open).
// changed: a part was left out or made another name.
inline constexpr std::size_t MAX_FOLDER_DEPTH = 32;
struct FolderNames {
    std::vector<std::string> names;
    bool changed = false;
};
FolderNames folder_names(const Options& options, const std::vector<std::string>& stored);
// The note that tells where a file went when its stored folders could not all be made.
std::string folders_note(const std::string& written_name);
// The line that tells which name a file got when its stored one could not be it.
std::string fallback_note(const ChosenName& chosen, const std::string& shown_folder);
// The name that tells the nth file of one name from the first: "NAME~2.EXT".
std::string distinct_name(const std::string& name, unsigned n);
// CP/M pads short names with spaces.
std::string without_trailing_blanks(const std::string& name);

// Opens the folder, making it and those above it as needed; false (reported
// once) when it cannot be.
bool open_folder(Run& run, Folder& folder);
// A folder inside parent for a container's entries, named as its file would
// have been.
std::unique_ptr<Folder> folder_inside(Folder& parent, const std::string& name);
// Closes the folder and gives it its container's date, once its files are in.
void finish_folder(Folder& folder);

// What writing an entry's file came to: the name it left (empty when it left
// none), whether an existing file was kept, and its failures.
struct Written {
    std::string name;
    bool kept = false;
    bool identical = false;  // the same bytes as a file this run wrote: nothing new created
    std::vector<std::string> failures;
    std::vector<std::string> notes;  // told, but no failure: the name it got and why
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

// Creates the target for the file wanted; false, with written telling why
// or that an existing file is kept, when there is none to write.
bool start_file(Run& run, Folder& folder, const Input& input, const Wanted& wanted, Target& target,
                Written& written);
// Puts the temporary file in place (see targets.cpp); complete: every byte
// of it was written; damaged: what it holds failed its check.
void place_target(Run& run, Folder& folder, const Target& target, const std::optional<DateTime>& when,
                  bool complete, bool damaged, Written& written);
// Writes bytes as the file wanted in the folder.
Written write_file(Run& run, Folder& folder, const Input& input, const Wanted& wanted, io::ByteSpan bytes,
                   const std::optional<DateTime>& when, bool damaged);

}  // namespace unpack
