// SPDX-License-Identifier: MIT
// What the fuzz targets hold a reader to, beyond the sanitizers: a broken
// rule is a finding (a message and abort, which libFuzzer reports with the
// input).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "io/sink.hpp"

namespace fuzz {

// More than any real file restores to, and little enough that a run that
// would restore far more ends soon: the sink refuses the rest.
inline constexpr std::size_t RESTORE_LIMIT = 4 << 20;

inline void expect(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
}

// A view that a reader hands back lies inside the bytes it was given.
inline bool lies_within(io::ByteSpan part, io::ByteSpan whole) {
    return part.empty() || (part.data() >= whole.data() && part.size() <= whole.size() &&
                            part.data() - whole.data() <= static_cast<std::ptrdiff_t>(whole.size() - part.size()));
}

}  // namespace fuzz
