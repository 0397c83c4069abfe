// SPDX-License-Identifier: MIT
// Byte streams and the fatal exit: block-buffered reading of the compressed
// file, block-buffered writing of the restored bytes with their running sum
// and record count, and the one way the program ends on a failure.
#include "driver/streams.hpp"

#include <cstdlib>
#include <cstring>

#include "driver/output_file.hpp"

#ifdef _WIN32
#include <share.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

InputStream input_stream;
OutputSink output_sink;


namespace {

// Writes the pending bytes, if any; returns false when the stream refuses.
bool write_pending(OutputSink& sink) {
    std::size_t count = sink.fill - HISTORY_SIZE;
    if (count == 0 || sink.stream == nullptr) return true;
    return std::fwrite(sink.buffer + HISTORY_SIZE, 1, count, sink.stream) == count;
}

// After a failure: what was restored is written out (unless the stream has
// already failed), and a restored file is closed and put in place.
void settle_output(OutputSink& sink) {
    if (sink.stream != nullptr && !sink.write_failed) {
        if (!write_pending(sink)) sink.write_failed = true;
        sink.fill = HISTORY_SIZE;
    }
    if (output_file.pending) {
        if (sink.stream != nullptr) std::fclose(sink.stream);
        sink.stream = nullptr;
        commit_output_file(output_file);
    }
}

}  // namespace

void fail_with_message(const char* text) {
    settle_output(output_sink);
    end_with_failure(text);
}

bool open_input(InputStream& in, const char* name) {
#ifdef _WIN32
    // Deny writers while the file is read: if the stored name designates the
    // compressed file itself, creating the output then fails instead of
    // cutting the compressed file to nothing.
    in.file = _fsopen(name, "rb", _SH_DENYWR);
#else
    in.file = std::fopen(name, "rb");
    // A directory opens for reading here, but holds no bytes to read.
    struct stat info;
    if (in.file != nullptr && (::fstat(fileno(in.file), &info) != 0 || S_ISDIR(info.st_mode))) {
        std::fclose(in.file);
        in.file = nullptr;
    }
#endif
    in.memory = nullptr;
    in.memory_left = 0;
    in.pos = INPUT_KEEP;
    in.end = INPUT_KEEP;
    return in.file != nullptr;
}

void open_input_memory(InputStream& in, const unsigned char* bytes, std::size_t size) {
    in.file = nullptr;
    in.memory = bytes;
    in.memory_left = size;
    in.pos = INPUT_KEEP;
    in.end = INPUT_KEEP;
}

void attach_output(OutputSink& sink, std::FILE* stream) {
    sink.stream = stream;
    sink.output_sum = 0;
    sink.record_fill = 0;
    sink.write_failed = false;
    sink.first_byte_kept = false;
    sink.fill = HISTORY_SIZE;
    sink.accounted = HISTORY_SIZE;
}

bool refill_input(InputStream& in) {
    std::memmove(in.buffer, in.buffer + in.end - INPUT_KEEP, INPUT_KEEP);
    std::size_t count;
    if (in.file != nullptr) {
        count = std::fread(in.buffer + INPUT_KEEP, 1, INPUT_BLOCK_SIZE, in.file);
    } else {
        count = in.memory_left < INPUT_BLOCK_SIZE ? in.memory_left : INPUT_BLOCK_SIZE;
        if (count != 0) std::memcpy(in.buffer + INPUT_KEEP, in.memory, count);
        in.memory += count;
        in.memory_left -= count;
    }
    in.pos = INPUT_KEEP;
    in.end = INPUT_KEEP + count;
    return count != 0;
}

int read_input_byte_or_end(InputStream& in) {
    if (in.pos == in.end && !refill_input(in)) return -1;
    return in.buffer[in.pos++];
}

std::uint8_t get_input_byte(InputStream& in) {
    int value = read_input_byte_or_end(in);
    if (value < 0) fail_with_message(MESSAGE_UNEXPECTED_EOF);
    return static_cast<std::uint8_t>(value);
}

void close_input(InputStream& in) {
    if (in.file != nullptr) std::fclose(in.file);
    in.file = nullptr;
    in.memory = nullptr;
    in.memory_left = 0;
}

void account_output(OutputSink& sink) {
    if (!sink.first_byte_kept && sink.fill != sink.accounted) {
        sink.first_byte = sink.buffer[sink.accounted];
        sink.first_byte_kept = true;
    }
    unsigned sum = sink.output_sum;
    for (std::size_t i = sink.accounted; i < sink.fill; ++i) sum += sink.buffer[i];
    sink.output_sum = static_cast<std::uint16_t>(sum);
    sink.record_fill = static_cast<unsigned>((sink.record_fill + (sink.fill - sink.accounted)) % RECORD_SIZE);
    sink.accounted = sink.fill;
}

void flush_output(OutputSink& sink) {
    account_output(sink);
    if (!write_pending(sink)) {
        sink.write_failed = true;
        fail_with_message(MESSAGE_OUTPUT_ERROR);
    }
    // Keep the last HISTORY_SIZE bytes in front for matches to copy from.
    std::memmove(sink.buffer, sink.buffer + sink.fill - HISTORY_SIZE, HISTORY_SIZE);
    sink.fill = HISTORY_SIZE;
    sink.accounted = HISTORY_SIZE;
}

void close_output(OutputSink& sink) {
    flush_output(sink);
    std::FILE* stream = sink.stream;
    sink.stream = nullptr;
    bool closed = stream == nullptr || std::fclose(stream) == 0;
    bool placed = commit_output_file(output_file);
    if (!closed || !placed) fail_with_message(MESSAGE_OUTPUT_ERROR);
}
