// SPDX-License-Identifier: MIT
// Block-buffered reading of compressed data and block-buffered writing of
// restored bytes with their running sum and record count.
#include "io/streams.hpp"

#include <cstring>

#ifdef _WIN32
#include <share.h>
#else
#include <sys/stat.h>
#endif

namespace io {

namespace {

void reset_input(InputStream& in) {
    in.pos = INPUT_KEEP;
    in.end = INPUT_KEEP;
    in.ran_out = false;
}

// Writes the pending bytes, if any; false when the target refuses.
bool write_pending(OutputSink& sink) {
    std::size_t count = sink.fill - HISTORY_SIZE;
    if (count == 0 || sink.target == nullptr) return true;
    return sink.target->write(sink.buffer + HISTORY_SIZE, count);
}

}  // namespace

bool open_input_file(InputStream& in, const char* name) {
#ifdef _WIN32
    // Deny writers while the file is read: if an output name designates the
    // compressed file itself, creating the output then fails instead of
    // cutting the compressed file to nothing.
    std::FILE* file = _fsopen(name, "rb", _SH_DENYWR);
#else
    std::FILE* file = std::fopen(name, "rb");
    // A directory opens for reading here, but holds no bytes to read.
    struct stat info;
    if (file != nullptr && (::fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
#endif
    open_input_stream(in, file);
    return file != nullptr;
}

void open_input_stream(InputStream& in, std::FILE* file) {
    in.file = file;
    in.memory = nullptr;
    in.memory_left = 0;
    reset_input(in);
}

void open_input_memory(InputStream& in, const unsigned char* bytes, std::size_t size) {
    in.file = nullptr;
    in.memory = bytes;
    in.memory_left = size;
    reset_input(in);
}

void close_input(InputStream& in) {
    if (in.file != nullptr) std::fclose(in.file);
    in.file = nullptr;
    in.memory = nullptr;
    in.memory_left = 0;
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
    if (value >= 0) return static_cast<std::uint8_t>(value);
    in.ran_out = true;
    return 0;
}

void attach_output(OutputSink& sink, ByteSink* target) {
    sink.target = target;
    sink.output_sum = 0;
    sink.record_fill = 0;
    sink.write_failed = false;
    sink.first_byte_kept = false;
    sink.fill = HISTORY_SIZE;
    sink.accounted = HISTORY_SIZE;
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

bool flush_output(OutputSink& sink) {
    account_output(sink);
    if (!sink.write_failed && !write_pending(sink)) sink.write_failed = true;
    // Keep the last HISTORY_SIZE bytes in front for matches to copy from.
    std::memmove(sink.buffer, sink.buffer + sink.fill - HISTORY_SIZE, HISTORY_SIZE);
    sink.fill = HISTORY_SIZE;
    sink.accounted = HISTORY_SIZE;
    return !sink.write_failed;
}

void pad_to_whole_records(OutputSink& sink) {
    unsigned padding = (RECORD_SIZE - sink.record_fill) % RECORD_SIZE;
    for (unsigned i = 0; i < padding; ++i) put_output_byte(sink, RECORD_PAD_BYTE);
}

}  // namespace io
