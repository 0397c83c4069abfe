// SPDX-License-Identifier: MIT
// Entry names made UTF-8: MS-DOS archivers stored them in code page 437,
// later ones in UTF-8 when flag bit 11 says so.
//
// Bytes below 0x80 are ASCII in both and are kept as they are, control
// bytes included (CP 437's glyphs for them are a display's, not a file
// name's; the programs refuse such names).  Bytes from 0x80 up are CP 437's
// letters, symbols and box drawing, each one code point.  A name marked
// UTF-8 that is not valid UTF-8 is read as CP 437, so that a name is always
// valid UTF-8 and no byte of it is lost.
#pragma once

#include <string>
#include <string_view>

namespace zip {

std::string cp437_to_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
std::string name_in_utf8(std::string_view stored, bool marked_utf8);

}  // namespace zip
