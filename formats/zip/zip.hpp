// SPDX-License-Identifier: MIT
// ZIP archives: recognising them, reading their entries from the central
// directory (or, when it is missing or cut, from the local headers), and
// restoring an entry of methods 0, 1, 2 to 5, 6 and 8 into a sink.
//
// Format notes (all numbers little-endian).  An archive is a run of entries,
// each a local header followed by its data (and, when flag bit 3 is set, a
// data descriptor after the data); then the central directory, one record
// per entry; then the end record, which may be followed by a comment.
//
//   local header, 30 bytes, then the name and the extra field
//     0  "PK\3\4"    4 version needed    6 flags     8 method
//     10 time        12 date             14 CRC-32   18 compressed size
//     22 original size                   26 name length  28 extra length
//   central record, 46 bytes, then the name, the extra field, the comment
//     0  "PK\1\2"    4 version made by   6 version needed   8 flags
//     10 method      12 time   14 date   16 CRC-32   20 compressed size
//     24 original size   28 name length  30 extra length  32 comment length
//     34 disk        36 internal attributes   38 external attributes
//     42 offset of the local header
//   end record, 22 bytes, then the archive's comment
//     0  "PK\5\6"    4 this disk   6 the directory's disk
//     8  entries on this disk      10 entries in all
//     12 the directory's size      16 its offset   20 comment length
//
// The end record is found by looking back from the end of the file over at
// most its 22 bytes and the longest comment (65,535 bytes): the last record
// whose directory lies before it.  Bytes after the comment (the padding of
// a transfer) are counted, not taken as damage.
//
// Flags: bit 0 encrypted; for method 6, bit 1 an 8 KiB window (else 4 KiB)
// and bit 2 three trees (else two); bit 3 the CRC and sizes are in a data
// descriptor after the data (the local header holds zeros); bit 11 the name
// is UTF-8 (else CP 437).  Other bits (PKZIP 1.x sets bits 13 and 15 at
// times) change nothing here.  MS-DOS date and time as in formats/dates.hpp.
//
// Each central record's local header is checked against it: a local header
// missing where the record says leaves the entry unread; a method, a name,
// an encryption or implode flag, or (without bit 3) a CRC or size that
// differs is reported as damage, and the entry is restored as the directory
// says.  When there is no end record, or the directory does not hold, the
// entries are read from the local headers one after another (a damaged
// stretch is skipped to the next local header), and the damage is reported.
//
// Not restored, and nothing written: encrypted entries, ZIP64 (sizes or an
// offset of 0xFFFFFFFF, or a ZIP64 extra field), methods other than 0 to 6
// and 8; the archive of a set split over disks is read from its local
// headers.
//
// Cost: the read looks at headers only; a restore is one pass over the
// entry's data, the restored bytes handed to the sink as they come (64 KiB
// at a time for deflated entries) with the CRC-32 kept over them.  Memory:
// the decoder object (the old methods' tables, zlib's state and window);
// the read's lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/zip/status.hpp"
#include "io/sink.hpp"

namespace zip {

inline constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034B50;      // "PK\3\4"
inline constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014B50;    // "PK\1\2"
inline constexpr std::uint32_t END_SIGNATURE = 0x06054B50;        // "PK\5\6"
inline constexpr std::uint32_t DESCRIPTOR_SIGNATURE = 0x08074B50; // "PK\7\8"
inline constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;

inline constexpr std::size_t LOCAL_HEADER_BYTES = 30;
inline constexpr std::size_t CENTRAL_RECORD_BYTES = 46;
inline constexpr std::size_t END_RECORD_BYTES = 22;
inline constexpr std::size_t MAX_COMMENT_BYTES = 0xFFFF;
inline constexpr std::size_t END_SEARCH_BYTES = END_RECORD_BYTES + MAX_COMMENT_BYTES;
inline constexpr std::size_t DESCRIPTOR_BYTES = 12;  // CRC-32 and the two sizes, after an optional signature
inline constexpr std::size_t ZIP64_LOCATOR_BYTES = 20;

inline constexpr std::uint16_t FLAG_ENCRYPTED = 1 << 0;
inline constexpr std::uint16_t FLAG_IMPLODE_8K = 1 << 1;
inline constexpr std::uint16_t FLAG_IMPLODE_3_TREES = 1 << 2;
inline constexpr std::uint16_t FLAG_DESCRIPTOR = 1 << 3;
inline constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 1 << 6;
inline constexpr std::uint16_t FLAG_UTF8 = 1 << 11;
// The flags that say how an entry's data is read.
inline constexpr std::uint16_t FLAGS_OF_THE_DATA = FLAG_ENCRYPTED | FLAG_IMPLODE_8K | FLAG_IMPLODE_3_TREES;

inline constexpr std::uint16_t METHOD_STORED = 0;
inline constexpr std::uint16_t METHOD_SHRUNK = 1;
inline constexpr std::uint16_t METHOD_REDUCED_1 = 2;
inline constexpr std::uint16_t METHOD_REDUCED_4 = 5;
inline constexpr std::uint16_t METHOD_IMPLODED = 6;
inline constexpr std::uint16_t METHOD_DEFLATED = 8;

inline constexpr std::uint32_t ZIP64_MARK = 0xFFFFFFFF;
inline constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;

// What the read found wrong with an entry before any decoding.
enum class Damage {
    NO_LOCAL_HEADER,  // none where the directory says: the entry is unread
    LOCAL_DIFFERS,    // its local header disagrees with the directory
    DATA_CUT,         // its data runs past the end of the file
};
const char* message(Damage damage);

struct Entry {
    std::size_t local_offset = 0;  // of its local header
    std::uint16_t made_by = 0;     // the directory's "version made by"; 0 when read from a local header
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0, date = 0;  // MS-DOS
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t original_size = 0;
    std::string stored_name;  // the name's bytes as stored
    std::string name;         // in UTF-8 (from CP 437, or as stored when flag bit 11 says it is UTF-8), '/' between folders
    bool zip64 = false;       // a size or the offset is ZIP64's mark, or a ZIP64 extra field is there
    io::ByteSpan data;        // within the file, clipped to its end
    bool unread = false;      // no data found for it
    std::vector<Damage> damage;

    // A folder: its name ends with '/'.
    bool is_folder() const;
    bool cut_short() const;
};

// What the read found wrong with the archive itself.
enum class Problem {
    NO_END_RECORD,      // none found: the entries read from the local headers
    DIRECTORY_DAMAGED,  // the directory is cut or does not hold: the entries read from the local headers
    SPLIT_ARCHIVE,      // one part of a set split over disks: the entries read from the local headers
    ZIP64_ARCHIVE,      // ZIP64's end records: the entries read from the local headers
    NO_LOCAL_HEADER,    // a local header walk met bytes that are none (skipped to the next one)
    CUT_LOCAL_HEADER,   // the file ends inside a local header
    TOO_MANY_ENTRIES,   // more entries than the caller reads: the rest not read
};
const char* message(Problem problem);

struct ArchiveProblem {
    Problem problem;
    std::size_t offset;  // where it was met
};

struct Archive {
    std::vector<Entry> entries;
    std::vector<ArchiveProblem> problems;
    bool from_directory = false;  // the entries are the central directory's
    std::size_t after_end = 0;    // bytes after the end record's comment
    std::string comment;          // the archive's, as stored
};

// The file begins with a local header's signature, or is an empty archive
// (an end record of no entries, and nothing but its comment and padding).
// Never by the file's name.
bool is_zip_archive(io::ByteSpan file);

// At most max_entries entries are taken.
Archive read_archive(io::ByteSpan file, std::size_t max_entries = SIZE_MAX);

// "stored", "shrunk", "reduced 1" to "reduced 4", "imploded", "deflated",
// and "method N" for the others.
std::string method_name(std::uint16_t method);
// Why the entry is not restored here ("encrypted", "ZIP64", "method 9
// (deflate64)", "unsupported method"); null when it is.
const char* not_restored_because(const Entry& entry);

struct Restored {
    Status status = Status::OK;
    std::uint64_t restored = 0;  // bytes handed to the sink
    std::uint32_t crc = 0;       // CRC-32 of those bytes
};

class Inflater;
class Unshrinker;
class Unreducer;
class Exploder;

// The state of every method's decoder, made once and used for one entry
// after another.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The CRC-32 and the original size are checked over the restored bytes;
    // an entry whose data was clipped by the end of the file fails as cut
    // short whatever it restored.  Nothing is written for an entry not
    // restored here, or unread.
    Restored restore(const Entry& entry, io::ByteSink& sink);

private:
    Status decode(const Entry& entry, io::ByteSink& sink);

    std::unique_ptr<Inflater> inflater_;
    std::unique_ptr<Unshrinker> unshrinker_;
    std::unique_ptr<Unreducer> unreducer_;
    std::unique_ptr<Exploder> exploder_;
};

// Through one decoder of the program's own.
Restored restore(const Entry& entry, io::ByteSink& sink);

}  // namespace zip
