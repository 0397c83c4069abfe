// SPDX-License-Identifier: MIT
// The one rule every format applies first to each byte of a stored name.
//
// CP/M keeps a file's attributes (read-only, system, archived) in bit 7 of
// its name's bytes, and the programs that wrote these files copied a name
// with its attributes as they found it: "PACK.DO\xC3" is PACK.DOC marked
// read-only.  So bit 7 of every name byte is cleared before a name is
// checked, cut or shown.  What a format then does with the 7-bit name is its
// own rule.
#pragma once

#include <cstdint>

namespace cpm_name {

inline constexpr std::uint8_t ATTRIBUTE_BIT = 0x80;

constexpr std::uint8_t without_attribute(std::uint8_t b) { return static_cast<std::uint8_t>(b & ~ATTRIBUTE_BIT); }

static_assert(without_attribute(0xC3) == 'C' && without_attribute('C') == 'C', "only bit 7 is cleared");

}  // namespace cpm_name
