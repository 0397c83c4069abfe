// SPDX-License-Identifier: MIT
// The state of ZIP's explode decoder (methods.hpp).
#pragma once

#include <cstdint>

#include "formats/zip/methods.hpp"

namespace zip {

class Exploder {
public:
    Exploder() = default;
};

}  // namespace zip
