// SPDX-License-Identifier: MIT
#include "formats/zip/reduce.hpp"

namespace zip {

Status unreduce(io::ByteSpan, std::uint64_t, int, io::ByteSink&, Unreducer&) { return Status::UNSUPPORTED_METHOD; }

}  // namespace zip
