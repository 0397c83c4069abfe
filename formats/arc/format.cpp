// SPDX-License-Identifier: MIT
#include "formats/arc/format.hpp"

#include <algorithm>

namespace arc {

namespace {

struct State final : formats::FormatState {
    Decoder decoder;
};

// An entry's name as a file name: no folder or drive separators.
std::string without_separators(std::string name) {
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
    return name;
}

formats::Entry entry_of(const Entry& found, long today_days) {
    formats::Entry entry;
    entry.name = found.name;
    entry.is_member = true;
    entry.format = &FORMAT;
    entry.by_container = true;
    entry.data = found.data;
    entry.cut_short = found.cut_short;  // said by the restore, as its failure
    entry.past_damage = found.past_damage;
    entry.when = formats::dos_date_time(found.date, found.time, today_days);
    entry.default_file_name = without_separators(found.name);
    entry.method = found.method;
    entry.check = found.crc;
    entry.original_size = found.original_size;
    return entry;
}

}  // namespace

// A cut entry says so when it is restored; a missing end marker is no
// damage, only noted.
void read_archive(io::ByteSpan bytes, const formats::ReadLimits& limits, formats::Container& container) {
    const Walk found = walk(bytes, limits.max_entries);
    container.facts.push_back({"end_marker", found.end_marker ? "true" : "false", found.end_marker ? "" : "no end marker"});
    for (const WalkProblem& problem : found.problems) {
        if (problem.problem == Problem::NO_END_MARKER || problem.problem == Problem::CUT_ENTRY) continue;
        if (problem.problem == Problem::TOO_MANY_ENTRIES) {
            container.problems.push_back(formats::MESSAGE_TOO_MANY_ENTRIES);
            continue;
        }
        container.problems.push_back(describe(problem));
    }
    for (const Entry& entry : found.entries) container.entries.push_back(entry_of(entry, limits.today_days));
}

formats::Restored restore_entry(formats::Context& context, const formats::Entry& entry, io::ByteSink& sink,
                                const formats::RestoreParams&) {
    Entry stored;
    stored.method = static_cast<std::uint8_t>(entry.method);
    stored.name = entry.name;
    stored.data = entry.data;
    stored.compressed_size = static_cast<std::uint32_t>(entry.data.size());
    stored.crc = static_cast<std::uint16_t>(entry.check);
    stored.original_size = static_cast<std::uint32_t>(entry.original_size);
    stored.cut_short = entry.cut_short;
    const Restored result = context.state<State>(formats::Kind::ARC).decoder.restore(stored, sink);
    formats::Restored restored;
    restored.outcome = outcome(result.status);
    restored.message = message(result.status);
    restored.output_failed = result.status == Status::OUTPUT_ERROR;
    restored.crc = result.status == Status::CRC_MISMATCH ? formats::CrcState::MISMATCH : formats::CrcState::MATCHES;
    return restored;
}

// "Unsupported method 7": the method named, for a reader of another program's archive.
std::string cannot_restore(const formats::Entry& entry) {
    if (is_restored_method(static_cast<std::uint8_t>(entry.method))) return "";
    return std::string(message(Status::UNSUPPORTED)) + " " + std::to_string(entry.method);
}

std::string method_of(const formats::Entry& entry) { return method_name(static_cast<std::uint8_t>(entry.method)); }

std::uint32_t method_number(const formats::Entry& entry) { return entry.method; }

bool may_begin(io::ByteSpan start) { return !start.empty() && start[0] == MARKER; }

}  // namespace arc
