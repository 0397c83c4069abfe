// SPDX-License-Identifier: MIT
#include "programs/unpack/entries.hpp"

#include <algorithm>

#include "formats/crunch/decoder.hpp"
#include "formats/crunch/header.hpp"
#include "formats/lzh/decoder.hpp"
#include "formats/squeeze/squeeze.hpp"
#include "io/streams.hpp"

namespace unpack {

namespace {

// The LZH decoder's state, one instance: nothing is allocated while
// decoding, and parallel tests run in processes of their own.
lzh::Decoder lzh_decoder;

// A member's name as a file name: no folder or drive separators.
std::string without_separators(std::string name) {
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
    return name;
}

void read_library(io::ByteSpan bytes, long today_days, std::size_t max_entries, Container& container) {
    const lbr::Directory directory = lbr::read_directory(bytes);
    container.directory_crc = directory.crc;
    if (directory.crc == lbr::CrcState::MISMATCH) container.problems.push_back(MESSAGE_DIRECTORY_CRC);
    const long today = lbr::day_number(today_days);
    for (const lbr::Member& member : lbr::read_members(bytes, directory)) {
        if (container.entries.size() == max_entries) {
            container.problems.push_back(MESSAGE_TOO_MANY_ENTRIES);
            break;
        }
        Entry entry;
        entry.display = lbr::display_name(member.entry);
        entry.is_member = true;
        entry.kind = formats::kind_of(member.data).kind;
        entry.data = member.data;
        entry.crc = member.crc;
        entry.cut_short = member.cut_short;
        entry.overlaps = member.overlaps;
        entry.when = lbr::modification_time(member.entry, today);
        entry.default_file_name = lbr::file_name(member.entry);
        container.entries.push_back(std::move(entry));
    }
}

// An archive's walk: its entries, and the damage of the walk itself.  An
// entry cut short says so when it is restored; a missing end marker is no
// damage, only noted.
void read_archive(io::ByteSpan bytes, long today_days, std::size_t max_entries, Container& container) {
    arc::Walk walk = arc::walk(bytes, max_entries);
    container.end_marker = walk.end_marker;
    for (const arc::WalkProblem& problem : walk.problems) {
        if (problem.problem == arc::Problem::NO_END_MARKER || problem.problem == arc::Problem::CUT_ENTRY) continue;
        if (problem.problem == arc::Problem::TOO_MANY_ENTRIES) {
            container.problems.push_back(MESSAGE_TOO_MANY_ENTRIES);
            continue;
        }
        container.problems.push_back(std::string(arc::message(problem.problem)) + " at offset " +
                                     std::to_string(problem.offset));
    }
    for (arc::Entry& found : walk.entries) {
        Entry entry;
        entry.display = found.name;
        entry.is_member = true;
        entry.kind = Kind::PLAIN;
        entry.data = found.data;
        entry.cut_short = found.cut_short;
        entry.when = formats::dos_date_time(found.date, found.time, today_days);
        entry.default_file_name = without_separators(found.name);
        entry.arc = std::move(found);
        container.entries.push_back(std::move(entry));
    }
}

StreamHeader lzh_header(const Entry& entry) {
    StreamHeader result;
    lzh::FileHeader header{};
    io::open_input_memory(lzh_decoder.in, entry.data.data(), entry.data.size());
    lzh::Status status = lzh::read_header_name(lzh_decoder.in, header);
    if (status == lzh::Status::OK) {
        result.name_read = true;
        result.output_name = lzh::output_name_of(header.stored_name);
        status = lzh::copy_header_stamp(lzh_decoder.in, header);
    }
    if (status != lzh::Status::OK) {
        result.failure = lzh::message(status);
        return result;
    }
    result.read = true;
    result.stamp.assign(header.stamp, header.stamp_length);
    return result;
}

StreamHeader failed_header(const char* failure) {
    StreamHeader result;
    result.failure = failure;
    return result;
}

// A header read whole, with its stored name.  The file name ends at the
// name's first control byte: a real squeezed file (LOCK.DQC) holds
// backspaces after its name, as crunched files may hold bytes after theirs.
StreamHeader header_named(std::string_view stored_name) {
    StreamHeader result;
    result.name_read = result.read = true;
    auto end = std::find_if(stored_name.begin(), stored_name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    result.output_name = lzh::output_name_of(std::string(stored_name.begin(), end).c_str());
    return result;
}

StreamHeader squeezed_header(const Entry& entry) {
    squeeze::Header header;
    squeeze::Status status = squeeze::read_header(entry.data, header);
    if (status != squeeze::Status::OK) return failed_header(squeeze::message(status));
    return header_named(header.name);
}

StreamHeader crunched_header(const Entry& entry) {
    crunch::Header header;
    crunch::Status status = crunch::read_header(entry.data, header);
    if (status != crunch::Status::OK) return failed_header(crunch::message(status));
    StreamHeader result = header_named(header.name());
    result.stamp.assign(header.stamp.begin(), header.stamp.end());
    result.old_format = header.info.revision < crunch::REVISION_NEW;
    return result;
}

Restored restore_lzh(const Entry& entry, io::ByteSink& sink, bool pad) {
    Restored restored;
    lzh::Decoder& d = lzh_decoder;
    lzh::FileHeader header{};
    io::open_input_memory(d.in, entry.data.data(), entry.data.size());
    io::attach_output(d.out, &sink);
    lzh::Status status = lzh::read_header_name(d.in, header);
    if (status == lzh::Status::OK) status = lzh::copy_header_stamp(d.in, header);
    if (status == lzh::Status::OK) status = lzh::restore_after_stamp(d, header);
    if (status == lzh::Status::OK && pad) io::pad_to_whole_records(d.out);
    bool flushed = io::flush_output(d.out);
    if (status == lzh::Status::OK && !flushed) status = lzh::Status::OUTPUT_ERROR;
    restored.failure = lzh::message(status);
    restored.output_failed = !flushed;
    return restored;
}

Restored restore_squeezed(const Entry& entry, io::ByteSink& sink, long today_days) {
    Restored restored;
    const squeeze::Result result = squeeze::restore(entry.data, sink);
    if (result.status != squeeze::Status::OK) restored.failure = squeeze::message(result.status);
    restored.output_failed = result.status == squeeze::Status::OUTPUT_ERROR;
    if (result.stamp) restored.when = formats::dos_date_time(result.stamp->date, result.stamp->time, today_days);
    return restored;
}

Restored restore_crunched(const Entry& entry, io::ByteSink& sink) {
    Restored restored;
    const crunch::Result result = crunch::restore(entry.data, sink);
    if (result.status != crunch::Status::OK) restored.failure = crunch::message(result.status);
    restored.output_failed = result.status == crunch::Status::OUTPUT_ERROR;
    return restored;
}

Restored restore_archived(const arc::Entry& entry, io::ByteSink& sink) {
    Restored restored;
    const arc::Restored result = arc::restore(entry, sink);
    if (result.status != arc::Status::OK) restored.failure = arc::message(result.status);
    restored.output_failed = result.status == arc::Status::OUTPUT_ERROR;
    return restored;
}

}  // namespace

Container read_container(io::ByteSpan bytes, Kind kind, long today_days, std::size_t max_entries) {
    Container container;
    container.kind = kind;
    if (kind == Kind::LIBRARY) read_library(bytes, today_days, max_entries, container);
    if (kind == Kind::ARC) read_archive(bytes, today_days, max_entries, container);
    return container;
}

bool is_decoded(const Entry& entry) {
    if (entry.arc) return arc::is_restored_method(entry.arc->method);
    return formats::info_of(entry.kind).shape == formats::Shape::STREAM;
}

StreamHeader read_stream_header(const Entry& entry) {
    switch (entry.kind) {
        case Kind::LZH: return lzh_header(entry);
        case Kind::SQUEEZED: return squeezed_header(entry);
        case Kind::CRUNCHED: return crunched_header(entry);
        default: return {};
    }
}

Restored restore_entry(const Entry& entry, io::ByteSink& sink, bool pad, long today_days) {
    std::uint64_t before = sink.written();
    Restored restored;
    if (entry.arc) restored = restore_archived(*entry.arc, sink);
    else if (entry.kind == Kind::LZH) restored = restore_lzh(entry, sink, pad);
    else if (entry.kind == Kind::SQUEEZED) restored = restore_squeezed(entry, sink, today_days);
    else if (entry.kind == Kind::CRUNCHED) restored = restore_crunched(entry, sink);
    else if (!sink.write(entry.data)) restored = {lzh::MESSAGE_OUTPUT_ERROR, true, false, {}};
    restored.written = sink.written() != before;
    return restored;
}

}  // namespace unpack
