// SPDX-License-Identifier: MIT
// The state of ZIP's unshrink decoder (methods.hpp).
#pragma once

#include <cstdint>

#include "formats/zip/methods.hpp"

namespace zip {

class Unshrinker {
public:
    Unshrinker() = default;
};

}  // namespace zip
