// SPDX-License-Identifier: MIT
// The restored file: the DOS-style name rule, the checks on the name's
// current entry, the exclusive creation of a temporary file beside it, and
// the rename that puts it in place.
#include "output/output_file.hpp"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Bytes that no DOS-style file name may hold (besides the separators, which
// never reach here).
bool is_refused_byte(unsigned char c) { return c < 0x20 || c == 0x7F || std::strchr("\"*<>?|", c) != nullptr; }

#ifdef _WIN32
// Names that Windows opens as devices, whatever their extension.
bool is_device_name(const char* name) {
    static const char* const DEVICES[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",   "COM3",    "COM4",
                                          "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1",   "LPT2",    "LPT3",
                                          "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",   "CONIN$",  "CONOUT$",
                                          "CLOCK$"};
    std::size_t base = std::strcspn(name, ".");
    while (base > 0 && name[base - 1] == ' ') --base;  // "NUL .TXT" is NUL too
    for (const char* device : DEVICES)
        if (std::strlen(device) == base && _strnicmp(name, device, base) == 0) return true;
    return false;
}
#endif

// folder/name, or name alone in the current directory; false when it does
// not fit.
bool join_path(char* out, const char* dir, const char* name, const char* suffix = "") {
    int n = *dir == '\0' ? std::snprintf(out, OUTPUT_PATH_SIZE, "%s%s", name, suffix)
                         : std::snprintf(out, OUTPUT_PATH_SIZE, "%s/%s%s", dir, name, suffix);
    return n > 0 && static_cast<std::size_t>(n) < OUTPUT_PATH_SIZE;
}

enum class NameState { NONE, REPLACEABLE, REFUSED };

#ifdef _WIN32

// Windows takes every name by its path: the folder's handle, held without
// leave to delete, keeps the folder where it is.
struct Place {
    char path[OUTPUT_PATH_SIZE];
};

bool place_of(const OutputFolder& folder, const char* name, Place& place) {
    return join_path(place.path, folder.path, name);
}

// Whether path names the very file that stream reads (by any of its names).
bool is_same_file(const char* path, std::FILE* stream) {
    if (stream == nullptr) return false;
    HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    HANDLE other = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(input, &a) && GetFileInformationByHandle(other, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

NameState check_entry(const OutputFolder& folder, const char* name, std::FILE* input) {
    Place place;
    if (!place_of(folder, name, place)) return NameState::REFUSED;
    DWORD attributes = GetFileAttributesA(place.path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NameState::NONE : NameState::REFUSED;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)) return NameState::REFUSED;
    return is_same_file(place.path, input) ? NameState::REFUSED : NameState::REPLACEABLE;
}

// Windows folders have no sticky bit: what may be written may be replaced.
bool may_replace(const OutputFolder&, const char*) { return true; }

// Shared for deletion, so that the console's handler can remove the file
// while it is still open (it goes when the process ends).
int create_exclusive(const OutputFolder& folder, const char* name) {
    Place place;
    if (!place_of(folder, name, place)) return -1;
    HANDLE handle = CreateFileA(place.path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(place.path);
        errno = EACCES;
    }
    return fd;
}

int process_id() { return _getpid(); }

bool rename_onto(const OutputFolder& folder, const char* from, const char* to, bool replace, bool& taken) {
    Place a, b;
    if (!place_of(folder, from, a) || !place_of(folder, to, b)) return false;
    if (MoveFileExA(a.path, b.path, replace ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
    DWORD error = GetLastError();
    taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return false;
}

void remove_name(const OutputFolder& folder, const char* name) {
    Place place;
    if (place_of(folder, name, place)) std::remove(place.path);
}

#else

bool is_same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What stands under name now.  A symbolic link is replaced as an entry,
// wherever it points, unless it leads back to the compressed file.
NameState check_entry(const OutputFolder& folder, const char* name, std::FILE* input_file) {
    struct stat entry, input = {};  // no input: device 0 and inode 0 name no file
    if (::fstatat(folder.fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? NameState::NONE : NameState::REFUSED;
    if (input_file != nullptr && ::fstat(fileno(input_file), &input) != 0) return NameState::REFUSED;
    if (S_ISLNK(entry.st_mode)) {
        struct stat target;
        bool leads_to_input = ::fstatat(folder.fd, name, &target, 0) == 0 && is_same_file(target, input);
        return leads_to_input ? NameState::REFUSED : NameState::REPLACEABLE;
    }
    if (!S_ISREG(entry.st_mode) || is_same_file(entry, input)) return NameState::REFUSED;
    // A file the user may not write is not replaced just because the
    // directory would allow the rename.
    if (::faccessat(folder.fd, name, W_OK, AT_EACCESS) != 0) return NameState::REFUSED;
    return NameState::REPLACEABLE;
}

// In a directory with the sticky bit, only the owner of an entry (or of the
// directory, or root) may replace it: found out now, not at the rename.
bool may_replace(const OutputFolder& folder, const char* name) {
    struct stat dir, entry;
    if (::fstatat(folder.fd, ".", &dir, 0) != 0 || ::fstatat(folder.fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    uid_t user = ::geteuid();
    return !(dir.st_mode & S_ISVTX) || user == 0 || user == dir.st_uid || user == entry.st_uid;
}

int create_exclusive(const OutputFolder& folder, const char* name) {
    return ::openat(folder.fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int process_id() { return static_cast<int>(::getpid()); }

// A rename that may not replace: a hard link fails on a taken name, so the
// check and the placing are one step.  A file system without hard links
// gets a check, then the rename.
bool rename_onto(const OutputFolder& folder, const char* from, const char* to, bool replace, bool& taken) {
    if (replace) return ::renameat(folder.fd, from, folder.fd, to) == 0;
    if (::linkat(folder.fd, from, folder.fd, to, 0) == 0) {
        ::unlinkat(folder.fd, from, 0);
        return true;
    }
    if (errno == EEXIST) {
        taken = true;
        return false;
    }
    struct stat entry;
    if (::fstatat(folder.fd, to, &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        taken = true;
        return false;
    }
    return ::renameat(folder.fd, from, folder.fd, to) == 0;
}

void remove_name(const OutputFolder& folder, const char* name) { ::unlinkat(folder.fd, name, 0); }

#endif

// ---------------------------------------------------------------------------
// The temporary file that an interruption must not leave behind.
//
// One file is written at a time, so one record serves: its name is set
// before the file is created, and it counts as there from the moment the
// creation succeeds until the rename or the removal is done.  The signals
// are held off while the name is set and the file created, so the handler
// never sees the name half written, nor misses a file just created.  No
// hold is needed after: a removal by the handler just after the rename or
// the removal finds no file of that name, and no other process makes one
// (the name holds this one's number).  The handler only removes the file
// by the record (unlinkat, safe in a handler) and lets the signal end the
// process with its default action, so that a shell sees 128 plus its
// number.  On Windows the console's handler runs on a thread of its own: a
// lock stands for the held signals, and the handler keeps it, so that
// nothing more is created before the process ends.
#ifdef _WIN32
SRWLOCK pending_lock = SRWLOCK_INIT;
char pending_path[OUTPUT_PATH_SIZE];
bool pending_there = false;

BOOL WINAPI remove_pending_and_end(DWORD) {
    AcquireSRWLockExclusive(&pending_lock);
    if (pending_there) DeleteFileA(pending_path);
    return FALSE;  // the next handler, the default one, ends the process
}

// Between the two, the handler waits.  (Plain calls, not an object with a
// destructor: that would bring the C++ unwinding runtime into morvelin.)
struct HeldSignals {};
HeldSignals hold_signals() {
    AcquireSRWLockExclusive(&pending_lock);
    return {};
}
void release_signals(const HeldSignals&) { ReleaseSRWLockExclusive(&pending_lock); }

void note_pending(const OutputFolder& folder, const char* name) {
    Place place;
    pending_there = false;
    if (place_of(folder, name, place)) std::memcpy(pending_path, place.path, sizeof pending_path);
}
#else
constexpr int CLEANED_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

int pending_folder = AT_FDCWD;
char pending_name[OUTPUT_PATH_SIZE];
volatile sig_atomic_t pending_there = 0;

void remove_pending_and_end(int signal) {
    if (pending_there) ::unlinkat(pending_folder, pending_name, 0);
    // SA_RESETHAND has given the signal its default action back; held off
    // while the handler runs, it acts as the handler returns.
    ::raise(signal);
}

sigset_t cleaned_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : CLEANED_SIGNALS) sigaddset(&set, signal);
    return set;
}

// Between the two, the signals that remove the file wait.  (Plain calls,
// not an object with a destructor: that would bring the C++ unwinding
// runtime into morvelin.)
struct HeldSignals {
    sigset_t before;
};
HeldSignals hold_signals() {
    HeldSignals held;
    sigset_t set = cleaned_signals();
    ::sigprocmask(SIG_BLOCK, &set, &held.before);
    return held;
}
void release_signals(const HeldSignals& held) { ::sigprocmask(SIG_SETMASK, &held.before, nullptr); }

void note_pending(const OutputFolder& folder, const char* name) {
    pending_there = 0;
    pending_folder = folder.fd;
    std::memcpy(pending_name, name, sizeof pending_name);
}
#endif

void set_pending(bool there) { pending_there = there; }

// Creates the temporary file for file_name, a name of its own beside the
// final one, recorded before it is created; its descriptor, or -1.  A
// leftover from a killed run, or another run's file, is never opened, only
// stepped over.
int create_temporary(const OutputFolder& folder, const char* file_name, char* temp_name) {
    static unsigned attempt;
    for (unsigned tries = 0; tries < 100; ++tries) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".morvelin-%d-%u", process_id(), attempt++);
        if (!join_path(temp_name, "", file_name, suffix)) return -1;
        note_pending(folder, temp_name);
        int fd = create_exclusive(folder, temp_name);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

void remove_temporary_file_on_signals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(remove_pending_and_end, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = remove_pending_and_end;
    action.sa_mask = cleaned_signals();
    action.sa_flags = SA_RESETHAND;
    for (int signal : CLEANED_SIGNALS) {
        struct sigaction before;
        // A signal the process was started to ignore (nohup, a background
        // job) stays ignored.
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
#endif
}

#ifdef _WIN32
namespace {
bool identity_of_handle(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}
}  // namespace

bool identity_of(const char* path, FileIdentity& identity) {
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool known = identity_of_handle(handle, identity);
    CloseHandle(handle);
    return known;
}

bool identity_of(std::FILE* stream, FileIdentity& identity) {
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), identity);
}
#else
bool identity_of(const char* path, FileIdentity& identity) {
    struct stat info;
    if (::stat(path, &info) != 0) return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

bool identity_of(std::FILE* stream, FileIdentity& identity) {
    struct stat info;
    if (::fstat(fileno(stream), &info) != 0) return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}
#endif

std::size_t dos_name_length(const char* name, std::size_t length) {
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '.')) --length;
    return length;
}

bool dos_file_name(const char* name, char* out, std::size_t size) {
    std::size_t length = dos_name_length(name, std::strlen(name));
    if (length == 0 || length >= size) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (is_refused_byte(static_cast<unsigned char>(name[i]))) return false;
    std::memcpy(out, name, length);
    out[length] = '\0';
#ifdef _WIN32
    if (is_device_name(out)) return false;
#endif
    return true;
}

bool open_output_folder(OutputFolder& folder, const char* path) {
    folder.path = path;
#ifdef _WIN32
    // No FILE_SHARE_DELETE: while the run holds the folder, nobody renames
    // or removes it (nor puts a junction in its place).
    HANDLE handle = CreateFileA(*path == '\0' ? "." : path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        return false;
    }
    folder.handle = handle;
    return true;
#else
    // The current directory is held by the process already.  O_PATH, where
    // there is one, opens a folder the user may search but not list.
    if (*path == '\0') {
        folder.fd = AT_FDCWD;
        return true;
    }
#ifdef O_PATH
    folder.fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    folder.fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    return folder.fd >= 0;
#endif
}

void close_output_folder(OutputFolder& folder) {
#ifdef _WIN32
    if (folder.handle != nullptr) CloseHandle(folder.handle);
    folder.handle = nullptr;
#else
    if (folder.fd >= 0) ::close(folder.fd);
    folder.fd = AT_FDCWD;
#endif
}

bool open_subfolder(const OutputFolder& parent, const char* name, const char* path, OutputFolder& folder) {
    folder.path = path;
#ifdef _WIN32
    (void)parent;
    (void)name;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(path, nullptr)) return false;
    attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    return open_output_folder(folder, path);
#else
    if (::mkdirat(parent.fd, name, 0777) != 0 && errno != EEXIST) return false;
#ifdef O_PATH
    folder.fd = ::openat(parent.fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#else
    folder.fd = ::openat(parent.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#endif
    return folder.fd >= 0;
#endif
}

void set_folder_time(const OutputFolder& parent, const char* name, std::time_t when) {
#ifdef _WIN32
    char path[OUTPUT_PATH_SIZE];
    if (!join_path(path, parent.path, name)) return;
    HANDLE handle = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    // Seconds since 1970 as 100-nanosecond steps since 1601.
    ULONGLONG ticks = (static_cast<ULONGLONG>(when) + 11644473600ULL) * 10000000ULL;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SetFileTime(handle, nullptr, nullptr, &time);
    CloseHandle(handle);
#else
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(parent.fd, name, times, AT_SYMLINK_NOFOLLOW);
#endif
}

OutputCreation create_output_file(OutputFile& f, const OutputFolder& folder, const char* file_name, std::FILE* input,
                                  bool replace) {
    f.pending = false;
    f.stream = nullptr;
    f.folder = &folder;
    if (std::snprintf(f.final_name, OUTPUT_PATH_SIZE, "%s", file_name) >= static_cast<int>(OUTPUT_PATH_SIZE))
        return OutputCreation::REFUSED;
    NameState entry = check_entry(folder, f.final_name, input);
    if (entry == NameState::REPLACEABLE && !may_replace(folder, f.final_name)) entry = NameState::REFUSED;
    if (entry == NameState::REFUSED) return OutputCreation::REFUSED;
    if (entry == NameState::REPLACEABLE && !replace) return OutputCreation::EXISTS;

    const HeldSignals held = hold_signals();
    int fd = create_temporary(folder, file_name, f.temp_name);
    if (fd >= 0) set_pending(true);
    release_signals(held);
    if (fd < 0) return OutputCreation::REFUSED;
#ifdef _WIN32
    std::FILE* stream = _fdopen(fd, "wb");
#else
    std::FILE* stream = ::fdopen(fd, "wb");
#endif
    if (stream == nullptr) {
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
        remove_name(folder, f.temp_name);
        set_pending(false);
        return OutputCreation::REFUSED;
    }
    f.stream = stream;
    f.pending = true;
    f.replace = replace;
    return OutputCreation::CREATED;
}

void set_modification_time(const OutputFile& f, std::time_t when) {
#ifdef _WIN32
    Place place;
    if (!place_of(*f.folder, f.temp_name, place)) return;
    struct _utimbuf times = {when, when};
    _utime(place.path, &times);
#else
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(f.folder->fd, f.temp_name, times, AT_SYMLINK_NOFOLLOW);
#endif
}

std::FILE* open_in_folder(const OutputFolder& folder, const char* name) {
#ifdef _WIN32
    Place place;
    return place_of(folder, name, place) ? std::fopen(place.path, "rb") : nullptr;
#else
    int fd = ::openat(folder.fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) ::close(fd);
    return stream;
#endif
}

bool identity_in_folder(const OutputFolder& folder, const char* name, FileIdentity& identity) {
#ifdef _WIN32
    Place place;
    return place_of(folder, name, place) && identity_of(place.path, identity);
#else
    struct stat info;
    if (::fstatat(folder.fd, name, &info, 0) != 0) return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
#endif
}

bool close_output_stream(OutputFile& f) {
    if (f.stream == nullptr) return true;
    bool closed = std::fclose(f.stream) == 0;
    f.stream = nullptr;
    return closed;
}

bool commit_output_file(OutputFile& f) {
    bool closed = close_output_stream(f);
    if (!f.pending) return closed;
    f.pending = false;
    f.name_taken = false;
    bool placed = rename_onto(*f.folder, f.temp_name, f.final_name, f.replace, f.name_taken);
    if (!placed) remove_name(*f.folder, f.temp_name);
    set_pending(false);
    return placed && closed;
}

void discard_output_file(OutputFile& f) {
    close_output_stream(f);
    if (!f.pending) return;
    f.pending = false;
    remove_name(*f.folder, f.temp_name);
    set_pending(false);
}
