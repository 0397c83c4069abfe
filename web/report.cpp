// SPDX-License-Identifier: MIT
// The report as JSON (its fields are listed in morvelin_web.h).
#include "web/report.hpp"

#include "programs/unpack/json.hpp"

namespace web {

namespace {

using unpack::json_quote;

std::string json_list(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (const std::string& text : texts) {
        if (list.size() > 1) list += ',';
        list += json_quote(text);
    }
    list += ']';
    return list;
}

std::string json_text_or_null(const std::string& text) { return text.empty() ? "null" : json_quote(text); }

std::string json_when(const std::optional<formats::DateTime>& when) {
    if (!when) return "null";
    std::string list = "[";
    for (int part : {when->year, when->month, when->day, when->hour, when->minute, when->second}) {
        if (list.size() > 1) list += ',';
        list += std::to_string(part);
    }
    list += ']';
    return list;
}

std::string json_container(const ContainerRow& row) {
    return "{\"path\":" + json_list(row.path) + ",\"kind\":" + json_quote(row.kind) +
           ",\"problems\":" + json_list(row.problems) + ",\"warnings\":" + json_list(row.warnings) + ",\"folder\":" + json_quote(row.folder) +
           ",\"when\":" + json_when(row.when) + ",\"before\":" + std::to_string(row.before) + "}";
}

std::string json_entry(const EntryRow& row) {
    std::string json = "{\"path\":" + json_list(row.path);
    json += ",\"file\":" + json_quote(row.file);
    json += ",\"kind\":" + json_quote(row.kind);
    json += ",\"method\":" + json_quote(row.method);
    json += ",\"stored\":" + std::to_string(row.stored);
    json += ",\"restored\":" + (row.restored ? std::to_string(*row.restored) : std::string("null"));
    json += ",\"date\":" + (row.when ? json_quote(formats::date_text(row.when)) : std::string("null"));
    json += ",\"when\":" + json_when(row.when);
    json += ",\"crc\":" + json_quote(row.crc);
    json += std::string(",\"status\":") + (row.failures.empty() ? "\"ok\"" : "\"failed\"");
    json += ",\"failures\":" + json_list(row.failures);
    json += std::string(",\"damaged\":") + (row.damaged ? "true" : "false");
    json += std::string(",\"saved\":") + (row.saved ? "true" : "false");
    return json + "}";
}

template <class Row>
std::string json_rows(const std::vector<Row>& rows, std::string (*one)(const Row&)) {
    std::string json = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != 0) json += ",\n";
        json += one(rows[i]);
    }
    json += ']';
    return json;
}

}  // namespace

std::string report_json(const Report& report) {
    std::string json = "{\"name\":" + json_quote(report.name);
    json += ",\"kind\":" + json_text_or_null(report.kind);
    json += ",\"message\":" + json_text_or_null(report.message);
    json += ",\"containers\":" + json_rows(report.containers, json_container);
    json += ",\n\"entries\":" + json_rows(report.entries, json_entry);
    json += ",\"members\":" + std::to_string(report.members);
    json += ",\"ok\":" + std::to_string(report.ok);
    json += ",\"failed\":" + std::to_string(report.failed);
    return json + "}";
}

}  // namespace web
