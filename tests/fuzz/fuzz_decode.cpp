// SPDX-License-Identifier: MIT
// libFuzzer target: the whole decoding path on arbitrary bytes.
//
// Each input is run twice over:
//  1. as a compressed file, through the driver in type mode (header, stamp,
//     either coding as the revision byte says, trailer), standard output
//     going to /dev/null;
//  2. as a bare compressed stream, through the plain and the fast decoder in
//     the coding chosen by the input's length; the two must agree on every
//     restored byte, on how they end and on where they stop reading.
// Failures unwind here instead of ending the process (the core is linked
// with the unwinding form of end_with_failure); anything else, a sanitizer report or a
// disagreement, is a finding.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decoder/fast_expand.hpp"
#include "decoder/window.hpp"
#include "driver/run.hpp"
#include "driver/streams.hpp"

namespace {

std::string input_path;

void write_input(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(input_path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
}

void close_streams() {
    if (input_stream.file != nullptr) close_input(input_stream);
    output_sink.stream = nullptr;
}

struct Expanded {
    std::string failure;
    std::string output;
    long stopped_at;
};

Expanded expand_with(bool fast, const PositionCoding& coding) {
    Expanded e;
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    if (out == nullptr || !open_input(input_stream, input_path.c_str())) std::abort();
    attach_output(output_sink, out);
    try {
        if (fast) expand_stream_fast(output_sink, coding);
        else expand_stream(output_sink, coding);
        flush_output(output_sink);
    } catch (const FatalFailure& failure) {
        e.failure = failure.message;
    }
    e.stopped_at = std::ftell(input_stream.file) - static_cast<long>(input_stream.end - input_stream.pos);
    close_streams();
    std::fclose(out);
    e.output.assign(buffer, length);
    std::free(buffer);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    char pattern[] = "/tmp/morvelin-fuzz-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd < 0) std::abort();
    ::close(fd);
    input_path = pattern;
    std::atexit([] { ::unlink(input_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_input(data, size);

    char program[] = "morvelin", option[] = "-t";
    char* argv[] = {program, input_path.data(), option, nullptr};
    try {
        run(3, argv);
    } catch (const FatalFailure&) {
    }
    close_streams();

    const PositionCoding& coding = size % 2 ? POSITION_CODING_11_BIT : POSITION_CODING_12_BIT;
    Expanded plain = expand_with(false, coding), fast = expand_with(true, coding);
    if (plain.failure != fast.failure || plain.output != fast.output || plain.stopped_at != fast.stopped_at) {
        std::fprintf(stderr, "plain and fast decoders disagree: '%s' / '%s', %zu / %zu bytes, stopped at %ld / %ld\n",
                     plain.failure.c_str(), fast.failure.c_str(), plain.output.size(), fast.output.size(),
                     plain.stopped_at, fast.stopped_at);
        std::abort();
    }
    return 0;
}
