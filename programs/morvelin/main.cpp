// SPDX-License-Identifier: MIT
// MORVELIN: restores one CP/M LZH file per run.
#include "programs/morvelin/run.hpp"

int main(int argc, char** argv) { return run(argc, argv); }
