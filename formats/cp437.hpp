// SPDX-License-Identifier: MIT
// Names made valid UTF-8.  MS-DOS, and the archivers that ran on it, stored
// names in code page 437, the PC's own: bytes below 0x80 are ASCII, bytes
// from 0x80 up its letters, symbols and box drawing, each one code point.
// A CP/M name has no such byte once its attribute bits are cleared; a ZIP
// entry's name, or a file name that is not UTF-8, may.  Used by the formats
// that read such names and by the programs for every name they create.
#pragma once

#include <string>
#include <string_view>

namespace cp437 {

// The bytes read as code page 437, in UTF-8.
std::string to_utf8(std::string_view bytes);
// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace cp437
