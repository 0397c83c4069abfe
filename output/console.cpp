// SPDX-License-Identifier: MIT
#include "output/console.hpp"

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

bool is_control_byte(unsigned char c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void echo_bytes(std::FILE* stream, const char* bytes, std::size_t count, bool visible) {
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (visible && is_control_byte(c))
            std::fprintf(stream, "\\x%02x", c);
        else
            std::putc(c, stream);
    }
}
