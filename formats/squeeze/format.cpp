// SPDX-License-Identifier: MIT
#include "formats/squeeze/format.hpp"

namespace squeeze {

namespace {

struct State final : formats::FormatState {
    Decoder decoder;
};

}  // namespace

formats::StreamHeader read_stream_header(formats::Context&, io::ByteSpan bytes) {
    Header header;
    const Status status = read_header(bytes, header);
    if (status != Status::OK) return formats::failed_header(message(status));
    return formats::header_named(header.name);
}

formats::Restored restore_stream(formats::Context& context, const formats::Entry& entry, io::ByteSink& sink,
                                 const formats::RestoreParams& params) {
    const Result result = context.state<State>(formats::Kind::SQUEEZED).decoder.restore(entry.data, sink);
    formats::Restored restored;
    restored.outcome = outcome(result.status);
    restored.message = message(result.status);
    restored.output_failed = result.status == Status::OUTPUT_ERROR;
    if (result.stamp) restored.when = formats::dos_date_time(result.stamp->date, result.stamp->time, params.today_days);
    return restored;
}

}  // namespace squeeze
