// SPDX-License-Identifier: MIT
// The state of ZIP's unreduce decoder (methods.hpp).
#pragma once

#include <cstdint>

#include "formats/zip/methods.hpp"

namespace zip {

class Unreducer {
public:
    Unreducer() = default;
};

}  // namespace zip
