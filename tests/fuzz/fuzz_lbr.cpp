// SPDX-License-Identifier: MIT
// libFuzzer target for what morvelin-unpack reads: each input is taken as an
// LBR library (its directory, members, CRCs, names and dates, as -l shows
// them) and every LZH member in it, or the input itself when it is no
// library, is restored from memory as -t restores it, the restored bytes
// counted and checked but not kept.  Failures unwind here (the core is
// linked with the unwinding form of end_with_failure); anything else, a
// sanitizer report, a hang or a crash, is a finding.
#include <cstdint>
#include <string>

#include "driver/header.hpp"
#include "driver/run.hpp"
#include "driver/streams.hpp"
#include "unpack/glob.hpp"
#include "unpack/json.hpp"
#include "unpack/lbr.hpp"

namespace {

// Restores an LZH file held in memory, as morvelin-unpack -t does.
void restore_from_memory(lbr::ByteSpan bytes) {
    open_input_memory(input_stream, bytes.data(), bytes.size());
    attach_output(output_sink, nullptr);
    FileHeader header{};
    try {
        read_header_name(input_stream, header);
        copy_header_stamp(input_stream, header, nullptr, false);
        restore_after_stamp(input_stream, header);
    } catch (const FatalFailure&) {
    }
    close_input(input_stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lbr::ByteSpan bytes(data, size);
    if (!lbr::is_lbr_library(bytes)) {
        if (lbr::kind_of(bytes) == lbr::Kind::LZH) restore_from_memory(bytes);
        return 0;
    }
    const long today = 18000;  // a fixed present, so that runs repeat
    lbr::Directory directory = lbr::read_directory(bytes);
    for (const lbr::Member& member : lbr::read_members(bytes, directory)) {
        std::string name = lbr::display_name(member.entry);
        (void)unpack::json_quote(name);
        (void)unpack::glob_match(name, lbr::file_name(member.entry));
        std::optional<lbr::DateTime> when = lbr::modification_time(member.entry, today);
        (void)lbr::date_text(when);
        if (member.kind == lbr::Kind::LZH) restore_from_memory(member.data);
    }
    return 0;
}
