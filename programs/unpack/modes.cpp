// SPDX-License-Identifier: MIT
#include "programs/unpack/modes.hpp"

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

std::string json_entry(const Input& input, const EntryReport& report) {
    const Entry& entry = report.entry;
    const Examined& examined = report.examined;
    std::string line = "{\"file\":" + json_quote(input.name);
    line += ",\"path\":" + json_list(report.path);
    if (entry.is_member) line += ",\"member\":" + json_quote(entry.name);
    line += ",\"kind\":" + json_quote(formats::kind_of_entry(entry));
    if (entry.by_container) line += ",\"method\":" + json_quote(formats::method_of(entry));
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
    return line + json_failures(examined.failures);
}

std::string json_container(const Input& input, const formats::ContainerReport& report) {
    std::string line = "{\"file\":" + json_quote(input.name);
    line += ",\"path\":";
    line += json_list(report.path);
    line += ",\"kind\":" + json_quote(report.container.format->name);
    for (const formats::Fact& fact : report.container.facts) line += ",\"" + std::string(fact.key) + "\":" + fact.json;
    line += ",\"entries\":" + std::to_string(report.container.entries.size());
    return line + json_failures(report.container.problems);
}

// The listing's columns, shared by the header, the rows and the totals.
constexpr const char LIST_COLUMNS[] = "%-9s %9s %9s  %-16s  %-8s  %s";

std::string list_row(const std::string& kind, const std::string& stored, const std::string& restored,
                     const std::string& date, const std::string& crc, const std::string& name) {
    char row[160];
    std::snprintf(row, sizeof row, LIST_COLUMNS, kind.c_str(), stored.c_str(), restored.c_str(), date.c_str(),
                  crc.c_str(), "");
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
    if (restored.over_bound || (restored.outcome != formats::Outcome::OK && !restored.output_failed))
        written.failures.push_back(restored.message);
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
    const bool json = run_.options.json;
    if (run_.options.mode == Mode::LIST) {
        if (json) {
            print_line(run_.lines, stdout, json_container(input_, report));
            if (!container.problems.empty()) run_.failed = true;
        } else {
            std::string line = where(report.path) + ": " + container.format->name;
            for (const formats::Fact& fact : container.facts)
                if (!fact.text.empty()) line += ", " + fact.text;
            print_line(run_.lines, stdout, line + ", " + std::to_string(container.entries.size()) +
                                               (container.entries.size() == 1 ? " entry" : " entries"));
        }
    }
    if (!container.problems.empty()) ++run_.tally.failed;
    if (!(run_.options.mode == Mode::LIST && json)) report_all(run_, where(report.path), container.problems);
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
    list_stored_ += entry.data.size();
    list_restored_ += examined.decoded ? examined.restored_size : entry.data.size();
    if (run_.options.json) {
        print_line(run_.lines, stdout, json_entry(input_, report));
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
               list_row(formats::method_of(entry), std::to_string(entry.data.size()),
                        examined.decoded ? std::to_string(examined.restored_size) : "-",
                        formats::date_text(examined.when), formats::crc_text(examined.crc), name));
    report_all(run_, where(report.path), examined.failures);
    return !examined.failures.empty();
}

bool Modes::test_entry(const EntryReport& report) {
    const Examined& examined = report.examined;
    if (run_.options.json) {
        print_line(run_.lines, stdout, json_entry(input_, report));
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
            written = write_file(run_, in, input_, wanted, entry.data, entry.when, damaged);
            if (formats::is_decoded(entry) && !written.name.empty() && !written.identical) ++run_.tally.left_compressed;
            break;
        case Leaves::RESTORED:
            written = write_file(run_, in, input_, wanted,
                                 leaving.padded ? formats::padded_to_records(examined.restored) : examined.restored,
                                 examined.when, damaged);
            break;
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
