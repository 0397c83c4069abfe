// SPDX-License-Identifier: MIT
// Restoring crunched files (see decoder.hpp).
#include "formats/crunch/decoder.hpp"

#include <algorithm>

namespace crunch {

namespace {

// A slot holds a code, with a flag when it is an assigned code never
// referenced, or is empty.  An empty slot carries the flag too, with
// NO_CODE in place of a code: a scan stops at either with one test.
constexpr unsigned NO_CODE = CODE_COUNT;  // no previous code; no entry found
constexpr std::uint16_t UNREFERENCED = 0x8000;
constexpr std::uint16_t SLOT_CODE = 2 * CODE_COUNT - 1;  // the code, or NO_CODE
constexpr std::uint16_t EMPTY_SLOT = UNREFERENCED | NO_CODE;
static_assert((SLOT_CODE & UNREFERENCED) == 0 && (EMPTY_SLOT & SLOT_CODE) == NO_CODE,
              "the flag and the code do not overlap; an empty slot reads as NO_CODE");

constexpr unsigned BIT_BUFFER = 64;
constexpr unsigned BYTE_BITS = 8;

// Format notes: the home slot of the string (prefix p, byte c) is the 12-bit
// value (c << 4) XOR p rotated right by 4 bits, which is p rotated right by
// 4 bits XOR c.  Its chain goes on by steps of home + 1 modulo 5,003.
// Written as the rotation of p, XOR c, so that only the XOR waits for the
// byte (the prefix is known a step earlier).
constexpr unsigned home_slot(unsigned prefix, std::uint8_t byte) {
    const unsigned rotated = (prefix & 0xF) << (MAX_WIDTH - 4) | (prefix & (CODE_COUNT - 1)) >> 4;
    return rotated ^ byte;
}
constexpr unsigned home_slot_as_described(unsigned prefix, std::uint8_t byte) {
    const unsigned mixed = (static_cast<unsigned>(byte) << 4 ^ prefix) & (CODE_COUNT - 1);
    return (mixed & 0xF) << (MAX_WIDTH - 4) | mixed >> 4;
}
static_assert(home_slot(0x123, 0x45) == home_slot_as_described(0x123, 0x45) &&
                  home_slot(0xFFF, 0xFF) == home_slot_as_described(0xFFF, 0xFF) &&
                  home_slot(0x80F, 0x01) == home_slot_as_described(0x80F, 0x01),
              "the rotation of p, XOR c, is the rotation of (c << 4) XOR p");

constexpr unsigned next_slot(unsigned slot, unsigned home) {
    slot += home + 1;
    return slot >= SLOT_COUNT ? slot - SLOT_COUNT : slot;
}
static_assert(CODE_COUNT < SLOT_COUNT, "one subtraction brings a step back into the table");

// Most searches along a chain stop at the slot they start from or at the
// one after it, and which one goes either way from search to search.  So
// the two are chosen by a mask, not a branch: `slot` when `stop_here`, else
// the slot after it.
constexpr unsigned first_or_next(unsigned slot, unsigned home, bool stop_here) {
    const unsigned after = next_slot(slot, home);
    const unsigned keep = 0u - static_cast<unsigned>(stop_here);  // all ones to keep `slot`
    return after ^ ((slot ^ after) & keep);
}
static_assert(first_or_next(7, 2, true) == 7 && first_or_next(7, 2, false) == 10, "the slot, or 3 on");

// Format note: a code is placed at the first empty slot of its string's
// chain.  Returns that slot.
template <typename Slots>
constexpr unsigned insert_code(Slots& slots, std::uint16_t slot_value, unsigned prefix, std::uint8_t byte) {
    const unsigned home = home_slot(prefix, byte);
    unsigned slot = home;
    while (slots[slot] != EMPTY_SLOT) slot = next_slot(slot, home);
    slots[slot] = slot_value;
    return slot;
}

// Format notes: at the start and after every reset the slot table holds the
// byte codes, each placed as if its prefix were 4,095 (so byte c lands in
// slot 4,095 - c), then the four reserved codes on the chain of home slot
// 4,095.  The same every time: made once, copied at each reset.
constexpr std::array<std::uint16_t, SLOT_COUNT> make_fixed_slots() {
    std::array<std::uint16_t, SLOT_COUNT> slots{};
    for (auto& slot : slots) slot = EMPTY_SLOT;
    for (unsigned byte = 0; byte < BYTE_CODES; ++byte)
        insert_code(slots, static_cast<std::uint16_t>(byte), FIXED_PREFIX, static_cast<std::uint8_t>(byte));
    for (unsigned code = CODE_END; code < FIRST_ASSIGNED_CODE; ++code)
        insert_code(slots, static_cast<std::uint16_t>(code), FIXED_PREFIX, 0);
    return slots;
}

constexpr std::array<std::uint16_t, SLOT_COUNT> FIXED_SLOTS = make_fixed_slots();
static_assert(FIXED_SLOTS[4095] == 0 && FIXED_SLOTS[4095 - 255] == 255, "byte c in slot 4,095 - c");
static_assert(FIXED_SLOTS[3188] == CODE_END && FIXED_SLOTS[2281] == CODE_RESET && FIXED_SLOTS[1374] == CODE_NOOP &&
                  FIXED_SLOTS[467] == CODE_SPARE,
              "the reserved codes on the chain of slot 4,095");

// A scan of each chain starts from its home slot after every reset.
constexpr std::array<std::uint16_t, CODE_COUNT> make_home_slots() {
    std::array<std::uint16_t, CODE_COUNT> homes{};
    for (unsigned home = 0; home < CODE_COUNT; ++home) homes[home] = static_cast<std::uint16_t>(home);
    return homes;
}
constexpr std::array<std::uint16_t, CODE_COUNT> HOME_SLOTS = make_home_slots();
static_assert(home_slot(CODE_COUNT - 1, 0xFF) < CODE_COUNT, "a home slot is a 12-bit value");

}  // namespace

// The steps of the decoder are inline: defined here and used only here, so
// that a build of position-independent code still folds them into the loop.

Decoder::Decoder() {
    // The byte codes are strings of their own and never change; their
    // fixed slots never carry the flag, so they read as referenced.
    for (unsigned byte = 0; byte < BYTE_CODES; ++byte) {
        Entry& entry = entries_[byte];
        entry.prefix = static_cast<std::uint16_t>(NO_CODE);
        entry.last_byte = entry.first_byte = static_cast<std::uint8_t>(byte);
        entry.length = 1;
        slot_of_[byte] = static_cast<std::uint16_t>(FIXED_PREFIX - byte);
    }
}

// Format notes: the stream begins with 9-bit codes and next code 260; a
// reset (code 257) brings both back and drops every entry and mark.
inline void Decoder::start_table() {
    next_code_ = FIRST_ASSIGNED_CODE;
    width_ = MIN_WIDTH;
    slots_ = FIXED_SLOTS;  // the marks go with the entries
    resume_ = HOME_SLOTS;
}

// Format note: the code's bits are the highest unread bits of the stream,
// most significant first; bytes are taken whole, in order.  Eight bytes are
// loaded at once where the stream holds them: the bytes already in the
// buffer are loaded again into the same places, which leaves them as they
// are.
inline void CodeReader::refill() {
    if (end - in >= 8) {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word = word << BYTE_BITS | in[i];
        bits |= word >> count;
        const unsigned taken = (BIT_BUFFER - 1 - count) / BYTE_BITS;
        in += taken;
        count += taken * BYTE_BITS;
        return;
    }
    while (count <= BIT_BUFFER - BYTE_BITS && in != end) {
        bits |= static_cast<std::uint64_t>(*in++) << (BIT_BUFFER - BYTE_BITS - count);
        count += BYTE_BITS;
    }
}

inline bool CodeReader::read(unsigned width, unsigned& code) {
    if (count < width) {
        refill();
        if (count < width) return false;
    }
    code = static_cast<unsigned>(bits >> (BIT_BUFFER - width));
    bits <<= width;
    count -= width;
    return true;
}

// Format notes: a new entry takes the next code and is placed at the first
// empty slot of its string's chain.  The width grows when the next
// unassigned code reaches 2^width - 1, one entry ahead of the table (the
// compressor makes each entry one code before the decoder can).
//
// Until the table is full a slot is only ever filled, so the search for an
// empty slot resumes where the last one on the same chain stopped.  Once it
// is full, the scans of find_unreferenced look for a different slot and
// start again from each home slot.
inline void Decoder::add_entry(unsigned previous, std::uint8_t byte) {
    const unsigned code = next_code_++;
    set_string(code, previous, byte);
    const unsigned home = home_slot(previous, byte);
    unsigned slot = first_or_next(resume_[home], home, slots_[resume_[home]] == EMPTY_SLOT);
    while (slots_[slot] != EMPTY_SLOT) slot = next_slot(slot, home);
    slots_[slot] = static_cast<std::uint16_t>(code | UNREFERENCED);
    slot_of_[code] = static_cast<std::uint16_t>(slot);
    resume_[home] = static_cast<std::uint16_t>(slot);
    if (next_code_ == CODE_COUNT) resume_ = HOME_SLOTS;
    if (next_code_ + 1 == 1u << width_ && width_ < MAX_WIDTH) ++width_;
}

// Format notes: with the table full, a new string (prefix, byte) takes the
// first entry on the chain of (prefix, byte), from its home slot up to the
// first empty slot, whose code is 260 or more and that was never
// referenced.  NO_CODE when there is none.
//
// Between resets a mark is only ever set, never cleared (the entry a string
// takes was unreferenced already), and once the table is full no slot is
// filled or emptied.  So every slot a scan passed stays referenced, and the
// next scan of the same chain starts where this one stopped.
inline unsigned Decoder::find_unreferenced(unsigned prefix, std::uint8_t byte) {
    const unsigned home = home_slot(prefix, byte);
    unsigned slot = first_or_next(resume_[home], home, (slots_[resume_[home]] & UNREFERENCED) != 0);
    while ((slots_[slot] & UNREFERENCED) == 0) slot = next_slot(slot, home);
    resume_[home] = static_cast<std::uint16_t>(slot);
    return slots_[slot] & SLOT_CODE;
}

// Format note: the string takes the code and its slot as they are (slots
// never move once the table is full) and starts unreferenced, as the code
// is already.  No other string has the code as its prefix: a prefix was
// output, and so marked, before any entry was made from it.
inline void Decoder::reassign(unsigned code, unsigned prefix, std::uint8_t byte) {
    static_assert(NO_CODE + 1 == ENTRIES, "the spare entry is NO_CODE's");
    set_string(code, prefix, byte);
}

// Format notes: once the table is full, a code C after the previous code P
// is first read as its current string, and the new string P + its first
// byte takes the entry the scan finds.  Only when that scan finds C itself
// is C read instead as P + P's first byte (the string just made, as in
// ordinary LZW when a code is the next unassigned one); that reading holds
// only if the scan of (P, P's first byte) finds C.  Every code is defined
// once the table is full, so there is no undefined code to read this way.
// Taking the second reading first restores fewer real files.
inline Status Decoder::read_with_full_table(unsigned previous, unsigned code) {
    const std::uint8_t first = entries_[code].first_byte;
    const unsigned taken = find_unreferenced(previous, first);
    if (taken != code) {
        reassign(taken, previous, first);  // into the spare entry when NO_CODE
        return Status::OK;
    }
    const std::uint8_t repeated = entries_[previous].first_byte;
    if (find_unreferenced(previous, repeated) != code) return Status::REASSIGNMENT_FAILS;
    reassign(code, previous, repeated);
    return Status::OK;
}

// Format notes: after a code is output it is marked referenced, then its
// prefix, and so on, up to a byte code or a code already marked.
//
// An entry's prefix is always marked already: it is the code output just
// before the entry was made (and marked then), and between resets a mark is
// never cleared.  So the walk always stops after the code itself, and
// marking the code is the whole rule: one store, with no test.  The fixed
// slots of the byte codes never carry the flag, so the store leaves a byte
// code's slot as it is.
inline void Decoder::mark_referenced(unsigned code) {
    slots_[slot_of_[code]] &= SLOT_CODE;
}

// A new string is the prefix's string and one byte: where the prefix was
// last written, that byte follows it (it is the first byte of the code
// written next), so the new string stands there.
inline void Decoder::set_string(unsigned code, unsigned prefix, std::uint8_t byte) {
    const Entry& from = entries_[prefix];
    Entry& entry = entries_[code];
    entry.at = from.at;
    entry.prefix = static_cast<std::uint16_t>(prefix);
    entry.length = static_cast<std::uint16_t>(from.length + 1);
    entry.last_byte = byte;
    entry.first_byte = from.first_byte;
}

// A string, a byte code's too, is written at `fill` in the block: copied
// from the block when it last stood there, else from its last byte back to
// its first along its prefix chain.  Returns the fill after it.  (The fill
// is passed, not kept in the object, so that it stays in a register through
// the byte stores.)
inline std::size_t Decoder::write_string(unsigned code, std::size_t fill) {
    Entry& entry = entries_[code];
    const unsigned length = entry.length;
    const unsigned at = entry.at;
    entry.at = static_cast<std::uint16_t>(fill);
    if (at != NOT_IN_BLOCK) {
        io::copy_string(block_.data(), fill, at, length);
        return fill + length;
    }
    std::uint8_t* p = block_.data() + fill + length;
    while (code >= BYTE_CODES) {
        *--p = entries_[code].last_byte;
        code = entries_[code].prefix;
    }
    *--p = static_cast<std::uint8_t>(code);
    return fill + length;
}

// The block's first `fill` bytes through the run-length stage (whose
// output keeps the sum); the next block starts empty.  False on a run
// before any byte.
inline bool Decoder::pass_block(squeeze::Rle90& rle, std::size_t fill) {
    const bool expanded = rle.put_all(block_.data(), fill);
    forget_places();
    return expanded;
}

// No string stands in a block not yet written.
inline void Decoder::forget_places() {
    static_assert(LZW_BLOCK <= NOT_IN_BLOCK, "a string's place is below NOT_IN_BLOCK");
    for (Entry& entry : entries_) entry.at = NOT_IN_BLOCK;
}

// Format notes: codes up to the end code.  The first code, at the start or
// after a reset, must be a byte and makes no entry; a no-op changes
// nothing, not even the previous code.  For each later code C after P: C
// defined gives the entry P + C's first byte; C the next unassigned code
// gives P + P's first byte, which C then stands for; the entry is made
// before C is output.  Once the table is full, read_with_full_table.  The
// output goes through the run-length stage a block at a time, and whatever
// is pending when the codes stop: a run before any byte found there came
// before any failure of the codes.
Status Decoder::decode_codes(CodeReader& reader) {
    CodeReader in = reader;  // a local copy, free of the output's stores
    squeeze::Rle90 rle(*out_);
    std::size_t fill = 0;  // of the block
    forget_places();
    start_table();
    unsigned previous = NO_CODE;
    Status status = Status::OK;
    for (;;) {
        unsigned code;
        if (!in.read(width_, code)) {
            status = Status::UNEXPECTED_EOF;
            break;
        }
        if (code >= BYTE_CODES && code < FIRST_ASSIGNED_CODE) {
            if (code == CODE_END) break;
            if (code == CODE_SPARE) {
                status = Status::SPARE_CODE;
                break;
            }
            if (code == CODE_RESET) {
                start_table();
                previous = NO_CODE;
            }
            continue;
        }
        if (previous == NO_CODE) {
            if (code >= BYTE_CODES) {
                status = Status::FIRST_CODE_NOT_BYTE;
                break;
            }
        } else if (next_code_ < CODE_COUNT) {
            if (code > next_code_) {
                status = Status::UNDEFINED_CODE;
                break;
            }
            add_entry(previous, entries_[code == next_code_ ? previous : code].first_byte);
        } else {
            status = read_with_full_table(previous, code);
            if (status != Status::OK) break;
        }
        fill = write_string(code, fill);
        mark_referenced(code);
        previous = code;
        if (fill >= LZW_BLOCK) {
            const bool expanded = pass_block(rle, fill);
            fill = 0;
            if (!expanded) {
                status = Status::RUN_BEFORE_BYTE;
                break;
            }
            if (out_->failed()) {
                status = Status::OUTPUT_ERROR;
                break;
            }
        }
    }
    if (!pass_block(rle, fill)) status = Status::RUN_BEFORE_BYTE;
    // A refused write comes first: the caller must know the sink lacks bytes.
    if (out_->failed()) status = Status::OUTPUT_ERROR;
    reader = in;
    inside_escape_ = rle.inside_escape();
    return status;
}

// The new format's codes, which take `code_bytes` of `codes`.
Status Decoder::decode_new_codes(io::ByteSpan codes, std::size_t& code_bytes) {
    CodeReader reader;
    reader.in = codes.data();
    reader.end = codes.data() + codes.size();
    const Status status = decode_codes(reader);
    code_bytes = codes.size() - reader.unread_bytes();
    return status;
}

// Format notes: the old format's codes (fixed 12 bits, the hashed table,
// code 0 the end, then padding to a whole byte) go through the same
// run-length stage as the new format's.
Status Decoder::decode_old_codes(io::ByteSpan codes, std::size_t& code_bytes) {
    squeeze::Rle90 rle(*out_);
    squeeze::Rle90Sink stage(rle);
    const lzw12::Result result = old_codes_.decode(codes, lzw12::Form::CRUNCHED, stage);
    code_bytes = result.consumed;
    inside_escape_ = rle.inside_escape();
    // A refused write comes first: the caller must know the sink lacks bytes.
    if (out_->failed()) return Status::OUTPUT_ERROR;
    switch (result.status) {
        case lzw12::Status::OK: return Status::OK;
        case lzw12::Status::UNDEFINED_CODE: return Status::UNDEFINED_CODE;
        case lzw12::Status::CUT_SHORT: return Status::UNEXPECTED_EOF;
        case lzw12::Status::OUTPUT_FAILED: break;
    }
    return stage.run_before_byte() ? Status::RUN_BEFORE_BYTE : Status::OUTPUT_ERROR;
}

// Format notes: the revision says which code stream follows the header
// (0x10 the old format, 0x20 the new); after its end code the stream is
// padded to a byte, and the trailer's sum follows when the check type is 0.
Result Decoder::restore(io::ByteSpan file, io::ByteSink& sink) {
    Header header;
    Status status = read_header(file, header);
    if (status != Status::OK) return {status, 0};

    const io::ByteSpan codes = file.subspan(header.data_offset);
    std::size_t code_bytes = 0;
    out_.emplace(sink, io::Check::SUM16);
    inside_escape_ = false;
    status = header.info.revision < REVISION_NEW ? decode_old_codes(codes, code_bytes) : decode_new_codes(codes, code_bytes);
    if (status == Status::OK && inside_escape_) status = Status::RUN_CUT_SHORT;
    // A refused write comes before any other failure: the sink lacks bytes.
    const bool written = out_->flush();
    if (!written) status = Status::OUTPUT_ERROR;
    if (status == Status::OK && header.info.check_type == CHECK_TYPE_SUM) {
        std::uint16_t stored = 0;
        status = read_trailer_sum(file, header.data_offset + code_bytes, stored);
        if (status == Status::OK && stored != out_->check_value()) status = Status::CHECKSUM;
    }
    const Result result{status, out_->count()};
    out_.reset();
    return result;
}

}  // namespace crunch
