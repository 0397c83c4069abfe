// SPDX-License-Identifier: MIT
// The one table of kinds: every kind of input or member the programs
// recognise, each row a format's descriptor (formats/format.hpp): its name,
// its test on the first bytes, its shape (a stream: one compressed file
// inside; a container: many entries; or plain bytes) and the functions that
// read and restore it.  Programs ask this table, and only this table, what a
// file is and how to restore it.  A new format adds its folder and one row
// here.
#pragma once

#include "formats/format.hpp"
#include "io/sink.hpp"

namespace formats {

// What bytes of no row but plain are, as a program says it: the table's
// kinds by name, so that a new row says it here.
inline constexpr const char MESSAGE_NO_KIND[] = "not an LBR library, an ARC or ZIP archive or a CP/M compressed file";

// The first row whose test the bytes pass; plain bytes when none does.
const Format& kind_of(io::ByteSpan bytes);
const Format& info_of(Kind kind);

// Whether a file's first bytes (a probe of a larger file, perhaps) show it
// of a kind opened here: neither plain nor a kind not opened.
bool is_known_from_start(io::ByteSpan start);

// Whether bytes that begin so may turn out to be a container (or, with
// streams, a compressed file as well), and how many of them it takes to
// tell: fewer say "may".
bool may_be_opened(io::ByteSpan start, bool streams);
std::size_t opened_tell_bytes(bool streams);

}  // namespace formats
