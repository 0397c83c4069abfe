// SPDX-License-Identifier: MIT
// Kinds that a CP/M collection holds beside its own, recognised by their
// first bytes and named, but not opened here: MS-DOS LHA and PMA archives,
// MS-DOS programs (a self-extracting archive among them), Commodore ARC
// archives, gzip and compress files.  Each is a row of the table of kinds
// of the shape NOT_OPENED: an input of one is told as "an MS-DOS LHA
// archive; not opened here" instead of as bytes of no known kind, and a
// member of one is kept as it is stored, listed by its kind's name.
//
// Each test is on what such a file always holds at its start, so that a
// CP/M file is never taken for one by chance: a magic of two bytes or
// more, or a header whose every field is in its range.
#pragma once

#include "formats/format.hpp"

namespace unopened {

// MS-DOS LHA: a header whose method, "-lh?-", stands at offset 2 (after the
// header's size and sum).  PMA (PMarc) writes "-pm?-" in the same place.
inline constexpr std::size_t METHOD_AT = 2;
inline constexpr std::size_t METHOD_SIZE = 5;
bool is_lha(io::ByteSpan start);
bool is_pma(io::ByteSpan start);
// An MS-DOS program: "MZ" (its EXE header).  Whether an archive follows the
// program is not certain from the header alone, so it is named as a program.
bool is_dos_program(io::ByteSpan start);
// Commodore ARC (Commodore 64 and 128): no magic; the first entry's header:
//   0   version, 1 or 2
//   1   method: 0 to 2 (version 1), 0 to 5 (version 2)
//   2   checksum (2 bytes), original size (3), blocks (2)
//   9   file type, 'P', 'S', 'U', 'R' or 'D'
//   10  name length, 1 to 16, then the name, no byte of it 0x00
inline constexpr std::size_t C64_TYPE_AT = 9, C64_NAME_LENGTH_AT = 10, C64_NAME_AT = 11, C64_NAME_MAX = 16;
bool is_commodore_arc(io::ByteSpan start);
// gzip: 0x1F 0x8B and method 8 (deflate), the one it defines.
bool is_gzip(io::ByteSpan start);
// compress (.Z): 0x1F 0x9D.
bool is_compress(io::ByteSpan start);

// A row of the shape NOT_OPENED: its name in listings, its test, and how a
// message and the summary name it.
constexpr formats::Format unopened_kind(formats::Kind kind, const char* name, bool (*test)(io::ByteSpan),
                                        const char* what, const char* one, const char* many) {
    formats::Format row{.kind = kind, .name = name, .shape = formats::Shape::NOT_OPENED, .recognise = test};
    row.description = what;
    row.counted_one = one;
    row.counted_many = many;
    return row;
}

inline constexpr formats::Format LHA = unopened_kind(formats::Kind::DOS_LHA, "dos-lha", is_lha, "an MS-DOS LHA archive",
                                                              "MS-DOS LHA archive", "MS-DOS LHA archives");
inline constexpr formats::Format PMA =
    unopened_kind(formats::Kind::PMA, "pma", is_pma, "a PMA archive", "PMA archive", "PMA archives");
inline constexpr formats::Format DOS_PROGRAM =
    unopened_kind(formats::Kind::DOS_PROGRAM, "dos-exe", is_dos_program, "an MS-DOS program (perhaps self-extracting)",
                           "MS-DOS program", "MS-DOS programs");
inline constexpr formats::Format COMMODORE_ARC =
    unopened_kind(formats::Kind::COMMODORE_ARC, "c64-arc", is_commodore_arc, "a Commodore ARC archive",
                           "Commodore ARC archive", "Commodore ARC archives");
inline constexpr formats::Format GZIP =
    unopened_kind(formats::Kind::GZIP, "gzip", is_gzip, "a gzip file", "gzip file", "gzip files");
inline constexpr formats::Format COMPRESS =
    unopened_kind(formats::Kind::COMPRESS, "compress", is_compress, "a compress (.Z) file", "compress (.Z) file",
                           "compress (.Z) files");

}  // namespace unopened
