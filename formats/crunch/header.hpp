// SPDX-License-Identifier: MIT
// The header and trailer of a crunched file, read from the file's bytes.
//
// Layout, in reading order:
//   0x76 0xFE        magic
//   name field       up to its 0x00: the stored name, then an optional
//                    stamp from '[' on
//   0x00             terminator
//   4 info bytes     writer's version, format revision, check type, spare
//   code stream      read by the decoder (restore.hpp)
//   trailer          when the check type is 0: the 16-bit sum of the
//                    restored bytes, low byte first, at the first whole byte
//                    after the code stream
//
// The steps (magic, name field, stamp, info bytes, trailer) are functions of
// their own over a position in the bytes: the LZH header has the same magic,
// stamp, info and trailer rules with another second magic byte.  Nothing is
// allocated: the name is kept in a fixed field, the stamp is a view into the
// file's bytes.  What this file does not do: it decodes nothing, and it does
// not tell the old format's code stream from the new one's beyond the
// revision byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/cpm_header.hpp"
#include "formats/cpm_name.hpp"
#include "formats/outcome.hpp"
#include "io/sink.hpp"

namespace crunch {

inline constexpr std::uint8_t MAGIC_1 = cpm_header::MAGIC_1;
inline constexpr std::uint8_t CRUNCHED_MAGIC_2 = 0xFE;
inline constexpr std::size_t MAGIC_SIZE = 2;
inline constexpr std::uint8_t NAME_FIELD_END = cpm_header::FIELD_END;
inline constexpr std::uint8_t STAMP_OPEN = cpm_header::STAMP_OPEN;
inline constexpr std::uint8_t FIRST_PRINTABLE = 0x20;
inline constexpr std::uint8_t BLANK = 0x20;
inline constexpr std::size_t INFO_SIZE = cpm_header::INFO_SIZE;
inline constexpr std::size_t TRAILER_SIZE = cpm_header::TRAILER_SIZE;

// The format revisions (the second info byte).
inline constexpr std::uint8_t REVISION_OLD = 0x10;
inline constexpr std::uint8_t REVISION_NEW = 0x20;
inline constexpr std::uint8_t NEWEST_REVISION = cpm_header::NEWEST_REVISION;
inline constexpr std::uint8_t CHECK_TYPE_SUM = cpm_header::CHECK_TYPE_SUM;
static_assert(NEWEST_REVISION == REVISION_NEW, "the new format is the newest revision");

// The stored name is kept up to this many characters; longer names (never
// seen: the field holds a CP/M name) are cut and marked so.
inline constexpr std::size_t NAME_CAPACITY = 64;

enum class Status {
    OK,
    NOT_CRUNCHED,          // the magic bytes are missing
    UNEXPECTED_EOF,        // the header, the code stream or the trailer runs out
    NEWER_REVISION,        // a revision above every one known
    CHECKSUM,              // the trailer's sum differs from the restored bytes'
    OUTPUT_ERROR,          // the sink refused bytes
    FIRST_CODE_NOT_BYTE,   // the first code (at the start or after a reset) is not a byte
    UNDEFINED_CODE,        // a code past the next unassigned one
    SPARE_CODE,            // code 259
    REASSIGNMENT_FAILS,    // a code read as the previous string plus its first byte, which
                           // the table-full rule does not give that code
    RUN_BEFORE_BYTE,       // a run-length count before any byte
    RUN_CUT_SHORT,         // the data ends between the run-length escape and its count
};

const char* message(Status status);
formats::Outcome outcome(Status status);

// The four info bytes.
struct Info {
    std::uint8_t writer_version = 0;  // informational
    std::uint8_t revision = 0;
    std::uint8_t check_type = 0;
    std::uint8_t spare = 0;           // ignored
};

struct Header {
    std::array<char, NAME_CAPACITY> name_bytes{};  // 7-bit characters
    std::size_t name_length = 0;
    bool name_cut = false;       // the name was longer than NAME_CAPACITY
    io::ByteSpan stamp;          // from '[' up to the 0x00, as stored; empty when none
    Info info;
    std::size_t data_offset = 0; // the first byte of the code stream

    std::string_view name() const { return {name_bytes.data(), name_length}; }
};

// The steps, each over a position `at` in the file that it moves past what
// it read.

// Format note: two bytes, 0x76 then the format's own second byte.
bool has_magic(io::ByteSpan file, std::uint8_t second_magic);

// Format note: the name field runs from `at` to its 0x00; `at` is left past
// the 0x00.  Returns the field without the 0x00, or UNEXPECTED_EOF.
Status read_name_field(io::ByteSpan file, std::size_t& at, io::ByteSpan& field);

// Format notes: the name is the part of the field before any '[' or any byte
// below 0x20, bit 7 of each byte cleared (CP/M attribute bits), trailing
// blanks dropped.  The bit is cleared before the compare with 0x20: a real
// name ends at 0x87.  The '[' is compared with all 8 bits, as the stamp is
// found.  Whatever lies between the name and a '[' is neither name nor stamp.
void read_stored_name(io::ByteSpan field, Header& header);

// Format note: the stamp runs from the first '[' of the field to its end.
io::ByteSpan stamp_of(io::ByteSpan field);

// Format note: four bytes right after the 0x00.
Status read_info(io::ByteSpan file, std::size_t& at, Info& info);

// Format note: a revision above the newest known is refused (the file needs
// a newer program), whatever follows.
Status check_revision(std::uint8_t revision, std::uint8_t newest);

// Format note: two bytes at `at`, low byte first.
Status read_trailer_sum(io::ByteSpan file, std::size_t at, std::uint16_t& sum);

// The first two bytes are a crunched file's.
bool is_crunched(io::ByteSpan file);

// The header up to the code stream, through the steps above.  A revision too
// new is refused here; the old format's header is the same as the new one's.
Status read_header(io::ByteSpan file, Header& header);

}  // namespace crunch
