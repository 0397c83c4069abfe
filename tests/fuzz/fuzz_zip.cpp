// SPDX-License-Identifier: MIT
// libFuzzer target for ZIP archives at the format's own level: each input
// is read as an archive (its end record, directory and local headers, or
// the walk over the local headers when those do not hold), and every entry
// is restored by its method into a sink that counts the bytes and refuses
// them past 4 MiB, so that an entry claiming gigabytes costs no more than a
// few.  Failures are statuses; anything else, a sanitizer report, a hang or
// a crash, is a finding.
#include <cstdint>

#include "formats/zip/zip.hpp"

namespace {

constexpr std::uint64_t MOST_RESTORED = 4u << 20;

class BoundedSink final : public io::ByteSink {
private:
    bool take(const std::uint8_t*, std::size_t count) override { return written() + count <= MOST_RESTORED; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const io::ByteSpan bytes(data, size);
    (void)zip::is_zip_archive(bytes);
    static zip::Decoder decoder;
    const zip::Archive archive = zip::read_archive(bytes, 10000);
    for (const zip::Entry& entry : archive.entries) {
        BoundedSink sink;
        (void)decoder.restore(entry, sink);
        (void)zip::not_restored_because(entry);
    }
    return 0;
}
