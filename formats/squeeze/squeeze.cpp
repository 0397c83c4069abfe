// SPDX-License-Identifier: MIT
// Squeezed files: the header, the restore and its checks (see squeeze.hpp).
#include "formats/squeeze/squeeze.hpp"

#include "formats/cpm_name.hpp"
#include "io/block_output.hpp"

namespace squeeze {

namespace {

std::uint16_t read_u16(io::ByteSpan bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

bool is_squeezed(io::ByteSpan file) {
    return file.size() >= 2 && file[0] == MAGIC_0 && file[1] == MAGIC_1;
}

// Format notes: magic, checksum, the name to its 0x00; the node count must
// follow it.
Status read_header(io::ByteSpan file, Header& header) {
    if (!is_squeezed(file)) return Status::NOT_SQUEEZED;
    if (file.size() < NAME_AT) return Status::UNEXPECTED_EOF;
    header.checksum = read_u16(file, CHECKSUM_AT);
    header.name.clear();
    std::size_t at = NAME_AT;
    for (; at < file.size() && file[at] != 0; ++at) header.name.push_back(static_cast<char>(cpm_name::without_attribute(file[at])));
    if (at == file.size()) return Status::UNEXPECTED_EOF;
    header.data_at = at + 1;
    if (file.size() - header.data_at < NODE_COUNT_BYTES) return Status::UNEXPECTED_EOF;
    return Status::OK;
}

// Format notes: 0x77 0xFF, date, time, check = 0xFF77 + date + time; both
// the signature and the check must hold, or there is no stamp.
std::optional<DateStamp> read_stamp(io::ByteSpan file, std::size_t at) {
    if (at > file.size() || file.size() - at < STAMP_BYTES) return std::nullopt;
    if (file[at] != STAMP_MAGIC_0 || file[at + 1] != STAMP_MAGIC_1) return std::nullopt;
    const DateStamp stamp{read_u16(file, at + 2), read_u16(file, at + 4)};
    const auto check = static_cast<std::uint16_t>(STAMP_CHECK_BASE + stamp.date + stamp.time);
    if (read_u16(file, at + 6) != check) return std::nullopt;
    return stamp;
}

Result Decoder::restore(io::ByteSpan file, io::ByteSink& sink) {
    Result result;
    Header header;
    result.status = read_header(file, header);
    if (result.status != Status::OK) return result;
    result.stored_sum = header.checksum;

    const std::uint64_t written_before = sink.written();
    io::BlockOutput out(sink, io::Check::SUM16);
    Rle90 rle(out);
    const io::ByteSpan data = file.subspan(header.data_at);
    const StageResult stage = huffman_.decode(data, rle);
    const bool flushed = out.flush();
    result.restored = sink.written() - written_before;
    result.restored_sum = out.check_value();

    // A node count of 0 is the one stream that ends well without its end
    // symbol: it holds no code at all.
    const bool empty = stage.status == Status::OK && data[0] == 0 && data[1] == 0;
    if (!flushed) result.status = Status::OUTPUT_ERROR;
    else if (stage.status != Status::OK) result.status = stage.status;
    else if (!stage.end_symbol && !empty) result.status = Status::UNEXPECTED_EOF;
    else if (rle.inside_escape()) result.status = Status::RUN_AT_END;
    else if (result.restored_sum != result.stored_sum) result.status = Status::CHECKSUM;
    if (stage.end_symbol) result.stamp = read_stamp(file, header.data_at + stage.end);
    return result;
}

}  // namespace squeeze
