// SPDX-License-Identifier: MIT
#include "output/console.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

void guard_process() {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        // open returns the lowest free descriptor: this one.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) ::close(opened);
    }
    ::signal(SIGXFSZ, SIG_IGN);
#endif
}

// Asked once; a plain flag, since a guarded local static would pull the C++
// exception runtime into the program.
namespace {
enum class Answer { UNKNOWN, NO, YES } stdout_terminal = Answer::UNKNOWN;
}

bool stdout_is_terminal() {
    if (stdout_terminal == Answer::UNKNOWN) {
#ifdef _WIN32
        bool terminal = _isatty(_fileno(stdout)) != 0;
#else
        bool terminal = ::isatty(STDOUT_FILENO) != 0;
#endif
        stdout_terminal = terminal ? Answer::YES : Answer::NO;
    }
    return stdout_terminal == Answer::YES;
}

namespace {

bool is_control_byte(unsigned char c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string visible_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (unsigned char c : text) {
        if (is_control_byte(c)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        } else {
            shown.push_back(static_cast<char>(c));
        }
    }
    return shown;
}

bool write_line(std::FILE* stream, std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    if (std::fflush(stream) != 0) return false;
#ifdef _WIN32
    // A text stream turns the line feed into CR LF; one fwrite of the whole
    // line on the flushed stream goes out as one write.
    bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size();
    return std::fflush(stream) == 0 && written;
#else
    const char* at = line.data();
    std::size_t left = line.size();
    while (left != 0) {
        ssize_t n = ::write(fileno(stream), at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
#endif
}

void echo_bytes(std::FILE* stream, const char* bytes, std::size_t count, bool visible) {
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (visible && is_control_byte(c))
            std::fprintf(stream, "\\x%02x", c);
        else
            std::putc(c, stream);
    }
}
