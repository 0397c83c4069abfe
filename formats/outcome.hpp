// SPDX-License-Identifier: MIT
// How any read or restore of any format ends, in the few words a program
// decides by.  Each format keeps its own status enum, with a message for
// each value; it maps every status onto one of these outcomes, and its
// message for success is MESSAGE_OK, the same for every format.  A program
// chooses what to do by the outcome and shows the message: it never
// compares message texts.
#pragma once

namespace formats {

enum class Outcome {
    OK,
    DAMAGED,        // the data cannot be what the format writes: a bad code, a bad tree, a bad header
    CHECK_FAILED,   // restored, but a CRC, a sum or a length disagrees with the stored one
    CUT_SHORT,      // the data ends before the format says it does
    UNSUPPORTED,    // a coding or revision not restored here: nothing written
    OUTPUT_FAILED,  // the sink refused restored bytes
};

inline constexpr const char MESSAGE_OK[] = "OK";

}  // namespace formats
