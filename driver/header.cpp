// SPDX-License-Identifier: MIT
// Reading the header and the trailer of a CP/M LZH file.
#include "driver/header.hpp"

#include <cstdio>

#include "driver/console.hpp"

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
void read_header_name(InputStream& in, FileHeader& header) {
    if (read_input_byte_or_end(in) != LZH_MAGIC_1 || read_input_byte_or_end(in) != LZH_MAGIC_2)
        fail_with_message(MESSAGE_NOT_LZH);

    unsigned stored = 0;
    for (unsigned count = NAME_COUNT; count != 0; --count) {
        std::uint8_t c = get_input_byte(in) & 0x7F;
        if (stored < NAME_FIELD_SIZE) header.stored_name[stored++] = static_cast<char>(c);
        if (c == NAME_DOT) count = NAME_COUNT_AFTER_DOT;
    }
    header.stored_name[stored] = '\0';
}

// Format notes: bytes after the name are skipped up to a 0x00 or a '['
// (full 8-bit compares: 0x80 and 0xDB are skipped like any other byte).  A
// stamp runs from the '[' to the next 0x00 and is echoed as read, all 8 bits;
// the 0x00 is not echoed.  Each byte is echoed before the next is read, so a
// stamp cut short shows what was there.
void copy_header_stamp(InputStream& in, FileHeader& header, std::FILE* echo, bool visible) {
    header.stamp_length = 0;
    header.stamp[0] = '\0';
    std::uint8_t c;
    do c = get_input_byte(in);
    while (c != HEADER_TERMINATOR && c != STAMP_OPEN);
    while (c != HEADER_TERMINATOR) {
        char byte = static_cast<char>(c);
        if (echo != nullptr) echo_bytes(echo, &byte, 1, visible);
        if (header.stamp_length < STAMP_FIELD_SIZE) {
            header.stamp[header.stamp_length++] = byte;
            header.stamp[header.stamp_length] = '\0';
        }
        c = get_input_byte(in);
    }
}

// Format notes: four bytes.  The second is the revision, turned into a coding
// at once so that a revision too new ends the run before the rest is read;
// the third is the check type.  The first and the fourth mean nothing here.
PositionCoding read_header_info(InputStream& in, FileHeader& header) {
    get_input_byte(in);
    header.revision = get_input_byte(in);
    PositionCoding coding = select_position_coding(header.revision);
    header.check_type = get_input_byte(in);
    get_input_byte(in);
    return coding;
}

PositionCoding select_position_coding(std::uint8_t revision) {
    if (revision == NEWEST_REVISION) return POSITION_CODING_11_BIT;
    if (revision < NEWEST_REVISION) return POSITION_CODING_12_BIT;
    fail_with_message(MESSAGE_NEWER_REVISION);
}

// Format notes: the trailer starts at the first whole byte after the bit
// stream and holds the sum low byte first.  Files from a variant of the
// compressor hold a sum that counts the first restored byte twice; their data
// is as good as any other, so either sum is accepted.  The reading order is
// the plain check's: a first byte that matches neither low byte fails at once;
// one that matches only the variant's is not followed by "Unexpected EOF"
// (the plain check would already have failed), so the second byte is then
// read with a plain read and its absence is a checksum failure.
void verify_trailer(InputStream& in, std::uint16_t output_sum, std::uint16_t variant_sum) {
    std::uint8_t low = get_input_byte(in);
    bool plain_low = low == (output_sum & 0xFF);
    bool variant_low = low == (variant_sum & 0xFF);
    if (!plain_low && !variant_low) fail_with_message(MESSAGE_CHECKSUM);
    int high = plain_low ? get_input_byte(in) : read_input_byte_or_end(in);
    if (plain_low && high == output_sum >> 8) return;
    if (variant_low && high == variant_sum >> 8) return;
    fail_with_message(MESSAGE_CHECKSUM);
}

std::uint16_t variant_sum(const OutputSink& sink) {
    return static_cast<std::uint16_t>(sink.output_sum + (sink.first_byte_kept ? sink.first_byte : 0));
}
