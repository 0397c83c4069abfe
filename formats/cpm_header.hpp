// SPDX-License-Identifier: MIT
// The header that CP/M's LZH and crunched files share, and their trailer.
//
//   0x76, a second magic byte    which names the coding (0xFD LZH, 0xFE crunched)
//   name field                   the name, then optionally a stamp: '[' up to the field's end
//   0x00                         the field's end
//   4 info bytes                 the writer's version, the format revision, the check type, spare
//   the coded data
//   trailer                      when the check type is 0: the 16-bit sum of the restored
//                                bytes, low byte first
// The two formats differ in how the name is taken from its field and in the
// coded data; both readers take these rules from here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "io/sink.hpp"

namespace cpm_header {

inline constexpr std::uint8_t MAGIC_1 = 0x76;
inline constexpr std::uint8_t STAMP_OPEN = 0x5B;  // '['
inline constexpr std::uint8_t FIELD_END = 0x00;   // ends the name field, and so the stamp
inline constexpr std::size_t INFO_SIZE = 4;
inline constexpr std::size_t REVISION_AT = 1;     // within the info bytes
inline constexpr std::size_t CHECK_TYPE_AT = 2;
static_assert(REVISION_AT < INFO_SIZE && CHECK_TYPE_AT < INFO_SIZE);
// The newest revision of either format; a file naming a later one is refused.
inline constexpr std::uint8_t NEWEST_REVISION = 0x20;
inline constexpr std::uint8_t CHECK_TYPE_SUM = 0;  // the trailer holds the sum
inline constexpr std::size_t TRAILER_SIZE = 2;

// Whether a file names a revision after the newest known.
constexpr bool is_newer_revision(std::uint8_t revision) { return revision > NEWEST_REVISION; }

// Whether the byte of the name field ends the name: the stamp's start or
// the field's end (all 8 bits compared).
constexpr bool ends_name(std::uint8_t b) { return b == STAMP_OPEN || b == FIELD_END; }

// The sum a trailer holds.
constexpr std::uint16_t trailer_sum(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint16_t>(low | high << 8);
}

// The stamp within a name field (without its end): from its '[' on; empty
// when there is none.
inline io::ByteSpan stamp_of(io::ByteSpan field) {
    const auto open = std::find(field.begin(), field.end(), STAMP_OPEN);
    return field.subspan(static_cast<std::size_t>(open - field.begin()));
}

}  // namespace cpm_header
