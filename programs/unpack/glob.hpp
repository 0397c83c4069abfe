// SPDX-License-Identifier: MIT
// Matching member names against shell-style patterns (the -m option).
//
//   *        any run of characters, the empty one included
//   ?        any one character
//   [...]    one character of the set: single characters and ranges such as
//            A-Z; a '!' or '^' first negates the set, and a ']' first (after
//            the negation) stands for itself.  A '[' with no closing ']'
//            stands for itself.
//
// Every comparison ignores ASCII case; other bytes compare as they are.  A
// backslash escapes nothing and '/' is an ordinary character: member names
// may hold both, and are not paths.  Cost: steps in proportion to the pattern's
// length times the text's, and no allocation.
#pragma once

#include <string_view>

namespace unpack {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace unpack
