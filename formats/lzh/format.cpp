// SPDX-License-Identifier: MIT
#include "formats/lzh/format.hpp"

#include "formats/lzh/decoder.hpp"
#include "io/streams.hpp"

namespace lzh {

namespace {

// The decoder's fixed arrays, made once per context.
struct State final : formats::FormatState {
    Decoder decoder;
};

Decoder& decoder_of(formats::Context& context) { return context.state<State>(formats::Kind::LZH).decoder; }

}  // namespace

bool is_lzh(io::ByteSpan bytes) { return bytes.size() >= 2 && bytes[0] == LZH_MAGIC_1 && bytes[1] == LZH_MAGIC_2; }

formats::StreamHeader read_stream_header(formats::Context& context, io::ByteSpan bytes) {
    Decoder& d = decoder_of(context);
    formats::StreamHeader result;
    FileHeader header{};
    io::open_input_memory(d.in, bytes.data(), bytes.size());
    Status status = read_header_name(d.in, header);
    if (status == Status::OK) {
        result.name_read = true;
        result.output_name = output_name_of(header.stored_name);
        status = copy_header_stamp(d.in, header);
    }
    if (status != Status::OK) {
        result.failure = message(status);
        return result;
    }
    result.read = true;
    result.stamp.assign(header.stamp, header.stamp_length);
    return result;
}

formats::Restored restore_stream(formats::Context& context, const formats::Entry& entry, io::ByteSink& sink,
                                 const formats::RestoreParams& params) {
    Decoder& d = decoder_of(context);
    FileHeader header{};
    io::open_input_memory(d.in, entry.data.data(), entry.data.size());
    io::attach_output(d.out, &sink);
    Status status = read_header_name(d.in, header);
    if (status == Status::OK) status = copy_header_stamp(d.in, header);
    if (status == Status::OK) status = restore_after_stamp(d, header);
    if (status == Status::OK && params.pad) io::pad_to_whole_records(d.out);
    const bool flushed = io::flush_output(d.out);
    io::attach_output(d.out, nullptr);
    // A refused write is told apart from a failure of the data met first.
    if (status == Status::OK && !flushed) status = Status::OUTPUT_ERROR;
    formats::Restored restored;
    restored.outcome = outcome(status);
    restored.message = message(status);
    restored.output_failed = !flushed;
    return restored;
}

}  // namespace lzh
