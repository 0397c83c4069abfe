// SPDX-License-Identifier: MIT
// What the page is told of one input: its containers, its entries with
// their bytes, and the figures of morvelin-unpack -t's summary.  Built by
// walk_input, written out by report_json (the format of both is in
// morvelin_web.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/dates.hpp"
#include "io/sink.hpp"

namespace web {

struct ContainerRow {
    std::vector<std::string> path;
    std::string kind;
    std::vector<std::string> problems;
    std::vector<std::string> warnings;  // wrong in its records, but nothing lost: no failure
    std::string folder;  // where its entries' files go: "" or "NAME/", '/' between folders
    std::optional<formats::DateTime> when;  // of the entry it was found in
    std::size_t before = 0;  // the entries reported before it: where it stands among them
};

struct EntryRow {
    std::vector<std::string> path;
    std::string file;  // where its file is saved, '/' between folders
    std::string kind, method, crc;
    std::uint64_t stored = 0;
    std::optional<std::uint64_t> restored;
    std::optional<formats::DateTime> when;
    std::vector<std::string> failures;
    bool damaged = false;  // bytes restored before a failure
    bool saved = false;    // it leaves a file
    io::Bytes bytes;
};

struct Report {
    std::string name;
    std::string kind;     // "" when of no known kind
    std::string message;  // why not walked
    std::vector<ContainerRow> containers;
    std::vector<EntryRow> entries;
    std::uint32_t members = 0, ok = 0, failed = 0;
};

// The name of the kind the bytes are of (a kind known but not opened among
// them); "" for plain bytes.
std::string kind_name(io::ByteSpan bytes);
Report walk_input(const std::string& name, io::ByteSpan bytes, long today_days);
std::string report_json(const Report& report);

}  // namespace web
