// SPDX-License-Identifier: MIT
// In-process helpers for the unit tests: the streams fed from and drained to
// temporary files, and failures caught where they are raised (the test build
// of the core unwinds from fail_with_message instead of ending the process).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/streams.hpp"
#include "tests/tools/lzh_encoder.hpp"

namespace test {

using lzh::Bytes;

// Points input_stream at a fresh temporary file holding data.
inline void load_input(const Bytes& data) {
    if (input_stream.file != nullptr) std::fclose(input_stream.file);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    if (!data.empty()) {
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    }
    std::rewind(f);
    input_stream.file = f;
    input_stream.pos = input_stream.end = INPUT_KEEP;
}

// How many bytes of the loaded input have been taken so far.
inline long input_taken() {
    return std::ftell(input_stream.file) - static_cast<long>(input_stream.end - input_stream.pos);
}

struct Outcome {
    std::string failure;  // the message, empty when the call returned
    Bytes output;         // what reached the output sink's stream
};

// Runs body with the output sink on a temporary file, and reports what it wrote
// and how it ended.
template <class Body>
Outcome capture(Body body) {
    Outcome outcome;
    std::FILE* f = std::tmpfile();
    attach_output(output_sink, f);
    try {
        body();
        flush_output(output_sink);
    } catch (const FatalFailure& failure) {
        outcome.failure = failure.message;
    }
    std::fflush(f);
    std::rewind(f);
    unsigned char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) outcome.output.insert(outcome.output.end(), block, block + n);
    std::fclose(f);
    output_sink.stream = nullptr;
    return outcome;
}

// Runs body and returns the message it failed with, or "" when it returned.
template <class Body>
std::string failure_of(Body body) {
    try {
        body();
    } catch (const FatalFailure& failure) {
        return failure.message;
    }
    return "";
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace test
