// SPDX-License-Identifier: MIT
// LBR libraries as a row of the table of kinds: a container whose members
// are restored by what their own bytes are (the table decides), each with
// the library's CRC state, date and the damage its directory shows.  The
// directory's CRC is a fact of the container's line; a mismatch of it is a
// warning when every member's own CRC matches, and damage otherwise.
#pragma once

#include "formats/format.hpp"
#include "formats/lbr/lbr.hpp"

namespace lbr {

inline constexpr const char MESSAGE_DIRECTORY_CRC[] = "directory CRC mismatch";
inline constexpr const char MESSAGE_CUT_SHORT[] = "cut short by the end of the library";
inline constexpr const char MESSAGE_CRC[] = "CRC mismatch";

// A library's first directory entry, judged on the first 32 bytes: a
// library's directory may be longer than the bytes at hand.
bool begins_as_library(io::ByteSpan start);
void read_library(io::ByteSpan bytes, const formats::ReadLimits& limits, formats::Container& container);

inline constexpr formats::Format FORMAT{
    .kind = formats::Kind::LIBRARY,
    .name = "library",
    .shape = formats::Shape::CONTAINER,
    .recognise = is_lbr_library,
    .recognise_start = begins_as_library,
    .read_entries = read_library,
    .may_begin = begins_as_library,
    .tell_bytes = ENTRY_SIZE,
};

}  // namespace lbr
