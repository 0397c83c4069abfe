// SPDX-License-Identifier: MIT
// The file an entry leaves, once the walk has told what its bytes came to:
// which bytes (none, as stored, restored, restored and padded to records, or
// restored once more because they were too large to hold), under which name
// and in which of its container's folders.  morvelin-unpack's extract and -c
// and the web page's saved files all follow this one rule; the names and
// folders are as stored, and each program makes them names it can create.
#pragma once

#include <string>
#include <vector>

#include "formats/walk.hpp"

namespace formats {

enum class Leaves {
    NOTHING,         // it cannot be read, its coding is not restored here, or it failed with nothing to keep
    STORED,          // its bytes as stored: plain, kept with -k, or of a coding that cannot be restored
    RESTORED,        // its restored bytes (padded when `padded` says so)
    RESTORED_AGAIN,  // the same, restored once more straight where they go: too large to hold
};

struct Leaving {
    Leaves leaves = Leaves::NOTHING;
    bool padded = false;               // RESTORED whole: padded to 128-byte records, as CP/M stored it
    std::string name;                  // the name wanted for its file (a compressed file's stored name, or its own)
    std::string own;                   // the entry's own file name, the fallback
    std::vector<std::string> folders;  // the folders it lies in inside its container, as stored
};

// keep_compressed: compressed files are kept as stored, not restored (-k).
Leaving what_it_leaves(const Entry& entry, const Examined& examined, bool keep_compressed);

// The name an entry's file, or the folder of a container it holds, is
// wanted under: a compressed file's stored name once restored, or its own.
std::string wanted_name(const Entry& entry, const Examined& examined);

// The restored bytes padded to whole records with CP/M's 0x1A.
io::Bytes padded_to_records(io::ByteSpan bytes);

}  // namespace formats
