// SPDX-License-Identifier: MIT
// SHA-256 of a byte string, as lowercase hex (for comparing restored files
// with published digests).
#pragma once

#include <string>

#include "tests/tools/lzh_encoder.hpp"

namespace e2e {
std::string sha256_hex(const lzh::Bytes& data);
}
