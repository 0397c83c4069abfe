// SPDX-License-Identifier: MIT
// The manifests of the shared sets of real files (manifest.tsv: one row a
// line, tab-separated, a header line first) and the files they name, for
// the conformance tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace manifest {

using Row = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// The rows after the header line; none when the file cannot be opened.
inline std::optional<std::vector<Row>> read_rows(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::vector<Row> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        Row row;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t')) row.push_back(cell);
        if (!line.empty() && line.back() == '\t') row.push_back("");
        rows.push_back(row);
    }
    return rows;
}

inline Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    return Bytes(text.begin(), text.end());
}

// A text as the manifests write it: control bytes, bytes from 0x7F up and
// '\' as \xNN.
inline std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace manifest
