// SPDX-License-Identifier: MIT
// Quoting text as a JSON string (the --json output of -l and -t).
//
// Member names are CP/M bytes, not text of any known encoding, and the output
// must be valid JSON whatever they hold: '"' and '\' are escaped, and every
// byte below 0x20 or from 0x7F up becomes \u00XX of its value, as if the
// name were Latin-1.  So each character of the decoded string is one byte
// of the name, and a script gets the bytes back exactly (a name that happens
// to be UTF-8 is not shown as its characters: two names could otherwise
// read the same).
#pragma once

#include <string>
#include <string_view>

namespace unpack {

// The text between double quotes, escaped as above.
std::string json_quote(std::string_view text);

}  // namespace unpack
