// SPDX-License-Identifier: MIT
// How reading a ZIP archive or restoring one of its entries ends: a status,
// and the message the programs show for it.
#pragma once

#include "formats/outcome.hpp"

namespace zip {

enum class Status {
    OK,
    CUT_SHORT,           // the entry's data ends before its restored size is reached
    BAD_DATA,            // a code or a length that cannot be in the method's stream
    BAD_TREE,            // imploded: code lengths that make no valid prefix code
    CRC_MISMATCH,        // the restored bytes' CRC-32 differs from the stored one
    SIZE_MISMATCH,       // the restored size differs from the stored one
    ENCRYPTED,           // nothing written
    UNSUPPORTED_METHOD,  // nothing written
    ZIP64,               // sizes or an offset in ZIP64's fields: nothing written
    UNREAD,              // no local header where the directory says: nothing written
    OUTPUT_ERROR,        // the sink refused restored bytes
};

constexpr const char* message(Status status) {
    switch (status) {
        case Status::OK: return formats::MESSAGE_OK;
        case Status::CUT_SHORT: return "Unexpected EOF";
        case Status::BAD_DATA: return "damaged compressed data";
        case Status::BAD_TREE: return "a code table that makes no valid code";
        case Status::CRC_MISMATCH: return "CRC mismatch";
        case Status::SIZE_MISMATCH: return "restored size differs from the stored size";
        case Status::ENCRYPTED: return "encrypted";
        case Status::UNSUPPORTED_METHOD: return "unsupported method";
        case Status::ZIP64: return "ZIP64";
        case Status::UNREAD: return "no local header where the central directory says";
        case Status::OUTPUT_ERROR: return "Error in output stream";
    }
    return "";
}

constexpr formats::Outcome outcome(Status status) {
    switch (status) {
        case Status::OK: return formats::Outcome::OK;
        case Status::CUT_SHORT: return formats::Outcome::CUT_SHORT;
        case Status::BAD_DATA:
        case Status::BAD_TREE: return formats::Outcome::DAMAGED;
        case Status::CRC_MISMATCH:
        case Status::SIZE_MISMATCH: return formats::Outcome::CHECK_FAILED;
        case Status::ENCRYPTED:
        case Status::UNSUPPORTED_METHOD:
        case Status::ZIP64: return formats::Outcome::UNSUPPORTED;
        case Status::UNREAD: return formats::Outcome::DAMAGED;
        case Status::OUTPUT_ERROR: return formats::Outcome::OUTPUT_FAILED;
    }
    return formats::Outcome::DAMAGED;
}

}  // namespace zip
