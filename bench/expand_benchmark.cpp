// SPDX-License-Identifier: MIT
// Microbenchmarks of the decoder on in-memory input made by the test
// encoder: both codings, a text-like and a binary-like input, the fast and
// the plain decoder.  Reports restored bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "decoder/fast_expand.hpp"
#include "decoder/window.hpp"
#include "tests/tools/lzh_encoder.hpp"

namespace {

lzh::Bytes make_data(bool text_like) {
    std::mt19937 random(7);
    static const char* words[] = {"PROGRAM ", "DISK ", "A>", "RECORD ", "\r\n", "CP/M ", "FILE ", "END "};
    lzh::Bytes data;
    while (data.size() < (1u << 20)) {
        if (text_like) {
            for (const char* w = words[random() % std::size(words)]; *w; ++w) data.push_back(static_cast<std::uint8_t>(*w));
        } else {
            // Machine code-like: short repeats among noise.
            if (random() % 3 == 0 && data.size() > 64) {
                std::size_t from = data.size() - 1 - random() % 64, n = 3 + random() % 8;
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
    for (auto _ : state) {
        input_stream.file = fmemopen(stream.data(), stream.size(), "rb");
        input_stream.pos = input_stream.end = INPUT_KEEP;
        attach_output(output_sink, null);
        if (fast) expand_stream_fast(output_sink, coding);
        else expand_stream(output_sink, coding);
        flush_output(output_sink);
        close_input(input_stream);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    std::fclose(null);
}

BENCHMARK_CAPTURE(expand_benchmark, text_11bit_fast, true, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_benchmark, text_12bit_fast, true, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_benchmark, binary_11bit_fast, false, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_benchmark, binary_12bit_fast, false, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_benchmark, text_11bit_plain, true, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(expand_benchmark, binary_12bit_plain, false, false, false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
