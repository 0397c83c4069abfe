// SPDX-License-Identifier: MIT
// A failure unwinds to the caller, which reports it and goes on.
#include "driver/streams.hpp"

void end_with_failure(const char* text) { throw FatalFailure{text}; }
