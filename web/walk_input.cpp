// SPDX-License-Identifier: MIT
// One input through the formats' walk (formats/walk.hpp), the walk
// morvelin-unpack makes, into the page's report: a row for each container
// and each entry, with the bytes of the file morvelin-unpack would write
// for it (formats/leaves.hpp decides which, for both), under the same name,
// in the folders of its path and a folder for each container it lies in.
//
// The walk holds each entry's restored bytes whole (the page has no file to
// pass them to); one of more than 64 MiB is restored again into memory,
// within the input's bound on restored bytes.
#include <memory>

#include "formats/kinds.hpp"
#include "formats/leaves.hpp"
#include "formats/walk.hpp"
#include "io/streams.hpp"
#include "programs/unpack/targets.hpp"
#include "web/report.hpp"

namespace web {

namespace {

using formats::EntryReport;

// The name a file (or a container's folder) gets as morvelin-unpack
// creates it: the name wanted, or the first of its fallbacks that can be one.
std::string created(const std::string& wanted, const std::string& own, const std::string& numbered) {
    return unpack::choose_name(unpack::Options{}, {wanted, own, numbered}).name;
}

// The folders of an entry's path as morvelin-unpack makes them, each
// followed by '/'.
std::string folders_of(const std::vector<std::string>& stored) {
    std::string path;
    for (const std::string& name : unpack::folder_names(unpack::Options{}, stored).names) path += name + "/";
    return path;
}

class Reporter final : public formats::Visitor {
public:
    explicit Reporter(Report& report) : report_(report) {}

    void container(const formats::ContainerReport& container) override {
        const std::vector<std::string>& problems = container.container.problems;
        report_.containers.push_back({container.path, container.container.format->name, problems,
                                      container.container.warnings, folder(), entered_when_, report_.entries.size()});
        entered_when_.reset();
        if (!problems.empty()) ++report_.failed;
    }

    std::string enter(const EntryReport& report) override {
        const formats::Entry& entry = report.entry;
        std::string name = created(formats::wanted_name(entry, report.examined), entry.default_file_name, numbered(report_.members));
        folders_.push_back(folder() + folders_of(entry.folders) + (name.empty() ? "_" : name) + "/");
        entered_when_ = report.examined.when;
        return name;
    }

    void leave(const EntryReport&) override { folders_.pop_back(); }

    void entry(const EntryReport& report, formats::Walk& walk) override {
        const formats::Entry& entry = report.entry;
        const formats::Examined& examined = report.examined;
        EntryRow row;
        row.path = report.path;
        row.kind = formats::kind_of_entry(entry);
        row.method = formats::method_of(entry);
        row.crc = formats::crc_text(examined.crc);
        row.stored = entry.data.size();
        if (examined.decoded) row.restored = examined.restored_size;
        row.when = examined.when;
        row.failures = examined.failures;
        row.damaged = examined.decoded && !examined.restore_ok;
        keep_file(report, walk, row);
        ++report_.members;
        ++(row.failures.empty() ? report_.ok : report_.failed);
        report_.entries.push_back(std::move(row));
    }

private:
    const std::string& folder() const { return folders_.back(); }

    // The last name a file may get, as morvelin-unpack's: ENTRY-<input>-<entries so far>.
    std::string numbered(unsigned entries) const { return "ENTRY-1-" + std::to_string(entries); }

    // The file morvelin-unpack leaves for the entry: its name and bytes.
    void keep_file(const EntryReport& report, formats::Walk& walk, EntryRow& row) {
        const formats::Entry& entry = report.entry;
        const formats::Examined& examined = report.examined;
        const formats::Leaving leaving = formats::what_it_leaves(entry, examined, false);
        switch (leaving.leaves) {
            case formats::Leaves::NOTHING: return;
            case formats::Leaves::STORED: row.bytes.assign(entry.data.begin(), entry.data.end()); break;
            case formats::Leaves::RESTORED:
                row.bytes = leaving.padded ? formats::padded_to_records(examined.restored) : examined.restored;
                break;
            case formats::Leaves::RESTORED_AGAIN: {
                // The walk stopped at its bound, which is no failure of the entry's.
                io::MemorySink sink;
                formats::Restored again = walk.restore_again(entry, sink, true);
                const bool failed = again.over_bound || again.outcome != formats::Outcome::OK;
                if (failed) row.failures.push_back(again.message);
                row.damaged = failed;
                row.restored = sink.written();
                row.bytes = sink.take_bytes();
                break;
            }
        }
        std::string name = created(leaving.name, leaving.own, numbered(report_.members + 1));
        if (name.empty()) {
            row.bytes.clear();
            return;
        }
        row.file = folder() + folders_of(leaving.folders) + name;
        row.saved = true;
    }

    Report& report_;
    std::vector<std::string> folders_{""};
    std::optional<formats::DateTime> entered_when_;  // of the entry just entered, for its container
};

}  // namespace

std::string kind_name(io::ByteSpan bytes) {
    const formats::Format& format = formats::kind_of(bytes);
    return format.shape == formats::Shape::PLAIN ? "" : format.name;
}

Report walk_input(const std::string& name, io::ByteSpan bytes, long today_days) {
    Report report;
    report.name = name;
    report.kind = kind_name(bytes);
    formats::Context context;
    formats::Walk walk(context, {today_days, true, false});
    Reporter reporter(report);
    if (!walk.input(name, bytes, name, reporter)) {
        const formats::Format& kind = formats::kind_of(bytes);
        report.message = kind.shape == formats::Shape::NOT_OPENED ? formats::not_opened_message(kind)
                                                                  : formats::MESSAGE_NO_KIND;
        report.failed = 1;
    }
    return report;
}

}  // namespace web
