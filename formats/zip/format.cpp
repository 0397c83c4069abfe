// SPDX-License-Identifier: MIT
#include "formats/zip/format.hpp"

#include <algorithm>

namespace zip {

namespace {

struct State final : formats::FormatState {
    Decoder decoder;
};

// What the table's entry keeps of a ZIP entry beside its method (the low 16
// bits): the flags that say how its data is read, and whether it is ZIP64's.
constexpr unsigned FLAGS_SHIFT = 16;
constexpr std::uint16_t KEPT_FLAGS = FLAGS_OF_THE_DATA | FLAG_STRONG_ENCRYPTION;
constexpr std::uint32_t ZIP64_BIT = std::uint32_t{1} << 31;
static_assert((std::uint32_t{KEPT_FLAGS} << FLAGS_SHIFT & ZIP64_BIT) == 0, "the flags and the ZIP64 bit apart");

std::uint32_t packed_method(const Entry& found) {
    return found.method | std::uint32_t{static_cast<std::uint16_t>(found.flags & KEPT_FLAGS)} << FLAGS_SHIFT |
           (found.zip64 ? ZIP64_BIT : 0);
}

Entry unpacked(const formats::Entry& entry) {
    Entry found;
    found.method = static_cast<std::uint16_t>(entry.method & 0xFFFF);
    found.flags = static_cast<std::uint16_t>(entry.method >> FLAGS_SHIFT & KEPT_FLAGS);
    found.zip64 = (entry.method & ZIP64_BIT) != 0;
    found.crc = entry.check;
    found.original_size = static_cast<std::uint32_t>(entry.original_size);
    found.compressed_size = static_cast<std::uint32_t>(entry.data.size());
    found.data = entry.data;
    found.unread = entry.unread;
    if (entry.cut_short) found.damage.push_back(Damage::DATA_CUT);
    return found;
}

// The parts of a path between its '/' ('\\' was read as '/'), an empty
// one for each '/' at the start or doubled, none for one at the end.
std::vector<std::string> parts_of(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// The last part of a path as a file name: no drive separator either, so
// that it never names a file on another drive.
std::string file_name_of(std::string name) {
    std::replace(name.begin(), name.end(), ':', '_');
    return name;
}

formats::Entry entry_of(const Entry& found, long today_days) {
    formats::Entry entry;
    entry.name = found.name;
    entry.is_member = true;
    entry.format = &FORMAT;
    entry.by_container = true;
    entry.data = found.data;
    entry.cut_short = found.cut_short();  // said by the restore, as its failure
    // A ZIP64 entry is not read, and says so as one not restored here.
    entry.unread = found.unread && !found.zip64;
    for (Damage damage : found.damage)
        if (damage != Damage::DATA_CUT) entry.damage.push_back(message(damage));
    entry.when = formats::dos_date_time(found.date, found.time, today_days);
    std::vector<std::string> parts = parts_of(found.name);
    if (!parts.empty()) {
        entry.default_file_name = file_name_of(parts.back());
        parts.pop_back();
    }
    entry.folders = std::move(parts);
    entry.method = packed_method(found);
    entry.check = found.crc;
    entry.original_size = found.original_size;
    return entry;
}

}  // namespace

void read_entries(io::ByteSpan bytes, const formats::ReadLimits& limits, formats::Container& container) {
    const Archive archive = read_archive(bytes, limits.max_entries);
    for (const ArchiveProblem& problem : archive.problems) {
        if (problem.problem == Problem::TOO_MANY_ENTRIES) {
            container.problems.push_back(formats::MESSAGE_TOO_MANY_ENTRIES);
            continue;
        }
        // The problems of the whole archive have no one place.
        const bool placed = problem.problem == Problem::NO_LOCAL_HEADER || problem.problem == Problem::CUT_LOCAL_HEADER;
        container.problems.push_back(std::string(message(problem.problem)) +
                                     (placed ? " at offset " + std::to_string(problem.offset) : ""));
    }
    std::size_t folders = 0;
    for (const Entry& found : archive.entries) {
        if (found.is_folder() && found.original_size == 0 && found.damage.empty()) {
            ++folders;
            container.folders.push_back(
                {parts_of(found.name), formats::dos_date_time(found.date, found.time, limits.today_days)});
            continue;
        }
        container.entries.push_back(entry_of(found, limits.today_days));
    }
    if (folders != 0)
        container.facts.push_back({"folders", std::to_string(folders),
                                   std::to_string(folders) + (folders == 1 ? " folder" : " folders")});
}

formats::Restored restore_entry(formats::Context& context, const formats::Entry& entry, io::ByteSink& sink,
                                const formats::RestoreParams&) {
    const Restored result = context.state<State>(formats::Kind::ZIP).decoder.restore(unpacked(entry), sink);
    formats::Restored restored;
    restored.outcome = outcome(result.status);
    restored.message = message(result.status);
    restored.output_failed = result.status == Status::OUTPUT_ERROR;
    restored.crc = result.status == Status::CRC_MISMATCH ? formats::CrcState::MISMATCH : formats::CrcState::MATCHES;
    return restored;
}

std::string cannot_restore(const formats::Entry& entry) {
    const char* why = not_restored_because(unpacked(entry));
    return why == nullptr ? "" : why;
}

std::string method_of(const formats::Entry& entry) { return method_name(static_cast<std::uint16_t>(method_number(entry))); }

// The method itself, apart from the flags kept beside it.
std::uint32_t method_number(const formats::Entry& entry) { return entry.method & 0xFFFF; }

// Format notes: a local header's signature, or an empty archive's end
// record, as far as the bytes at hand go.
bool may_begin(io::ByteSpan start) {
    constexpr std::uint8_t LOCAL[] = {'P', 'K', 3, 4}, END[] = {'P', 'K', 5, 6};
    const io::ByteSpan head = start.first(std::min<std::size_t>(start.size(), 4));
    return std::equal(head.begin(), head.end(), LOCAL) || std::equal(head.begin(), head.end(), END);
}

}  // namespace zip
