// SPDX-License-Identifier: MIT
// Making crunched files (see crunch_encoder.hpp).
#include "tests/tools/crunch_encoder.hpp"

#include <algorithm>
#include <array>

namespace crunch_encoder {

namespace {

constexpr std::uint8_t RLE_ESCAPE = 0x90;
constexpr std::size_t MIN_RUN = 3;
constexpr std::size_t MAX_RUN = 255;
constexpr unsigned SLOTS = 5003;
constexpr unsigned NONE = 0xFFFF;
constexpr unsigned BYTES = 256;

// The encoder's model of the decoder's tables, the table-full rule
// included: entries, referenced marks and the slot table.
class Model {
public:
    Model() : child_(CODE_COUNT * BYTES, NONE) { start(); }

    void start() {
        std::fill(child_.begin(), child_.end(), NONE);
        referenced_.fill(false);
        slots_.fill(NONE);
        for (unsigned b = 0; b < BYTES; ++b) {
            prefix_[b] = NONE;
            first_[b] = last_[b] = static_cast<std::uint8_t>(b);
            place(b, CODE_COUNT - 1, static_cast<std::uint8_t>(b));
        }
        for (unsigned code = CODE_END; code < FIRST_ASSIGNED_CODE; ++code) place(code, CODE_COUNT - 1, 0);
        next_ = FIRST_ASSIGNED_CODE;
    }

    bool full() const { return next_ == CODE_COUNT; }
    unsigned child(unsigned prefix, std::uint8_t byte) const { return child_[prefix * BYTES + byte]; }
    std::uint8_t first(unsigned code) const { return first_[code]; }

    // The string prefix + byte as the decoder makes it when it reads the
    // code after prefix: the code it took, or NONE.  When an entry is taken
    // over, old_first is the first byte of the string it held.
    unsigned event(unsigned prefix, std::uint8_t byte, std::uint8_t& old_first, Stats& stats) {
        unsigned code;
        if (!full()) {
            code = next_++;
            place(code, prefix, byte);
            if (full()) stats.table_filled = true;
        } else {
            code = scan(prefix, byte);
            if (code == NONE) {
                ++stats.empty_scans;
                return NONE;
            }
            ++stats.reassignments;
            old_first = first_[code];
            std::uint16_t& old_key = child_[prefix_[code] * BYTES + last_[code]];
            if (old_key == code) old_key = NONE;
        }
        prefix_[code] = static_cast<std::uint16_t>(prefix);
        last_[code] = byte;
        first_[code] = first_[prefix];
        referenced_[code] = false;
        child_[prefix * BYTES + byte] = static_cast<std::uint16_t>(code);
        return code;
    }

    // The first entry on the chain of (prefix, byte), up to an empty slot,
    // of an assigned code never referenced.
    unsigned scan(unsigned prefix, std::uint8_t byte) const {
        const unsigned home = home_of(prefix, byte);
        for (unsigned k = 0;; ++k) {
            const unsigned slot = (home + k * (home + 1)) % SLOTS;
            const unsigned code = slots_[slot];
            if (code == NONE) return NONE;
            if (code >= FIRST_ASSIGNED_CODE && !referenced_[code]) return code;
        }
    }

    void mark(unsigned code) {
        for (; code != NONE && code >= FIRST_ASSIGNED_CODE && !referenced_[code]; code = prefix_[code])
            referenced_[code] = true;
    }

private:
    // The 12-bit value (byte << 4) XOR prefix, rotated right by 4 bits.
    static unsigned home_of(unsigned prefix, std::uint8_t byte) {
        const unsigned a = (unsigned{byte} << 4 ^ prefix) & 0xFFF;
        return (a >> 4 | a << 8) & 0xFFF;
    }

    void place(unsigned code, unsigned prefix, std::uint8_t byte) {
        const unsigned home = home_of(prefix, byte);
        for (unsigned k = 0;; ++k) {
            const unsigned slot = (home + k * (home + 1)) % SLOTS;
            if (slots_[slot] == NONE) {
                slots_[slot] = static_cast<std::uint16_t>(code);
                return;
            }
        }
    }

    std::vector<std::uint16_t> child_;
    std::array<std::uint16_t, CODE_COUNT> prefix_{};
    std::array<std::uint8_t, CODE_COUNT> first_{}, last_{};
    std::array<bool, CODE_COUNT> referenced_{};
    std::array<std::uint16_t, SLOTS> slots_{};
    unsigned next_ = FIRST_ASSIGNED_CODE;
};

class BitWriter {
public:
    void put(unsigned code, unsigned width) {
        for (unsigned bit = width; bit-- != 0;) {
            current_ = static_cast<std::uint8_t>(current_ << 1 | (code >> bit & 1));
            if (++used_ == 8) {
                bytes_.push_back(current_);
                current_ = 0;
                used_ = 0;
            }
        }
    }
    Bytes finish() {
        if (used_ != 0) bytes_.push_back(static_cast<std::uint8_t>(current_ << (8 - used_)));
        used_ = 0;
        return bytes_;
    }

private:
    Bytes bytes_;
    std::uint8_t current_ = 0;
    unsigned used_ = 0;
};

}  // namespace

Bytes rle90(const Bytes& data) {
    Bytes out;
    for (std::size_t i = 0; i < data.size();) {
        const std::uint8_t b = data[i];
        if (b == RLE_ESCAPE) {
            out.push_back(RLE_ESCAPE);
            out.push_back(0);
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < data.size() && data[i + run] == b && run < MAX_RUN) ++run;
        out.push_back(b);
        if (run >= MIN_RUN) {
            out.push_back(RLE_ESCAPE);
            out.push_back(static_cast<std::uint8_t>(run));
        } else if (run == 2) {
            out.push_back(b);
        }
        i += run;
    }
    return out;
}

Codes lzw_codes(const Bytes& stream, const LzwOptions& options, Stats* stats_out) {
    const std::vector<Insertion>& insertions = options.insertions;
    Stats stats;
    Model model;
    Codes codes;
    std::size_t next_insertion = 0;
    unsigned previous = NONE;
    // Since the last reset: where it was, and the codes emitted; the best
    // bytes per code at a check, as a fraction bytes / codes.
    std::size_t reset_at = 0, codes_since_reset = 0, next_check = CHECK_GAP;
    std::size_t best_bytes = 0, best_codes = 1;
    auto reset = [&](std::size_t pos) {
        if (model.full()) ++stats.resets_when_full;
        model.start();
        previous = NONE;
        reset_at = pos;
        codes_since_reset = 0;
        best_bytes = 0;
        best_codes = 1;
        next_check = pos + CHECK_GAP;
    };
    auto insert_due = [&](std::size_t pos) {
        while (next_insertion < insertions.size() && insertions[next_insertion].at <= pos) {
            const std::uint16_t code = insertions[next_insertion++].code;
            codes.push_back(code);
            if (code == CODE_RESET) reset(pos);
        }
    };
    auto reset_if_worse = [&](std::size_t pos) {
        if (!options.reset_when_worse || pos < next_check) return;
        next_check = pos + CHECK_GAP;
        if (!model.full()) return;
        const std::size_t bytes = pos - reset_at;
        if (bytes * best_codes >= best_bytes * codes_since_reset) {
            best_bytes = bytes;
            best_codes = codes_since_reset;
            return;
        }
        codes.push_back(CODE_RESET);
        reset(pos);
    };
    for (std::size_t pos = 0; pos < stream.size();) {
        reset_if_worse(pos);
        insert_due(pos);
        const std::size_t limit =
            next_insertion < insertions.size() ? std::min(insertions[next_insertion].at, stream.size()) : stream.size();
        unsigned made = NONE;
        std::uint8_t old_first = 0;
        const bool was_full = model.full();
        if (previous != NONE) made = model.event(previous, stream[pos], old_first, stats);

        unsigned code = stream[pos++];
        while (pos < limit) {
            const unsigned longer = model.child(code, stream[pos]);
            if (longer == NONE) break;
            if (longer == made && was_full) {
                // The decoder reads this code first as the string it held,
                // and reads it as the new string only if that reading's scan
                // finds the code itself.
                if (model.scan(previous, old_first) != made) {
                    ++stats.matches_stopped;
                    break;
                }
                ++stats.second_readings;
            }
            code = longer;
            ++pos;
        }
        codes.push_back(static_cast<std::uint16_t>(code));
        ++codes_since_reset;
        model.mark(code);
        previous = code;
    }
    insert_due(SIZE_MAX);
    codes.push_back(CODE_END);
    if (stats_out != nullptr) *stats_out = stats;
    return codes;
}

Bytes pack_codes(const Codes& codes) {
    BitWriter writer;
    unsigned next = FIRST_ASSIGNED_CODE;
    unsigned width = 9;
    bool first = true;
    for (std::uint16_t code : codes) {
        writer.put(code, width);
        if (code == CODE_RESET) {
            next = FIRST_ASSIGNED_CODE;
            width = 9;
            first = true;
        } else if (code >= CODE_END && code < FIRST_ASSIGNED_CODE) {
            // the end, a no-op or the spare code: no entry
        } else if (first) {
            first = false;
        } else if (next < CODE_COUNT) {
            ++next;
            // The decoder widens once its next code reaches 2^width - 1.
            if (next == (1u << width) - 1 && width < 12) ++width;
        }
    }
    return writer.finish();
}

std::uint16_t sum16(const Bytes& data) {
    unsigned sum = 0;
    for (std::uint8_t b : data) sum += b;
    return static_cast<std::uint16_t>(sum);
}

Bytes file_of_codes(const Codes& codes, std::uint16_t sum, const FileOptions& options) {
    Bytes file;
    file.push_back(0x76);
    file.push_back(0xFE);
    for (char c : options.name + options.stamp) file.push_back(static_cast<std::uint8_t>(c));
    file.push_back(0x00);
    file.push_back(options.writer_version);
    file.push_back(options.revision);
    file.push_back(options.check_type);
    file.push_back(options.spare);
    const Bytes packed = options.revision < REVISION_NEW ? lzw12_encoder::pack(codes) : pack_codes(codes);
    file.insert(file.end(), packed.begin(), packed.end());
    if (options.check_type == 0) {
        const std::uint16_t stored = options.sum.value_or(sum);
        file.push_back(static_cast<std::uint8_t>(stored & 0xFF));
        file.push_back(static_cast<std::uint8_t>(stored >> 8));
    }
    if (options.fill_record) file.resize((file.size() + RECORD_SIZE - 1) / RECORD_SIZE * RECORD_SIZE, FILL_BYTE);
    if (options.cut_to && *options.cut_to < file.size()) file.resize(*options.cut_to);
    return file;
}

Bytes crunch(const Bytes& data, const FileOptions& options, const LzwOptions& lzw, Stats* stats) {
    if (options.revision < REVISION_NEW) return crunch_old(data, options);
    return file_of_codes(lzw_codes(rle90(data), lzw, stats), sum16(data), options);
}

Bytes crunch_old(const Bytes& data, FileOptions options, lzw12_encoder::Stats* stats) {
    if (options.revision >= REVISION_NEW) options.revision = REVISION_OLD;
    return file_of_codes(lzw12_encoder::codes_of(rle90(data), lzw12_encoder::Form::CRUNCHED, stats), sum16(data), options);
}

}  // namespace crunch_encoder
