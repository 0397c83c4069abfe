// SPDX-License-Identifier: MIT
#include "formats/zip/shrink.hpp"

namespace zip {

Status unshrink(io::ByteSpan, std::uint64_t, io::ByteSink&, Unshrinker&) { return Status::UNSUPPORTED_METHOD; }

}  // namespace zip
