// SPDX-License-Identifier: MIT
#include "formats/kinds.hpp"

#include <algorithm>
#include <array>

#include "formats/arc/format.hpp"
#include "formats/crunch/format.hpp"
#include "formats/lbr/format.hpp"
#include "formats/lzh/format.hpp"
#include "formats/lzh/header.hpp"
#include "formats/squeeze/format.hpp"
#include "formats/zip/format.hpp"
#include "formats/unopened/format.hpp"

namespace formats {

namespace {

// CP/M's compressed files share their first byte; the second names the coding.
static_assert(lzh::LZH_MAGIC_1 == squeeze::MAGIC_0 && squeeze::MAGIC_0 == crunch::MAGIC_1);

bool anything(io::ByteSpan) { return true; }

constexpr Format PLAIN_FORMAT{.kind = Kind::PLAIN, .name = "plain", .shape = Shape::PLAIN, .recognise = anything};

// Tried in this order; the last row takes anything.
constexpr std::array<const Format*, KIND_COUNT> KINDS{{
    &lzh::FORMAT,
    &squeeze::FORMAT,
    &crunch::FORMAT,
    &lbr::FORMAT,
    &arc::FORMAT,
    &zip::FORMAT,
    &unopened::LHA,
    &unopened::PMA,
    &unopened::DOS_PROGRAM,
    &unopened::COMMODORE_ARC,
    &unopened::GZIP,
    &unopened::COMPRESS,
    &PLAIN_FORMAT,
}};

constexpr bool rows_in_kind_order() {
    for (std::size_t i = 0; i < KINDS.size(); ++i)
        if (static_cast<std::size_t>(KINDS[i]->kind) != i) return false;
    return true;
}
static_assert(rows_in_kind_order(), "info_of finds a kind's row by its value");
static_assert(KINDS.back()->kind == Kind::PLAIN, "plain bytes take what no other row takes");

// What each shape needs of its row.
constexpr bool rows_complete() {
    for (const Format* row : KINDS) {
        if (row->name == nullptr || row->recognise == nullptr) return false;
        if (row->shape == Shape::STREAM &&
            (row->read_header == nullptr || row->restore == nullptr || row->may_begin == nullptr))
            return false;
        if (row->shape == Shape::CONTAINER && (row->read_entries == nullptr || row->may_begin == nullptr)) return false;
        if (row->cannot_restore != nullptr &&
            (row->restore == nullptr || row->method_name == nullptr || row->method_number == nullptr))
            return false;
        if ((row->shape == Shape::NOT_OPENED) !=
            (row->description != nullptr && row->counted_one != nullptr && row->counted_many != nullptr))
            return false;
    }
    return true;
}
static_assert(rows_complete(),
              "a stream reads its header and restores; a container reads its entries; a kind not opened is named");

}  // namespace

const Format& kind_of(io::ByteSpan bytes) {
    for (const Format* row : KINDS)
        if (row->recognise(bytes)) return *row;
    return *KINDS.back();
}

const Format& info_of(Kind kind) { return *KINDS[static_cast<std::size_t>(kind)]; }

bool is_known_from_start(io::ByteSpan start) {
    for (const Format* row : KINDS)
        if (row->recognise_start != nullptr && row->recognise_start(start)) return true;
    return kind_of(start).shape != Shape::PLAIN && kind_of(start).shape != Shape::NOT_OPENED;
}

namespace {

bool is_opened(const Format& row, bool streams) {
    return row.shape == Shape::CONTAINER || (streams && row.shape == Shape::STREAM);
}

}  // namespace

bool may_be_opened(io::ByteSpan start, bool streams) {
    for (const Format* row : KINDS)
        if (is_opened(*row, streams) && (start.size() < row->tell_bytes || row->may_begin(start))) return true;
    return false;
}

std::size_t opened_tell_bytes(bool streams) {
    std::size_t most = 0;
    for (const Format* row : KINDS)
        if (is_opened(*row, streams)) most = std::max(most, row->tell_bytes);
    return most;
}

}  // namespace formats
