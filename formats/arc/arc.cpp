// SPDX-License-Identifier: MIT
// ARC and ARK archives: the walk and the restore of an entry (see arc.hpp).
#include "formats/arc/arc.hpp"

#include <algorithm>

#include "formats/cpm_name.hpp"
#include "formats/squeeze/rle90.hpp"
#include "io/block_output.hpp"
#include "io/checks.hpp"

namespace arc {

namespace {

constexpr std::uint8_t FIRST_PRINTABLE = 0x21;
constexpr std::uint8_t LAST_PRINTABLE = 0x7E;

// Does no bounds check: the caller must know that at + 1 is inside. Bytes 0x34 0x12 give 0x1234.
std::uint16_t read_u16(io::ByteSpan bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t read_u32(io::ByteSpan bytes, std::size_t at) {
    // The high half is widened before the shift, so a top bit of 1 is not shifted into the sign of
    // an int.
    return std::uint32_t{read_u16(bytes, at)} | std::uint32_t{read_u16(bytes, at + 2)} << 16;
}

std::size_t header_bytes(std::uint8_t method) {
    return method == METHOD_STORED_OLD ? OLD_HEADER_BYTES : HEADER_BYTES;
}

// Format notes: the name is printable bytes ended by 0x00, all within its
// 13 bytes, and not empty.  A byte may carry a CP/M attribute in bit 7
// (DATEDEMO.Z8\xB0): it is printable when its low 7 bits are.
bool name_holds(io::ByteSpan file, std::size_t at) {
    const io::ByteSpan name = file.subspan(at + NAME_AT, NAME_BYTES);
    const auto end = std::find(name.begin(), name.end(), 0);
    if (end == name.begin() || end == name.end()) return false;
    return std::all_of(name.begin(), end, [](std::uint8_t b) {
        const std::uint8_t c = cpm_name::without_attribute(b);
        return c >= FIRST_PRINTABLE && c <= LAST_PRINTABLE;
    });
}

std::uint32_t compressed_size_at(io::ByteSpan file, std::size_t at) {
    return read_u32(file, at + COMPRESSED_SIZE_AT);
}

// A header at `at` whole, with a name that holds; `known` asks for a method
// of 1..LAST_KNOWN_METHOD and data that fits in the file as well.
bool header_holds(io::ByteSpan file, std::size_t at, bool known) {
    // Expects at <= file.size(), or the subtraction would wrap. The size test comes first so that
    // both bytes exist when read. An end marker is no header here, so a search passes over it.
    if (file.size() - at < 2 || file[at] != MARKER || file[at + 1] == METHOD_END) return false;
    const std::uint8_t method = file[at + 1];
    const std::size_t header = header_bytes(method);
    if (file.size() - at < header || !name_holds(file, at)) return false;
    if (!known) return true;
    // The header is known to fit by now, so the right side cannot wrap. In a 100-byte file, a
    // method 8 header at 40 leaves 100 - 40 - 29 = 31 bytes for data.
    return method <= LAST_KNOWN_METHOD && compressed_size_at(file, at) <= file.size() - at - header;
}

// The next header that holds within SEARCH_LIMIT bytes after `from`; the
// file's size when there is none.
std::size_t search_header(io::ByteSpan file, std::size_t from) {
    const std::size_t end = std::min(file.size(), from + SEARCH_LIMIT);
    for (std::size_t at = from; at < end; ++at)
        if (file[at] == MARKER && header_holds(file, at, true)) return at;
    return file.size();
}

Entry read_entry(io::ByteSpan file, std::size_t at) {
    Entry entry;
    entry.offset = at;
    entry.method = file[at + 1];
    const io::ByteSpan name = file.subspan(at + NAME_AT, NAME_BYTES);
    for (auto b = name.begin(); b != name.end() && *b != 0; ++b)
        entry.name.push_back(static_cast<char>(cpm_name::without_attribute(*b)));
    entry.compressed_size = compressed_size_at(file, at);
    entry.date = read_u16(file, at + DATE_AT);
    entry.time = read_u16(file, at + TIME_AT);
    entry.crc = read_u16(file, at + CRC_AT);
    const std::size_t header = header_bytes(entry.method);
    entry.original_size = header == HEADER_BYTES ? read_u32(file, at + ORIGINAL_SIZE_AT) : entry.compressed_size;
    const std::size_t start = at + header;
    const std::size_t present = std::min<std::size_t>(entry.compressed_size, file.size() - start);
    entry.data = file.subspan(start, present);
    entry.cut_short = present < entry.compressed_size;
    return entry;
}

}  // namespace

const char* message(Problem problem) {
    switch (problem) {
        case Problem::BAD_MARKER: return "No entry header where one should begin";
        case Problem::NO_HEADER_FOUND: return "No entry header found within 64 KiB";
        case Problem::CUT_HEADER: return "Archive ends inside an entry header";
        case Problem::CUT_ENTRY: return "Entry data runs past the end of the archive";
        case Problem::NO_END_MARKER: return "No end marker";
        case Problem::TOO_MANY_ENTRIES: return "More entries than are read from one input";
    }
    return "Unknown problem";
}

std::string describe(const WalkProblem& problem) {
    const std::string text = message(problem.problem);
    if (problem.problem != Problem::NO_HEADER_FOUND) return text + " at offset " + std::to_string(problem.offset);
    return text + " after offset " + std::to_string(problem.offset) + ": the last " +
           std::to_string(problem.skipped) + (problem.skipped == 1 ? " byte" : " bytes") + " skipped";
}

const char* message(Status status) {
    switch (status) {
        case Status::OK: return formats::MESSAGE_OK;
        case Status::CRC_MISMATCH: return "CRC mismatch";
        case Status::LENGTH_MISMATCH: return "length mismatch";
        case Status::CUT_SHORT: return "Unexpected EOF: entry cut short";
        case Status::BAD_CODE: return "Bad LZW code";
        case Status::BAD_WIDTH: return "Bad maximum LZW code width";
        case Status::TOO_MANY_NODES: return squeeze::message(squeeze::Status::TOO_MANY_NODES);
        case Status::BAD_NODE: return squeeze::message(squeeze::Status::BAD_NODE);
        case Status::NODES_CUT: return "Unexpected EOF in the node table";
        case Status::RUN_BEFORE_BYTE: return squeeze::message(squeeze::Status::RUN_BEFORE_BYTE);
        case Status::RUN_AT_END: return squeeze::message(squeeze::Status::RUN_AT_END);
        case Status::UNSUPPORTED: return "Unsupported method";
        case Status::OUTPUT_ERROR: return "Error in output stream";
    }
    return "Unknown status";
}

formats::Outcome outcome(Status status) {
    switch (status) {
        case Status::OK: return formats::Outcome::OK;
        case Status::CRC_MISMATCH:
        case Status::LENGTH_MISMATCH: return formats::Outcome::CHECK_FAILED;
        case Status::CUT_SHORT:
        case Status::NODES_CUT:
        case Status::RUN_AT_END: return formats::Outcome::CUT_SHORT;
        case Status::BAD_CODE:
        case Status::BAD_WIDTH:
        case Status::TOO_MANY_NODES:
        case Status::BAD_NODE:
        case Status::RUN_BEFORE_BYTE: return formats::Outcome::DAMAGED;
        case Status::UNSUPPORTED: return formats::Outcome::UNSUPPORTED;
        case Status::OUTPUT_ERROR: return formats::Outcome::OUTPUT_FAILED;
    }
    return formats::Outcome::DAMAGED;
}

bool is_restored_method(std::uint8_t method) {
    switch (method) {
        case METHOD_STORED_OLD:
        case METHOD_STORED:
        case METHOD_PACKED:
        case METHOD_SQUEEZED:
        case METHOD_HASHED:
        case METHOD_HASHED_RLE:
        case METHOD_CRUNCHED:
        case METHOD_SQUASHED: return true;
        default: return false;
    }
}

std::string method_name(std::uint8_t method) {
    switch (method) {
        case METHOD_STORED_OLD:
        case METHOD_STORED: return "stored";
        case METHOD_PACKED: return "packed";
        case METHOD_SQUEEZED: return "squeezed";
        case METHOD_HASHED: return "old crunched, no RLE";
        case METHOD_HASHED_RLE: return "old crunched";
        case METHOD_CRUNCHED: return "crunched";
        case METHOD_SQUASHED: return "squashed";
        default: break;
    }
    return "unsupported " + std::to_string(method);
}

// An end marker alone is not taken for an archive: no real archive is one,
// and a plain file or table that starts 0x1A 0x00 (a 128-byte MPDEMO1.TBL
// in a library) would be listed as an empty archive and never restored.
// The first entry's data may run past the end: a cut archive is still one,
// and its walk says so.
bool is_arc_archive(io::ByteSpan file) {
    return !file.empty() && header_holds(file, 0, false) && file[1] <= LAST_KNOWN_METHOD;
}

namespace {

// CP/M's end-of-file padding: one or more 0x1A and nothing else.
bool is_padding(io::ByteSpan rest) {
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](std::uint8_t c) { return c == MARKER; });
}

}  // namespace

// Format notes: entries one after another until 0x1A 0x00, or until the
// 0x1A bytes with which CP/M filled the archive's last record when the
// writer left out the end marker (CHALK21.ARC): those end it as well.
Walk walk(io::ByteSpan file, std::size_t max_entries) {
    Walk result;
    std::size_t at = 0;
    bool searched = false;
    for (;;) {
        if (result.entries.size() == max_entries) {
            result.problems.push_back({Problem::TOO_MANY_ENTRIES, at});
            break;
        }
        if (at >= file.size()) {
            result.problems.push_back({Problem::NO_END_MARKER, file.size()});
            break;
        }
        if (file[at] == MARKER && file.size() - at >= 2 && file[at + 1] == METHOD_END) {
            result.end_marker = true;
            break;
        }
        if (is_padding(file.subspan(at))) {
            result.padding_end = true;
            break;
        }
        if (file[at] == MARKER && (file.size() - at < 2 || file.size() - at < header_bytes(file[at + 1]))) {
            result.problems.push_back({Problem::CUT_HEADER, at});
            break;
        }
        if (!header_holds(file, at, false)) {
            result.problems.push_back({Problem::BAD_MARKER, at});
            const std::size_t damage = at;
            at = search_header(file, at + 1);
            searched = true;
            if (at == file.size()) {
                result.problems.push_back({Problem::NO_HEADER_FOUND, damage, file.size() - damage});
                break;
            }
            continue;
        }
        Entry entry = read_entry(file, at);
        entry.past_damage = searched;
        if (entry.cut_short) result.problems.push_back({Problem::CUT_ENTRY, at});
        at = static_cast<std::size_t>(entry.data.data() - file.data()) + entry.data.size();
        result.entries.push_back(std::move(entry));
    }
    return result;
}

namespace {

// A sink that keeps the CRC of what passes through it to another.
class CrcSink final : public io::ByteSink {
public:
    explicit CrcSink(io::ByteSink& target) : target_(target) {}
    std::uint16_t crc() const { return crc_; }

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        // The previous value is the seed, so the blocks add up to one CRC over the whole output.
        crc_ = io::crc16_arc({bytes, count}, crc_);
        return target_.write(bytes, count);
    }
    io::ByteSink& target_;
    std::uint16_t crc_ = 0;
};

Status from_hashed(lzw12::Status status) {
    switch (status) {
        case lzw12::Status::UNDEFINED_CODE: return Status::BAD_CODE;
        case lzw12::Status::OUTPUT_FAILED: return Status::OUTPUT_ERROR;
        default: break;
    }
    return Status::OK;  // the ARC form has no end code to miss
}

// A status with no case here becomes OK. An output failure is left to the flush in through_rle and
// to sink.failed() in restore.
Status from_stage(squeeze::Status status) {
    switch (status) {
        case squeeze::Status::TOO_MANY_NODES: return Status::TOO_MANY_NODES;
        case squeeze::Status::BAD_NODE: return Status::BAD_NODE;
        case squeeze::Status::UNEXPECTED_EOF: return Status::NODES_CUT;
        case squeeze::Status::RUN_BEFORE_BYTE: return Status::RUN_BEFORE_BYTE;
        default: break;
    }
    return Status::OK;
}

// The run-length stage after a stage of its own: packed data (3), the
// Huffman stage (4), LZW of 12 bits (8).  The status of the decoding alone.
template <typename Stage>
Status through_rle(io::ByteSink& sink, std::uint16_t& crc, Stage stage) {
    io::BlockOutput out(sink, io::Check::CRC16_ARC);
    squeeze::Rle90 rle(out);
    Status status = stage(rle);
    // Flushed even when the stage failed, so that bytes restored before the damage reach the sink.
    // The check value is read after this, and a failed flush outranks the stage's own status.
    const bool flushed = out.flush();
    crc = out.check_value();
    if (!flushed) return Status::OUTPUT_ERROR;
    // Asked only after a clean stage: the data stopped after an escape byte whose count never
    // came.
    if (status == Status::OK && rle.inside_escape()) status = Status::RUN_AT_END;
    return status;
}

}  // namespace

// Format notes: each method's own stages; see arc.hpp.
Status Decoder::decode(const Entry& entry, io::ByteSink& sink, std::uint16_t& crc) {
    const io::ByteSpan data = entry.data;
    switch (entry.method) {
        case METHOD_STORED_OLD:
        case METHOD_STORED:
            crc = io::crc16_arc(data);
            return sink.write(data) ? Status::OK : Status::OUTPUT_ERROR;
        case METHOD_PACKED:
            return through_rle(sink, crc, [&](squeeze::Rle90& rle) {
                for (std::uint8_t b : data) {
                    if (!rle.put(b)) return Status::RUN_BEFORE_BYTE;
                    // A run expands a byte up to 255 times: stop once the
                    // sink refuses, as the other stages do.
                    if (rle.output_failed()) return Status::OUTPUT_ERROR;
                }
                return Status::OK;
            });
        case METHOD_SQUEEZED:
            return through_rle(sink, crc, [&](squeeze::Rle90& rle) { return from_stage(huffman_.decode(data, rle).status); });
        case METHOD_HASHED: {
            CrcSink stage(sink);
            const lzw12::Result result = hashed_.decode(data, lzw12::Form::ARC, stage);
            crc = stage.crc();
            return from_hashed(result.status);
        }
        case METHOD_HASHED_RLE:
            return through_rle(sink, crc, [&](squeeze::Rle90& rle) {
                squeeze::Rle90Sink stage(rle);
                const lzw12::Result result = hashed_.decode(data, lzw12::Form::ARC, stage);
                if (stage.run_before_byte()) return Status::RUN_BEFORE_BYTE;
                return result.status == lzw12::Status::UNDEFINED_CODE ? Status::BAD_CODE : Status::OK;
            });
        case METHOD_CRUNCHED:
            if (data.empty()) return Status::OK;
            if (data[0] != CRUNCHED_MAX_WIDTH) return Status::BAD_WIDTH;
            return through_rle(sink, crc, [&](squeeze::Rle90& rle) {
                squeeze::Rle90Sink stage(rle);
                const LzwStatus status = lzw_.decode(data.subspan(1), CRUNCHED_MAX_WIDTH, stage);
                if (stage.run_before_byte()) return Status::RUN_BEFORE_BYTE;
                return status == LzwStatus::BAD_CODE ? Status::BAD_CODE : Status::OK;
            });
        case METHOD_SQUASHED: {
            CrcSink stage(sink);
            const LzwStatus status = lzw_.decode(data, SQUASHED_MAX_WIDTH, stage);
            crc = stage.crc();
            if (status == LzwStatus::OUTPUT_FAILED) return Status::OUTPUT_ERROR;
            return status == LzwStatus::BAD_CODE ? Status::BAD_CODE : Status::OK;
        }
        default: break;
    }
    return Status::UNSUPPORTED;
}

// Format notes: the CRC and the original size are checked over the restored
// bytes; a clipped entry fails as cut short whatever it restored.
Restored Decoder::restore(const Entry& entry, io::ByteSink& sink) {
    Restored result;
    // The sink may already hold earlier entries, so the length is taken as a difference.
    const std::uint64_t written_before = sink.written();
    result.status = decode(entry, sink, result.crc);
    result.restored = sink.written() - written_before;
    // A decoding error stands as it is, even for a clipped entry; the checks below are for data
    // that decoded without one.
    if (result.status != Status::OK) return result;
    // The order decides which failure is named: a refused sink or clipped data would usually upset
    // the CRC too, and the length is compared only once the CRC agrees.
    if (sink.failed()) result.status = Status::OUTPUT_ERROR;
    else if (entry.cut_short) result.status = Status::CUT_SHORT;
    else if (result.crc != entry.crc) result.status = Status::CRC_MISMATCH;
    else if (result.restored != entry.original_size) result.status = Status::LENGTH_MISMATCH;
    return result;
}

}  // namespace arc
