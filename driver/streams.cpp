// Byte streams and the fatal exit: block-buffered reading of the compressed
// file, block-buffered writing of the restored bytes with their running sum
// and record count, and the one way the program ends on a failure.
#include "driver/streams.hpp"

#include <cstdlib>
#include <cstring>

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
    if (count == 0) return true;
    return std::fwrite(sink.buffer + HISTORY_SIZE, 1, count, sink.stream) == count;
}

}  // namespace

void fail_with_message(const char* text) {
    // Keep what was restored before the failure.  A stream that has already
    // failed is not tried again.
    OutputSink& sink = output_sink;
    if (sink.stream != nullptr && !sink.write_failed) {
        if (!write_pending(sink)) sink.write_failed = true;
        sink.fill = HISTORY_SIZE;
    }
#ifdef MORVELIN_FAIL_UNWINDS
    throw FatalFailure{text};
#else
    std::fprintf(stderr, "\n%s\n", text);
    std::exit(1);  // the ordinary exit flushes and closes every open stream
#endif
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
    in.pos = INPUT_KEEP;
    in.end = INPUT_KEEP;
    return in.file != nullptr;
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

bool create_output(OutputSink& sink, const char* name, const InputStream& in) {
#ifdef _WIN32
    (void)in;  // the sharing mode of the open input protects it
    std::FILE* stream = std::fopen(name, "wb");
    if (stream == nullptr) return false;
#else
    // Open without truncating, make sure the file is not the compressed file
    // itself (same device and inode: hard and symbolic links count), and only
    // then cut it to length 0.  Only a regular file has a length to cut; a
    // device is written as it is, as fopen would.  An empty file is not cut:
    // on some file systems (ext4) cutting a file to nothing makes its close
    // wait to start writing it out, which costs a fresh restore a millisecond.
    // O_NONBLOCK: a FIFO of that name with no reader fails at once instead
    // of holding the run forever; it is cleared again for the writes.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    struct stat input_info, output_info;
    bool known = ::fstat(fileno(in.file), &input_info) == 0 && ::fstat(fd, &output_info) == 0;
    bool same_file = known && input_info.st_dev == output_info.st_dev && input_info.st_ino == output_info.st_ino;
    if (!known || same_file || (S_ISREG(output_info.st_mode) && output_info.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return false;
    }
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        ::close(fd);
        return false;
    }
#endif
    attach_output(sink, stream);
    return true;
}

bool refill_input(InputStream& in) {
    std::memmove(in.buffer, in.buffer + in.end - INPUT_KEEP, INPUT_KEEP);
    std::size_t count = std::fread(in.buffer + INPUT_KEEP, 1, INPUT_BLOCK_SIZE, in.file);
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
    std::fclose(in.file);
    in.file = nullptr;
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
    if (std::fclose(stream) != 0) fail_with_message(MESSAGE_OUTPUT_ERROR);
}
