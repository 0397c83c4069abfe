// SPDX-License-Identifier: MIT
// The page's entry point (morvelin_web.h): one input walked as
// morvelin-unpack walks it, its entries reported as JSON and their bytes
// kept for the page to show and save.
//
// The walk itself is the formats' (formats/walk.hpp); this file only turns
// what it tells into the report, and names each entry's file as
// morvelin-unpack names the file it writes: the restored name (or the
// stored one), in the folders of its path and a folder for each container
// it lies in.
#include "web/morvelin_web.h"

#include <new>
#include <string>
#include <vector>

#include "web/report.hpp"

namespace {

constexpr const char MESSAGE_NO_MEMORY[] = "not enough memory";

}  // namespace

struct morvelin_input {
    io::Bytes bytes;
    web::Report report;
    std::string json;
};

extern "C" {

morvelin_input* morvelin_new(size_t size) {
    if (size > MORVELIN_MAX_INPUT) return nullptr;
    try {
        auto* input = new morvelin_input;
        input->bytes.resize(size);
        return input;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

unsigned char* morvelin_buffer(morvelin_input* input) { return input->bytes.data(); }

// Memory that runs out ends the walk: its report says so, and keeps none of
// its entries.  (Where exceptions are not caught, as in the page's module,
// it aborts instead, and the page says so.)
const char* morvelin_walk(morvelin_input* input, const char* name, long today_days) {
    try {
        input->report = web::walk_input(name, input->bytes, today_days);
        input->json = web::report_json(input->report);
    } catch (const std::bad_alloc&) {
        input->report = {};
        input->report.name = name;
        input->report.kind = web::kind_name(input->bytes);
        input->report.message = MESSAGE_NO_MEMORY;
        input->report.failed = 1;
        input->json = web::report_json(input->report);
    }
    return input->json.c_str();
}

size_t morvelin_entry_count(const morvelin_input* input) { return input->report.entries.size(); }

const unsigned char* morvelin_entry_bytes(const morvelin_input* input, size_t index) {
    if (index >= input->report.entries.size()) return nullptr;
    return input->report.entries[index].bytes.data();
}

size_t morvelin_entry_size(const morvelin_input* input, size_t index) {
    if (index >= input->report.entries.size()) return 0;
    return input->report.entries[index].bytes.size();
}

void morvelin_free(morvelin_input* input) { delete input; }

}  // extern "C"
