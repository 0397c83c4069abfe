// SPDX-License-Identifier: MIT
// libFuzzer target for the ARC archive reader: each input is walked as an
// archive (its entry headers, the search past damage, the problems, each
// described as the listing says it), then every entry is restored by its
// method (stored, packed, squeezed, crunched, squashed) twice, by one
// decoder kept from input to input as a program keeps its own, into sinks
// that keep a digest of what they take.  Every entry's data must lie inside
// the input, the two restores of an entry must end alike with the same
// bytes, and the count the reader reports must be what the sink took.
// Failures are statuses and problems; anything else, a sanitizer report, a
// broken rule or a hang, is a finding.
#include <cstdint>
#include <string>

#include "formats/arc/arc.hpp"
#include "tests/fuzz/fuzz_checks.hpp"

namespace {

arc::Decoder decoder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const io::ByteSpan file(data, size);
    (void)arc::is_arc_archive(file);
    const arc::Walk walk = arc::walk(file);
    for (const arc::WalkProblem& problem : walk.problems) (void)arc::describe(problem);
    for (const arc::Entry& entry : walk.entries) {
        fuzz::expect(entry.offset < size, "an entry starts inside the archive");
        fuzz::expect(fuzz::lies_within(entry.data, file), "an entry's data lies inside the archive");
        (void)arc::method_name(entry.method);
        fuzz::DigestSink first, second;
        const arc::Restored a = decoder.restore(entry, first);
        const arc::Restored b = decoder.restore(entry, second);
        fuzz::expect(a.restored == first.written(), "the count restored is what the sink took");
        fuzz::expect(a.status == b.status && a.restored == b.restored && a.crc == b.crc &&
                         first.digest() == second.digest(),
                     "a second restore of the same entry gives the same");
        (void)arc::message(a.status);
    }
    return 0;
}
