// SPDX-License-Identifier: MIT
// Reading the header and the trailer of a crunched file (see header.hpp).
#include "formats/crunch/header.hpp"

#include <algorithm>

namespace crunch {

const char* message(Status status) {
    switch (status) {
    case Status::OK: return formats::MESSAGE_OK;
    case Status::NOT_CRUNCHED: return "File not crunched";
    case Status::UNEXPECTED_EOF: return "Unexpected EOF";
    case Status::NEWER_REVISION: return "Needs newer program revision";
    case Status::CHECKSUM: return "Checksum failure";
    case Status::OUTPUT_ERROR: return "Error in output stream";
    case Status::FIRST_CODE_NOT_BYTE: return "Invalid code: the first code is not a byte";
    case Status::UNDEFINED_CODE: return "Invalid code: not yet defined";
    case Status::SPARE_CODE: return "Invalid code: the spare code 259";
    case Status::REASSIGNMENT_FAILS: return "Invalid code: the full table does not give it the string it must stand for";
    case Status::RUN_BEFORE_BYTE: return "Invalid run: a repeat count before any byte";
    case Status::RUN_CUT_SHORT: return "Invalid run: the data ends before a repeat count";
    }
    return "Unknown status";
}

formats::Outcome outcome(Status status) {
    switch (status) {
    case Status::OK: return formats::Outcome::OK;
    case Status::UNEXPECTED_EOF:
    case Status::RUN_CUT_SHORT: return formats::Outcome::CUT_SHORT;
    case Status::NEWER_REVISION: return formats::Outcome::UNSUPPORTED;
    case Status::CHECKSUM: return formats::Outcome::CHECK_FAILED;
    case Status::OUTPUT_ERROR: return formats::Outcome::OUTPUT_FAILED;
    case Status::NOT_CRUNCHED:
    case Status::FIRST_CODE_NOT_BYTE:
    case Status::UNDEFINED_CODE:
    case Status::SPARE_CODE:
    case Status::REASSIGNMENT_FAILS:
    case Status::RUN_BEFORE_BYTE: return formats::Outcome::DAMAGED;
    }
    return formats::Outcome::DAMAGED;
}

bool has_magic(io::ByteSpan file, std::uint8_t second_magic) {
    return file.size() >= MAGIC_SIZE && file[0] == MAGIC_1 && file[1] == second_magic;
}

Status read_name_field(io::ByteSpan file, std::size_t& at, io::ByteSpan& field) {
    const io::ByteSpan rest = file.subspan(std::min(at, file.size()));
    const auto end = std::find(rest.begin(), rest.end(), NAME_FIELD_END);
    if (end == rest.end()) return Status::UNEXPECTED_EOF;
    field = rest.first(static_cast<std::size_t>(end - rest.begin()));
    at += field.size() + 1;
    return Status::OK;
}

void read_stored_name(io::ByteSpan field, Header& header) {
    std::size_t length = 0;
    for (std::uint8_t b : field) {
        const std::uint8_t c = cpm_name::without_attribute(b);
        if (cpm_header::ends_name(b) || c < FIRST_PRINTABLE) break;
        if (length == NAME_CAPACITY) {
            header.name_cut = true;
            break;
        }
        header.name_bytes[length++] = static_cast<char>(c);
    }
    while (length != 0 && header.name_bytes[length - 1] == BLANK) --length;
    header.name_length = length;
}

io::ByteSpan stamp_of(io::ByteSpan field) { return cpm_header::stamp_of(field); }

Status read_info(io::ByteSpan file, std::size_t& at, Info& info) {
    if (at > file.size() || file.size() - at < INFO_SIZE) return Status::UNEXPECTED_EOF;
    info.writer_version = file[at];
    info.revision = file[at + cpm_header::REVISION_AT];
    info.check_type = file[at + cpm_header::CHECK_TYPE_AT];
    info.spare = file[at + 3];
    at += INFO_SIZE;
    return Status::OK;
}

Status check_revision(std::uint8_t revision, std::uint8_t newest) {
    return revision > newest ? Status::NEWER_REVISION : Status::OK;
}

Status read_trailer_sum(io::ByteSpan file, std::size_t at, std::uint16_t& sum) {
    if (at > file.size() || file.size() - at < TRAILER_SIZE) return Status::UNEXPECTED_EOF;
    sum = cpm_header::trailer_sum(file[at], file[at + 1]);
    return Status::OK;
}

bool is_crunched(io::ByteSpan file) {
    return has_magic(file, CRUNCHED_MAGIC_2);
}

Status read_header(io::ByteSpan file, Header& header) {
    header = Header{};
    if (!is_crunched(file)) return Status::NOT_CRUNCHED;
    std::size_t at = MAGIC_SIZE;
    io::ByteSpan field;
    Status status = read_name_field(file, at, field);
    if (status != Status::OK) return status;
    read_stored_name(field, header);
    header.stamp = stamp_of(field);
    status = read_info(file, at, header.info);
    if (status != Status::OK) return status;
    header.data_offset = at;
    return check_revision(header.info.revision, NEWEST_REVISION);
}

}  // namespace crunch
