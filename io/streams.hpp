// SPDX-License-Identifier: MIT
// Block streams for decoders that read a compressed stream a byte or a word
// at a time and write into a window of history.
//
// InputStream reads the compressed data in blocks of 64 KiB, from a C stream
// or from bytes held in memory (a library member), keeping the last
// INPUT_KEEP bytes of each block in front of the next: a decoder that loads
// whole words may then run on across the seam.  Reading past the end is
// not an error here: the read gives 0 and the stream remembers that it ran
// out, for the decoder to report at a point of its choosing.
//
// OutputSink gathers restored bytes in front of a byte sink, keeping the
// last HISTORY_SIZE bytes before the pending ones, so that a decoder can
// copy matches straight out of its buffer.  It keeps the running 16-bit sum
// and the fill of the last 128-byte CP/M record of the bytes accounted; a
// failed write is remembered, and nothing more is written after it.
//
// Memory: the two buffers (64 KiB in, 2 KiB + 64 KiB out) live inside the
// objects; nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/sink.hpp"

namespace io {

inline constexpr std::size_t INPUT_BLOCK_SIZE = 64 * 1024;
inline constexpr std::size_t OUTPUT_BLOCK_SIZE = 64 * 1024;
// Bytes of history kept in front of the pending output: one window's worth.
inline constexpr std::size_t HISTORY_SIZE = 2048;
// The last bytes of a block are kept in front of the next one, so that a
// decoder's last partial word of a block runs on into the next.
inline constexpr std::size_t INPUT_KEEP = 8;
// A decoder may copy matches in pieces of up to 16 bytes and write that far
// past the last byte of a match.
inline constexpr std::size_t COPY_SLACK = 16;
inline constexpr std::size_t OUTPUT_CAPACITY = HISTORY_SIZE + OUTPUT_BLOCK_SIZE;
// CP/M stores files in records of 128 bytes, a text's last record padded
// with its end-of-text byte.
inline constexpr unsigned RECORD_SIZE = 128;
inline constexpr std::uint8_t RECORD_PAD_BYTE = 0x1A;

struct InputStream {
    std::FILE* file;              // the compressed file, or null when memory holds it
    const unsigned char* memory;  // the rest of a compressed file held in memory
    std::size_t memory_left;
    std::size_t pos;  // next unread byte in buffer
    std::size_t end;  // end of the bytes held in buffer
    bool ran_out;     // a read asked for a byte past the end
    // buffer[0, INPUT_KEEP) holds the last bytes of the block before; a block
    // is read into the rest.
    unsigned char buffer[INPUT_KEEP + INPUT_BLOCK_SIZE];
};

struct OutputSink {
    ByteSink* target;           // where the bytes go, or null: counted, not kept
    std::uint16_t output_sum;   // sum of accounted bytes, modulo 65536
    unsigned record_fill;       // accounted bytes modulo RECORD_SIZE
    bool write_failed;          // a write has failed; nothing more is written
    bool first_byte_kept;       // first_byte holds the first accounted byte
    std::uint8_t first_byte;
    std::size_t fill;           // end of the pending bytes in buffer
    std::size_t accounted;      // bytes before this are in output_sum/record_fill
    // buffer[0, HISTORY_SIZE) is history; pending bytes follow it, up to
    // OUTPUT_CAPACITY.
    unsigned char buffer[OUTPUT_CAPACITY + COPY_SLACK];
};

// Opens the named file for reading; false when the platform refuses, or the
// name is a directory.  On Windows, writers are denied while it is read.
bool open_input_file(InputStream& in, const char* name);
// The stream on an open C stream, read from where it stands.
void open_input_stream(InputStream& in, std::FILE* file);
// A compressed file held in memory; the bytes must outlive the reading.
void open_input_memory(InputStream& in, const unsigned char* bytes, std::size_t size);
void close_input(InputStream& in);

// A plain read: the next byte, or -1 at the end of the input.
int read_input_byte_or_end(InputStream& in);
// The next byte; at the end of the input 0, with ran_out set.
std::uint8_t get_input_byte(InputStream& in);
// Loads the next block into the buffer, keeping the last INPUT_KEEP bytes
// of the one before in front of it.  Returns false at the end of the input.
bool refill_input(InputStream& in);

// Points the sink at target (see OutputSink::target) with its figures at 0.
void attach_output(OutputSink& sink, ByteSink* target);
// Brings output_sum and record_fill up to date with every byte appended.
void account_output(OutputSink& sink);
// Accounts and writes the pending bytes out, keeping the history; false
// when the target refuses them (now or before).
bool flush_output(OutputSink& sink);
// Appends RECORD_PAD_BYTE up to a whole number of records (of the bytes
// accounted: account first).
void pad_to_whole_records(OutputSink& sink);
// Appends one byte; false once a write has failed.
inline bool put_output_byte(OutputSink& sink, std::uint8_t value) {
    sink.buffer[sink.fill++] = value;
    return sink.fill != OUTPUT_CAPACITY || flush_output(sink);
}

}  // namespace io
