// SPDX-License-Identifier: MIT
// libFuzzer target for the squeezed-file reader: each input is read as a
// squeezed file (its header, then the whole restore: the node table, the
// Huffman codes, the run-length stage, the checksum and the date stamp
// after the data) twice, by one decoder kept from input to input as a
// program keeps its own, into sinks that keep a digest of what they take.
// The two runs must end alike with the same bytes (the decoder carries
// nothing from one file to the next), and the count the reader reports must
// be what the sink took.  Failures are statuses; anything else, a sanitizer
// report, a broken rule or a hang, is a finding.
#include <cstdint>

#include "formats/squeeze/squeeze.hpp"
#include "tests/fuzz/fuzz_checks.hpp"

namespace {

squeeze::Decoder decoder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const io::ByteSpan file(data, size);
    squeeze::Header header;
    (void)squeeze::read_header(file, header);
    (void)squeeze::is_squeezed(file);
    fuzz::DigestSink first, second;
    const squeeze::Result a = decoder.restore(file, first);
    const squeeze::Result b = decoder.restore(file, second);
    fuzz::expect(a.restored == first.written(), "the count restored is what the sink took");
    fuzz::expect(a.status == b.status && a.restored == b.restored && first.digest() == second.digest(),
                 "a second restore of the same file gives the same");
    fuzz::expect(a.status != squeeze::Status::OK || a.restored_sum == a.stored_sum, "OK means the sums agree");
    return 0;
}
