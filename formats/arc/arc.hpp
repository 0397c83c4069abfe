// SPDX-License-Identifier: MIT
// ARC and ARK archives: recognising them, walking their entries, restoring
// an entry of methods 1 to 6, 8 and 9.
//
// Format notes (all numbers little-endian).  An archive is a run of entries
// with no directory, ended by 0x1A 0x00.  An entry header:
//   0    0x1A
//   1    method (0: the end of the archive)
//   2    name, 13 bytes: printable bytes ended by 0x00 (bit 7 of each may
//        carry a CP/M attribute, and is cleared)
//   15   compressed size: the data bytes after the header
//   19   MS-DOS date       21   MS-DOS time
//   23   CRC-16 of the restored bytes (io::crc16_arc)
//   25   original size; absent for method 1, whose header is 25 bytes
// The data follows the header, and the next entry follows the data.
//   1, 2   stored            3   RLE90 (squeeze/rle90.hpp)
//   4      the squeezed Huffman stage, then RLE90, ended by the end symbol
//          or by the entry's end
//   8      a byte giving the maximum code width (12), then LZW of 9..12
//          bits (lzw.hpp), then RLE90
//   9      LZW of 9..13 bits, nothing after it
//   5      the old 12-bit hashed LZW (lzw12/decoder.hpp, its ARC form),
//          nothing after it
//   6      the same, then RLE90
//   7      the same with another hash, not known; and any other method:
//          not restored
//
// Damage the walk survives, each reported as a problem with its offset: a
// byte other than 0x1A where a header should be (the next header that holds
// is looked for within 64 KiB, and the walk goes on there), data that runs
// past the end of the file (the entry keeps what is there and is cut short),
// a missing end marker.  0x1A bytes alone from the end of the last entry to
// the end of the file are CP/M's padding of its last record, the archive's
// end: no damage.
//
// Cost: the walk reads headers only; a restore is one pass over the entry's
// data.  Memory: the decoder object (both LZWs' tables and blocks, Huffman tables)
// and, for the run-length methods, an output block on the stack; nothing is
// allocated while decoding (the walk's lists are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/arc/lzw.hpp"
#include "formats/lzw12/decoder.hpp"
#include "formats/outcome.hpp"
#include "formats/squeeze/huffman.hpp"
#include "io/sink.hpp"

namespace arc {

inline constexpr std::uint8_t MARKER = 0x1A;
inline constexpr std::uint8_t METHOD_END = 0;
inline constexpr std::uint8_t METHOD_STORED_OLD = 1;
inline constexpr std::uint8_t METHOD_STORED = 2;
inline constexpr std::uint8_t METHOD_PACKED = 3;
inline constexpr std::uint8_t METHOD_SQUEEZED = 4;
inline constexpr std::uint8_t METHOD_HASHED = 5;
inline constexpr std::uint8_t METHOD_HASHED_RLE = 6;
inline constexpr std::uint8_t METHOD_CRUNCHED = 8;
inline constexpr std::uint8_t METHOD_SQUASHED = 9;
// The highest method byte taken for a header when recognising or searching:
// ARC's 1..9 and the two of PAK.
inline constexpr std::uint8_t LAST_KNOWN_METHOD = 11;

inline constexpr std::size_t NAME_AT = 2;
inline constexpr std::size_t NAME_BYTES = 13;
inline constexpr std::size_t COMPRESSED_SIZE_AT = 15;
inline constexpr std::size_t DATE_AT = 19;
inline constexpr std::size_t TIME_AT = 21;
inline constexpr std::size_t CRC_AT = 23;
inline constexpr std::size_t ORIGINAL_SIZE_AT = 25;
inline constexpr std::size_t HEADER_BYTES = 29;
inline constexpr std::size_t OLD_HEADER_BYTES = 25;
static_assert(NAME_AT + NAME_BYTES == COMPRESSED_SIZE_AT, "the sizes follow the name");
static_assert(ORIGINAL_SIZE_AT + 4 == HEADER_BYTES && ORIGINAL_SIZE_AT == OLD_HEADER_BYTES,
              "the old header lacks only the original size");

inline constexpr unsigned CRUNCHED_MAX_WIDTH = 12;
inline constexpr unsigned SQUASHED_MAX_WIDTH = 13;
static_assert(SQUASHED_MAX_WIDTH == LZW_MAX_WIDTH, "the LZW tables hold method 9's codes");
inline constexpr std::size_t SEARCH_LIMIT = 64 * 1024;

struct Entry {
    std::size_t offset = 0;  // of its 0x1A
    std::uint8_t method = 0;
    std::string name;                  // bit 7 of every byte cleared
    std::uint32_t compressed_size = 0;
    std::uint16_t date = 0, time = 0;  // MS-DOS
    std::uint16_t crc = 0;
    std::uint32_t original_size = 0;   // method 1: the compressed size
    io::ByteSpan data;                 // within the file, clipped to its end
    bool cut_short = false;            // the data runs past the end of the file
};

enum class Problem {
    BAD_MARKER,       // a byte other than 0x1A, or a header that does not hold, where an entry should begin
    NO_HEADER_FOUND,  // none within SEARCH_LIMIT bytes after a bad marker: the walk stops, the rest skipped
    CUT_HEADER,       // the file ends inside an entry header
    CUT_ENTRY,        // an entry's data runs past the end of the file
    NO_END_MARKER,    // the entries end with the file, without 0x1A 0x00
    TOO_MANY_ENTRIES, // more entries than the caller reads: the walk stops
};

const char* message(Problem problem);

struct WalkProblem {
    Problem problem;
    std::size_t offset;       // where it was met; NO_HEADER_FOUND: where the search began, the bad marker's
    std::size_t skipped = 0;  // NO_HEADER_FOUND: the bytes from there to the end of the file, not read
};

// The problem in one line, with where it was met: "No entry header where
// one should begin at offset 300"; "No entry header found within 64 KiB
// after offset 300: the last 70000 bytes skipped".
std::string describe(const WalkProblem& problem);

struct Walk {
    std::vector<Entry> entries;
    std::vector<WalkProblem> problems;
    bool end_marker = false;
    bool padding_end = false;  // ended by CP/M's 0x1A padding, without an end marker: no damage
};

// The first entry header holds (0x1A, a known method, a whole header, a
// name ended by 0x00 within its 13 bytes, printable once bit 7 is cleared).
// The first entry's data need not fit: a real archive cut inside it is
// still an archive.  An end marker with no entry before it is not an
// archive: bytes that only look like an empty one are plain bytes.  Never by
// the file's name.
bool is_arc_archive(io::ByteSpan file);

// At most max_entries entries are taken (a hostile archive may hold
// millions of empty ones).
Walk walk(io::ByteSpan file, std::size_t max_entries = SIZE_MAX);

enum class Status {
    OK,
    CRC_MISMATCH,
    LENGTH_MISMATCH,  // the CRC matches, the length differs from the original size
    CUT_SHORT,        // the data was clipped by the end of the file
    BAD_CODE,         // an LZW code that cannot be
    BAD_WIDTH,        // method 8's leading byte is not 12
    TOO_MANY_NODES,   // method 4
    BAD_NODE,         // method 4
    NODES_CUT,        // method 4: the data ends inside the node table
    RUN_BEFORE_BYTE,
    RUN_AT_END,
    UNSUPPORTED,      // nothing written
    OUTPUT_ERROR,
};

const char* message(Status status);
formats::Outcome outcome(Status status);

// "stored" (1, 2), "packed" (3), "squeezed" (4), "old crunched, no RLE" (5),
// "old crunched" (6), "crunched" (8), "squashed" (9), "unsupported N" for
// the others.
std::string method_name(std::uint8_t method);
// Whether entries of the method are restored here (1 to 6, 8 and 9).
bool is_restored_method(std::uint8_t method);

struct Restored {
    Status status = Status::OK;
    std::uint64_t restored = 0;  // bytes handed to the sink
    std::uint16_t crc = 0;       // of those bytes
};

class Decoder {
public:
    Restored restore(const Entry& entry, io::ByteSink& sink);

private:
    Status decode(const Entry& entry, io::ByteSink& sink, std::uint16_t& crc);

    squeeze::Huffman huffman_;
    Lzw lzw_;
    lzw12::Decoder hashed_;
};

}  // namespace arc
