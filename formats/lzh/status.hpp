// SPDX-License-Identifier: MIT
// How reading a CP/M LZH file ends: a status, and the message the programs
// show for it.
#pragma once

#include "formats/outcome.hpp"

namespace lzh {

enum class Status {
    OK,
    NOT_LZH,         // the magic bytes are missing
    UNEXPECTED_EOF,  // the file ends before the decoder is done
    NEWER_REVISION,  // the header names a revision of the format after the newest known
    CHECKSUM,        // the trailer's sum differs from the restored bytes'
    OUTPUT_ERROR,    // the sink refused restored bytes
};

inline constexpr const char MESSAGE_NOT_LZH[] = "File not LZH encoded";
inline constexpr const char MESSAGE_NEWER_REVISION[] = "Needs newer program revision";
inline constexpr const char MESSAGE_UNEXPECTED_EOF[] = "Unexpected EOF";
inline constexpr const char MESSAGE_OUTPUT_ERROR[] = "Error in output stream";
inline constexpr const char MESSAGE_CHECKSUM[] = "Checksum failure";

// The message of a status; formats::MESSAGE_OK for OK.
constexpr const char* message(Status status) {
    switch (status) {
        case Status::OK: break;
        case Status::NOT_LZH: return MESSAGE_NOT_LZH;
        case Status::UNEXPECTED_EOF: return MESSAGE_UNEXPECTED_EOF;
        case Status::NEWER_REVISION: return MESSAGE_NEWER_REVISION;
        case Status::CHECKSUM: return MESSAGE_CHECKSUM;
        case Status::OUTPUT_ERROR: return MESSAGE_OUTPUT_ERROR;
    }
    return formats::MESSAGE_OK;
}

constexpr formats::Outcome outcome(Status status) {
    switch (status) {
        case Status::OK: break;
        case Status::NOT_LZH: return formats::Outcome::DAMAGED;
        case Status::UNEXPECTED_EOF: return formats::Outcome::CUT_SHORT;
        case Status::NEWER_REVISION: return formats::Outcome::UNSUPPORTED;
        case Status::CHECKSUM: return formats::Outcome::CHECK_FAILED;
        case Status::OUTPUT_ERROR: return formats::Outcome::OUTPUT_FAILED;
    }
    return formats::Outcome::OK;
}

}  // namespace lzh
