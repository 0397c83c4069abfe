// SPDX-License-Identifier: MIT
// Restoring crunched files: the LZW code stream of the new format (revision
// 0x20) and its table-full rule, the old format's code stream (revision 0x10,
// through lzw12::Decoder), the run-length stage and the trailer's sum.
//
// Format notes, the code stream:
//   - codes of 9 bits at the start, rising to 12, packed most significant
//     bit first across byte boundaries, with no fill at a width change;
//   - 0..255 the bytes, 256 the end, 257 a reset, 258 a no-op, 259 spare
//     (invalid), 260 up assigned in order as ordinary LZW;
//   - once codes up to 4095 all exist, a new string takes the code of an
//     entry never referenced, found through a table of 5,003 slots that
//     mirrors the compressor's hashing (decoder.cpp gives the rule step by
//     step).
// The restored bytes are the LZW output put through the run-length stage
// (squeeze::Rle90), and their 16-bit sum is compared with the trailer when
// the check type asks for it.
//
// Cost: a Decoder holds every table in fixed arrays (about 190 KiB with the
// two output blocks); restoring allocates nothing (the sink may).  Each code
// costs a copy of its string: from where it last stood in the LZW stage's
// output block, else along its prefix chain.  Once the table is full, a
// code adds a walk along one hash chain (two for a code read as the string
// just made), which resumes where the last walk of that chain stopped.  The
// run-length stage and the sum then take the LZW output a block at a time.
// The old format's decoder is a member too (about 110 KiB more); see
// formats/lzw12/decoder.hpp for its cost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "formats/crunch/header.hpp"
#include "formats/lzw12/decoder.hpp"
#include "formats/squeeze/rle90.hpp"
#include "io/block_output.hpp"
#include "io/copy_string.hpp"
#include "io/sink.hpp"

namespace crunch {

// Codes.
inline constexpr unsigned MIN_WIDTH = 9;
inline constexpr unsigned MAX_WIDTH = 12;
inline constexpr unsigned CODE_COUNT = 1u << MAX_WIDTH;
inline constexpr unsigned BYTE_CODES = 256;
inline constexpr unsigned CODE_END = 256;
inline constexpr unsigned CODE_RESET = 257;
inline constexpr unsigned CODE_NOOP = 258;
inline constexpr unsigned CODE_SPARE = 259;
inline constexpr unsigned FIRST_ASSIGNED_CODE = 260;
static_assert(CODE_END == BYTE_CODES && CODE_SPARE + 1 == FIRST_ASSIGNED_CODE, "four reserved codes follow the bytes");

// The slot table of the table-full rule.
inline constexpr unsigned SLOT_COUNT = 5003;  // prime, so that every chain visits every slot
inline constexpr unsigned FIXED_PREFIX = CODE_COUNT - 1;  // the prefix the fixed entries are placed with
static_assert(SLOT_COUNT > CODE_COUNT, "a full code table leaves empty slots, which end every scan");

struct Result {
    Status status = Status::OK;
    std::uint64_t restored = 0;  // bytes restored and handed to the sink, also on a failure
};

// The code stream, most significant bit first: `bits` holds `count` unread
// bits at its top.  A value type, kept in registers while decoding.
struct CodeReader {
    const std::uint8_t* in = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint64_t bits = 0;
    unsigned count = 0;

    // The next code of `width` bits; false when the stream holds fewer bits.
    bool read(unsigned width, unsigned& code);
    // Bytes not yet read at all (a partly read byte counts as read: its
    // other bits pad the stream to a byte boundary).
    std::size_t unread_bytes() const { return static_cast<std::size_t>(end - in) + count / 8; }

private:
    void refill();
};

class Decoder {
public:
    Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Restores a whole crunched file into the sink.  On a failure every byte
    // decoded before it has been written.
    Result restore(io::ByteSpan file, io::ByteSink& sink);

private:
    Status decode_new_codes(io::ByteSpan codes, std::size_t& code_bytes);
    Status decode_old_codes(io::ByteSpan codes, std::size_t& code_bytes);
    Status decode_codes(CodeReader& reader);
    void start_table();
    void add_entry(unsigned previous, std::uint8_t byte);
    Status read_with_full_table(unsigned previous, unsigned code);
    unsigned find_unreferenced(unsigned prefix, std::uint8_t byte);
    void reassign(unsigned code, unsigned prefix, std::uint8_t byte);
    void mark_referenced(unsigned code);
    void set_string(unsigned code, unsigned prefix, std::uint8_t byte);
    std::size_t write_string(unsigned code, std::size_t fill);
    bool pass_block(squeeze::Rle90& rle, std::size_t fill);
    void forget_places();

    // The code table: each string is its prefix code and its last byte; its
    // first byte and length are kept to save walking the chain, and where it
    // last stood in the block, to copy it from there.  The fields of a code
    // are kept together, in one cache line.  One spare entry past the codes
    // takes what a scan that found no entry would reassign, so that the
    // common case needs no test; nothing reads it.
    struct Entry {
        std::uint16_t at;  // the string's last place in the block, or NOT_IN_BLOCK
        std::uint16_t prefix;
        std::uint16_t length;
        std::uint8_t last_byte;
        std::uint8_t first_byte;
    };
    static constexpr std::size_t ENTRIES = CODE_COUNT + 1;
    static constexpr std::uint16_t NOT_IN_BLOCK = 0xFFFF;
    std::array<Entry, ENTRIES> entries_;
    // The slot that holds each code, to reach its mark.
    std::array<std::uint16_t, CODE_COUNT> slot_of_;
    // The slot table: each slot empty or a code; an assigned code not yet
    // referenced carries a flag bit here, so that a scan reads one array.
    std::array<std::uint16_t, SLOT_COUNT> slots_;
    // For each home slot, the slot its chain's last search stopped at: the
    // last insert's until the table is full, then the last scan's.
    std::array<std::uint16_t, CODE_COUNT> resume_;
    unsigned next_code_ = FIRST_ASSIGNED_CODE;
    unsigned width_ = MIN_WIDTH;

    // The LZW stage's output, before the run-length stage.  A string is
    // written whole past the block's end (none is longer than the number of
    // codes, since a prefix chain never repeats a code), and a copy may
    // spill one piece further.  Every string starts before LZW_BLOCK, so
    // that its place fits 16 bits beside NOT_IN_BLOCK.
    static constexpr std::size_t LZW_BLOCK = 60 * 1024;
    static constexpr std::size_t MAX_STRING = CODE_COUNT;
    static constexpr std::size_t COPY_SLACK = 16;
    static_assert(COPY_SLACK >= io::COPY_SPILL, "a string's copy stays inside the block");
    std::array<std::uint8_t, LZW_BLOCK + MAX_STRING + COPY_SLACK> block_;

    std::optional<io::BlockOutput> out_;
    bool inside_escape_ = false;  // the code stream ended inside a run

    // The old format's code stream: fixed 12-bit codes in a hashed table.
    lzw12::Decoder old_codes_;
};

}  // namespace crunch
