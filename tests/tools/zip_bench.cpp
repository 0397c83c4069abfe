// SPDX-License-Identifier: MIT
// zip-bench: the old methods' decoders timed against a peer, outside the
// tests.
//
//   zip-bench gather METHOD BYTES OUT.zip ARCHIVE...
//       copies the entries of METHOD (1 shrunk, 6 imploded) from the real
//       archives, as they stand, into one archive of about BYTES restored
//       bytes, each under a name of its own, with its central directory
//   zip-bench restore ARCHIVE...
//       restores every shrunk, reduced and imploded entry to standard output
//       and checks its CRC-32 (what `unzip -p` does); tells on standard
//       error of any entry that failed
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/zip/implode.hpp"
#include "formats/zip/reduce.hpp"
#include "formats/zip/shrink.hpp"
#include "tests/tools/read_bytes.hpp"
#include "tests/tools/zip_local_entries.hpp"

#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

int gather(unsigned method, std::uint64_t limit, const char* path, int count, char** archives) {
    Bytes out, directory;
    unsigned entries = 0;
    std::uint64_t restored = 0;
    for (int a = 0; a < count && restored < limit; ++a) {
        Bytes archive;
        if (!tools::read_bytes(archives[a], archive)) continue;
        for (const zip_test::LocalEntry& entry : zip_test::local_entries(archive)) {
            if (entry.method != method || restored >= limit) continue;
            const std::string name = std::to_string(entries) + "-" + entry.name;
            const auto offset = static_cast<std::uint32_t>(out.size());
            auto header = [&](Bytes& to) {
                put16(to, 20);
                put16(to, entry.flags);
                put16(to, entry.method);
                put32(to, 0);  // time and date
                put32(to, entry.crc32);
                put32(to, static_cast<std::uint32_t>(entry.data.size()));
                put32(to, static_cast<std::uint32_t>(entry.size));
                put16(to, static_cast<unsigned>(name.size()));
                put16(to, 0);
            };
            put32(out, 0x04034B50);
            header(out);
            out.insert(out.end(), name.begin(), name.end());
            out.insert(out.end(), entry.data.begin(), entry.data.end());
            put32(directory, 0x02014B50);
            put16(directory, 20);
            header(directory);
            put16(directory, 0);  // comment
            put16(directory, 0);  // disk
            put16(directory, 0);  // internal attributes
            put32(directory, 0);  // external attributes
            put32(directory, offset);
            directory.insert(directory.end(), name.begin(), name.end());
            ++entries;
            restored += entry.size;
        }
    }
    const auto directory_at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054B50);
    put32(out, 0);
    put16(out, entries);
    put16(out, entries);
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_at);
    put16(out, 0);
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "zip-bench: cannot write %s\n", path);
        return 1;
    }
    std::fprintf(stderr, "%s: %u entries, %llu bytes restored, %zu bytes\n", path, entries,
                 static_cast<unsigned long long>(restored), out.size());
    return 0;
}

// Standard output, with the CRC-32 of what it takes.
class CheckedOutput final : public io::ByteSink {
public:
    std::uint32_t crc = 0;

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        crc = static_cast<std::uint32_t>(::crc32(crc, bytes, static_cast<uInt>(count)));
        return std::fwrite(bytes, 1, count, stdout) == count;
    }
};

struct Decoders {
    zip::Unshrinker unshrinker;
    zip::Unreducer unreducer;
    zip::Exploder exploder;
};

int restore(int count, char** archives) {
    auto decoders = std::make_unique<Decoders>();
    CheckedOutput out;
    int failed = 0;
    for (int a = 0; a < count; ++a) {
        Bytes archive;
        if (!tools::read_bytes(archives[a], archive)) {
            std::fprintf(stderr, "zip-bench: cannot read %s\n", archives[a]);
            return 1;
        }
        for (const zip_test::LocalEntry& e : zip_test::local_entries(archive)) {
            zip::Status status = zip::Status::UNSUPPORTED_METHOD;
            out.crc = 0;
            if (e.method == 1) status = zip::unshrink(e.data, e.size, out, decoders->unshrinker);
            else if (e.method >= 2 && e.method <= 5)
                status = zip::unreduce(e.data, e.size, static_cast<int>(e.method) - 1, out, decoders->unreducer);
            else if (e.method == 6)
                status = zip::explode(e.data, e.size, (e.flags & 2) != 0, (e.flags & 4) != 0, out, decoders->exploder);
            if (status == zip::Status::OK && out.crc != e.crc32) status = zip::Status::CRC_MISMATCH;
            if (status != zip::Status::OK) {
                std::fprintf(stderr, "%s: %s: %s\n", archives[a], e.name.c_str(), zip::message(status));
                ++failed;
            }
        }
    }
    return std::fflush(stdout) == 0 && failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::strcmp(argv[1], "gather") == 0)
        return gather(static_cast<unsigned>(std::stoul(argv[2])), std::stoull(argv[3]), argv[4], argc - 5, argv + 5);
    if (argc >= 3 && std::strcmp(argv[1], "restore") == 0) return restore(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: zip-bench gather METHOD BYTES OUT.zip ARCHIVE... | restore ARCHIVE...\n");
    return 2;
}
