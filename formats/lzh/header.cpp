// SPDX-License-Identifier: MIT
// Reading the header and the trailer of a CP/M LZH file.
#include "formats/lzh/header.hpp"

namespace lzh {

// Format notes: the magic bytes are read with a plain read, so that an empty
// or one-byte file is "not LZH encoded" rather than cut short.
//
// The name is read by count, not up to a terminator.  The count starts at 12;
// every byte (top bit cleared) is taken, and a dot sets the count back so that
// exactly three more bytes follow the last dot.  So FILE.TXT takes 8 bytes,
// but A.C also takes its terminating 0x00 and the byte after it, and a name
// without a dot takes 12 bytes whatever they are.  A zero among the taken
// bytes ends the name as a file name.  The count has no upper bound, so bytes
// past the field's 13 are consumed but not stored: the fields after the name
// are found by that count.
Status read_header_name(InputStream& in, FileHeader& header) {
    header.stored_name[0] = '\0';
    if (read_input_byte_or_end(in) != LZH_MAGIC_1) return Status::NOT_LZH;
    if (read_input_byte_or_end(in) != LZH_MAGIC_2) return Status::NOT_LZH;

    unsigned stored = 0;
    for (unsigned count = NAME_COUNT; count != 0; --count) {
        std::uint8_t c = cpm_name::without_attribute(get_input_byte(in));
        if (in.ran_out) return Status::UNEXPECTED_EOF;
        if (stored < NAME_FIELD_SIZE) header.stored_name[stored++] = static_cast<char>(c);
        if (c == NAME_DOT) count = NAME_COUNT_AFTER_DOT;
    }
    header.stored_name[stored] = '\0';
    return Status::OK;
}

// Format notes: bytes after the name are skipped up to a 0x00 or a '['
// (full 8-bit compares: 0x80 and 0xDB are skipped like any other byte).  A
// stamp runs from the '[' to the next 0x00 and is told as read, all 8 bits;
// the 0x00 is not part of it.
Status copy_header_stamp(InputStream& in, FileHeader& header, const StampObserver* observer) {
    header.stamp_length = 0;
    header.stamp[0] = '\0';
    std::uint8_t c;
    do c = get_input_byte(in);
    while (!in.ran_out && !cpm_header::ends_name(c));
    while (!in.ran_out && c != HEADER_TERMINATOR) {
        char byte = static_cast<char>(c);
        if (observer != nullptr) observer->byte(observer->context, byte);
        if (header.stamp_length < STAMP_FIELD_SIZE) {
            header.stamp[header.stamp_length++] = byte;
            header.stamp[header.stamp_length] = '\0';
        }
        c = get_input_byte(in);
    }
    return in.ran_out ? Status::UNEXPECTED_EOF : Status::OK;
}

// Format notes: four bytes.  The second is the revision, turned into a coding
// at once so that a revision too new ends the reading before the rest is
// read; the third is the check type.  The first and the fourth mean nothing
// here.
Status read_header_info(InputStream& in, FileHeader& header, PositionCoding& coding) {
    get_input_byte(in);
    header.revision = get_input_byte(in);
    if (in.ran_out) return Status::UNEXPECTED_EOF;
    if (Status status = select_position_coding(header.revision, coding); status != Status::OK) return status;
    header.check_type = get_input_byte(in);
    get_input_byte(in);
    return in.ran_out ? Status::UNEXPECTED_EOF : Status::OK;
}

Status select_position_coding(std::uint8_t revision, PositionCoding& coding) {
    if (cpm_header::is_newer_revision(revision)) return Status::NEWER_REVISION;
    coding = revision == NEWEST_REVISION ? POSITION_CODING_11_BIT : POSITION_CODING_12_BIT;
    return Status::OK;
}

// Format notes: the trailer starts at the first whole byte after the bit
// stream and holds the sum low byte first.  Files from a variant of the
// compressor hold a sum that counts the first restored byte twice; their data
// is as good as any other, so either sum is accepted.  The reading order is
// the plain check's: a first byte that matches neither low byte fails at once;
// one that matches only the variant's is not followed by "Unexpected EOF"
// (the plain check would already have failed), so the second byte is then
// read with a plain read and its absence is a checksum failure.
Status verify_trailer(InputStream& in, std::uint16_t output_sum, std::uint16_t variant_sum) {
    std::uint8_t low = get_input_byte(in);
    if (in.ran_out) return Status::UNEXPECTED_EOF;
    bool plain_low = low == (output_sum & 0xFF);
    bool variant_low = low == (variant_sum & 0xFF);
    if (!plain_low && !variant_low) return Status::CHECKSUM;
    int high = plain_low ? get_input_byte(in) : read_input_byte_or_end(in);
    if (in.ran_out) return Status::UNEXPECTED_EOF;
    if (plain_low && high == output_sum >> 8) return Status::OK;
    if (variant_low && high == variant_sum >> 8) return Status::OK;
    return Status::CHECKSUM;
}

std::uint16_t variant_sum(const OutputSink& sink) {
    return static_cast<std::uint16_t>(sink.output_sum + (sink.first_byte_kept ? sink.first_byte : 0));
}

}  // namespace lzh
