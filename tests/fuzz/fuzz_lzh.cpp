// SPDX-License-Identifier: MIT
// libFuzzer target for the CP/M LZH reader: the whole decoding path on
// arbitrary bytes.
//
// Each input is run twice over:
//  1. as a compressed file, through the steps of morvelin's type mode
//     (header, stamp told to an observer, either coding as the revision byte
//     says, trailer), the restored bytes counted and checked but not kept;
//  2. as a bare compressed stream, through the plain and the fast decoder in
//     the coding chosen by the input's length; the two must agree on every
//     restored byte, on how they end and on where they stop reading.
// Failures are statuses returned here; anything else, a sanitizer report or
// a disagreement, is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/lzh/decoder.hpp"
#include "io/sink.hpp"

namespace {

// About 150 KiB: static, as in the programs.
lzh::Decoder decoder;

lzh::Status restore_file(lzh::Decoder& d) {
    lzh::FileHeader header{};
    unsigned stamp_bytes = 0;
    const lzh::StampObserver count{[](void* n, char) { ++*static_cast<unsigned*>(n); }, &stamp_bytes};
    if (lzh::Status status = lzh::read_header_name(d.in, header); status != lzh::Status::OK) return status;
    (void)lzh::output_name_of(header.stored_name);
    if (lzh::Status status = lzh::copy_header_stamp(d.in, header, &count); status != lzh::Status::OK) return status;
    if (lzh::Status status = lzh::restore_after_stamp(d, header); status != lzh::Status::OK) return status;
    return io::flush_output(d.out) ? lzh::Status::OK : lzh::Status::OUTPUT_ERROR;
}

struct Expanded {
    lzh::Status status;
    io::Bytes output;
    std::size_t stopped_at;  // input bytes taken
};

Expanded expand_with(lzh::Decoder& d, bool fast, const lzh::PositionCoding& coding, const std::uint8_t* data,
                     std::size_t size) {
    io::MemorySink sink;
    io::open_input_memory(d.in, data, size);
    io::attach_output(d.out, &sink);
    Expanded e;
    e.status = fast ? lzh::expand_stream_fast(d, coding) : lzh::expand_stream(d, coding);
    io::flush_output(d.out);
    e.stopped_at = size - d.in.memory_left - (d.in.end - d.in.pos);
    e.output = sink.take_bytes();
    io::close_input(d.in);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    io::NullSink counted;
    io::open_input_memory(decoder.in, data, size);
    io::attach_output(decoder.out, &counted);
    (void)restore_file(decoder);
    io::close_input(decoder.in);

    const lzh::PositionCoding& coding = size % 2 ? lzh::POSITION_CODING_11_BIT : lzh::POSITION_CODING_12_BIT;
    Expanded plain = expand_with(decoder, false, coding, data, size);
    Expanded fast = expand_with(decoder, true, coding, data, size);
    if (plain.status != fast.status || plain.output != fast.output || plain.stopped_at != fast.stopped_at) {
        std::fprintf(stderr, "plain and fast decoders disagree: '%s' / '%s', %zu / %zu bytes, stopped at %zu / %zu\n",
                     lzh::message(plain.status), lzh::message(fast.status), plain.output.size(), fast.output.size(),
                     plain.stopped_at, fast.stopped_at);
        std::abort();
    }
    return 0;
}
