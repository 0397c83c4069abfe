// SPDX-License-Identifier: MIT
// lbr-pack: makes an LBR library from files, for hand-made fixtures.
//
//   lbr-pack [--pad-off] [--date=YYYY-MM-DD] NAME=FILE... OUTPUT
//
// Each NAME=FILE adds the content of FILE as a member named NAME: up to 8
// bytes of name, optionally a '.' and up to 3 bytes of extension ("README.DOC",
// "CHOP/APP.FOR", "-18FEB90").  Members are stored in the order given, padded
// with 0x1A to whole records, with their CRCs computed.  --pad-off writes a
// pad count of 0 (the last record counted as used) instead of the number of
// unused bytes; --date sets the creation and last-change dates of the members
// given after it.  OUTPUT is replaced.
//
// A member that would begin past record 65,535, or span more records, cannot
// be named by the directory's 16-bit fields: the library is refused.
//
// Exits 0 on success, 1 when a file cannot be read or written or the members
// do not fit a library, 2 for a wrong command line.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/tools/lbr_writer.hpp"
#include "tests/tools/read_bytes.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "usage: lbr-pack [--pad-off] [--date=YYYY-MM-DD] NAME=FILE... OUTPUT\n");
    return 2;
}


// The decimal number that is the whole of text[from, to), or -1.
int number_in(const std::string& text, std::size_t from, std::size_t to) {
    int value = -1;
    const char* const end = text.data() + to;
    const auto [stop, error] = std::from_chars(text.data() + from, end, value);
    return error == std::errc{} && stop == end ? value : -1;
}

bool parse_date(const std::string& text, std::uint16_t& date) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    const int year = number_in(text, 0, 4), month = number_in(text, 5, 7), day = number_in(text, 8, 10);
    if (year < 1978 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    date = lbr_writer::day_number(year, month, day);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    lbr_writer::LibraryPlan plan;
    bool pad_off = false;
    std::uint16_t date = 0;
    std::vector<std::string> names;
    int arg = 1;
    for (; arg < argc - 1; ++arg) {
        const std::string a = argv[arg];
        if (a == "--pad-off") {
            pad_off = true;
            continue;
        }
        if (a.rfind("--date=", 0) == 0) {
            if (!parse_date(a.substr(7), date)) return usage();
            continue;
        }
        const std::size_t equals = a.find('=');
        if (equals == std::string::npos || equals == 0) return usage();
        const std::string name = a.substr(0, equals);
        const std::size_t dot = name.find('.');
        lbr_writer::MemberPlan member;
        member.name = name.substr(0, dot);
        member.extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        if (member.name.size() > 8 || member.extension.size() > 3) return usage();
        if (!tools::read_bytes(a.substr(equals + 1).c_str(), member.data)) {
            std::fprintf(stderr, "lbr-pack: %s: cannot read\n", a.substr(equals + 1).c_str());
            return 1;
        }
        if (pad_off) member.pad_count = 0;
        member.created_date = member.changed_date = date;
        plan.members.push_back(std::move(member));
        names.push_back(name);
    }
    if (arg != argc - 1 || plan.members.empty()) return usage();
    if (const std::optional<std::size_t> past = lbr_writer::member_past_index(plan)) {
        std::fprintf(stderr, "lbr-pack: %s: past the 65,535 records a library's entry can name; nothing written\n",
                     names[*past].c_str());
        return 1;
    }

    const lbr_writer::Bytes library = lbr_writer::build_library(plan);
    std::ofstream out(argv[arg], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(library.data()), static_cast<std::streamsize>(library.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "lbr-pack: %s: cannot write\n", argv[arg]);
        return 1;
    }
    return 0;
}
