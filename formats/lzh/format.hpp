// SPDX-License-Identifier: MIT
// CP/M LZH as a row of the table of kinds: a stream, its header read and
// its data restored through a decoder kept in the caller's context, and
// padded to whole 128-byte records when restored whole, as CP/M stored it.
#pragma once

#include "formats/format.hpp"

namespace lzh {

bool is_lzh(io::ByteSpan bytes);
formats::StreamHeader read_stream_header(formats::Context& context, io::ByteSpan bytes);
formats::Restored restore_stream(formats::Context& context, const formats::Entry& entry, io::ByteSink& sink,
                                 const formats::RestoreParams& params);

inline constexpr formats::Format FORMAT{
    .kind = formats::Kind::LZH,
    .name = "lzh",
    .shape = formats::Shape::STREAM,
    .recognise = is_lzh,
    .read_header = read_stream_header,
    .restore = restore_stream,
    .pads_records = true,
    .may_begin = is_lzh,
    .tell_bytes = 2,
};

}  // namespace lzh
