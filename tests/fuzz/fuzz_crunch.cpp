// SPDX-License-Identifier: MIT
// libFuzzer target for the crunched-file reader: each input is read as a
// crunched file (its header: name, stamp, info bytes; then the whole
// restore: the LZW codes with their widths, resets and the full table's
// reassignments, the run-length stage and the trailer's sum) twice, by one
// decoder kept from input to input as a program keeps its own, into sinks
// that keep a digest of what they take.  The two runs must end alike with
// the same bytes (the decoder carries nothing from one file to the next),
// and the count the reader reports must be what the sink took.  Failures
// are statuses; anything else, a sanitizer report, a broken rule or a hang,
// is a finding.
#include <cstdint>

#include "formats/crunch/decoder.hpp"
#include "formats/crunch/header.hpp"
#include "tests/fuzz/fuzz_checks.hpp"

namespace {

// Its tables are large: made once, as a program makes its own.
crunch::Decoder decoder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const io::ByteSpan file(data, size);
    crunch::Header header;
    if (crunch::read_header(file, header) == crunch::Status::OK) {
        fuzz::expect(fuzz::lies_within(header.stamp, file), "the stamp lies inside the file");
        fuzz::expect(header.data_offset <= size, "the codes start inside the file");
    }
    (void)crunch::is_crunched(file);
    fuzz::DigestSink first, second;
    const crunch::Result a = decoder.restore(file, first);
    const crunch::Result b = decoder.restore(file, second);
    fuzz::expect(a.restored == first.written(), "the count restored is what the sink took");
    fuzz::expect(a.status == b.status && a.restored == b.restored && first.digest() == second.digest(),
                 "a second restore of the same file gives the same");
    return 0;
}
