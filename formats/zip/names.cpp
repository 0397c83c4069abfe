// SPDX-License-Identifier: MIT
// Entry names made UTF-8 (see names.hpp).
#include "formats/zip/names.hpp"

#include "formats/cp437.hpp"

namespace zip {

std::string name_in_utf8(std::string_view stored, bool marked_utf8) {
    if (marked_utf8 && cp437::is_valid_utf8(stored)) return std::string(stored);
    return cp437::to_utf8(stored);
}

}  // namespace zip
