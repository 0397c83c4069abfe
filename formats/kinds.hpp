// SPDX-License-Identifier: MIT
// The one table of kinds: every kind of input or member the programs
// recognise, each with its name, its test on the first bytes, and its
// shape: a stream (one compressed file inside), a container (many entries),
// or plain bytes.  Programs ask this table, and only this table, what a
// file is.  A new format adds its folder and one row here.
#pragma once

#include "io/sink.hpp"

namespace formats {

enum class Kind { LZH, SQUEEZED, CRUNCHED, LIBRARY, ARC, PLAIN };

enum class Shape {
    STREAM,     // restores to one file
    CONTAINER,  // holds entries of its own
    PLAIN,      // anything else: kept as it is
};

struct KindInfo {
    Kind kind;
    const char* name;  // as listings show it
    Shape shape;
    bool (*recognise)(io::ByteSpan bytes);
};

// The first row whose test the bytes pass; plain bytes when none does.
const KindInfo& kind_of(io::ByteSpan bytes);
const KindInfo& info_of(Kind kind);

}  // namespace formats
