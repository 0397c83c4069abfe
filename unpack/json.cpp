// SPDX-License-Identifier: MIT
// JSON string quoting (see json.hpp).
#include "unpack/json.hpp"

#include <cstddef>

namespace unpack {

namespace {

unsigned char byte_at(std::string_view text, std::size_t at) {
    return static_cast<unsigned char>(text[at]);
}

// The length of the well-formed UTF-8 sequence starting at text[at] (a byte
// of 0x80 or more), or 0 when it is not one: no overlong forms, no UTF-16
// surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const unsigned char lead = byte_at(text, at);
    std::size_t length;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) second_high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    const unsigned char second = byte_at(text, at + 1);
    if (second < second_low || second > second_high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte_at(text, at + i) & 0xC0) != 0x80) return 0;
    return length;
}

void append_escaped_byte(std::string& out, unsigned char c) {
    static const char HEX[] = "0123456789abcdef";
    out += "\\u00";
    out.push_back(HEX[c >> 4]);
    out.push_back(HEX[c & 0xF]);
}

}  // namespace

std::string json_quote(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = byte_at(text, at);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            ++at;
        } else if (c < 0x20 || c == 0x7F) {
            append_escaped_byte(out, c);
            ++at;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++at;
        } else if (const std::size_t length = utf8_sequence_length(text, at); length != 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            append_escaped_byte(out, c);
            ++at;
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace unpack
