// SPDX-License-Identifier: MIT
// ZIP archives as a row of the table of kinds: a container that restores
// its entries itself, by each entry's method, through a decoder kept in the
// caller's context.  An entry's CRC state is known once it is restored; the
// damage the directory or the local headers show is the entry's, the
// archive's own (a directory missing or cut) the container's problems.
//
// Names: an entry's name is its path in the archive, in UTF-8, folders
// separated by '/'.  Its file name is the path's last part (a ':' in it
// made '_'), the parts before it its folders, as stored: the programs make
// them safe.  Folder entries (a name ending in '/', nothing stored) are not
// entries here but the container's folders; their count is a fact.
#pragma once

#include "formats/format.hpp"
#include "formats/zip/zip.hpp"

namespace zip {

void read_entries(io::ByteSpan bytes, const formats::ReadLimits& limits, formats::Container& container);
formats::Restored restore_entry(formats::Context& context, const formats::Entry& entry, io::ByteSink& sink,
                                const formats::RestoreParams& params);
std::string cannot_restore(const formats::Entry& entry);
std::string method_of(const formats::Entry& entry);
std::uint32_t method_number(const formats::Entry& entry);
bool may_begin(io::ByteSpan start);

inline constexpr formats::Format FORMAT{
    .kind = formats::Kind::ZIP,
    .name = "zip",
    .shape = formats::Shape::CONTAINER,
    .recognise = is_zip_archive,
    .restore = restore_entry,
    .read_entries = read_entries,
    .cannot_restore = cannot_restore,
    .method_name = method_of,
    .method_number = method_number,
    .entry_kind = "zip-entry",
    .may_begin = may_begin,
    .tell_bytes = 4,
};

}  // namespace zip
