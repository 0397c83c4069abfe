// SPDX-License-Identifier: MIT
// For now, a stand-in walk over morvelin-unpack's entry functions, until
// the formats' walk is built; it gives the report its final shape.
#include <algorithm>

#include "formats/kinds.hpp"
#include "output/output_file.hpp"
#include "programs/unpack/entries.hpp"
#include "web/report.hpp"

namespace web {

namespace {

constexpr std::size_t MAX_HELD = 64u << 20;

std::string file_name(const std::string& wanted) {
    std::string name = wanted;
    if (!name.empty() && name[0] == '.') name[0] = '_';
    char out[OUTPUT_PATH_SIZE];
    if (name.find('\0') != std::string::npos || !dos_file_name(name.c_str(), out, sizeof out)) return "_";
    return out;
}

struct Walker {
    Report& report;
    long today;

    void bytes(io::ByteSpan data, const std::vector<std::string>& path, const std::string& folder,
               const std::string& single, const std::string& display, int level) {
        const formats::KindInfo& kind = formats::kind_of(data);
        if (kind.shape == formats::Shape::CONTAINER) {
            unpack::Container c = unpack::read_container(data, kind.kind, today, 1000000);
            report.containers.push_back({path, kind.name, c.problems});
            if (!c.problems.empty()) ++report.failed;
            for (const unpack::Entry& e : c.entries) entry(e, path, folder, level);
        } else {
            unpack::Entry e;
            e.display = display;
            e.kind = kind.kind;
            e.data = data;
            e.default_file_name = single;
            entry(e, path, folder, level);
        }
    }

    void entry(const unpack::Entry& e, std::vector<std::string> path, const std::string& folder, int level) {
        if (e.is_member) path.push_back(e.display);
        EntryRow row;
        row.path = path;
        row.kind = e.arc ? "arc-entry" : formats::info_of(e.kind).name;
        row.method = e.arc ? arc::method_name(e.arc->method) : formats::info_of(e.kind).name;
        row.stored = e.data.size();
        row.when = e.when;
        row.crc = e.crc == lbr::CrcState::MATCHES ? "ok" : e.crc == lbr::CrcState::MISMATCH ? "mismatch" : "-";
        std::string wanted = e.default_file_name;
        bool restored_ok = !unpack::is_decoded(e) && !e.overlaps;
        if (unpack::is_decoded(e)) {
            unpack::StreamHeader header = unpack::read_stream_header(e);
            if (!e.arc && !header.read) row.failures.push_back(header.failure);
            else {
                if (!e.arc) wanted = header.output_name;
                io::MemorySink sink(MAX_HELD);
                unpack::Restored r = unpack::restore_entry(e, sink, false, today);
                if (r.when) row.when = r.when;
                row.restored = sink.written();
                row.bytes = sink.take_bytes();
                restored_ok = r.failure.empty();
                if (!restored_ok) row.failures.push_back(r.failure), row.damaged = true;
                row.saved = true;
            }
        } else {
            row.bytes.assign(e.data.begin(), e.data.end());
            row.saved = true;
        }
        std::string name = file_name(wanted);
        if (restored_ok && level < 8 && formats::kind_of(row.bytes).shape == formats::Shape::CONTAINER) {
            io::Bytes held = std::move(row.bytes);
            bytes(held, path, folder + name + "/", "", "", level + 1);
            return;
        }
        if (restored_ok && e.kind == formats::Kind::LZH && !e.arc)
            row.bytes.resize((row.bytes.size() + 127) / 128 * 128, 0x1A);
        row.file = folder + name;
        ++report.members;
        ++(row.failures.empty() ? report.ok : report.failed);
        report.entries.push_back(std::move(row));
    }
};

}  // namespace

Report walk_input(const std::string& name, io::ByteSpan bytes, long today_days) {
    Report report;
    report.name = name;
    const formats::KindInfo& kind = formats::kind_of(bytes);
    if (kind.kind == formats::Kind::PLAIN) {
        report.message = "not an LBR library, an ARC archive or a CP/M compressed file";
        report.failed = 1;
        return report;
    }
    report.kind = kind.name;
    Walker walker{report, today_days};
    walker.bytes(bytes, {}, "", name, name, 1);
    return report;
}

}  // namespace web
