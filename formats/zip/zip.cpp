// SPDX-License-Identifier: MIT
// ZIP archives: finding the end record, reading the central directory and
// checking each local header against it, or walking the local headers when
// the directory is missing or damaged (see zip.hpp).
#include "formats/zip/zip.hpp"

#include <algorithm>
#include <map>

#include "formats/zip/names.hpp"

namespace zip {

namespace {

std::uint16_t read_u16(io::ByteSpan bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t read_u32(io::ByteSpan bytes, std::size_t at) {
    return std::uint32_t{read_u16(bytes, at)} | std::uint32_t{read_u16(bytes, at + 2)} << 16;
}

// Whether `count` bytes from `at` lie within the file.
bool fits(io::ByteSpan file, std::size_t at, std::size_t count) {
    return at <= file.size() && count <= file.size() - at;
}

bool signature_at(io::ByteSpan file, std::size_t at, std::uint32_t signature) {
    return fits(file, at, 4) && read_u32(file, at) == signature;
}

std::string text_at(io::ByteSpan file, std::size_t at, std::size_t count) {
    return std::string(reinterpret_cast<const char*>(file.data() + at), count);
}

// Format notes: the extra field is a run of blocks, each a 16-bit id and a
// 16-bit length before its data.
bool has_extra_block(io::ByteSpan extra, std::uint16_t id) {
    for (std::size_t at = 0; extra.size() - at >= 4;) {
        if (read_u16(extra, at) == id) return true;
        at += 4 + read_u16(extra, at + 2);
        if (at > extra.size()) break;
    }
    return false;
}

// The fields the local header and the central record share: the central
// record's are 2 bytes further on (after "version made by").
struct Fields {
    std::uint16_t flags, method, time, date;
    std::uint32_t crc, compressed_size, original_size;
    std::uint16_t name_length, extra_length;
};

Fields fields_at(io::ByteSpan file, std::size_t flags_at) {
    return {read_u16(file, flags_at),      read_u16(file, flags_at + 2),  read_u16(file, flags_at + 4),
            read_u16(file, flags_at + 6),  read_u32(file, flags_at + 8),  read_u32(file, flags_at + 12),
            read_u32(file, flags_at + 16), read_u16(file, flags_at + 20), read_u16(file, flags_at + 22)};
}

constexpr std::size_t LOCAL_FLAGS_AT = 6;
constexpr std::size_t CENTRAL_FLAGS_AT = 8;
constexpr std::size_t CENTRAL_COMMENT_LENGTH_AT = 32;
constexpr std::size_t CENTRAL_OFFSET_AT = 42;
static_assert(LOCAL_FLAGS_AT + 24 == LOCAL_HEADER_BYTES, "the name and extra lengths end the local header");
static_assert(CENTRAL_FLAGS_AT + 24 == CENTRAL_COMMENT_LENGTH_AT, "the comment length follows the extra length");
static_assert(CENTRAL_OFFSET_AT + 4 == CENTRAL_RECORD_BYTES, "the offset ends the central record");

void take_fields(const Fields& fields, Entry& entry) {
    entry.flags = fields.flags;
    entry.method = fields.method;
    entry.time = fields.time;
    entry.date = fields.date;
    entry.crc = fields.crc;
    entry.compressed_size = fields.compressed_size;
    entry.original_size = fields.original_size;
}

// Format notes: folders are separated by '/'; some MS-DOS archivers wrote
// MS-DOS's '\' instead, which no MS-DOS file name holds, so it is read as
// '/' too.
void take_name(std::string stored, Entry& entry) {
    entry.name = name_in_utf8(stored, (entry.flags & FLAG_UTF8) != 0);
    std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
    entry.stored_name = std::move(stored);
}

// The entry's data from `start`, clipped to the end of the file.
void take_data(io::ByteSpan file, std::size_t start, Entry& entry) {
    start = std::min(start, file.size());
    const std::size_t present = std::min<std::size_t>(entry.compressed_size, file.size() - start);
    entry.data = file.subspan(start, present);
    if (present < entry.compressed_size) entry.damage.push_back(Damage::DATA_CUT);
}

// ---------------------------------------------------------------------------
// The end record.

struct EndRecord {
    std::size_t at = 0;
    std::uint16_t disk = 0, directory_disk = 0, entries_here = 0, entries = 0;
    std::uint32_t directory_size = 0, directory_offset = 0;
    std::uint16_t comment_length = 0;
};

EndRecord end_record_at(io::ByteSpan file, std::size_t at) {
    return {at,
            read_u16(file, at + 4),
            read_u16(file, at + 6),
            read_u16(file, at + 8),
            read_u16(file, at + 10),
            read_u32(file, at + 12),
            read_u32(file, at + 16),
            read_u16(file, at + 20)};
}

// Its comment within the file, and its directory just before it, as every
// writer puts it: a record that is only bytes of a comment seldom holds so.
bool end_record_holds(io::ByteSpan file, const EndRecord& end) {
    return fits(file, end.at + END_RECORD_BYTES, end.comment_length) &&
           std::uint64_t{end.directory_offset} + end.directory_size == end.at;
}

// Format notes: looked for back from the end over the record and the
// longest comment; the last record that holds is the one, else the last
// signature found at all (a damaged directory, or ZIP64's records between
// it and the end record).  None: at is the file's size.
EndRecord find_end_record(io::ByteSpan file) {
    EndRecord found;
    found.at = file.size();
    if (file.size() < END_RECORD_BYTES) return found;
    const std::size_t lowest = file.size() > END_SEARCH_BYTES ? file.size() - END_SEARCH_BYTES : 0;
    for (std::size_t at = file.size() - END_RECORD_BYTES + 1; at-- > lowest;) {
        if (!signature_at(file, at, END_SIGNATURE)) continue;
        const EndRecord end = end_record_at(file, at);
        if (end_record_holds(file, end)) return end;
        if (found.at == file.size()) found = end;
    }
    return found;
}

// ZIP64's end record is marked by a locator just before the plain one, and
// by the plain one's fields at their highest.
bool is_zip64_end(io::ByteSpan file, const EndRecord& end) {
    const bool marked = end.entries == 0xFFFF || end.directory_size == ZIP64_MARK || end.directory_offset == ZIP64_MARK;
    return marked || (end.at >= ZIP64_LOCATOR_BYTES && signature_at(file, end.at - ZIP64_LOCATOR_BYTES, ZIP64_LOCATOR_SIGNATURE));
}

// ---------------------------------------------------------------------------
// The central directory.

void check_zip64(io::ByteSpan extra, Entry& entry) {
    entry.zip64 = entry.compressed_size == ZIP64_MARK || entry.original_size == ZIP64_MARK ||
                  entry.local_offset == ZIP64_MARK || has_extra_block(extra, ZIP64_EXTRA_ID);
}

// Format notes: the local header must agree with the central record on
// what the data is; the CRC and sizes only when it holds them (no bit 3).
bool local_agrees(const Fields& local, const std::string& local_name, const Entry& entry) {
    if (local.method != entry.method || local_name != entry.stored_name) return false;
    const std::uint16_t data_flags = entry.method == METHOD_IMPLODED ? FLAGS_OF_THE_DATA : FLAG_ENCRYPTED;
    if ((local.flags & data_flags) != (entry.flags & data_flags)) return false;
    if ((local.flags & FLAG_DESCRIPTOR) != 0) return true;
    return local.crc == entry.crc && local.compressed_size == entry.compressed_size &&
           local.original_size == entry.original_size;
}

// The entry's local header checked, and its data found after it.
void find_local(io::ByteSpan file, Entry& entry) {
    const std::size_t at = entry.local_offset;
    if (!signature_at(file, at, LOCAL_SIGNATURE) || !fits(file, at, LOCAL_HEADER_BYTES)) {
        entry.unread = true;
        entry.damage.push_back(Damage::NO_LOCAL_HEADER);
        return;
    }
    const Fields local = fields_at(file, at + LOCAL_FLAGS_AT);
    const std::size_t name_at = at + LOCAL_HEADER_BYTES;
    const std::size_t data_at = name_at + local.name_length + local.extra_length;
    const std::string local_name = fits(file, name_at, local.name_length) ? text_at(file, name_at, local.name_length) : "";
    if (!local_agrees(local, local_name, entry)) entry.damage.push_back(Damage::LOCAL_DIFFERS);
    take_data(file, data_at, entry);
}

// Format notes: `count` records one after another from the directory's
// offset, each whole and with its signature.  False when the directory does
// not hold; the entries read before that are kept.
bool read_directory(io::ByteSpan file, const EndRecord& end, std::size_t max_entries, Archive& archive) {
    std::size_t at = end.directory_offset;
    for (std::size_t i = 0; i < end.entries; ++i) {
        if (archive.entries.size() == max_entries) {
            archive.problems.push_back({Problem::TOO_MANY_ENTRIES, at});
            return true;
        }
        if (!signature_at(file, at, CENTRAL_SIGNATURE) || !fits(file, at, CENTRAL_RECORD_BYTES)) return false;
        const Fields fields = fields_at(file, at + CENTRAL_FLAGS_AT);
        const std::size_t comment_length = read_u16(file, at + CENTRAL_COMMENT_LENGTH_AT);
        const std::size_t name_at = at + CENTRAL_RECORD_BYTES;
        const std::size_t record_bytes = CENTRAL_RECORD_BYTES + fields.name_length + fields.extra_length + comment_length;
        if (!fits(file, at, record_bytes)) return false;
        Entry entry;
        entry.made_by = read_u16(file, at + 4);
        take_fields(fields, entry);
        entry.local_offset = read_u32(file, at + CENTRAL_OFFSET_AT);
        take_name(text_at(file, name_at, fields.name_length), entry);
        check_zip64(file.subspan(name_at + fields.name_length, fields.extra_length), entry);
        // A ZIP64 entry's offset may be in its extra field: it is not read.
        if (entry.zip64) entry.unread = true;
        else find_local(file, entry);
        archive.entries.push_back(std::move(entry));
        at += record_bytes;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The walk over the local headers.

// Format notes: after data of unknown length (flag bit 3) comes a data
// descriptor, with or without its signature, whose compressed size is the
// data's length; the next header's signature (or the end of the file)
// follows it.  Found by looking forward for the first place where all that
// holds.  The file's size when there is none.
bool descriptor_holds(io::ByteSpan file, std::size_t data_at, std::size_t data_end, std::size_t fields_at,
                      Entry& entry) {
    if (data_end < data_at || read_u32(file, fields_at + 4) != data_end - data_at) return false;
    entry.crc = read_u32(file, fields_at);
    entry.compressed_size = static_cast<std::uint32_t>(data_end - data_at);
    entry.original_size = read_u32(file, fields_at + 8);
    return true;
}

std::size_t find_descriptor(io::ByteSpan file, std::size_t data_at, Entry& entry) {
    for (std::size_t next = data_at + DESCRIPTOR_BYTES; next <= file.size(); ++next) {
        if (next != file.size() && !signature_at(file, next, LOCAL_SIGNATURE) &&
            !signature_at(file, next, CENTRAL_SIGNATURE) && !signature_at(file, next, END_SIGNATURE))
            continue;
        const std::size_t fields_at = next - DESCRIPTOR_BYTES;
        if (fields_at >= 4 && signature_at(file, fields_at - 4, DESCRIPTOR_SIGNATURE) &&
            descriptor_holds(file, data_at, fields_at - 4, fields_at, entry))
            return next;
        if (descriptor_holds(file, data_at, fields_at, fields_at, entry)) return next;
    }
    entry.compressed_size = static_cast<std::uint32_t>(file.size() - data_at);
    entry.damage.push_back(Damage::DATA_CUT);
    return file.size();
}

// The next local header's signature from `from`; the file's size when none.
std::size_t search_local(io::ByteSpan file, std::size_t from) {
    for (std::size_t at = from; fits(file, at, 4); ++at)
        if (signature_at(file, at, LOCAL_SIGNATURE)) return at;
    return file.size();
}

// Format notes: local headers one after another until the directory's
// first record or the end record; bytes that are neither are skipped to the
// next local header.  What the directory read of an entry (its record for
// the same offset) fills in what the local header leaves out.
void walk_local_headers(io::ByteSpan file, const std::map<std::size_t, const Entry*>& known, std::size_t max_entries,
                        Archive& archive) {
    std::size_t at = 0;
    while (fits(file, at, 4) && !signature_at(file, at, CENTRAL_SIGNATURE) && !signature_at(file, at, END_SIGNATURE)) {
        if (!signature_at(file, at, LOCAL_SIGNATURE)) {
            archive.problems.push_back({Problem::NO_LOCAL_HEADER, at});
            at = search_local(file, at + 1);
            continue;
        }
        if (!fits(file, at, LOCAL_HEADER_BYTES)) {
            archive.problems.push_back({Problem::CUT_LOCAL_HEADER, at});
            return;
        }
        if (archive.entries.size() == max_entries) {
            archive.problems.push_back({Problem::TOO_MANY_ENTRIES, at});
            return;
        }
        const Fields local = fields_at(file, at + LOCAL_FLAGS_AT);
        const std::size_t name_at = at + LOCAL_HEADER_BYTES;
        if (!fits(file, name_at, std::size_t{local.name_length} + local.extra_length)) {
            archive.problems.push_back({Problem::CUT_LOCAL_HEADER, at});
            return;
        }
        Entry entry;
        entry.local_offset = at;
        take_fields(local, entry);
        take_name(text_at(file, name_at, local.name_length), entry);
        const std::size_t data_at = name_at + local.name_length + local.extra_length;
        check_zip64(file.subspan(name_at + local.name_length, local.extra_length), entry);
        auto record = known.find(at);
        std::size_t next;
        if (record != known.end() && local_agrees(local, entry.stored_name, *record->second)) {
            const Entry& central = *record->second;
            entry.made_by = central.made_by;
            entry.crc = central.crc;
            entry.compressed_size = central.compressed_size;
            entry.original_size = central.original_size;
            take_data(file, data_at, entry);
            next = data_at + entry.data.size();
            if ((local.flags & FLAG_DESCRIPTOR) != 0) {
                if (signature_at(file, next, DESCRIPTOR_SIGNATURE)) next += 4;
                next = std::min(file.size(), next + DESCRIPTOR_BYTES);
            }
        } else if ((local.flags & FLAG_DESCRIPTOR) != 0) {
            next = find_descriptor(file, data_at, entry);
            entry.data = file.subspan(data_at, entry.compressed_size);
        } else {
            take_data(file, data_at, entry);
            next = data_at + entry.data.size();
        }
        archive.entries.push_back(std::move(entry));
        at = next;
    }
}

}  // namespace

const char* message(Damage damage) {
    switch (damage) {
        case Damage::NO_LOCAL_HEADER: return "no local header where the central directory says";
        case Damage::LOCAL_DIFFERS: return "the local header disagrees with the central directory";
        case Damage::DATA_CUT: return "entry data runs past the end of the archive";
    }
    return "unknown damage";
}

const char* message(Problem problem) {
    switch (problem) {
        case Problem::NO_END_RECORD: return "no end of central directory record: entries read from the local headers";
        case Problem::DIRECTORY_DAMAGED: return "central directory cut or damaged: entries read from the local headers";
        case Problem::SPLIT_ARCHIVE: return "one part of a split archive: entries read from the local headers";
        case Problem::ZIP64_ARCHIVE: return "a ZIP64 archive: entries read from the local headers";
        case Problem::NO_LOCAL_HEADER: return "no local header where one should begin";
        case Problem::CUT_LOCAL_HEADER: return "archive ends inside a local header";
        case Problem::TOO_MANY_ENTRIES: return "more entries than are read from one input";
    }
    return "unknown problem";
}

bool Entry::is_folder() const { return !name.empty() && name.back() == '/'; }

bool Entry::cut_short() const {
    return std::find(damage.begin(), damage.end(), Damage::DATA_CUT) != damage.end();
}

// Format notes: an empty archive is its end record alone, of no entries and
// no directory, with its comment (and maybe padding) after it.
bool is_zip_archive(io::ByteSpan file) {
    if (signature_at(file, 0, LOCAL_SIGNATURE)) return true;
    if (!signature_at(file, 0, END_SIGNATURE) || !fits(file, 0, END_RECORD_BYTES)) return false;
    const EndRecord end = end_record_at(file, 0);
    return end.entries == 0 && end.directory_size == 0 && end.directory_offset == 0 && end_record_holds(file, end);
}

Archive read_archive(io::ByteSpan file, std::size_t max_entries) {
    Archive archive;
    const EndRecord end = find_end_record(file);
    Problem why_walk = Problem::NO_END_RECORD;
    if (end.at != file.size()) {
        const std::size_t comment_length = std::min<std::size_t>(end.comment_length, file.size() - end.at - END_RECORD_BYTES);
        archive.comment = text_at(file, end.at + END_RECORD_BYTES, comment_length);
        archive.after_end = file.size() - end.at - END_RECORD_BYTES - comment_length;
        if (end.disk != 0 || end.directory_disk != 0 || end.entries_here != end.entries) why_walk = Problem::SPLIT_ARCHIVE;
        else if (is_zip64_end(file, end)) why_walk = Problem::ZIP64_ARCHIVE;
        else if (end_record_holds(file, end) && read_directory(file, end, max_entries, archive)) archive.from_directory = true;
        else why_walk = Problem::DIRECTORY_DAMAGED;
    }
    if (archive.from_directory) return archive;
    archive.problems.push_back({why_walk, end.at});
    std::vector<Entry> from_directory = std::move(archive.entries);
    archive.entries.clear();
    std::map<std::size_t, const Entry*> known;
    for (const Entry& entry : from_directory)
        if (!entry.unread) known.emplace(entry.local_offset, &entry);
    walk_local_headers(file, known, max_entries, archive);
    return archive;
}

}  // namespace zip
