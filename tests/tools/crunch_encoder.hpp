// SPDX-License-Identifier: MIT
// Making crunched files in memory, for tests and hand-made fixtures (never
// part of the installed programs).
//
// A file is made in three stages, each usable alone: the run-length stage
// (rle90), the LZW stage (lzw_codes: codes 9 to 12 bits wide in the new
// format, with the table-full rule once 4,096 codes exist; the old format's
// fixed 12-bit hashed codes come from lzw12_encoder.hpp), and the packing
// of a code sequence into a file with its header and trailer (pack_codes,
// file_of_codes, by the revision of the header).  A fixture can so be any code sequence, well formed or
// not, and every header field and the trailer can be set to make damage.
//
// The LZW stage keeps its own copy of the table-full rule (the slot table,
// the fixed entries, the referenced marks, the scan), written apart from the
// decoder's, so that a fault in either shows up as a file that does not
// restore.  It never emits a code that the decoder would read another way:
// when a just reassigned code would be misread (its first reading's scan
// finds another entry), the match stops one code earlier.
//
// Memory: the table of strings by (prefix, byte) is 2 MiB; fine for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/tools/lzw12_encoder.hpp"

namespace crunch_encoder {

using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::uint16_t>;

inline constexpr std::uint16_t CODE_END = 256;
inline constexpr std::uint16_t CODE_RESET = 257;
inline constexpr std::uint16_t CODE_NOOP = 258;
inline constexpr std::uint16_t CODE_SPARE = 259;
inline constexpr std::uint16_t FIRST_ASSIGNED_CODE = 260;
inline constexpr unsigned CODE_COUNT = 4096;
inline constexpr std::uint8_t FILL_BYTE = 0x1A;  // what pads the last record
inline constexpr std::size_t RECORD_SIZE = 128;

// A reset or no-op code placed before the code that begins at byte `at` of
// the run-length stream (at the stream's size: just before the end code).
// No code runs across `at`.
struct Insertion {
    std::size_t at = 0;
    std::uint16_t code = CODE_NOOP;
};

// What the LZW stage went through, so that a test can tell its fixture
// reaches the path it is meant for.
struct Stats {
    bool table_filled = false;        // codes up to 4,095 all existed at some point
    std::size_t reassignments = 0;    // table-full events that took an entry
    std::size_t empty_scans = 0;      // table-full events whose scan found none
    std::size_t second_readings = 0;  // codes emitted that the decoder reads as P + P's first byte
    std::size_t matches_stopped = 0;  // matches stopped short so as not to be misread
    std::size_t resets_when_full = 0; // reset codes emitted with the table full (asked for or not)
};

// The run-length stage: a run of 3 to 255 copies of a byte b is b 0x90 n;
// a 0x90 is 0x90 0x00 (runs of it too, so that no run follows an escape).
Bytes rle90(const Bytes& data);

struct LzwOptions {
    std::vector<Insertion> insertions;  // sorted by `at`
    // Once the table is full, a reset whenever the bytes per code since the
    // last reset fall at a check every CHECK_GAP bytes, as a compressor
    // that adapts to its input does.
    bool reset_when_worse = false;
};
inline constexpr std::size_t CHECK_GAP = 10000;

// The LZW stage over the run-length stream, ending with the end code.
Codes lzw_codes(const Bytes& stream, const LzwOptions& options = {}, Stats* stats = nullptr);

// The code stream: each code as wide as the decoder reads it then, most
// significant bit first, zero bits up to the next byte after the last.
Bytes pack_codes(const Codes& codes);

// The sum modulo 65536 of the bytes.
std::uint16_t sum16(const Bytes& data);

struct FileOptions {
    std::string name = "FILE.TXT";      // stored as given (bit 7 and control bytes too)
    std::string stamp;                  // stored after the name, e.g. "[1 May 88]"; empty: none
    std::uint8_t writer_version = 0x20;
    std::uint8_t revision = 0x20;       // below 0x20: the old format's code stream
    std::uint8_t check_type = 0;
    std::uint8_t spare = 0x05;
    std::optional<std::uint16_t> sum;   // the trailer's sum; default: the data's
    bool fill_record = true;            // pad with 0x1A to whole 128-byte records
    std::optional<std::size_t> cut_to;  // the finished file cut to this many bytes
};

inline constexpr std::uint8_t REVISION_OLD = 0x10;
inline constexpr std::uint8_t REVISION_NEW = 0x20;

// A whole file around a code sequence, packed as the revision's format
// packs it; `sum` is the trailer's unless the options give one.  The
// trailer is written only for check type 0.
Bytes file_of_codes(const Codes& codes, std::uint16_t sum, const FileOptions& options = {});

// The three stages: the data crunched into a whole file, in the old format
// when the revision is below 0x20 (the LZW options and stats are then the
// new format's, unused).
Bytes crunch(const Bytes& data, const FileOptions& options = {}, const LzwOptions& lzw = {}, Stats* stats = nullptr);

// The same in the old format, whatever the options' revision, with what its
// table went through.
Bytes crunch_old(const Bytes& data, FileOptions options = {}, lzw12_encoder::Stats* stats = nullptr);

}  // namespace crunch_encoder
