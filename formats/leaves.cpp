// SPDX-License-Identifier: MIT
// The file an entry leaves (see leaves.hpp).
#include "formats/leaves.hpp"

#include "io/streams.hpp"

namespace formats {

namespace {

// A failed entry leaves no file that holds nothing, nor one that was found
// only by searching past damage: either would stand under a real name as
// if it were the file.
Leaves which_bytes(const Entry& entry, const Examined& examined, bool keep_compressed) {
    // Past the bound, the bound's message is all the entry leaves: no file cut by it.
    if (entry.unread || examined.over_bound) return Leaves::NOTHING;
    const bool failed = !examined.failures.empty();
    if (failed && entry.past_damage) return Leaves::NOTHING;
    if (examined.decoded) {
        if (examined.over_limit) return Leaves::RESTORED_AGAIN;
        // Bytes passed on as they came went out already, however few.
        return failed && examined.restored_size == 0 && !examined.passed_on ? Leaves::NOTHING : Leaves::RESTORED;
    }
    if (entry.by_container) return Leaves::NOTHING;
    if (!is_decoded(entry) || keep_compressed) return failed && entry.data.empty() ? Leaves::NOTHING : Leaves::STORED;
    return Leaves::NOTHING;
}

}  // namespace

std::string wanted_name(const Entry& entry, const Examined& examined) {
    const bool restored_name = !entry.by_container && examined.decoded && examined.header.read;
    return restored_name ? examined.header.output_name : entry.default_file_name;
}

Leaving what_it_leaves(const Entry& entry, const Examined& examined, bool keep_compressed) {
    Leaving leaving;
    leaving.leaves = which_bytes(entry, examined, keep_compressed);
    // A restored file that pads to whole records (CP/M LZH) is padded; a
    // failed one keeps exactly what was restored.
    leaving.padded = leaving.leaves == Leaves::RESTORED && pads_records(entry) && examined.restore_ok;
    leaving.name = leaving.leaves == Leaves::STORED ? entry.default_file_name : wanted_name(entry, examined);
    leaving.own = entry.default_file_name;
    leaving.folders = entry.folders;
    return leaving;
}

io::Bytes padded_to_records(io::ByteSpan bytes) {
    io::Bytes padded(bytes.begin(), bytes.end());
    padded.resize((bytes.size() + io::RECORD_SIZE - 1) / io::RECORD_SIZE * io::RECORD_SIZE, io::RECORD_PAD_BYTE);
    return padded;
}

}  // namespace formats
