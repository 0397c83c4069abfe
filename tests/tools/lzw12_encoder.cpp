// SPDX-License-Identifier: MIT
// The old 12-bit hashed LZW written (see lzw12_encoder.hpp).
#include "tests/tools/lzw12_encoder.hpp"

namespace lzw12_encoder {

namespace {

// The middle of the square of ((prefix + byte) mod 65,536) OR 0x800.
unsigned home_of(unsigned prefix, std::uint8_t byte) {
    const std::uint64_t k = ((prefix + byte) % 65536) | 0x800;
    return static_cast<unsigned>(k * k / 64 % SLOTS);
}

}  // namespace

Table::Table(Form form) : taken_(SLOTS, false), link_(SLOTS, NONE), strings_((SLOTS + 1) * 256, NONE) {
    if (form == Form::CRUNCHED) {
        taken_[0] = true;
        ++used_;
    }
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        strings_[key(NONE, byte)] = static_cast<std::uint16_t>(place(NONE, byte));
    }
    stats_ = {};
}

unsigned Table::place(unsigned prefix, std::uint8_t byte) {
    unsigned slot = home_of(prefix, byte);
    if (taken_[slot]) {
        ++stats_.homes_taken;
        std::size_t links = 0;
        while (link_[slot] != NONE) {
            slot = link_[slot];
            ++links;
        }
        if (links > stats_.longest_chain) stats_.longest_chain = links;
        const unsigned end = slot;
        unsigned probe = end + 101;
        while (taken_[probe % SLOTS]) ++probe;
        if (probe >= SLOTS) ++stats_.wrapped_probes;
        slot = probe % SLOTS;
        link_[end] = slot;
    }
    taken_[slot] = true;
    ++used_;
    if (full()) stats_.table_filled = true;
    return slot;
}

unsigned Table::add(unsigned prefix, std::uint8_t byte) {
    const unsigned code = place(prefix, byte);
    strings_[key(prefix, byte)] = static_cast<std::uint16_t>(code);
    return code;
}

Codes codes_of(const Bytes& stream, Form form, Stats* stats) {
    Table table(form);
    Codes codes;
    std::size_t not_yet_placed = 0, when_full = 0;
    unsigned made = Table::NONE;  // the string made after the last code written
    auto write = [&](unsigned code) {
        codes.push_back(static_cast<std::uint16_t>(code));
        if (code == made) ++not_yet_placed;
        if (table.full()) ++when_full;
    };
    if (!stream.empty()) {
        unsigned current = table.byte_code(stream[0]);
        for (std::size_t i = 1; i < stream.size(); ++i) {
            const unsigned longer = table.code_of(current, stream[i]);
            if (longer != Table::NONE) {
                current = longer;
                continue;
            }
            write(current);
            made = table.full() ? Table::NONE : table.add(current, stream[i]);
            current = table.byte_code(stream[i]);
        }
        write(current);
    }
    if (form == Form::CRUNCHED) codes.push_back(CODE_END);
    if (stats != nullptr) {
        *stats = table.stats();
        stats->codes_not_yet_placed = not_yet_placed;
        stats->codes_when_full = when_full;
    }
    return codes;
}

Bytes pack(const Codes& codes) {
    Bytes out;
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        const unsigned first = codes[i] & 0xFFF;
        const unsigned second = i + 1 < codes.size() ? codes[i + 1] & 0xFFF : 0;
        out.push_back(static_cast<std::uint8_t>(first >> 4));
        out.push_back(static_cast<std::uint8_t>((first & 0xF) << 4 | second >> 8));
        if (i + 1 < codes.size()) out.push_back(static_cast<std::uint8_t>(second));
    }
    return out;
}

}  // namespace lzw12_encoder
