// SPDX-License-Identifier: MIT
// Squeezed files as a row of the table of kinds: a stream whose header
// gives the stored name, restored through a decoder kept in the caller's
// context; a date stamp after the data dates the restored file.
#pragma once

#include "formats/format.hpp"
#include "formats/squeeze/squeeze.hpp"

namespace squeeze {

formats::StreamHeader read_stream_header(formats::Context& context, io::ByteSpan bytes);
formats::Restored restore_stream(formats::Context& context, const formats::Entry& entry, io::ByteSink& sink,
                                 const formats::RestoreParams& params);

inline constexpr formats::Format FORMAT{
    .kind = formats::Kind::SQUEEZED,
    .name = "squeezed",
    .shape = formats::Shape::STREAM,
    .recognise = is_squeezed,
    .read_header = read_stream_header,
    .restore = restore_stream,
    .may_begin = is_squeezed,
    .tell_bytes = 2,
};

}  // namespace squeeze
