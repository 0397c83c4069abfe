// SPDX-License-Identifier: MIT
// Byte streams and the one fatal exit.
//
// Every byte read from the compressed file after its two magic bytes, and
// every restored byte, passes through the buffers of this module.  The plain
// reads and writes here turn the end of the input and a failed write into
// fatal messages.  The decoder's fast path works on the same buffers
// directly: it loads input blocks through refill_input, tests for the end of
// the input itself and stores restored bytes straight into the output
// buffer, and it ends through the same fatal exit.
//
// Both streams keep a buffer of their own and move data to and from the C
// library in large blocks: one fread or fwrite per block instead of one call
// per byte.  The compressed file may also be held in memory, as a library
// member is; its blocks are then copied from there.  The output buffer also keeps the last HISTORY_SIZE restored bytes
// in front of the pending ones, so that the decoder's fast path can copy
// matches straight out of it.  Read-ahead never shows: a byte is reported
// missing only when the decoder asks for it, and everything restored before
// that moment is written out before the message.
//
// Memory: two static buffers (64 KiB in, 2 KiB + 64 KiB out); nothing is
// allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr std::size_t INPUT_BLOCK_SIZE = 64 * 1024;
inline constexpr std::size_t OUTPUT_BLOCK_SIZE = 64 * 1024;
// Bytes of history kept in front of the pending output: one window's worth.
inline constexpr std::size_t HISTORY_SIZE = 2048;
// The last bytes of a block are kept in front of the next one, so that the
// fast decoder's last partial word of a block runs on into the next.
inline constexpr std::size_t INPUT_KEEP = 8;
// The fast decoder copies matches in pieces of up to 16 bytes and may write
// that far past the last byte of a match.
inline constexpr std::size_t COPY_SLACK = 16;
inline constexpr std::size_t OUTPUT_CAPACITY = HISTORY_SIZE + OUTPUT_BLOCK_SIZE;
// CP/M stores files in records of 128 bytes.
inline constexpr unsigned RECORD_SIZE = 128;

// The program's messages, each ended by exit status 1.
inline constexpr const char MESSAGE_CANNOT_OPEN_INPUT[] = "Cannot open input file";
inline constexpr const char MESSAGE_NOT_LZH[] = "File not LZH encoded";
inline constexpr const char MESSAGE_CANNOT_OPEN_OUTPUT[] = "Cannot open output file";
inline constexpr const char MESSAGE_NEWER_REVISION[] = "Needs newer program revision";
inline constexpr const char MESSAGE_UNEXPECTED_EOF[] = "Unexpected EOF";
inline constexpr const char MESSAGE_OUTPUT_ERROR[] = "Error in output stream";
inline constexpr const char MESSAGE_CHECKSUM[] = "Checksum failure";

struct InputStream {
    std::FILE* file;            // the compressed file, or null when memory holds it
    const unsigned char* memory;  // the rest of a compressed file held in memory
    std::size_t memory_left;
    std::size_t pos;  // next unread byte in buffer
    std::size_t end;  // end of the bytes held in buffer
    // buffer[0, INPUT_KEEP) holds the last bytes of the block before; a block
    // is read into the rest.
    unsigned char buffer[INPUT_KEEP + INPUT_BLOCK_SIZE];
};

struct OutputSink {
    std::FILE* stream;          // the restored file, stdout in type mode, or null: bytes counted, not kept
    std::uint16_t output_sum;   // sum of accounted bytes, modulo 65536
    unsigned record_fill;       // accounted bytes modulo RECORD_SIZE
    bool write_failed;          // a write has failed; nothing more is written
    bool first_byte_kept;       // first_byte holds the first accounted byte
    std::uint8_t first_byte;    // for the variant checksum (see verify_trailer)
    std::size_t fill;           // end of the pending bytes in buffer
    std::size_t accounted;      // bytes before this are in output_sum/record_fill
    // buffer[0, HISTORY_SIZE) is history; pending bytes follow it, up to
    // OUTPUT_CAPACITY.
    unsigned char buffer[OUTPUT_CAPACITY + COPY_SLACK];
};

// The program's single instances.
extern InputStream input_stream;
extern OutputSink output_sink;

// The one way a run ends on a failure.  Restored bytes still buffered are
// written out, and a restored file is closed and put in place, so it keeps
// everything decoded so far; then end_with_failure takes over.
[[noreturn]] void fail_with_message(const char* text);

// Each program links one of the two forms (no other module calls it):
// failure_exit.cpp prints "\n<text>\n" on standard error and ends the
// process with status 1; failure_unwind.cpp throws FatalFailure, for a
// program that restores many files in one process and for the in-process
// tests.  The exiting form keeps the C++ exception runtime out of morvelin.
[[noreturn]] void end_with_failure(const char* text);

struct FatalFailure {
    const char* message;
};

// Opening.  Each returns false when the platform refuses.
bool open_input(InputStream& in, const char* name);
// A compressed file held in memory; the bytes must outlive the reading.
void open_input_memory(InputStream& in, const unsigned char* bytes, std::size_t size);
// Points the sink at stream (see OutputSink::stream) with its figures at 0.
void attach_output(OutputSink& sink, std::FILE* stream);

// A plain read: the next byte, or -1 at the end of the input.
int read_input_byte_or_end(InputStream& in);
// The next byte; the end of the input is fatal ("Unexpected EOF").
std::uint8_t get_input_byte(InputStream& in);
// Loads the next block into the buffer, keeping the last INPUT_KEEP bytes
// of the one before in front of it.  Returns false at the end of the input.
bool refill_input(InputStream& in);
void close_input(InputStream& in);

// Appends one restored byte.
inline void put_output_byte(std::uint8_t value);
// Writes the pending bytes out, keeping the history; "Error in output stream"
// when the stream refuses them.
void flush_output(OutputSink& sink);
// Brings output_sum and record_fill up to date with every byte appended.
void account_output(OutputSink& sink);
// Flushes and closes the restored file and puts it in place; a failure is
// fatal.
void close_output(OutputSink& sink);

inline void put_output_byte(std::uint8_t value) {
    OutputSink& sink = output_sink;
    sink.buffer[sink.fill++] = value;
    if (sink.fill == OUTPUT_CAPACITY) flush_output(sink);
}
