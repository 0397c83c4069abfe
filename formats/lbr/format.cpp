// SPDX-License-Identifier: MIT
#include "formats/lbr/format.hpp"

#include <algorithm>

namespace lbr {

namespace {

formats::CrcState crc_state(CrcState state) {
    switch (state) {
        case CrcState::NOT_RECORDED: break;
        case CrcState::MATCHES: return formats::CrcState::MATCHES;
        case CrcState::MISMATCH: return formats::CrcState::MISMATCH;
    }
    return formats::CrcState::NOT_RECORDED;
}

formats::Entry entry_of(const Member& member, long today) {
    formats::Entry entry;
    entry.name = display_name(member.entry);
    entry.is_member = true;
    entry.data = member.data;  // its kind, and so what restores it, is the table's to say
    entry.crc = member.overlaps ? formats::CrcState::UNREAD : crc_state(member.crc);
    entry.cut_short = member.cut_short;
    entry.unread = member.overlaps;
    if (member.overlaps) entry.damage.push_back(overlap_message(member));
    if (member.cut_short) entry.damage.push_back(MESSAGE_CUT_SHORT);
    if (member.crc == CrcState::MISMATCH) entry.damage.push_back(MESSAGE_CRC);
    entry.when = modification_time(member.entry, today);
    entry.default_file_name = file_name(member.entry);
    return entry;
}

}  // namespace

bool begins_as_library(io::ByteSpan start) {
    return start.size() >= ENTRY_SIZE && is_directory_entry(read_entry(start.first(ENTRY_SIZE)));
}

void read_library(io::ByteSpan bytes, const formats::ReadLimits& limits, formats::Container& container) {
    const Directory directory = read_directory(bytes);
    const char* state = formats::crc_text(crc_state(directory.crc));
    container.facts.push_back({"directory_crc", std::string("\"") + state + "\"", std::string("directory crc ") + state});
    const long today = day_number(limits.today_days);
    bool members_check = true;  // every member's own CRC is recorded and matches
    for (const Member& member : read_members(bytes, directory)) {
        if (container.entries.size() == limits.max_entries) {
            container.problems.push_back(formats::MESSAGE_TOO_MANY_ENTRIES);
            break;
        }
        container.entries.push_back(entry_of(member, today));
        members_check = members_check && container.entries.back().crc == formats::CrcState::MATCHES;
    }
    // A directory whose own CRC is wrong but whose every member checks out
    // has lost nothing: its members' places and lengths were right.
    if (directory.crc == CrcState::MISMATCH)
        (members_check ? container.warnings : container.problems).push_back(MESSAGE_DIRECTORY_CRC);
}

}  // namespace lbr
