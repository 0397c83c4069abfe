// SPDX-License-Identifier: MIT
// ARC and ARK archives as a row of the table of kinds: a container that
// restores its entries itself, by each entry's method, through a decoder
// kept in the caller's context.  The CRC state of an entry is known once it
// is restored; a missing end marker is a fact of the container's line.
#pragma once

#include "formats/arc/arc.hpp"
#include "formats/format.hpp"

namespace arc {

void read_archive(io::ByteSpan bytes, const formats::ReadLimits& limits, formats::Container& container);
formats::Restored restore_entry(formats::Context& context, const formats::Entry& entry, io::ByteSink& sink,
                                const formats::RestoreParams& params);
std::string cannot_restore(const formats::Entry& entry);
std::string method_of(const formats::Entry& entry);
std::uint32_t method_number(const formats::Entry& entry);
bool may_begin(io::ByteSpan start);

inline constexpr formats::Format FORMAT{
    .kind = formats::Kind::ARC,
    .name = "arc",
    .shape = formats::Shape::CONTAINER,
    .recognise = is_arc_archive,
    .restore = restore_entry,
    .read_entries = read_archive,
    .cannot_restore = cannot_restore,
    .method_name = method_of,
    .method_number = method_number,
    .entry_kind = "arc-entry",
    .may_begin = may_begin,
    .tell_bytes = 1,
};

}  // namespace arc
