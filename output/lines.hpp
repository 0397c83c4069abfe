// SPDX-License-Identifier: MIT
// Whole lines for a program that reports many things in one run: control
// bytes made visible, and each line written in one piece.  Kept apart from
// the console, so that a program that needs neither carries no string code.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The text with control bytes shown as \xNN, as echo_bytes shows them.
std::string visible_text(std::string_view text);

// Writes text and a line feed to stream in one write, so that runs sharing
// a stream never interleave inside a line; whatever the stream held
// buffered goes out first.  False when the write failed.
bool write_line(std::FILE* stream, std::string_view text);
