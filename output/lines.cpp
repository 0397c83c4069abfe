// SPDX-License-Identifier: MIT
#include "output/lines.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "output/console.hpp"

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

