// SPDX-License-Identifier: MIT
// Crunched files as a row of the table of kinds: a stream whose header
// gives the stored name and stamp, restored through a decoder kept in the
// caller's context.  A file of the older format (fixed 12-bit hashed codes)
// restores the same way, its header noting the older format.
#pragma once

#include "formats/crunch/header.hpp"
#include "formats/format.hpp"

namespace crunch {

inline constexpr const char MESSAGE_OLDER_FORMAT[] = "older format";

formats::StreamHeader read_stream_header(formats::Context& context, io::ByteSpan bytes);
formats::Restored restore_stream(formats::Context& context, const formats::Entry& entry, io::ByteSink& sink,
                                 const formats::RestoreParams& params);

inline constexpr formats::Format FORMAT{
    .kind = formats::Kind::CRUNCHED,
    .name = "crunched",
    .shape = formats::Shape::STREAM,
    .recognise = is_crunched,
    .read_header = read_stream_header,
    .restore = restore_stream,
    .may_begin = is_crunched,
    .tell_bytes = 2,
};

}  // namespace crunch
