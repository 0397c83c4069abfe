// SPDX-License-Identifier: MIT
// morvelin-unpack's modes as one visitor of the walk (formats/walk.hpp):
// for each container and each wanted entry of one input, what list (text or
// JSON), test, -c and extract do with it, the files they write and the lines
// they print; the folders of an entry's path are made as folders, and a
// container inside an entry gets a folder of its own inside them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/walk.hpp"
#include "programs/unpack/inputs.hpp"
#include "programs/unpack/run_state.hpp"
#include "programs/unpack/targets.hpp"

namespace unpack {

class Modes final : public formats::Visitor {
public:
    Modes(Run& run, const Input& input, Folder& folder) : run_(run), input_(input), top_(folder) {}
    ~Modes() override;
    Modes(const Modes&) = delete;
    Modes& operator=(const Modes&) = delete;

    // How many entries were wanted and handled.
    unsigned selected_count() const { return selected_count_; }
    // The listing's closing totals, when it showed any row.
    void print_list_totals();

    bool wants(const formats::Entry& entry, const formats::StreamHeader& header) override;
    io::ByteSink* sink_for(const formats::Entry& entry) override;
    void container(const formats::ContainerReport& report) override;
    void entry(const formats::EntryReport& report, formats::Walk& walk) override;
    std::string enter(const formats::EntryReport& report) override;
    void leave(const formats::EntryReport& report) override;

private:
    bool list_entry(const formats::EntryReport& report);
    bool test_entry(const formats::EntryReport& report);
    bool stdout_entry(const formats::EntryReport& report, formats::Walk& walk);
    bool extract_entry(const formats::EntryReport& report, formats::Walk& walk);
    std::string where(const std::vector<std::string>& path) const;
    std::string numbered_name() const;
    Folder& folder() { return folders_.empty() ? top_ : *folders_.back(); }
    Folder& entry_folder(const std::vector<std::string>& stored, bool& changed);
    void make_folders(const formats::Container& container);
    void finish_paths();

    Run& run_;
    const Input& input_;
    Folder& top_;
    std::vector<std::unique_ptr<Folder>> folders_;  // a nested container's, innermost last
    // The folders of the entries' paths in each container (the input's
    // first), by their path in the file system.
    std::vector<std::map<std::string, std::unique_ptr<Folder>>> paths_{1};
    unsigned selected_count_ = 0;
    // The listing's running totals for the input.
    std::uint64_t list_members_ = 0, list_stored_ = 0, list_restored_ = 0;
    bool list_header_shown_ = false;  // the columns' names come before the first row
    // Where -c's restored bytes go as they come; made anew for each entry.
    std::optional<io::FileSink> to_stdout_;
    io::NullSink to_nothing_;
};

}  // namespace unpack
