// SPDX-License-Identifier: MIT
// In-process helpers for the unit tests: one decoder for them all, its input
// fed from a temporary file and its output drained to another, and the
// status a step returns turned into the message a program would show.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "formats/lzh/decoder.hpp"
#include "formats/lzh/status.hpp"
#include "io/sink.hpp"
#include "io/streams.hpp"
#include "tests/tools/lzh_encoder.hpp"

namespace test {

using lzh::Bytes;

// The tests' decoder: about 150 KiB, so one static instance.
inline lzh::Decoder& decoder() {
    static lzh::Decoder d;
    return d;
}

// Points the decoder's input at a fresh temporary file holding data.
inline void load_input(const Bytes& data) {
    io::InputStream& in = decoder().in;
    io::close_input(in);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    if (!data.empty()) {
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    }
    std::rewind(f);
    io::open_input_stream(in, f);
}

// How many bytes of the loaded input have been taken so far.
inline long input_taken() {
    const io::InputStream& in = decoder().in;
    return std::ftell(in.file) - static_cast<long>(in.end - in.pos);
}

// The message a program shows for status; "" for OK.
inline std::string message_of(lzh::Status status) { return status == lzh::Status::OK ? "" : lzh::message(status); }

struct Outcome {
    std::string failure;  // the message, empty when the body succeeded
    Bytes output;         // what reached the sink's stream
};

// Runs body with the decoder's output attached to a file on a temporary
// file, hands over what is still pending (after a failure too), and reports
// what reached the file and how the body ended.  body returns a status, or
// nothing.
template <class Body>
Outcome capture(Body body) {
    Outcome outcome;
    std::FILE* f = std::tmpfile();
    io::FileSink sink(f);
    io::OutputSink& out = decoder().out;
    io::attach_output(out, &sink);
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
        body();
    } else {
        outcome.failure = message_of(body());
    }
    if (!io::flush_output(out) && outcome.failure.empty()) outcome.failure = lzh::MESSAGE_OUTPUT_ERROR;
    std::fflush(f);
    std::rewind(f);
    unsigned char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) outcome.output.insert(outcome.output.end(), block, block + n);
    std::fclose(f);
    io::attach_output(out, nullptr);
    return outcome;
}

// Runs body, which returns a status, and gives its message: "" for OK.
template <class Body>
std::string failure_of(Body body) {
    return message_of(body());
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace test
