// SPDX-License-Identifier: MIT
// The old 12-bit hashed LZW: the code stream of crunched files of the older
// format (revision 0x10) and of ARC's methods 5 and 6.
//
// Format notes, the code stream:
//   - codes are 12 bits wide, packed most significant bit first: two codes
//     fill three bytes;
//   - a code is a slot of a table of 4,096, and a string's code is the slot
//     where it was placed.  Every string, a single byte's too, is placed by
//     one hash (the middle of a square) with a chain of links and a probe
//     for a free slot on a collision (decoder.cpp gives each step);
//   - the 256 bytes are placed first, in order; growth is ordinary LZW, and
//     a code not yet placed must be the slot that the string being made
//     lands in;
//   - entries are added until no slot is free; after that, none.
// The two forms differ in slot 0 and in the end:
//   - crunched: slot 0 is never given to a string, code 0 ends the codes,
//     and the stream is padded to a whole byte after it;
//   - ARC: slot 0 is an ordinary slot, there is no end code, and the codes
//     run to the end of the entry's data (an odd number of codes leaves 4
//     bits of padding).
// What comes after this stage (the run-length stage of crunched files and
// of ARC's method 6, the sum, the CRC) is the caller's: the restored bytes
// go to the sink a block at a time.
//
// Cost: a Decoder holds the table and an output block in fixed arrays
// (about 110 KiB); decoding allocates nothing (the sink may).  A code that
// makes an entry costs a square, a walk along one chain of links and, on a
// collision, a probe for a free slot; each code then costs a copy of its
// string: from where it last stood in the output block, else along its
// prefix chain.  Once the table is full a code is only the copy.
// What it does not do: ARC's method 7, whose hash differs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "io/copy_string.hpp"
#include "io/sink.hpp"

namespace lzw12 {

inline constexpr unsigned CODE_BITS = 12;
inline constexpr unsigned SLOT_COUNT = 1u << CODE_BITS;
inline constexpr unsigned BYTE_COUNT = 256;
inline constexpr unsigned CODE_END = 0;  // the crunched form's end code, slot 0

enum class Form {
    CRUNCHED,  // slot 0 reserved for the end code; padded to a byte after it
    ARC,       // slot 0 ordinary; the codes run to the end of the data
};

enum class Status {
    OK,              // the end code read (crunched form) or the data used up (ARC form)
    UNDEFINED_CODE,  // a code not placed that is not the slot of the string being made
    CUT_SHORT,       // crunched form: the data ends before the end code
    OUTPUT_FAILED,   // the sink refused a block
};

struct Result {
    Status status = Status::OK;
    // Bytes of the data the codes took, a partly read last byte included:
    // in the crunched form, where the trailer begins.
    std::size_t consumed = 0;
};

class Decoder {
public:
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Decodes the codes at the start of `data` into the sink.  On a failure
    // every byte decoded before the failing code has been handed to it.
    Result decode(io::ByteSpan data, Form form, io::ByteSink& sink);

    // A slot of the table: a string, when taken.  Public for the steps of
    // decoder.cpp that build the table, the start's included.
    struct Slot {
        std::uint16_t prefix;   // the prefix string's code; NO_CODE for a single byte
        std::uint16_t link;     // the next slot of its chain, or NO_LINK
        std::uint16_t length;   // of its string; 0: the slot is free
        std::uint16_t at;       // the string's last place in the output block, or NOT_IN_BLOCK
        std::uint8_t byte;      // its last byte
        std::uint8_t first;     // its first byte
        bool taken;             // placed, or slot 0 reserved in the crunched form
    };
    static constexpr std::uint16_t NO_CODE = 0xFFFF;
    static constexpr std::uint16_t NO_LINK = 0xFFFF;
    static constexpr std::uint16_t NOT_IN_BLOCK = 0xFFFF;
    using Table = std::array<Slot, SLOT_COUNT>;

private:
    unsigned make_entry(unsigned previous, std::uint8_t byte);
    std::size_t write_string(unsigned code, std::size_t fill);
    bool pass_block(io::ByteSink& sink, std::size_t fill);

    Table table_{};
    unsigned used_ = 0;  // slots taken, slot 0 reserved included

    // The output block.  A string is written whole past the block's end
    // (none is longer than the slots), and a copy may spill one piece
    // further.  Every string starts before OUTPUT_BLOCK, so that its place
    // fits 16 bits beside NOT_IN_BLOCK.
    static constexpr std::size_t OUTPUT_BLOCK = 60 * 1024;
    static constexpr std::size_t MAX_STRING = SLOT_COUNT;
    static constexpr std::size_t COPY_SLACK = 16;
    static_assert(COPY_SLACK >= io::COPY_SPILL, "a string's copy stays inside the block");
    static_assert(OUTPUT_BLOCK < NOT_IN_BLOCK, "a place in the block is below NOT_IN_BLOCK");
    std::array<std::uint8_t, OUTPUT_BLOCK + MAX_STRING + COPY_SLACK> block_{};
};

// Format note: the home slot of the string (prefix p, byte c) is bits 6..17
// of k squared, k = ((p + c) mod 65,536) OR 0x800; a single byte has the
// prefix 0xFFFF.
constexpr unsigned home_slot(unsigned prefix, std::uint8_t byte) {
    const std::uint32_t key = ((prefix + byte) & 0xFFFFu) | 0x800u;
    return (key * key >> 6) & (SLOT_COUNT - 1);
}
inline constexpr unsigned BYTE_PREFIX = 0xFFFF;
static_assert(home_slot(BYTE_PREFIX, ' ') == 0x7CF && home_slot(0x7CF, 'R') == 0x851 && home_slot(0x7CF, 'S') == 0x892,
              "the homes of ' ', \" R\" and \" S\"");

// Format note: a taken home sends the string past the end of the home's
// chain of links: the first free slot from that end + 101, upward and
// round past slot 4,095.
inline constexpr unsigned PROBE_START = 101;

}  // namespace lzw12
