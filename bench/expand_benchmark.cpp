// SPDX-License-Identifier: MIT
// Microbenchmarks of the decoder on in-memory input made by the test
// encoder: both codings, a text-like and a binary-like input, the fast and
// the plain decoder.  Reports restored bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "formats/lzh/decoder.hpp"
#include "formats/lzh/fast_expand.hpp"
#include "formats/lzh/window.hpp"
#include "io/sink.hpp"
#include "tests/tools/lzh_encoder.hpp"

namespace {

using lzh::PositionCoding;
using lzh::POSITION_CODING_11_BIT;
using lzh::POSITION_CODING_12_BIT;

// About 150 KiB: static, as in the programs.
lzh::Decoder decoder;

// Appends whole words or repeats until the size reaches 1 MiB, so the result can run a little
// over: by up to 7 bytes for text and 9 for binary.
lzh::Bytes make_data(bool text_like) {
    // The fixed seed gives each benchmark of one kind the same bytes, which keeps their rates
    // comparable.
    std::mt19937 random(7);
    static const char* words[] = {"PROGRAM ", "DISK ", "A>", "RECORD ", "\r\n", "CP/M ", "FILE ", "END "};
    lzh::Bytes data;
    while (data.size() < (1u << 20)) {
        if (text_like) {
            for (const char* w = words[random() % std::size(words)]; *w; ++w) data.push_back(static_cast<std::uint8_t>(*w));
        } else {
            // Machine code-like: short repeats among noise.
            if (random() % 3 == 0 && data.size() > 64) {
                // The source lies 1 to 64 bytes back and the length is 3 to 10. The size check
                // above keeps from at 1 or more.
                std::size_t from = data.size() - 1 - random() % 64, n = 3 + random() % 8;
                // Copied byte by byte because the source may run into bytes just added: with from
                // at the last byte, that byte is repeated n times.
                for (std::size_t k = 0; k < n; ++k) data.push_back(data[from + k]);
            } else {
                data.push_back(static_cast<std::uint8_t>(random()));
            }
        }
    }
    return data;
}

void expand_benchmark(benchmark::State& state, bool text_like, bool eleven_bit, bool fast) {
    PositionCoding coding = eleven_bit ? POSITION_CODING_11_BIT : POSITION_CODING_12_BIT;
    lzh::Bytes data = make_data(text_like);
    lzh::Bytes stream = lzh::encode_tokens(lzh::parse_lzss(data), coding);
    std::FILE* null = std::fopen("/dev/null", "wb");
    io::FileSink sink(null);
    for (auto _ : state) {
        // Opened anew on each pass, inside the timing, so that decoding starts again at the first
        // byte.
        io::open_input_stream(decoder.in, fmemopen(stream.data(), stream.size(), "rb"));
        io::attach_output(decoder.out, &sink);
        lzh::Status status = fast ? lzh::expand_stream_fast(decoder, coding) : lzh::expand_stream(decoder, coding);
        // The flush runs whatever the status, but its failure replaces only OK, so an earlier
        // decoding error is kept.
        if (!io::flush_output(decoder.out) && status == lzh::Status::OK) status = lzh::Status::OUTPUT_ERROR;
        io::close_input(decoder.in);
        if (status != lzh::Status::OK) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError(lzh::message(status));
            break;
        }
    }
    // Counts restored bytes, not compressed ones, so the two codings compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    std::fclose(null);
}

// The flags are text_like, eleven_bit and fast, in that order.
BENCHMARK_CAPTURE(expand_benchmark, text_11bit_fast, true, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_benchmark, text_12bit_fast, true, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_benchmark, binary_11bit_fast, false, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_benchmark, binary_12bit_fast, false, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_benchmark, text_11bit_plain, true, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_benchmark, binary_12bit_plain, false, false, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
