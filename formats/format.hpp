// SPDX-License-Identifier: MIT
// What every format tells the one table of kinds about itself (a Format: a
// descriptor, as each of libarchive's formats registers one), and the values
// its functions read and fill: an entry of a container or a file on its
// own, a container's entries and facts, a compressed file's header, and
// what a restore came to.  A program, the walk and the page work only with
// these; no one above formats/ names a format.
//
// Each format folder defines its descriptor (formats/<name>/format.cpp) and
// kinds.cpp lists them, in the order they are tried.  A descriptor's
// functions never print, exit, throw or touch a file; the state a decoder
// needs lives in the Context its caller owns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dates.hpp"
#include "formats/outcome.hpp"
#include "io/sink.hpp"

namespace formats {

// The rows of the table, in the order they are tried (kinds.cpp).
enum class Kind { LZH, SQUEEZED, CRUNCHED, LIBRARY, ARC, ZIP, DOS_LHA, PMA, DOS_PROGRAM, COMMODORE_ARC, GZIP, COMPRESS, PLAIN };
inline constexpr std::size_t KIND_COUNT = static_cast<std::size_t>(Kind::PLAIN) + 1;

enum class Shape {
    STREAM,     // restores to one file
    CONTAINER,   // holds entries of its own
    NOT_OPENED,  // a kind known by its first bytes but not opened here: named, and kept as it is
    PLAIN,       // anything else: kept as it is
};

// What a container's check of an entry's bytes says, as listings show it.
enum class CrcState {
    NOT_APPLICABLE,  // "-": no check of the kind (a file on its own, an entry not restored)
    NOT_RECORDED,    // "none": the container records none
    MATCHES,         // "ok"
    MISMATCH,        // "mismatch"
    UNREAD,          // "unread": the entry was not read at all
};
const char* crc_text(CrcState state);

struct Format;

// One entry: a container's member or entry, or a file on its own.
struct Entry {
    std::string name;                 // as the container stores it; the input's name for a file on its own
    bool is_member = false;           // inside a container
    const Format* format = nullptr;   // what restores it: its stored bytes' row, or its container's
    bool by_container = false;        // restored by its container's descriptor (an archive entry, by its method)
    io::ByteSpan data;                // the bytes as stored
    CrcState crc = CrcState::NOT_APPLICABLE;
    bool cut_short = false;           // its bytes run past the end of the container
    bool unread = false;              // not read at all (see damage)
    bool past_damage = false;         // found only by searching past damage in its container
    std::vector<std::string> damage;  // what the container found wrong with it before any decoding
    std::optional<DateTime> when;     // the container's date for it
    std::string default_file_name;    // the file name of its bytes as stored, no folder in it
    // The folders it lies in inside its container, outermost first, as the
    // container stores them (a path's "" of a root, a drive's "C:", a ".."
    // included): what each may be made as is the programs' to decide.
    std::vector<std::string> folders;
    // What a container that restores its entries itself keeps of each.
    std::uint32_t method = 0, check = 0;
    std::uint64_t original_size = 0;
};

// A fact of a container's own records, shown on its listing line and in
// its JSON object: "directory crc ok" / "directory_crc":"ok".
struct Fact {
    const char* key;    // JSON
    std::string json;   // the JSON value, as written
    std::string text;   // on the listing line; "" when the line says nothing of it
};

// An entry that is a folder and nothing else (a ZIP's "SRC/"): made as a
// folder when extracted, empty or not.
struct FolderEntry {
    std::vector<std::string> path;  // the folders, as an entry's, itself last
    std::optional<DateTime> when;
};

struct Container {
    const Format* format = nullptr;
    std::vector<Entry> entries;
    std::vector<FolderEntry> folders;
    std::vector<Fact> facts;
    std::vector<std::string> problems;  // damage of the container itself, each a message
    // What is wrong with its own records but loses nothing (every entry's
    // own check holds): told, and no failure.
    std::vector<std::string> warnings;
};

inline constexpr const char MESSAGE_TOO_MANY_ENTRIES[] = "more entries than are read from one input: the rest not read";

// What a compressed file's header says.
struct StreamHeader {
    bool name_read = false;    // the stored name was read (the stamp may not have been)
    bool read = false;         // the whole header was read
    std::string failure;       // why not read
    std::string output_name;   // as the header gives it, any folder or drive part dropped
    std::string stamp;
    std::string note;          // said of the file after its name in listings ("older format"); "" for none
};

// What restoring an entry came to.
struct Restored {
    Outcome outcome = Outcome::OK;
    std::string message = MESSAGE_OK;   // the format's own words for the outcome
    bool output_failed = false;         // the sink refused bytes (the outcome may name a failure met first)
    bool over_bound = false;            // stopped by a bound of the walk, which the message names
    std::optional<DateTime> when;       // a date the restored file carries (a squeezed file's stamp)
    std::optional<CrcState> crc;        // the check made while restoring (an archive entry's CRC)
};

// The state a format's decoder keeps between restores.
struct FormatState {
    virtual ~FormatState() = default;
};

// One per run (or per thread): each format's decoder state, made the first
// time that format restores something, so that a run that never meets a
// format never allocates its tables.  Not shared between threads.
//
// A state starts as a static object would: its memory zeroed, then its
// constructor run.  The memory comes zeroed from calloc, which for tables
// this large maps fresh pages instead of clearing them, so that pages a
// decoder never touches are never made resident.
class Context {
public:
    template <class State>
    State& state(Kind kind) {
        StatePointer& slot = states_[static_cast<std::size_t>(kind)];
        if (!slot) {
            static_assert(alignof(State) <= alignof(std::max_align_t), "calloc's memory holds the state");
            void* memory = std::calloc(1, sizeof(State));
            if (memory == nullptr) throw std::bad_alloc();
            slot.reset(::new (memory) State);  // no (): the zeroed memory is not cleared again
        }
        return static_cast<State&>(*slot);
    }

private:
    struct Free {
        void operator()(FormatState* state) const {
            void* memory = dynamic_cast<void*>(state);  // the whole object, where calloc's memory starts
            state->~FormatState();
            std::free(memory);
        }
    };
    using StatePointer = std::unique_ptr<FormatState, Free>;
    std::array<StatePointer, KIND_COUNT> states_;
};

struct ReadLimits {
    long today_days = 0;        // since 1970: dates after it are garbage
    std::size_t max_entries = SIZE_MAX;
};

struct RestoreParams {
    long today_days = 0;
    bool pad = false;           // a format that pads to whole records does so (see Format::pads_records)
};

// A format's descriptor: a row of the table.  Functions a shape does not use
// are null.
struct Format {
    Kind kind;
    const char* name;  // as listings show it
    Shape shape;
    // Whether the bytes are of this format.
    bool (*recognise)(io::ByteSpan bytes);
    // Whether a file's first bytes alone (its whole may not be at hand) show
    // it of this format; null: recognise decides.
    bool (*recognise_start)(io::ByteSpan start) = nullptr;

    // A stream: its header (stored name, stamp).
    StreamHeader (*read_header)(Context& context, io::ByteSpan bytes) = nullptr;
    // A stream, or an entry a container restores itself: its bytes restored
    // into the sink.  Every byte restored before a failure is in the sink.
    Restored (*restore)(Context& context, const Entry& entry, io::ByteSink& sink, const RestoreParams& params) = nullptr;
    // Restored whole, it is padded to whole 128-byte records (CP/M LZH).
    bool pads_records = false;

    // A container: its entries and facts.
    void (*read_entries)(io::ByteSpan bytes, const ReadLimits& limits, Container& container) = nullptr;
    // Why an entry it restores itself cannot be restored here; null when it can.
    std::string (*cannot_restore)(const Entry& entry) = nullptr;  // "" when it can
    // How a listing names an entry's method ("packed", "unsupported 7"),
    // the method's number, which JSON gives apart, and JSON's kind of such
    // an entry.
    std::string (*method_name)(const Entry& entry) = nullptr;
    std::uint32_t (*method_number)(const Entry& entry) = nullptr;
    const char* entry_kind = nullptr;
    // Whether restored bytes that begin so may turn out to be one of these
    // (tell_bytes of them are needed to tell).
    bool (*may_begin)(io::ByteSpan start) = nullptr;
    std::size_t tell_bytes = 0;

    // A kind not opened: what it is, as a message says it ("an MS-DOS LHA
    // archive"), and as the summary counts it, one and many.
    const char* description = nullptr;
    const char* counted_one = nullptr;
    const char* counted_many = nullptr;
};

// What an input of a kind not opened is told: "an MS-DOS LHA archive; not opened here".
std::string not_opened_message(const Format& format);

// A header read whole, with its stored name: the file name ends at the
// name's first control byte (a real squeezed file, LOCK.DQC, holds
// backspaces after its name, as crunched files may hold bytes after theirs),
// and any folder or drive part is dropped.
StreamHeader header_named(std::string_view stored_name);
// The part of a stored name after its last '/', '\' or ':', so that a
// restored file never lands in another folder or on another drive.
std::string without_folder(std::string_view stored_name);
// A header that could not be read, and why.
StreamHeader failed_header(const char* failure);

}  // namespace formats
