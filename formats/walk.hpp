// SPDX-License-Identifier: MIT
// The walk over one input's bytes: what morvelin-unpack and the web page
// both do with a file, apart from files.
//
// The walk recognises the bytes by the table of kinds, reads a container's
// entries, or takes a compressed file on its own as one entry, and restores
// each entry through its format's descriptor.  Whatever an entry restores
// to that is itself a container (a library in a library, a squeezed
// library) is opened from memory in the same walk, up to MAX_LEVELS deep;
// an entry its container restores itself (an archive entry) that restores
// to a compressed file is that file, restored in turn as a library's
// member would be.
// It tells a Visitor about each container and each entry: the path of names
// from the input down, the kind, the method, the sizes, the date, the CRC
// state, and the failures, each a message.  The visitor chooses where a
// wanted entry's restored bytes go (held in memory and handed over, or
// passed as they come to a sink of its own: standard output, a file,
// nothing) and what becomes of them.
//
// Bounds, for any input however hostile: 8 levels of containers; 64 MiB of
// restored bytes held for one entry (past it, a container or compressed
// file inside is not opened); 1,000,000 entries and 1 GiB restored in all,
// the containers inside counted.  Each bound reached is a failure with its own message.
//
// What it does not do: name or touch a file, print, use a console, exit or
// throw (but std::bad_alloc when memory runs out).  One Walk at a time per
// Context: a thread has its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.hpp"
#include "io/sink.hpp"

namespace formats {

inline constexpr int MAX_LEVELS = 8;  // the input is the first
inline constexpr std::size_t MAX_NESTED_BYTES = 64u << 20;
inline constexpr std::size_t MAX_ENTRIES_PER_INPUT = 1000000;
inline constexpr std::uint64_t MAX_RESTORED_PER_INPUT = std::uint64_t{1} << 30;

inline constexpr const char MESSAGE_TOO_DEEP[] = "a container nested more than 8 levels deep: not opened";
inline constexpr const char MESSAGE_NESTED_TOO_LARGE[] = "a container larger than 64 MiB: not opened";
inline constexpr const char MESSAGE_STREAM_TOO_LARGE[] = "a compressed file larger than 64 MiB inside: not restored";
inline constexpr const char MESSAGE_TOO_MUCH[] = "more restored bytes than one input may give (1 GiB): not restored";
static_assert(MAX_NESTED_BYTES == 64u << 20, "MESSAGE_NESTED_TOO_LARGE and MESSAGE_STREAM_TOO_LARGE name the bound");
static_assert(MAX_RESTORED_PER_INPUT == std::uint64_t{1} << 30, "MESSAGE_TOO_MUCH names the bound");
static_assert(MAX_LEVELS == 8, "MESSAGE_TOO_DEEP names the bound");

struct WalkOptions {
    long today_days = 0;          // since 1 January 1970: later dates are taken as garbage
    bool open_containers = true;  // false: containers inside are entries like any other
    bool keep_streams = false;    // compressed files are not restored (archive entries still are)
};

// A container met on the walk, before its entries.
struct ContainerReport {
    const std::vector<std::string>& path;  // names from the input down to it; empty: the input itself
    int level;                             // 1: the input itself
    const Container& container;            // its format, entries, facts and problems
};

// What an entry's bytes came to.
struct Examined {
    StreamHeader header;              // a compressed file's
    bool decoded = false;             // restored through a decoder
    bool over_limit = false;          // the restored bytes were more than MAX_NESTED_BYTES: not held
    bool passed_on = false;           // the restored bytes went to the visitor's sink as they came
    std::uint64_t restored_size = 0;  // how many bytes were restored
    io::Bytes restored;               // the restored bytes, unpadded, when they were held
    io::ByteSpan bytes;               // what the entry stands for: restored or stored
    std::optional<DateTime> when;     // its file's modification time
    CrcState crc = CrcState::NOT_APPLICABLE;
    std::vector<std::string> failures;
    bool restore_ok = false;          // decoded, and the decoder found nothing wrong
    bool over_bound = false;          // not restored, or stopped, by the bound on an input's restored bytes
    bool stream_kept = false;         // restored by its container to a compressed file, kept so (keep_streams)
};

// An entry met on the walk, with what it came to.
struct EntryReport {
    const std::vector<std::string>& path;  // names from the input down to it, its own last; empty: a file on its own
    int level;                             // of the container it is in; 1: the input
    const Entry& entry;
    const Examined& examined;
};

// The words listings use for an entry: its method ("lzh", "squeezed",
// "crunched", an archive's "packed" ..., "unsupported 7" for a method not
// restored here) and, in JSON, its kind ("lzh", "plain", "arc-entry").
std::string method_of(const Entry& entry);
const char* kind_of_entry(const Entry& entry);
// Whether the entry's bytes come back through a decoder.
bool is_decoded(const Entry& entry);
// Whether its restored bytes are padded to whole records when kept whole.
bool pads_records(const Entry& entry);

class Walk;

class Visitor {
public:
    virtual ~Visitor() = default;
    // Whether the entry is one the caller wants.  One not wanted is restored
    // only as far as it takes to see whether it holds a container to open.
    virtual bool wants(const Entry&, const StreamHeader&) { return true; }
    // Where a wanted entry's restored bytes go once their start shows they
    // hold no container: a sink of the visitor's, or null to have them all
    // held in memory (past MAX_NESTED_BYTES the restore stops, over_limit
    // is set, and Walk::restore_again can restore the entry once more).
    virtual io::ByteSink* sink_for(const Entry&) { return nullptr; }
    virtual void container(const ContainerReport&) {}
    // A wanted entry that is not opened as a container.
    virtual void entry(const EntryReport&, Walk&) {}
    // An entry opened as a container: before its entries and after them.
    // enter returns the name the paths inside show for it when it is a file
    // on its own (a squeezed library given as an input), which has no name
    // in a container.
    virtual std::string enter(const EntryReport& report) { return report.examined.header.output_name; }
    virtual void leave(const EntryReport&) {}
};

class Walk {
public:
    Walk(Context& context, const WalkOptions& options) : context_(context), options_(options) {}

    // Walks one input's bytes.  file_name names the file a compressed file
    // on its own is stored as ("" when it has none).  False when the bytes
    // are of no kind opened here (nothing was told the visitor).
    bool input(const std::string& name, io::ByteSpan bytes, const std::string& file_name, Visitor& visitor);

    // Restores the entry once more, into sink, within what is left of the
    // input's bound on restored bytes; past it, over_bound is set and the
    // message is MESSAGE_TOO_MUCH.
    Restored restore_again(const Entry& entry, io::ByteSink& sink, bool pad);

private:
    bool bytes(const std::vector<std::string>& path, int level, io::ByteSpan bytes, const std::string& name,
               const std::string& file_name, Visitor& visitor);
    void entry(const std::vector<std::string>& path, int level, const Entry& entry, Visitor& visitor);
    void examine(const Entry& entry, bool wanted, Visitor& visitor, Examined& examined);
    bool restores_stream_inside(const Entry& entry, Examined& examined) const;
    bool opens_as_container(int level, const Entry& entry, Examined& examined) const;

    Context& context_;
    WalkOptions options_;
    std::size_t entries_left_ = MAX_ENTRIES_PER_INPUT;
    std::uint64_t restore_left_ = MAX_RESTORED_PER_INPUT;
};

}  // namespace formats
