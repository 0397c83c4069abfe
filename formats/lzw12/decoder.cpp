// SPDX-License-Identifier: MIT
// The old 12-bit hashed LZW (see decoder.hpp).
#include "formats/lzw12/decoder.hpp"

namespace lzw12 {

namespace {

using Slot = Decoder::Slot;
using Table = Decoder::Table;

constexpr unsigned SLOT_MASK = SLOT_COUNT - 1;
static_assert(PROBE_START < SLOT_COUNT, "the probe starts inside the table");

// Format notes: a string whose home slot is free takes it.  Otherwise
// follow the links from the home to the last slot L of its chain, take the
// first free slot from L + 101 upward (modulo 4,096), and link it from L.
// Nothing else is ever linked, so each slot has at most one link in and
// one out, and a chain only grows at its end.  Returns the slot, not yet
// marked taken; the table must have a free slot.
constexpr unsigned find_slot(Table& table, unsigned prefix, std::uint8_t byte) {
    const unsigned home = home_slot(prefix, byte);
    if (!table[home].taken) return home;
    unsigned last = home;
    while (table[last].link != Decoder::NO_LINK) last = table[last].link;
    unsigned slot = (last + PROBE_START) & SLOT_MASK;
    while (table[slot].taken) slot = (slot + 1) & SLOT_MASK;
    table[last].link = static_cast<std::uint16_t>(slot);
    return slot;
}

// Format notes: every slot starts free with no link; in the crunched form
// slot 0 is then reserved, since code 0 is the end code.  The bytes 0 to
// 255 are placed in that order, each as if its prefix were 0xFFFF.
constexpr void start_table(Table& table, Form form) {
    for (Slot& slot : table) slot = {Decoder::NO_CODE, Decoder::NO_LINK, 0, Decoder::NOT_IN_BLOCK, 0, 0, false};
    if (form == Form::CRUNCHED) table[CODE_END].taken = true;
    for (unsigned b = 0; b < BYTE_COUNT; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        Slot& slot = table[find_slot(table, BYTE_PREFIX, byte)];
        slot.taken = true;
        slot.length = 1;
        slot.byte = slot.first = byte;
    }
}

// The start as the format describes it, in both forms.
constexpr unsigned start_slot_of(Form form, std::uint8_t byte) {
    Table table{};
    start_table(table, form);
    for (unsigned slot = 0; slot < SLOT_COUNT; ++slot)
        if (table[slot].taken && table[slot].length == 1 && table[slot].byte == byte) return slot;
    return SLOT_COUNT;
}
static_assert(start_slot_of(Form::CRUNCHED, ' ') == 0x7CF && start_slot_of(Form::CRUNCHED, 0x02) == 0x040,
              "bytes at their home slot");
static_assert(start_slot_of(Form::CRUNCHED, 'A') == 0x040 + PROBE_START, "'A' sent past byte 0x02 at its home");
static_assert(start_slot_of(Form::CRUNCHED, 0x01) == 0x065 && start_slot_of(Form::ARC, 0x01) == 0,
              "byte 0x01, whose home is slot 0: moved in the crunched form, there in ARC's");

// Two codes fill three bytes; code n starts at half-byte 3n.
constexpr unsigned HALF_BYTES_PER_CODE = CODE_BITS / 4;

}  // namespace

// Format notes: the new string is the previous code's string and one byte,
// placed by hashing (previous code, byte).  It stands where the previous
// string was last written, since the byte is the first of the string
// written next.
inline unsigned Decoder::make_entry(unsigned previous, std::uint8_t byte) {
    const unsigned code = find_slot(table_, previous, byte);
    const Slot& from = table_[previous];
    Slot& entry = table_[code];
    entry.taken = true;
    entry.prefix = static_cast<std::uint16_t>(previous);
    entry.byte = byte;
    entry.first = from.first;
    entry.length = static_cast<std::uint16_t>(from.length + 1);
    entry.at = from.at;
    ++used_;
    return code;
}

// A string is written at `fill` in the block: copied from where it last
// stood there, else from its last byte back to its first along its prefix
// chain.  Returns the fill after it.
inline std::size_t Decoder::write_string(unsigned code, std::size_t fill) {
    Slot& entry = table_[code];
    const unsigned length = entry.length;
    const unsigned at = entry.at;
    entry.at = static_cast<std::uint16_t>(fill);
    std::uint8_t* const to = block_.data() + fill;
    if (at != NOT_IN_BLOCK) {
        io::copy_string(block_.data(), fill, at, length);
        return fill + length;
    }
    std::uint8_t* p = to + length;
    for (;;) {
        const Slot& slot = table_[code];
        *--p = slot.byte;
        if (slot.prefix == NO_CODE) break;
        code = slot.prefix;
    }
    return fill + length;
}

// The block's first `fill` bytes to the sink; no string stands in the next
// block until it is written there.
inline bool Decoder::pass_block(io::ByteSink& sink, std::size_t fill) {
    const bool written = sink.write(block_.data(), fill);
    for (Slot& slot : table_) slot.at = NOT_IN_BLOCK;
    return written;
}

// Format notes: the first code makes no entry, and must be placed (a byte,
// at the start).  For each later code C after P, while a slot is free: if
// C is placed, the new string is P + the first byte of C's string; if not,
// it is P + P's first byte, and C must be the slot that string lands in
// (C then stands for it); any other code not placed is damage.  The entry
// is made before C is written.  Once no slot is free nothing is added, and
// every code must be placed.  The crunched form ends at code 0; the ARC
// form with its data, the last bits being padding when fewer than 12 are
// left.
Result Decoder::decode(io::ByteSpan data, Form form, io::ByteSink& sink) {
    start_table(table_, form);
    used_ = BYTE_COUNT + (form == Form::CRUNCHED ? 1 : 0);
    const bool end_code = form == Form::CRUNCHED;
    const std::uint8_t* const bytes = data.data();
    const std::size_t half_bytes = data.size() * 2;
    std::size_t half_byte = 0;  // where the next code starts
    std::size_t fill = 0;
    unsigned previous = NO_CODE;
    Status status = end_code ? Status::CUT_SHORT : Status::OK;
    while (half_bytes - half_byte >= HALF_BYTES_PER_CODE) {
        const std::uint8_t* const at = bytes + half_byte / 2;
        const unsigned code = (half_byte & 1) == 0 ? unsigned{at[0]} << 4 | at[1] >> 4 : (at[0] & 0xFu) << 8 | at[1];
        half_byte += HALF_BYTES_PER_CODE;
        if (end_code && code == CODE_END) {
            status = Status::OK;
            break;
        }
        const bool placed = table_[code].taken;
        if (previous != NO_CODE && used_ < SLOT_COUNT) {
            const unsigned made = make_entry(previous, placed ? table_[code].first : table_[previous].first);
            if (!placed && made != code) {
                status = Status::UNDEFINED_CODE;
                break;
            }
        } else if (!placed) {
            status = Status::UNDEFINED_CODE;
            break;
        }
        fill = write_string(code, fill);
        previous = code;
        if (fill >= OUTPUT_BLOCK) {
            const bool written = pass_block(sink, fill);
            fill = 0;
            if (!written) return {Status::OUTPUT_FAILED, (half_byte + 1) / 2};
        }
    }
    if (!pass_block(sink, fill)) status = Status::OUTPUT_FAILED;
    return {status, (half_byte + 1) / 2};
}

}  // namespace lzw12
