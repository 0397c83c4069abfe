// SPDX-License-Identifier: MIT
#include "formats/crunch/format.hpp"

#include "formats/crunch/decoder.hpp"

namespace crunch {

namespace {

// About 190 KiB of tables: made the first time a context meets a crunched file.
struct State final : formats::FormatState {
    Decoder decoder;
};

}  // namespace

formats::StreamHeader read_stream_header(formats::Context&, io::ByteSpan bytes) {
    Header header;
    const Status status = read_header(bytes, header);
    if (status != Status::OK) return formats::failed_header(message(status));
    formats::StreamHeader result = formats::header_named(header.name());
    result.stamp.assign(header.stamp.begin(), header.stamp.end());
    // Restored like a newer one; listings say which coding it holds.
    if (header.info.revision < REVISION_NEW) result.note = MESSAGE_OLDER_FORMAT;
    return result;
}

formats::Restored restore_stream(formats::Context& context, const formats::Entry& entry, io::ByteSink& sink,
                                 const formats::RestoreParams&) {
    const Result result = context.state<State>(formats::Kind::CRUNCHED).decoder.restore(entry.data, sink);
    formats::Restored restored;
    restored.outcome = outcome(result.status);
    restored.message = message(result.status);
    restored.output_failed = result.status == Status::OUTPUT_ERROR;
    return restored;
}

}  // namespace crunch
