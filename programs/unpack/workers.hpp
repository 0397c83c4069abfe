// SPDX-License-Identifier: MIT
// morvelin-unpack -t over many inputs at once, in worker processes.
#pragma once

#include <string>
#include <vector>

#include "programs/unpack/run_state.hpp"
#include "programs/unpack/targets.hpp"

namespace unpack {

using InputHandler = void (*)(Run& run, Folder& top, const std::string& name);

// Tests the inputs spread over worker processes, printing what each input
// printed in their order; false when they were not worth spreading (one
// input, one processor, standard input among them, a system without fork):
// then nothing was done.
bool test_in_workers(Run& run, Folder& top, const std::vector<std::string>& inputs, InputHandler handle);

}  // namespace unpack
