// SPDX-License-Identifier: MIT
// Building ARC archives in memory (see arc_writer.hpp).
#include "tests/tools/arc_writer.hpp"

#include <algorithm>
#include <unordered_map>

#include "tests/tools/lzw12_encoder.hpp"
#include "tests/tools/squeeze_encoder.hpp"

namespace arc_writer {

namespace {

constexpr unsigned MIN_WIDTH = 9;
constexpr unsigned CLEAR = 256;
constexpr unsigned FIRST_FREE = 257;
constexpr std::size_t NAME_BYTES = 13;

void put_u16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(Bytes& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

// Codes low bit first, in groups of eight codes of one width; a group left
// before its end (a new width, a clear) is padded with zero bits.
class GroupWriter {
public:
    void put(unsigned code) {
        if (bit_ == group_end_) group_end_ = bit_ + 8 * width_;
        for (unsigned i = 0; i < width_; ++i, ++bit_) {
            if (bit_ / 8 >= out_.size()) out_.resize(bit_ / 8 + 1, 0);
            out_[bit_ / 8] |= static_cast<std::uint8_t>((code >> i & 1) << (bit_ % 8));
        }
    }
    void new_group(unsigned width) {
        if (bit_ != group_end_) bit_ = group_end_;
        width_ = width;
        group_end_ = bit_ + 8 * width_;
    }
    unsigned width() const { return width_; }
    Bytes finish() {
        out_.resize((bit_ + 7) / 8, 0);
        return out_;
    }

private:
    Bytes out_;
    std::size_t bit_ = 0;
    std::size_t group_end_ = 8 * MIN_WIDTH;
    unsigned width_ = MIN_WIDTH;
};

// The encoder, with the decoder's view of the table kept beside its own: the
// decoder makes each entry one code later, and its count sets the width.
class LzwEncoder {
public:
    LzwEncoder(unsigned max_width, const LzwOptions& options) : limit_(1u << max_width), max_width_(max_width), options_(options) {}

    Bytes run(const Bytes& data) {
        if (data.empty()) return {};
        unsigned current = data[0];
        for (std::size_t i = 1; i < data.size(); ++i) {
            const std::uint32_t key = current << 8 | data[i];
            const auto found = table_.find(key);
            if (found != table_.end()) {
                current = found->second;
                continue;
            }
            emit(current);
            if (next_ < limit_) table_.emplace(key, next_++);
            if (next_ == limit_) count.table_filled = true;
            if (options_.clear_after.count(since_clear_) != 0 || (options_.clear_when_full && next_ == limit_)) clear();
            current = data[i];
        }
        emit(current);
        return writer_.finish();
    }
    LzwCount count;

private:
    void emit(unsigned code) {
        writer_.put(code);
        ++count.codes;
        ++since_clear_;
        count.widest = std::max(count.widest, writer_.width());
        if (first_) {
            first_ = false;
            return;
        }
        if (decoder_next_ < limit_) ++decoder_next_;
        if (decoder_next_ > (1u << writer_.width()) - 1 && writer_.width() < max_width_) writer_.new_group(writer_.width() + 1);
    }
    void clear() {
        writer_.put(CLEAR);
        ++count.codes;
        ++count.clears;
        writer_.new_group(MIN_WIDTH);
        table_.clear();
        next_ = decoder_next_ = FIRST_FREE;
        first_ = true;
        since_clear_ = 0;
    }

    unsigned limit_, max_width_;
    const LzwOptions& options_;
    std::unordered_map<std::uint32_t, unsigned> table_;
    unsigned next_ = FIRST_FREE, decoder_next_ = FIRST_FREE;
    bool first_ = true;
    std::size_t since_clear_ = 0;
    GroupWriter writer_;
};

}  // namespace

Bytes lzw(const Bytes& data, unsigned max_width, const LzwOptions& options) {
    return LzwEncoder(max_width, options).run(data);
}

LzwCount lzw_count(const Bytes& data, unsigned max_width, const LzwOptions& options) {
    LzwEncoder encoder(max_width, options);
    encoder.run(data);
    return encoder.count;
}

std::uint16_t crc16(const Bytes& bytes) {
    unsigned crc = 0;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? crc >> 1 ^ 0xA001 : crc >> 1;
    }
    return static_cast<std::uint16_t>(crc);
}

Bytes compress(std::uint8_t method, const Bytes& data, const LzwOptions& options) {
    switch (method) {
        case 3: return squeeze_encoder::rle90(data);
        case 4: {
            const squeeze_encoder::Symbols symbols = squeeze_encoder::symbols_of(data);
            return squeeze_encoder::huffman_section(symbols, squeeze_encoder::build_tree(symbols));
        }
        case 8: {
            Bytes out{12};
            const Bytes codes = lzw(squeeze_encoder::rle90(data), 12, options);
            out.insert(out.end(), codes.begin(), codes.end());
            return out;
        }
        case 9: return lzw(data, 13, options);
        case 5: return lzw12_encoder::pack(lzw12_encoder::codes_of(data, lzw12_encoder::Form::ARC));
        case 6: return lzw12_encoder::pack(lzw12_encoder::codes_of(squeeze_encoder::rle90(data), lzw12_encoder::Form::ARC));
        default: break;
    }
    return data;
}

Bytes build_archive(const ArchivePlan& plan) {
    Bytes out;
    for (const EntryPlan& e : plan.entries) {
        out.insert(out.end(), e.before.begin(), e.before.end());
        const Bytes payload = e.payload ? *e.payload : compress(e.method, e.data, e.lzw);
        out.push_back(0x1A);
        out.push_back(e.method);
        Bytes name(e.name.begin(), e.name.end());
        name.resize(NAME_BYTES, 0);
        out.insert(out.end(), name.begin(), name.end());
        put_u32(out, e.compressed_size.value_or(static_cast<std::uint32_t>(payload.size())));
        put_u16(out, e.date);
        put_u16(out, e.time);
        put_u16(out, e.crc.value_or(crc16(e.data)));
        if (e.method != 1) put_u32(out, e.original_size.value_or(static_cast<std::uint32_t>(e.data.size())));
        out.insert(out.end(), payload.begin(), payload.end());
    }
    if (plan.end_marker) out.insert(out.end(), {0x1A, 0x00});
    out.insert(out.end(), plan.after.begin(), plan.after.end());
    if (plan.truncate_to && *plan.truncate_to < out.size()) out.resize(*plan.truncate_to);
    return out;
}

EntryPlan entry(std::uint8_t method, std::string name, Bytes data) {
    EntryPlan e;
    e.method = method;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

Bytes archive(std::vector<EntryPlan> entries, bool end_marker) {
    ArchivePlan plan;
    plan.entries = std::move(entries);
    plan.end_marker = end_marker;
    return build_archive(plan);
}

}  // namespace arc_writer
