// SPDX-License-Identifier: MIT
// The old 12-bit hashed LZW written, for tests and fixtures (never part of
// the installed programs): the code stream of crunched files of the older
// format and of ARC's methods 5 and 6, in both forms (the crunched one, slot
// 0 reserved for its end code; ARC's, slot 0 used and no end code).
//
// The table (the hash, the chains of links, the probe) is a copy of its own,
// written apart from the decoder's, so that a fault in either shows up as a
// file that does not restore; it counts what it went through (homes taken,
// the longest chain, probes that wrap, the table filling), so that a test
// can tell its fixture reaches the edge it is meant for.
//
// Memory: the table of strings by (prefix, byte) is 2 MiB; fine for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzw12_encoder {

using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::uint16_t>;

inline constexpr unsigned SLOTS = 4096;
inline constexpr std::uint16_t CODE_END = 0;  // the crunched form's

enum class Form { CRUNCHED, ARC };

struct Stats {
    std::size_t homes_taken = 0;     // strings placed away from their home slot
    std::size_t longest_chain = 0;   // the most links followed from a home to its chain's end
    std::size_t wrapped_probes = 0;  // probes for a free slot that passed slot 4,095
    bool table_filled = false;       // every slot came to be used
    std::size_t codes_when_full = 0; // codes written with the table full (they add nothing)
    std::size_t codes_not_yet_placed = 0;  // codes written right after the string they stand for was made
};

// The table as both sides build it: the bytes placed at the start, then one
// string at a time.
class Table {
public:
    explicit Table(Form form);
    // The code of a single byte.
    unsigned byte_code(std::uint8_t byte) const { return code_of(NONE, byte); }
    // The code of the string (prefix, byte), or NONE.
    unsigned code_of(unsigned prefix, std::uint8_t byte) const { return strings_[key(prefix, byte)]; }
    bool full() const { return used_ == SLOTS; }
    bool taken(unsigned slot) const { return taken_[slot]; }
    // Places the string (prefix, byte) and returns its code; the table must
    // not be full.
    unsigned add(unsigned prefix, std::uint8_t byte);
    const Stats& stats() const { return stats_; }

    static constexpr unsigned NONE = 0xFFFF;  // also the prefix a single byte is hashed with

private:
    static std::size_t key(unsigned prefix, std::uint8_t byte) {
        return (prefix == NONE ? SLOTS : prefix) * std::size_t{256} + byte;
    }
    unsigned place(unsigned prefix, std::uint8_t byte);

    std::vector<bool> taken_;
    std::vector<unsigned> link_;
    std::vector<std::uint16_t> strings_;  // by key: the code, or NONE
    unsigned used_ = 0;
    Stats stats_;
};

// The LZW stage over a stream of bytes (already through the run-length
// stage for crunched files and method 6): the longest known string at each
// step.  The crunched form ends with the end code.
Codes codes_of(const Bytes& stream, Form form, Stats* stats = nullptr);

// 12 bits a code, most significant first; an odd number of codes ends with
// 4 zero bits.
Bytes pack(const Codes& codes);

}  // namespace lzw12_encoder
