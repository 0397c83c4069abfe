// SPDX-License-Identifier: MIT
// What morvelin-unpack finds in bytes, before deciding what to do with it:
// the entries of a container (an LBR library's members, an ARC archive's
// entries) or the one entry of a file on its own, what a compressed
// entry's header says, and the restore of an entry's bytes into a sink by
// its coding.  Everything here works on bytes in memory and reports through
// values: no file is touched, nothing is printed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/arc/arc.hpp"
#include "formats/dates.hpp"
#include "formats/kinds.hpp"
#include "formats/lbr/lbr.hpp"
#include "io/sink.hpp"

namespace unpack {

using formats::DateTime;
using formats::Kind;

// One entry: a library member, an archive entry, or a file on its own.
struct Entry {
    std::string display;        // member or entry name; the input's name for a file on its own
    bool is_member = false;
    Kind kind = Kind::PLAIN;    // what its stored bytes are (formats/kinds.hpp)
    std::optional<arc::Entry> arc;  // an archive entry, restored by its method
    io::ByteSpan data;          // the bytes as stored (cut by the pad count)
    lbr::CrcState crc = lbr::CrcState::NOT_RECORDED;  // the library's check of the stored bytes
    bool cut_short = false;
    bool overlaps = false;      // not read: see lbr::read_members
    std::optional<DateTime> when;
    std::string default_file_name;  // the file name of its bytes as stored
};

// A container's entries and what its own records say.
struct Container {
    Kind kind = Kind::PLAIN;
    std::vector<Entry> entries;
    lbr::CrcState directory_crc = lbr::CrcState::NOT_RECORDED;  // a library's
    bool end_marker = true;                                        // an archive's
    std::vector<std::string> problems;  // damage of the container itself, each a message
};

inline constexpr const char MESSAGE_DIRECTORY_CRC[] = "directory CRC mismatch";

inline constexpr const char MESSAGE_TOO_MANY_ENTRIES[] = "more entries than are read from one input: the rest not read";

// The entries of a library or an archive held in bytes, at most
// max_entries of them; today is the day count after which dates are taken
// as garbage.
Container read_container(io::ByteSpan bytes, Kind kind, long today_days, std::size_t max_entries);

// Whether the entry's bytes come back through a decoder: a compressed file
// (LZH, squeezed, crunched), or an archive entry of a method restored here.
bool is_decoded(const Entry& entry);

// What a compressed entry's header says (LZH, squeezed, crunched).
struct StreamHeader {
    bool name_read = false;   // the stored name was read (the stamp may not have been)
    bool read = false;        // the whole header was read
    std::string failure;      // why not
    std::string output_name;  // as the header gives it, any folder or drive part dropped
    std::string stamp;
    bool old_format = false;  // a crunched file of the older format, noted in listings
};
StreamHeader read_stream_header(const Entry& entry);

// What restoring an entry came to.
struct Restored {
    std::string failure;            // "" when restored and verified
    bool output_failed = false;     // the sink refused bytes
    bool written = false;           // anything at all was handed to the sink
    std::optional<DateTime> when;   // a date the restored file carries (a squeezed file's stamp)
};
// Restores the entry's bytes into sink; an LZH file padded to whole records
// when pad is set and it restores.  Every byte restored before a failure
// is in the sink.
Restored restore_entry(const Entry& entry, io::ByteSink& sink, bool pad, long today_days);

}  // namespace unpack
