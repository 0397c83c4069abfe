// SPDX-License-Identifier: MIT
#include "formats/format.hpp"

#include <algorithm>

namespace formats {

const char* crc_text(CrcState state) {
    switch (state) {
        case CrcState::NOT_APPLICABLE: break;
        case CrcState::NOT_RECORDED: return "none";
        case CrcState::MATCHES: return "ok";
        case CrcState::MISMATCH: return "mismatch";
        case CrcState::UNREAD: return "unread";
    }
    return "-";
}

std::string without_folder(std::string_view stored_name) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < stored_name.size() && stored_name[i] != '\0'; ++i)
        if (stored_name[i] == '/' || stored_name[i] == '\\' || stored_name[i] == ':') from = i + 1;
    std::string_view rest = stored_name.substr(from);
    return std::string(rest.substr(0, std::min(rest.find('\0'), rest.size())));
}

StreamHeader header_named(std::string_view stored_name) {
    StreamHeader result;
    result.name_read = result.read = true;
    auto end = std::find_if(stored_name.begin(), stored_name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    result.output_name = without_folder(stored_name.substr(0, static_cast<std::size_t>(end - stored_name.begin())));
    return result;
}

std::string not_opened_message(const Format& format) { return std::string(format.description) + "; not opened here"; }

StreamHeader failed_header(const char* failure) {
    StreamHeader result;
    result.failure = failure;
    return result;
}

}  // namespace formats
