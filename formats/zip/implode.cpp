// SPDX-License-Identifier: MIT
#include "formats/zip/implode.hpp"

namespace zip {

Status explode(io::ByteSpan, std::uint64_t, bool, bool, io::ByteSink&, Exploder&) {
    return Status::UNSUPPORTED_METHOD;
}

}  // namespace zip
