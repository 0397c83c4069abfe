// SPDX-License-Identifier: MIT
// Squeezed files (first bytes 0x76 0xFF): the header, the Huffman stage and
// the run-length stage, the check of the 16-bit sum, the optional date stamp.
//
// Format notes (all numbers little-endian):
//   0      0x76 0xFF
//   2      checksum: the sum of the restored bytes, modulo 65536
//   4      the original name, ended by 0x00 (bit 7 of its bytes may carry
//          CP/M attributes and is cleared here)
//   ...    the node count, node table and bit stream (huffman.hpp)
//   then   at the next byte boundary after the end symbol, optionally, a
//          date stamp: 0x77 0xFF, MS-DOS date, MS-DOS time, and a check equal
//          to 0xFF77 + date + time modulo 65536; then record filler
// A node count of 0 holds no code: an empty file, accepted when the checksum
// is 0.
//
// Cost: one pass over the data, the sum kept per output block.  Memory: the
// decoder object (a node table and a lookup table) and a block of output on
// the stack; nothing is allocated while decoding.  Not done here: the name
// is reported, never used to make a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/squeeze/huffman.hpp"
#include "io/sink.hpp"

namespace squeeze {

inline constexpr std::uint8_t MAGIC_0 = 0x76;
inline constexpr std::uint8_t MAGIC_1 = 0xFF;
inline constexpr std::size_t CHECKSUM_AT = 2;
inline constexpr std::size_t NAME_AT = 4;
inline constexpr std::uint8_t STAMP_MAGIC_0 = 0x77;
inline constexpr std::uint8_t STAMP_MAGIC_1 = 0xFF;
inline constexpr std::size_t STAMP_BYTES = 8;
inline constexpr std::uint16_t STAMP_CHECK_BASE = 0xFF77;
static_assert(STAMP_CHECK_BASE == (STAMP_MAGIC_1 << 8 | STAMP_MAGIC_0), "the check starts from the signature");

struct Header {
    std::uint16_t checksum = 0;
    std::string name;        // bit 7 of every byte cleared
    std::size_t data_at = 0;  // the offset of the node count
};

// The raw MS-DOS date and time of the stamp.
struct DateStamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

struct Result {
    Status status = Status::OK;
    std::uint64_t restored = 0;  // bytes handed to the sink (on a failure, before it)
    std::uint16_t stored_sum = 0;
    std::uint16_t restored_sum = 0;
    std::optional<DateStamp> stamp;
};

// The two magic bytes.
bool is_squeezed(io::ByteSpan file);

// OK, NOT_SQUEEZED, or UNEXPECTED_EOF when the name or the node count is cut.
Status read_header(io::ByteSpan file, Header& header);

// The date stamp that starts at `at`, when its signature and check hold.
std::optional<DateStamp> read_stamp(io::ByteSpan file, std::size_t at);

class Decoder {
public:
    Result restore(io::ByteSpan file, io::ByteSink& sink);

private:
    Huffman huffman_;
};

}  // namespace squeeze
