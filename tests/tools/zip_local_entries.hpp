// SPDX-License-Identifier: MIT
// The entries of a ZIP archive found by walking its local headers, for the
// tests of the old methods' decoders over the real samples (never part of
// the installed programs: the container's own reader does this properly).
//
// Each local header is PK 3 4, then 26 bytes (little-endian): version,
// flags, method, time, date, CRC-32, compressed size, size, name length,
// extra length; the name, the extra field and the compressed bytes follow.
// The walk stops at the first bytes that are no local header, or at one
// whose fields reach past the archive (the archives read here have no data
// descriptors, so the sizes in the local headers are the real ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/sink.hpp"

namespace zip_test {

struct LocalEntry {
    std::string name;
    unsigned flags = 0;
    unsigned method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;
    io::ByteSpan data;
};

inline std::vector<LocalEntry> local_entries(io::ByteSpan archive) {
    constexpr std::size_t HEADER = 30;
    auto u16 = [&](std::size_t at) { return unsigned{archive[at]} | unsigned{archive[at + 1]} << 8; };
    auto u32 = [&](std::size_t at) { return std::uint32_t{u16(at)} | std::uint32_t{u16(at + 2)} << 16; };
    std::vector<LocalEntry> entries;
    std::size_t at = 0;
    while (archive.size() - at >= HEADER && u32(at) == 0x04034B50) {
        LocalEntry entry;
        entry.flags = u16(at + 6);
        entry.method = u16(at + 8);
        entry.crc32 = u32(at + 14);
        const std::uint32_t packed = u32(at + 18);
        entry.size = u32(at + 22);
        const std::size_t name = u16(at + 26), extra = u16(at + 28);
        if (archive.size() - at - HEADER < name + extra + std::size_t{packed}) break;
        entry.name.assign(reinterpret_cast<const char*>(archive.data() + at + HEADER), name);
        entry.data = archive.subspan(at + HEADER + name + extra, packed);
        entries.push_back(entry);
        at += HEADER + name + extra + packed;
    }
    return entries;
}

}  // namespace zip_test
