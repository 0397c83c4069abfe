// SPDX-License-Identifier: MIT
#include "formats/kinds.hpp"

#include <array>

#include "formats/lbr/lbr.hpp"
#include "formats/lzh/header.hpp"

namespace formats {

namespace {

// CP/M's compressed files share their first byte; the second names the coding.
constexpr std::uint8_t COMPRESSED_MAGIC = 0x76;
constexpr std::uint8_t SQUEEZED_MAGIC = 0xFF;
constexpr std::uint8_t CRUNCHED_MAGIC = 0xFE;
static_assert(lzh::LZH_MAGIC_1 == COMPRESSED_MAGIC);

bool starts_with(io::ByteSpan bytes, std::uint8_t first, std::uint8_t second) {
    return bytes.size() >= 2 && bytes[0] == first && bytes[1] == second;
}

bool is_lzh(io::ByteSpan bytes) { return starts_with(bytes, lzh::LZH_MAGIC_1, lzh::LZH_MAGIC_2); }
bool is_squeezed(io::ByteSpan bytes) { return starts_with(bytes, COMPRESSED_MAGIC, SQUEEZED_MAGIC); }
bool is_crunched(io::ByteSpan bytes) { return starts_with(bytes, COMPRESSED_MAGIC, CRUNCHED_MAGIC); }
bool anything(io::ByteSpan) { return true; }

// Tried in this order; the last row takes anything.
constexpr std::array<KindInfo, 5> KINDS{{
    {Kind::LZH, "lzh", Shape::STREAM, is_lzh},
    {Kind::SQUEEZED, "squeezed", Shape::PLAIN, is_squeezed},
    {Kind::CRUNCHED, "crunched", Shape::PLAIN, is_crunched},
    {Kind::LIBRARY, "library", Shape::CONTAINER, lbr::is_lbr_library},
    {Kind::PLAIN, "plain", Shape::PLAIN, anything},
}};

constexpr bool rows_in_kind_order() {
    for (std::size_t i = 0; i < KINDS.size(); ++i)
        if (static_cast<std::size_t>(KINDS[i].kind) != i) return false;
    return true;
}
static_assert(rows_in_kind_order(), "info_of finds a kind's row by its value");
static_assert(KINDS.back().kind == Kind::PLAIN, "plain bytes take what no other row takes");

}  // namespace

const KindInfo& kind_of(io::ByteSpan bytes) {
    for (const KindInfo& row : KINDS)
        if (row.recognise(bytes)) return row;
    return KINDS.back();
}

const KindInfo& info_of(Kind kind) { return KINDS[static_cast<std::size_t>(kind)]; }

}  // namespace formats
