// SPDX-License-Identifier: MIT
// Quoting text as a JSON string (the --json output of -l and -t).
//
// Member names are CP/M bytes, not text of any known encoding, and the output
// must be valid JSON whatever they hold: '"' and '\' are escaped, control
// bytes (below 0x20, and 0x7F) become \u00XX, well-formed UTF-8 sequences are
// kept, and every other byte from 0x80 up becomes \u00XX of its value, as if
// it were Latin-1.  So a byte string that is not UTF-8 can still be told
// apart, byte for byte, in the output.
#pragma once

#include <string>
#include <string_view>

namespace unpack {

// The text between double quotes, escaped as above.
std::string json_quote(std::string_view text);

}  // namespace unpack
