// SPDX-License-Identifier: MIT
// The restored file on disk: named by the DOS-style rule, created new under
// a temporary name beside its final one, and renamed into place when the run
// ends, on success and after a failure alike.
//
// So the restored name holds either what it held before or a whole result:
// an existing file, symbolic link or hard link of that name is replaced as a
// directory entry, never written through; two runs restoring the same name at
// once leave one complete result; a run that is interrupted (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE; Ctrl-C, Ctrl-Break or a closed console
// on Windows) removes its temporary file and ends as the signal would have
// ended it.  A run killed outright (SIGKILL, a crash, a power cut) leaves the
// old file untouched and its temporary file, NAME.morvelin-PID-N, beside
// it: later runs step over such a file and never remove it, since whether
// its process is gone cannot be known from here (another machine, or
// another PID namespace, may write to the same folder under the same
// process number).  The new file gets the permissions a new file gets (0666
// less the umask).
//
// Refused before anything is created: a name the DOS-style rule refuses; an
// existing entry of that name that is neither a regular file nor a symbolic
// link (a directory, a FIFO, a device, a socket); a regular file the user may
// not write; an entry the user may not replace (another user's, in a
// directory with the sticky bit, such as /tmp); the compressed file itself,
// by any of its names.
//
// Files are made in an output folder opened once (on POSIX, every step is
// taken on a descriptor of it, with openat and its kin; on Windows a handle
// is held on it that lets nobody rename or remove it meanwhile), so that
// every file of a run lands in the folder that was opened, even if its name
// is meanwhile made to lead somewhere else.
//
// The caller owns the record of each file and decides its end: it commits
// the file (the rename) or discards it; nothing here renames on its own.
//
// Memory: a record of two names and a path, the caller's; nothing is
// allocated.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

inline constexpr std::size_t OUTPUT_PATH_SIZE = 4096;

// What tells one file from another whatever its names: the device and the
// inode (on Windows, the volume and the file index).
struct FileIdentity {
    std::uint64_t volume = 0, index = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
// The file that path leads to (following links), or the one stream reads;
// false when there is none or the platform cannot say.
bool identity_of(const char* path, FileIdentity& identity);
bool identity_of(std::FILE* stream, FileIdentity& identity);

struct OutputFolder {
    const char* path;             // as given, the caller's; "" for the current directory
#ifdef _WIN32
    void* handle;                 // held open while the folder is in use
#else
    int fd;                       // every name below is taken relative to it
#endif
};

// Opens the folder at path ("" for the current directory) for the files of
// a run; false when it is not a folder that can be opened.  path must
// outlive the folder's use.
bool open_output_folder(OutputFolder& folder, const char* path);
void close_output_folder(OutputFolder& folder);
// Opens the folder name inside parent for files, making it first when there
// is none; false when name is taken by anything but a folder (a link to one
// included: a folder made here is never reached through a link).  path is
// parent's path and name joined, the caller's, and must outlive the folder's
// use.
bool open_subfolder(const OutputFolder& parent, const char* name, const char* path, OutputFolder& folder);
// Sets the modification time of the folder name inside parent.
void set_folder_time(const OutputFolder& parent, const char* name, std::time_t when);

struct OutputFile {
    const OutputFolder* folder;
    char final_name[OUTPUT_PATH_SIZE];  // in the folder
    char temp_name[OUTPUT_PATH_SIZE];
    std::FILE* stream;  // the temporary file, open for writing, until closed
    bool pending;       // the temporary file exists and awaits its rename
    bool replace;       // the rename may replace an existing entry of the name
    bool name_taken;    // the last rename that could not replace found the name taken
};

// The file name that the stored name name is created under, the same on
// every platform: trailing spaces and dots dropped (CP/M pads short names
// with spaces, and Windows drops both).  Returns false, leaving out
// undefined, for a name that is empty after dropping, that holds a control
// byte (0x01..0x1F, 0x7F) or one of " * < > ? |, that does not fit, or, on
// Windows, that is a reserved device name (CON, NUL, COM1, ...) with any
// extension.
bool dos_file_name(const char* name, char* out, std::size_t size);
// The length of the name's first length bytes with trailing spaces and dots
// dropped, as dos_file_name drops them.
std::size_t dos_name_length(const char* name, std::size_t length);



enum class OutputCreation {
    CREATED,
    EXISTS,   // replace was false and the name is taken
    REFUSED,  // the name, its entry or the platform refused
};

// Creates the temporary file for file_name (already a DOS file name) in
// folder, open for writing in file.stream.  input is the open compressed
// file, which the name must not lead back to.  An existing entry of the name
// is replaced at the rename only when replace is true.
OutputCreation create_output_file(OutputFile& file, const OutputFolder& folder, const char* file_name,
                                  std::FILE* input, bool replace);

// Sets the temporary file's modification time (before the rename: the final
// name may meanwhile lead somewhere else).
void set_modification_time(const OutputFile& file, std::time_t when);
// Opens name in folder for reading, following no link; null when it cannot.
std::FILE* open_in_folder(const OutputFolder& folder, const char* name);
// The file that name in folder leads to (following links).
bool identity_in_folder(const OutputFolder& folder, const char* name, FileIdentity& identity);

// Makes the signals above (those the process was not started to ignore),
// and on Windows the console's events, first remove the temporary file
// being written, then end the process with their default action.  Called
// once, at a program's start; one output file at a time is pending.
void remove_temporary_file_on_signals();

// Closes the stream; false when the last bytes could not be written.
bool close_output_stream(OutputFile& file);

// Closes the stream if open and renames the temporary file onto its final
// name.  Returns false when the close or the rename fails; after a failed
// rename the temporary file is removed: the name keeps what it held.
bool commit_output_file(OutputFile& file);

// Closes the stream if open and removes the temporary file: the name keeps
// what it held.
void discard_output_file(OutputFile& file);
