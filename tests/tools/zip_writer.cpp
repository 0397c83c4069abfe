// SPDX-License-Identifier: MIT
// Building ZIP archives in memory (see zip_writer.hpp).
#include "tests/tools/zip_writer.hpp"

#include <zlib.h>

#include <cstdlib>

#include "tests/tools/zip_encoders.hpp"

namespace zip_writer {

namespace {

constexpr std::uint16_t FLAG_DESCRIPTOR = 1 << 3;
constexpr std::uint16_t VERSION_NEEDED = 10;

void put_u16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(Bytes& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

void put_text(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// The values of one entry's headers, the directory's and the local one's.
struct Fields {
    std::uint16_t flags, method;
    std::uint32_t crc, compressed_size, original_size;
    std::string name;
};

void put_fields(Bytes& out, const EntryPlan& e, const Fields& f) {
    put_u16(out, f.flags);
    put_u16(out, f.method);
    put_u16(out, e.time);
    put_u16(out, e.date);
    put_u32(out, f.crc);
    put_u32(out, f.compressed_size);
    put_u32(out, f.original_size);
    put_u16(out, static_cast<unsigned>(f.name.size()));
    put_u16(out, static_cast<unsigned>(e.extra.size()));
}

}  // namespace

std::uint32_t crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = crc & 1 ? crc >> 1 ^ 0xEDB88320 : crc >> 1;
    }
    return crc ^ 0xFFFFFFFF;
}

Bytes deflate(const Bytes& data, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (::deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes compress(std::uint16_t method, const Bytes& data, std::uint16_t flags) {
    switch (method) {
        case 0: return data;
        case 1: return zip_encoders::shrink(data);
        case 2:
        case 3:
        case 4:
        case 5: return zip_encoders::reduce(data, {.factor = method - 1});
        case 6: return zip_encoders::implode(data, {.window_8k = (flags & 2) != 0, .three_trees = (flags & 4) != 0});
        case 8: return deflate(data);
        default: break;
    }
    std::abort();  // the other methods' bytes come as a payload
}

Bytes build_archive(const ArchivePlan& plan, Layout* layout) {
    Bytes out;
    Layout where;
    std::vector<Fields> central;
    for (const EntryPlan& e : plan.entries) {
        out.insert(out.end(), e.before.begin(), e.before.end());
        const Bytes payload = e.payload ? *e.payload : compress(e.method, e.data, e.flags);
        const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.descriptor ? FLAG_DESCRIPTOR : 0));
        const Fields fields{flags, e.method, e.crc.value_or(crc32(e.data)),
                            e.compressed_size.value_or(static_cast<std::uint32_t>(payload.size())),
                            e.original_size.value_or(static_cast<std::uint32_t>(e.data.size())), e.name};
        Fields local = fields;
        local.flags = e.local_flags.value_or(flags);
        local.method = e.local_method.value_or(e.method);
        local.name = e.local_name.value_or(e.name);
        local.crc = e.local_crc.value_or(fields.crc);
        if (e.descriptor) local.crc = local.compressed_size = local.original_size = 0;
        where.local_offsets.push_back(out.size());
        put_u32(out, 0x04034B50);
        put_u16(out, VERSION_NEEDED);
        put_fields(out, e, local);
        put_text(out, local.name);
        out.insert(out.end(), e.extra.begin(), e.extra.end());
        out.insert(out.end(), payload.begin(), payload.end());
        if (e.descriptor) {
            if (e.descriptor_signature) put_u32(out, 0x08074B50);
            put_u32(out, fields.crc);
            put_u32(out, fields.compressed_size);
            put_u32(out, fields.original_size);
        }
        central.push_back(fields);
    }
    where.directory_offset = out.size();
    if (plan.directory) {
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            const EntryPlan& e = plan.entries[i];
            put_u32(out, 0x02014B50);
            put_u16(out, e.made_by);
            put_u16(out, VERSION_NEEDED);
            put_fields(out, e, central[i]);
            put_u16(out, static_cast<unsigned>(e.comment.size()));
            put_u16(out, 0);  // disk
            put_u16(out, 0);  // internal attributes
            put_u32(out, 0x20);  // external attributes: MS-DOS's archive bit
            put_u32(out, e.local_offset.value_or(static_cast<std::uint32_t>(where.local_offsets[i])));
            put_text(out, e.name);
            out.insert(out.end(), e.extra.begin(), e.extra.end());
            put_text(out, e.comment);
        }
        const std::size_t directory_size = out.size() - where.directory_offset;
        if (plan.zip64_locator) {
            put_u32(out, 0x07064B50);
            put_u32(out, 0);
            put_u32(out, static_cast<std::uint32_t>(out.size()));
            put_u32(out, 0);
            put_u32(out, 1);
        }
        where.end_offset = out.size();
        const unsigned count = plan.entry_count.value_or(static_cast<std::uint16_t>(plan.entries.size()));
        put_u32(out, 0x06054B50);
        put_u16(out, plan.disk);
        put_u16(out, plan.disk);
        put_u16(out, count);
        put_u16(out, count);
        put_u32(out, static_cast<std::uint32_t>(directory_size));
        put_u32(out, static_cast<std::uint32_t>(where.directory_offset));
        put_u16(out, static_cast<unsigned>(plan.comment.size()));
        put_text(out, plan.comment);
    }
    out.insert(out.end(), plan.after.begin(), plan.after.end());
    if (plan.truncate_to && *plan.truncate_to < out.size()) out.resize(*plan.truncate_to);
    if (layout != nullptr) *layout = where;
    return out;
}

EntryPlan entry(std::uint16_t method, std::string name, Bytes data) {
    EntryPlan e;
    e.method = method;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

Bytes archive(std::vector<EntryPlan> entries) {
    ArchivePlan plan;
    plan.entries = std::move(entries);
    return build_archive(plan);
}

}  // namespace zip_writer
