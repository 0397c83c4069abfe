// SPDX-License-Identifier: MIT
// The process's console: its three standard descriptors made safe to use,
// and the echo of bytes that come from the compressed file.
#pragma once

#include <cstddef>
#include <cstdio>

// At start, on POSIX: any of descriptors 0, 1 and 2 that is closed is opened
// on /dev/null, so that no file the program opens is given one of them and
// written by mistake; and SIGXFSZ is ignored, so that a write over the file
// size limit fails as a write instead of killing the run.
void guard_process();

// Whether standard output is a terminal (decided once).
bool stdout_is_terminal();

// Writes bytes that came from the compressed file (a stored name, a stamp)
// to stream.  When visible is set, control bytes (0x00..0x1F, 0x7F..0x9F)
// are shown as \xNN so that they cannot drive a terminal; otherwise every
// byte goes out exactly as read.
void echo_bytes(std::FILE* stream, const char* bytes, std::size_t count, bool visible);

// The bytes that echo_bytes makes visible: 0x00..0x1F and 0x7F..0x9F.
bool is_control_byte(unsigned char c);

