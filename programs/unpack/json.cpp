// SPDX-License-Identifier: MIT
// JSON string quoting (see json.hpp).
#include "programs/unpack/json.hpp"

namespace unpack {

namespace {

void append_escaped_byte(std::string& out, unsigned char c) {
    static const char HEX[] = "0123456789abcdef";
    out += "\\u00";
    out.push_back(HEX[c >> 4]);
    out.push_back(HEX[c & 0xF]);
}

}  // namespace

std::string json_quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        // Unsigned, so that 0xE9 compares as 233 and is escaped by the upper limit, whether or not
        // the platform's char is signed.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20 || c >= 0x7F) {
            append_escaped_byte(out, c);
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace unpack
