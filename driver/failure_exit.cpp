// SPDX-License-Identifier: MIT
// A failure ends the process: the message on standard error, status 1.
#include <cstdio>
#include <cstdlib>

#include "driver/streams.hpp"

void end_with_failure(const char* text) {
    std::fprintf(stderr, "\n%s\n", text);
    std::exit(1);  // the ordinary exit flushes and closes the console streams
}
