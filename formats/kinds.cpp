// SPDX-License-Identifier: MIT
#include "formats/kinds.hpp"

#include <array>

#include "formats/arc/arc.hpp"
#include "formats/crunch/header.hpp"
#include "formats/lbr/lbr.hpp"
#include "formats/lzh/header.hpp"
#include "formats/squeeze/squeeze.hpp"

namespace formats {

namespace {

// CP/M's compressed files share their first byte; the second names the coding.
static_assert(lzh::LZH_MAGIC_1 == squeeze::MAGIC_0 && squeeze::MAGIC_0 == crunch::MAGIC_1);

bool is_lzh(io::ByteSpan bytes) {
    return bytes.size() >= 2 && bytes[0] == lzh::LZH_MAGIC_1 && bytes[1] == lzh::LZH_MAGIC_2;
}
bool anything(io::ByteSpan) { return true; }

// Tried in this order; the last row takes anything.
constexpr std::array<KindInfo, 6> KINDS{{
    {Kind::LZH, "lzh", Shape::STREAM, is_lzh},
    {Kind::SQUEEZED, "squeezed", Shape::STREAM, squeeze::is_squeezed},
    {Kind::CRUNCHED, "crunched", Shape::STREAM, crunch::is_crunched},
    {Kind::LIBRARY, "library", Shape::CONTAINER, lbr::is_lbr_library},
    {Kind::ARC, "arc", Shape::CONTAINER, arc::is_arc_archive},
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
