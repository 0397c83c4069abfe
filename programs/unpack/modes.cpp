// SPDX-License-Identifier: MIT
#include "programs/unpack/modes.hpp"

#include <algorithm>
#include <cstdio>

#include "formats/leaves.hpp"
#include "io/streams.hpp"
#include "programs/unpack/glob.hpp"
#include "programs/unpack/json.hpp"

namespace unpack {

namespace {

using formats::Entry;
using formats::EntryReport;
using formats::Examined;


std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : "/") + name;
    return text;
}

// A JSON list of strings.
std::string json_list(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) list += ',';
        list += json_quote(texts[i]);
    }
    list += ']';
    return list;
}

// An object's end: its status and the list of its failures.
std::string json_failures(const std::vector<std::string>& failures) {
    std::string text = failures.empty() ? ",\"status\":\"ok\"" : ",\"status\":\"failed\"";
    text += ",\"failures\":";
    text += json_list(failures);
    text += '}';
    return text;
}

std::string json_entry(const Input& input, const EntryReport& report, std::optional<bool> text) {
    const Entry& entry = report.entry;
    const Examined& examined = report.examined;
    std::string line = "{\"file\":" + json_quote(input.name);
    line += ",\"path\":" + json_list(report.path);
    if (entry.is_member) line += ",\"member\":" + json_quote(entry.name);
    line += ",\"kind\":" + json_quote(formats::kind_of_entry(entry));
    if (entry.by_container) {
        line += ",\"method\":" + json_quote(entry.format->method_name(entry));
        line += ",\"method_number\":" + std::to_string(entry.format->method_number(entry));
    }
    line += ",\"size\":" + std::to_string(entry.data.size());
    line += ",\"restored_size\":" + (examined.decoded ? std::to_string(examined.restored_size) : std::string("null"));
    line += ",\"date\":" + (examined.when ? json_quote(formats::date_text(examined.when)) : std::string("null"));
    line += ",\"crc\":" + json_quote(formats::crc_text(examined.crc));
    line += std::string(",\"cut_short\":") + (entry.cut_short ? "true" : "false");
    if (examined.header.read) {
        line += ",\"restored_name\":" + json_quote(examined.header.output_name);
        line += ",\"stamp\":" + json_quote(examined.header.stamp);
    }
    if (!examined.header.note.empty()) line += ",\"note\":" + json_quote(examined.header.note);
    if (text) line += std::string(",\"text\":") + (*text ? "true" : "false");
    return line + json_failures(examined.failures);
}

std::string json_container(const Input& input, const formats::ContainerReport& report) {
    std::string line = "{\"file\":" + json_quote(input.name);
    line += ",\"path\":";
    line += json_list(report.path);
    line += ",\"kind\":" + json_quote(report.container.format->name);
    for (const formats::Fact& fact : report.container.facts) line += ",\"" + std::string(fact.key) + "\":" + fact.json;
    line += ",\"entries\":" + std::to_string(report.container.entries.size());
    line += ",\"warnings\":" + json_list(report.container.warnings);
    return line + json_failures(report.container.problems);
}

// The listing's columns, shared by the header, the rows and the totals.
// A kind longer than its column ("unsupported 7") takes from the stored
// size's, whose figures are right-aligned, so that the columns after it
// stay in place.
constexpr const char LIST_COLUMNS[] = "%-*s %*s %9s  %-16s  %-8s  %s";
constexpr int KIND_WIDTH = 9, STORED_WIDTH = 9;

std::string list_row(const std::string& kind, const std::string& stored, const std::string& restored,
                     const std::string& date, const std::string& crc, const std::string& name) {
    const int kind_width = std::max(KIND_WIDTH, static_cast<int>(kind.size()));
    const int stored_width = std::max(1, KIND_WIDTH + STORED_WIDTH - kind_width);
    char row[200];
    std::snprintf(row, sizeof row, LIST_COLUMNS, kind_width, kind.c_str(), stored_width, stored.c_str(),
                  restored.c_str(), date.c_str(), crc.c_str(), "");
    return row + name;
}

std::string list_header() { return list_row("kind", "stored", "restored", "date", "crc", "name"); }

using formats::Leaves;

// The names an entry's file may be created under: the name it wants (a
// compressed file's stored name, or the member's); then the member's; then
// its numbers.
Wanted wanted_names(const formats::Leaving& leaving, const std::string& numbered) {
    return {leaving.name, leaving.own, numbered};
}

// Format notes: a CP/M text file is printable 7-bit bytes, CR LF line
// ends, tabs and form feeds, up to a 0x1A that ends it; the rest of its
// last record, after the 0x1A, is padding (0x1A, or whatever the record's
// memory held).  Anything after that first 0x1A past the last record, or
// any other byte before it, makes the bytes not text: they are written as
// restored.
bool is_cpm_text(io::ByteSpan bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), io::RECORD_PAD_BYTE);
    const bool text = std::all_of(bytes.begin(), end, [](std::uint8_t b) {
        return (b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n' || b == '\t' || b == '\f';
    });
    const auto rest = static_cast<std::size_t>(bytes.end() - end);
    return text && (rest < io::RECORD_SIZE || std::all_of(end, bytes.end(), [](std::uint8_t b) {
                        return b == io::RECORD_PAD_BYTE;
                    }));
}

// The text cut at its first 0x1A, each CR LF as LF (a CR alone is kept).
io::Bytes as_unix_text(io::ByteSpan bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), io::RECORD_PAD_BYTE);
    io::Bytes text;
    text.reserve(static_cast<std::size_t>(end - bytes.begin()));
    for (auto at = bytes.begin(); at != end; ++at)
        if (!(*at == '\r' && at + 1 != end && at[1] == '\n')) text.push_back(*at);
    return text;
}

// Whether -a writes the entry's bytes as text.
bool written_as_text(const Options& options, const Examined& examined) {
    return options.text && !examined.passed_on && !examined.over_limit && is_cpm_text(examined.bytes);
}

// With -a, JSON says whether the entry is written as text.
std::optional<bool> json_text_of(const Options& options, const Examined& examined) {
    if (!options.text) return std::nullopt;
    return written_as_text(options, examined);
}

// Whether the pattern matches the entry's path, or the last name of it.
bool matches_path(const std::string& pattern, const std::string& path) {
    if (glob_match(pattern, path)) return true;
    const std::size_t slash = path.rfind('/');
    return slash != std::string::npos && glob_match(pattern, path.substr(slash + 1));
}

// Restores the entry straight into the file wanted: for restored bytes too
// large to hold in memory.
Written restore_to_file(Run& run, Folder& folder, const Input& input, formats::Walk& walk, const Entry& entry,
                        const Wanted& wanted, const std::optional<DateTime>& when) {
    Written written;
    Target target;
    if (!start_file(run, folder, input, wanted, target, written)) return written;
    io::FileSink file(run.target_file.stream);
    formats::Restored restored = walk.restore_again(entry, file, true);
    if (restored.over_bound) {
        // The bound's message is the entry's one: the file it cut is not left.
        Written discarded;
        place_target(run, folder, target, when, false, true, discarded);
        written.failures.push_back(restored.message);
        return written;
    }
    if (restored.outcome != formats::Outcome::OK && !restored.output_failed) written.failures.push_back(restored.message);
    place_target(run, folder, target, restored.when ? restored.when : when, !restored.output_failed,
                 !written.failures.empty(), written);
    return written;
}

}  // namespace

bool Modes::wants(const Entry& entry, const formats::StreamHeader& header) {
    if (run_.options.patterns.empty()) return true;
    const std::string& name = header.output_name;
    for (const std::string& pattern : run_.options.patterns)
        if (matches_path(pattern, entry.name) ||
            (header.name_read && (glob_match(pattern, name) || glob_match(pattern, without_trailing_blanks(name)))))
            return true;
    return false;
}

// Restored bytes that cannot be a container go to standard output (-c) or
// nowhere (-l, -t) as they come; extract holds them to write the file.
io::ByteSink* Modes::sink_for(const Entry&) {
    // -a decides on the whole of the restored bytes: they are held.
    if (run_.options.text) return nullptr;
    switch (run_.options.mode) {
        case Mode::EXTRACT: return nullptr;
        case Mode::TO_STDOUT:
            std::fflush(stdout);
            to_stdout_.emplace(stdout);
            return &*to_stdout_;
        case Mode::LIST:
        case Mode::TEST: break;
    }
    return &to_nothing_;
}

std::string Modes::where(const std::vector<std::string>& path) const {
    return path.empty() ? input_.name : input_.name + ": " + joined(path);
}

void Modes::container(const formats::ContainerReport& report) {
    const formats::Container& container = report.container;
    // In JSON (-l, -t) the container's object carries its failures and warnings.
    const bool json = run_.options.json && (run_.options.mode == Mode::LIST || run_.options.mode == Mode::TEST);
    if (json) {
        print_line(run_.lines, stdout, json_container(input_, report));
        if (!container.problems.empty()) run_.failed = true;
    } else if (run_.options.mode == Mode::LIST) {
        std::string line = where(report.path) + ": " + container.format->name;
        for (const formats::Fact& fact : container.facts)
            if (!fact.text.empty()) line += ", " + fact.text;
        print_line(run_.lines, stdout, line + ", " + std::to_string(container.entries.size()) +
                                           (container.entries.size() == 1 ? " entry" : " entries"));
    }
    if (!container.problems.empty()) ++run_.tally.failed;
    if (json) {
        run_.tally.warnings += static_cast<std::uint32_t>(container.warnings.size());
        return;
    }
    report_all(run_, where(report.path), container.problems);
    report_warnings(run_, where(report.path), container.warnings);
    if (run_.options.mode == Mode::EXTRACT) make_folders(container);
}

// A container's folder entries, each made (empty or not) and given its date
// once the container is done; with -m, only those it matches.
void Modes::make_folders(const formats::Container& container) {
    for (const formats::FolderEntry& stored : container.folders) {
        const std::string path = joined(stored.path);
        bool wanted = run_.options.patterns.empty();
        for (const std::string& pattern : run_.options.patterns)
            wanted = wanted || matches_path(pattern, path) || matches_path(pattern, path + "/");
        if (!wanted) continue;
        bool changed = false;
        Folder& made = entry_folder(stored.path, changed);
        if (&made == &folder()) continue;  // nothing of it could be a folder
        if (stored.when) made.when = stored.when;
        open_folder(run_, made);
    }
}

void Modes::entry(const EntryReport& report, formats::Walk& walk) {
    ++selected_count_;
    ++run_.tally.members;
    bool failed = false;
    switch (run_.options.mode) {
        case Mode::LIST: failed = list_entry(report); break;
        case Mode::TEST: failed = test_entry(report); break;
        case Mode::TO_STDOUT: failed = stdout_entry(report, walk); break;
        case Mode::EXTRACT: failed = extract_entry(report, walk); break;
    }
    ++(failed ? run_.tally.failed : run_.tally.ok);
}

// A container inside an entry: its entries go into a folder named as its
// file would have been.
std::string Modes::enter(const EntryReport& report) {
    const Wanted wanted{formats::wanted_name(report.entry, report.examined), report.entry.default_file_name,
                        numbered_name()};
    std::string name = choose_name(run_.options, wanted).name;
    bool changed = false;
    std::unique_ptr<Folder> inner = folder_inside(entry_folder(report.entry.folders, changed), name.empty() ? "_" : name);
    inner->when = report.examined.when;
    folders_.push_back(std::move(inner));
    paths_.emplace_back();
    return name;
}

void Modes::leave(const EntryReport&) {
    finish_paths();
    paths_.pop_back();
    finish_folder(*folders_.back());
    folders_.pop_back();
}

Modes::~Modes() { finish_paths(); }

// The folder of the stored folders, inside the current container's: each
// made (when a file is first written in it) through the one above it.
Folder& Modes::entry_folder(const std::vector<std::string>& stored, bool& changed) {
    const FolderNames made = folder_names(run_.options, stored);
    changed = made.changed;
    Folder* at = &folder();
    for (const std::string& name : made.names) {
        std::unique_ptr<Folder>& inner = paths_.back()[at->path + "/" + name];
        if (!inner) inner = folder_inside(*at, name);
        at = inner.get();
    }
    return *at;
}

// Closes the current container's folders and gives those of a folder entry
// its date, innermost first: a folder's files are all in once its
// container is done.  They are held open until then, one handle each.
void Modes::finish_paths() {
    if (paths_.empty()) return;
    auto& paths = paths_.back();
    // A folder's key holds its parent's: the later keys are inside the earlier.
    for (auto at = paths.rbegin(); at != paths.rend(); ++at) finish_folder(*at->second);
    paths.clear();
}

void Modes::print_list_totals() {
    if (!list_header_shown_) return;
    print_line(run_.lines, stdout, list_row("", "---------", "---------", "", "", "--------"));
    print_line(run_.lines, stdout,
               list_row("", std::to_string(list_stored_), std::to_string(list_restored_), "", "",
                        std::to_string(list_members_) + (list_members_ == 1 ? " member" : " members")));
}

bool Modes::list_entry(const EntryReport& report) {
    const Entry& entry = report.entry;
    const Examined& examined = report.examined;
    ++list_members_;
    // The totals count what was read: an entry not read adds nothing, and
    // the restored total what was restored or is kept as stored.
    if (!entry.unread) list_stored_ += entry.data.size();
    switch (formats::what_it_leaves(entry, examined, run_.options.keep).leaves) {
        case Leaves::NOTHING: break;
        case Leaves::STORED: list_restored_ += entry.data.size(); break;
        case Leaves::RESTORED:
        case Leaves::RESTORED_AGAIN: list_restored_ += examined.restored_size; break;
    }
    if (run_.options.json) {
        print_line(run_.lines, stdout, json_entry(input_, report, json_text_of(run_.options, report.examined)));
        if (!examined.failures.empty()) run_.failed = true;
        return !examined.failures.empty();
    }
    if (!list_header_shown_) print_line(run_.lines, stdout, list_header());
    list_header_shown_ = true;
    std::string name = joined(report.path);
    if (name.empty()) name = input_.name;
    if (examined.header.read)
        name += " -> " + examined.header.output_name + (examined.header.stamp.empty() ? "" : " " + examined.header.stamp);
    if (!examined.header.note.empty()) name += " (" + examined.header.note + ")";
    print_line(run_.lines, stdout,
               list_row(written_as_text(run_.options, examined) ? "text" : formats::method_of(entry),
                        std::to_string(entry.data.size()),
                        examined.decoded ? std::to_string(examined.restored_size) : "-",
                        formats::date_text(examined.when), formats::crc_text(examined.crc), name));
    report_all(run_, where(report.path), examined.failures);
    return !examined.failures.empty();
}

bool Modes::test_entry(const EntryReport& report) {
    const Examined& examined = report.examined;
    if (run_.options.json) {
        print_line(run_.lines, stdout, json_entry(input_, report, json_text_of(run_.options, report.examined)));
        if (!examined.failures.empty()) run_.failed = true;
    } else {
        if (examined.failures.empty()) say(run_, where(report.path) + ": ok");
        report_all(run_, where(report.path), examined.failures);
    }
    return !examined.failures.empty();
}

// The bytes the entry stands for, unpadded, on standard output.  Returns
// whether the entry failed.  A write counts only once flushed: bytes of an
// entry smaller than the stream's buffer only fill it, and fail, if they
// fail, at the flush, which is the entry's too.
bool Modes::stdout_entry(const EntryReport& report, formats::Walk& walk) {
    const Examined& examined = report.examined;
    std::vector<std::string> failures = examined.failures;
    bool written = true;
    bool told = false;  // the restore's own failures already say that a write failed
    switch (formats::what_it_leaves(report.entry, examined, run_.options.keep).leaves) {
        case Leaves::NOTHING: break;
        case Leaves::STORED:
        case Leaves::RESTORED:
            // Restored bytes that could be no container went out as they came.
            if (examined.passed_on) {
                written = !to_stdout_->failed();
                told = !written;
                break;
            }
            if (written_as_text(run_.options, examined)) {
                const io::Bytes text = as_unix_text(examined.bytes);
                written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
                break;
            }
            written = std::fwrite(examined.bytes.data(), 1, examined.bytes.size(), stdout) == examined.bytes.size();
            break;
        case Leaves::RESTORED_AGAIN: {
            io::FileSink out(stdout);
            formats::Restored restored = walk.restore_again(report.entry, out, false);
            if (restored.over_bound || restored.outcome != formats::Outcome::OK) failures.push_back(restored.message);
            written = !out.failed();
            told = !written;
            break;
        }
    }
    to_stdout_.reset();
    written = std::fflush(stdout) == 0 && !std::ferror(stdout) && written;
    if (!written) {
        if (!told) failures.push_back(MESSAGE_OUTPUT_ERROR);
        // Told for this entry; the next one is judged by its own writes.
        run_.stdout_failed = true;
        std::clearerr(stdout);
    }
    report_all(run_, where(report.path), failures);
    return !failures.empty();
}

// The last name an entry's file may get: the input's number in the run and
// the entry's in the input.
std::string Modes::numbered_name() const {
    return "ENTRY-" + std::to_string(run_.tally.inputs) + "-" + std::to_string(selected_count_);
}

// Returns whether the entry failed.
bool Modes::extract_entry(const EntryReport& report, formats::Walk& walk) {
    const Entry& entry = report.entry;
    const Examined& examined = report.examined;
    std::vector<std::string> failures = examined.failures;
    const bool damaged = !failures.empty();
    Written written;
    const formats::Leaving leaving = formats::what_it_leaves(entry, examined, run_.options.keep);
    const Wanted wanted = wanted_names(leaving, numbered_name());
    bool folders_changed = false;
    Folder& in = leaving.leaves == Leaves::NOTHING ? folder() : entry_folder(leaving.folders, folders_changed);
    switch (leaving.leaves) {
        case Leaves::NOTHING: break;
        case Leaves::STORED:
            written = write_file(run_, in, input_, wanted,
                                 written_as_text(run_.options, examined) ? as_unix_text(entry.data) : entry.data,
                                 entry.when, damaged);
            if (formats::is_decoded(entry) && !written.name.empty() && !written.identical) ++run_.tally.left_compressed;
            break;
        case Leaves::RESTORED: {
            const io::Bytes bytes = written_as_text(run_.options, examined) ? as_unix_text(examined.restored)
                                    : leaving.padded ? formats::padded_to_records(examined.restored)
                                                     : examined.restored;
            written = write_file(run_, in, input_, wanted, bytes, examined.when, damaged);
            if (examined.stream_kept && !written.name.empty() && !written.identical) ++run_.tally.left_compressed;
            break;
        }
        case Leaves::RESTORED_AGAIN:
            written = restore_to_file(run_, in, input_, walk, entry, wanted, examined.when);
            break;
    }
    if (folders_changed && !written.name.empty()) written.notes.insert(written.notes.begin(), folders_note(written.name));
    if (!written.name.empty()) {
        ++(written.identical ? run_.tally.identical : run_.tally.written);
        say(run_, where(report.path) + " --> " + written.name + (written.identical ? " (identical)" : ""));
    }
    if (written.kept) ++run_.tally.kept;
    failures.insert(failures.end(), written.failures.begin(), written.failures.end());
    for (const std::string& note : written.notes) report_note(run_, where(report.path), note);
    report_all(run_, where(report.path), failures);
    return !failures.empty();
}

}  // namespace unpack
