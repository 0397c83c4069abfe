// SPDX-License-Identifier: MIT
#include "formats/unopened/format.hpp"

#include <algorithm>

namespace unopened {

namespace {

bool starts_with(io::ByteSpan start, std::initializer_list<std::uint8_t> magic) {
    return start.size() >= magic.size() && std::equal(magic.begin(), magic.end(), start.begin());
}

// "-xx?-" at METHOD_AT, the third letter any printable one.
bool has_method(io::ByteSpan start, char first, char second) {
    if (start.size() < METHOD_AT + METHOD_SIZE) return false;
    const io::ByteSpan method = start.subspan(METHOD_AT, METHOD_SIZE);
    return method[0] == '-' && method[1] == first && method[2] == second && method[3] > 0x20 && method[3] < 0x7F &&
           method[4] == '-';
}

}  // namespace

bool is_lha(io::ByteSpan start) { return has_method(start, 'l', 'h'); }

bool is_pma(io::ByteSpan start) { return has_method(start, 'p', 'm'); }

bool is_dos_program(io::ByteSpan start) { return starts_with(start, {'M', 'Z'}); }

bool is_commodore_arc(io::ByteSpan start) {
    if (start.size() < C64_NAME_AT) return false;
    const std::uint8_t version = start[0], method = start[1], type = start[C64_TYPE_AT];
    const std::size_t name_length = start[C64_NAME_LENGTH_AT];
    if (version != 1 && version != 2) return false;
    if (method > (version == 1 ? 2 : 5)) return false;
    if (type != 'P' && type != 'S' && type != 'U' && type != 'R' && type != 'D') return false;
    if (name_length == 0 || name_length > C64_NAME_MAX || start.size() < C64_NAME_AT + name_length) return false;
    const io::ByteSpan name = start.subspan(C64_NAME_AT, name_length);
    return std::find(name.begin(), name.end(), 0) == name.end();
}

bool is_gzip(io::ByteSpan start) { return starts_with(start, {0x1F, 0x8B, 0x08}); }

bool is_compress(io::ByteSpan start) { return starts_with(start, {0x1F, 0x9D}); }

}  // namespace unopened
