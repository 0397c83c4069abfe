// SPDX-License-Identifier: MIT
// The header and trailer of a CP/M LZH file.
//
// Layout, in reading order:
//   0x76 0xFD                magic
//   name                     the CP/M name, taken by count (see read_header_name)
//   skipped bytes            anything up to the first 0x00 or '['
//   [stamp]                  optional: '[' and what follows up to the next 0x00
//   0x00                     terminator
//   4 info bytes             ignored, revision, check type, ignored
//   compressed bit stream    read by the decoder
//   trailer                  only when the check type is 0: the 16-bit sum of
//                            the restored bytes, low byte first
// Anything after the trailer is never read.
#pragma once

#include <cstdint>

#include "formats/cpm_header.hpp"
#include "formats/cpm_name.hpp"
#include "formats/lzh/status.hpp"
#include "io/streams.hpp"

namespace lzh {

using io::InputStream;
using io::OutputSink;

inline constexpr std::uint8_t LZH_MAGIC_1 = cpm_header::MAGIC_1;
inline constexpr std::uint8_t LZH_MAGIC_2 = 0xFD;
// The name field holds 13 characters and a terminator; a name whose dots keep
// restarting the count may take more bytes, which are consumed but not kept.
inline constexpr unsigned NAME_FIELD_SIZE = 13;
inline constexpr unsigned NAME_COUNT = 12;            // bytes taken by a name without a dot
inline constexpr unsigned NAME_COUNT_AFTER_DOT = 4;   // a dot restarts the count: 3 more bytes
inline constexpr std::uint8_t NAME_DOT = 0x2E;
inline constexpr std::uint8_t STAMP_OPEN = cpm_header::STAMP_OPEN;
inline constexpr std::uint8_t HEADER_TERMINATOR = cpm_header::FIELD_END;
inline constexpr std::uint8_t NEWEST_REVISION = cpm_header::NEWEST_REVISION;
inline constexpr std::uint8_t CHECK_TYPE_SUM = cpm_header::CHECK_TYPE_SUM;

// The stamp is only shown; a longer one is shown whole but kept cut.
inline constexpr unsigned STAMP_FIELD_SIZE = 80;

struct FileHeader {
    char stored_name[NAME_FIELD_SIZE + 1];  // 7-bit characters, zero-terminated
    char stamp[STAMP_FIELD_SIZE + 1];       // the stamp's first bytes, zero-terminated ("" when none)
    unsigned stamp_length;                  // bytes kept in stamp (a stamp may hold a 0x80, say)
    std::uint8_t revision;
    std::uint8_t check_type;
};

// How match distances are coded; chosen by the revision byte.
struct PositionCoding {
    std::uint16_t length_bias;  // prefix bits already counted in the first 8 bits read
    std::uint16_t low_mask;     // mask of the plain low bits
    std::uint16_t high_shift;   // number of plain low bits
};

inline constexpr PositionCoding POSITION_CODING_12_BIT{2, 0x3F, 6};  // revisions 0x00..0x1F
inline constexpr PositionCoding POSITION_CODING_11_BIT{3, 0x1F, 5};  // revision 0x20

// Told each byte of the stamp as it is read, before the next is read: a
// program that shows the stamp shows what was there even when the file ends
// inside it.
struct StampObserver {
    void (*byte)(void* context, char c);
    void* context;
};

// The header, in the reading order.  Each returns OK or the failure.
Status read_header_name(InputStream& in, FileHeader& header);
// Keeps the stamp's first bytes in the header and tells observer, when
// given, of every byte.
Status copy_header_stamp(InputStream& in, FileHeader& header, const StampObserver* observer = nullptr);
Status read_header_info(InputStream& in, FileHeader& header, PositionCoding& coding);
Status select_position_coding(std::uint8_t revision, PositionCoding& coding);
// After the data: compares the two trailer bytes with the sum of the restored
// bytes, or with the variant sum that some compressors stored (see
// variant_sum).
Status verify_trailer(InputStream& in, std::uint16_t output_sum, std::uint16_t variant_sum);
// The sum that a variant of the compressor stores: the sum of the restored
// bytes with the first restored byte counted once more.  With no restored
// byte the two sums are the same.
std::uint16_t variant_sum(const OutputSink& sink);

}  // namespace lzh
