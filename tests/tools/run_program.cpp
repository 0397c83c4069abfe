// SPDX-License-Identifier: MIT
#include "tests/tools/run_program.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace e2e {

std::vector<std::string> program_command(const std::string& default_program, const char* variable) {
    std::vector<std::string> command;
    if (const char* launcher = std::getenv("MORVELIN_LAUNCHER"); launcher != nullptr && *launcher != '\0')
        command.push_back(launcher);
    const char* program = std::getenv(variable);
    command.push_back(program != nullptr && *program != '\0' ? program : default_program);
    return command;
}

std::string make_scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/morvelin-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

void remove_tree(const std::string& path) {
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string full = path + "/" + name;
            struct stat info;
            if (::lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) remove_tree(full);
            else ::unlink(full.c_str());
        }
        ::closedir(d);
    }
    ::rmdir(path.c_str());
}

Files list_files(const std::string& dir) {
    Files files;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string full = dir + "/" + e->d_name;
            struct stat info;
            if (::lstat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files[e->d_name] = lzh::read_file(full);
        }
        ::closedir(d);
    }
    return files;
}

bool text_streams() {
    const char* v = std::getenv("MORVELIN_TEXT_STREAMS");
    return v != nullptr && std::string(v) == "1";
}

std::string console(const std::string& written) {
    if (!text_streams()) return written;
    std::string translated;
    for (char c : written) {
        if (c == '\n') translated += '\r';
        translated += c;
    }
    return translated;
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes text_bytes(std::size_t n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>("CP/M text, line by line.\r\n"[i % 26]));
    return b;
}

Bytes padded(Bytes b) {
    while (b.size() % 128 != 0) b.push_back(0x1A);
    return b;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

std::string framed_message(const char* text) {
    std::string framed = "\n";
    framed.append(text).append("\n");
    return framed;
}

namespace {

// Drops, for the program about to be started, root's powers to read, write
// and search whatever the permissions say; false when they cannot be dropped.
bool drop_permission_override() {
    if (::geteuid() != 0) return true;
#ifdef __linux__
    for (int power : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        if (::prctl(PR_CAPBSET_DROP, power, 0, 0, 0) != 0) return false;
    return true;
#else
    return false;
#endif
}

// Everything the terminal's other end receives until the child has gone.
Bytes drain_terminal(int master) {
    Bytes bytes;
    unsigned char block[4096];
    for (;;) {
        ssize_t n = ::read(master, block, sizeof block);
        if (n > 0) bytes.insert(bytes.end(), block, block + n);
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO: the child's side is closed
    }
    return bytes;
}

// Makes standard output a fresh pseudo-terminal, in raw mode so that its
// bytes arrive unchanged; returns the other end.
int open_terminal(std::string& slave_name) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    slave_name = ::ptsname(master);
    return master;
}

// Whether folder holds a file whose name holds part and that has bytes.
bool has_file_being_written(const std::string& folder, const std::string& part) {
    bool found = false;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            struct stat info;
            if (std::strstr(e->d_name, part.c_str()) != nullptr &&
                ::lstat((folder + "/" + e->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
                found = true;
        }
        ::closedir(d);
    }
    return found;
}

// Sends the launch's signal once the file it waits for is being written;
// waits for the child to end either way.
int wait_interrupting(pid_t pid, const std::string& dir, const Launch& launch, bool& interrupted) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (!interrupted && has_file_being_written(dir, launch.interrupt_name_holds)) {
            ::kill(pid, launch.interrupt_signal);
            interrupted = true;
        }
        ::usleep(100);
    }
    return wstatus;
}

}  // namespace

Result run_in(const std::string& dir, const std::vector<std::string>& command, const std::vector<std::string>& args,
              const std::string& stdout_path, unsigned time_limit, const Launch& launch) {
    std::string capture = make_scratch();
    std::string out_path = stdout_path.empty() ? capture + "/out" : stdout_path;
    std::string err_path = capture + "/err";
    std::string in_path = launch.stdin_path.empty() ? "/dev/null" : launch.stdin_path;
    std::vector<std::string> all = command;
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string terminal;
    int master = launch.stdout_terminal ? open_terminal(terminal) : -1;

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = ::open(in_path.c_str(), O_RDONLY);
        int out = master >= 0 ? ::open(terminal.c_str(), O_RDWR)
                              : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(125);
        if (master >= 0) {
            struct termios mode;
            if (::tcgetattr(out, &mode) == 0) {
                ::cfmakeraw(&mode);
                ::tcsetattr(out, TCSANOW, &mode);
            }
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (int fd : {in, out, err})
            if (fd > 2) ::close(fd);
        if (launch.close_stdout) ::close(1);
        if (launch.close_stderr) ::close(2);
        if (launch.file_size_limit >= 0) {
            struct rlimit limit = {static_cast<rlim_t>(launch.file_size_limit), static_cast<rlim_t>(launch.file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (launch.obey_permissions && !drop_permission_override()) ::_exit(125);
        if (launch.ignored_signal != 0) ::signal(launch.ignored_signal, SIG_IGN);
        ::alarm(time_limit);  // survives exec: a hanging run is ended by SIGALRM
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    Result result;
    if (master >= 0) {
        result.out = drain_terminal(master);
        ::close(master);
    }
    int wstatus = 0;
    if (launch.interrupt_signal != 0) wstatus = wait_interrupting(pid, dir, launch, result.interrupted);
    else ::waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    if (stdout_path.empty() && master < 0) result.out = lzh::read_file(out_path);
    result.err = lzh::read_file(err_path);
    remove_tree(capture);
    result.files = list_files(dir);
    return result;
}

}  // namespace e2e
