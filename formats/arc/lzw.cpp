// SPDX-License-Identifier: MIT
// The dynamic LZW of ARC's methods 8 and 9 (see lzw.hpp).
#include "formats/arc/lzw.hpp"

namespace arc {

namespace {

// The bits of a code group by group: the position of the next code, and
// the end of the group it belongs to.
struct CodeReader {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t bit = 0;        // next unread bit
    std::size_t group_end = 0;  // first bit after the current group
    unsigned width = LZW_MIN_WIDTH;

    // Format notes: a group of eight codes takes `width` bytes.
    void start_group() { group_end = bit + std::size_t{LZW_CODES_PER_GROUP} * width; }
    // The rest of the current group skipped, the next group at a new width.
    void skip_to_width(unsigned new_width) {
        bit = group_end;
        width = new_width;
        start_group();
    }
    bool has_code() const { return bit <= size * 8 && size * 8 - bit >= width; }
    // The next code; has_code() must hold.
    unsigned read() {
        if (bit == group_end) start_group();
        const std::size_t at = bit >> 3;
        std::uint32_t word = 0;
        if (size - at >= 3) {
            word = std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16;
        } else {
            for (std::size_t i = 0; i < 3 && at + i < size; ++i) word |= std::uint32_t{bytes[at + i]} << (8 * i);
        }
        const unsigned code = word >> (bit & 7) & ((1u << width) - 1);
        bit += width;
        return code;
    }
};

}  // namespace

Lzw::Lzw() {
    for (unsigned c = 0; c < 256; ++c) {
        prefix_[c] = 0;
        last_[c] = first_[c] = static_cast<std::uint8_t>(c);
        length_[c] = 1;
    }
}

// From the block when the string stands there, else from the last byte back
// to the first, along the prefixes.
void Lzw::write_string(unsigned code) {
    const unsigned length = length_[code];
    const std::uint64_t at = at_[code];
    at_[code] = base_ + fill_;
    if (at >= base_) {
        io::copy_string(block_, fill_, static_cast<std::size_t>(at - base_), length);
        fill_ += length;
        return;
    }
    std::uint8_t* p = block_ + fill_ + length;
    fill_ += length;
    while (code >= LZW_CLEAR) {
        *--p = last_[code];
        code = prefix_[code];
    }
    *--p = static_cast<std::uint8_t>(code);
}

bool Lzw::flush(io::ByteSink& out) {
    const bool ok = out.write(block_, fill_);
    base_ += fill_;
    fill_ = 0;
    return ok;
}

LzwStatus Lzw::decode(io::ByteSpan data, unsigned max_width, io::ByteSink& out) {
    CodeReader reader{data.data(), data.size()};
    reader.start_group();
    const unsigned limit = 1u << max_width;
    unsigned next = LZW_FIRST_FREE;
    int previous = -1;  // none: the next code starts the table afresh
    std::uint64_t previous_at = 0;
    fill_ = 0;
    LzwStatus status = LzwStatus::OK;

    while (reader.has_code()) {
        const unsigned code = reader.read();
        if (code == LZW_CLEAR) {
            next = LZW_FIRST_FREE;
            previous = -1;
            reader.skip_to_width(LZW_MIN_WIDTH);
            continue;
        }
        if (previous < 0) {
            if (code > 0xFF) {
                status = LzwStatus::BAD_CODE;
                break;
            }
            previous_at = base_ + fill_;
            block_[fill_++] = static_cast<std::uint8_t>(code);
        } else {
            if (code > next || (code == next && next == limit)) {
                status = LzwStatus::BAD_CODE;
                break;
            }
            if (next < limit) {
                // The entry first: for the code that equals the next free one,
                // it is the string written.
                const auto p = static_cast<unsigned>(previous);
                prefix_[next] = static_cast<std::uint16_t>(p);
                last_[next] = code < next ? first_[code] : first_[p];
                first_[next] = first_[p];
                length_[next] = static_cast<std::uint16_t>(length_[p] + 1);
                at_[next] = previous_at;
                ++next;
            }
            previous_at = base_ + fill_;
            if (code < LZW_CLEAR) block_[fill_++] = static_cast<std::uint8_t>(code);
            else write_string(code);
            if (next > (1u << reader.width) - 1 && reader.width < max_width) reader.skip_to_width(reader.width + 1);
        }
        previous = static_cast<int>(code);
        if (fill_ >= BLOCK_SIZE && !flush(out)) return LzwStatus::OUTPUT_FAILED;
    }
    if (!flush(out)) return LzwStatus::OUTPUT_FAILED;
    return status;
}

}  // namespace arc
