/*
 * Reads one named list of rows out of the embedded wavetable JSON, then picks single fields from a
 * row. Each failure, from a text that won't parse to a field of the wrong type, ends in an empty
 * list, an empty string or the caller's fallback, so callers need no error path.
 */
#include "dsp/vasp/tables/table_data.h"

#include "services/embedded.h"

namespace quelvor {

std::vector<json::Value> table_data_rows(const char* list) {
    auto text = embedded_file("vasp/wavetables.json");
    if (!text) return {};
    auto doc = json::parse(*text);
    if (!doc) return {};
    const json::Value* rows = json::member(*doc, list);
    if (rows == nullptr || !rows->is_array()) return {};
    // The rows are copied out because doc ends with this call.
    return std::vector<json::Value>(rows->begin(), rows->end());
}

std::string table_data_text(const json::Value& row, const char* key) {
    const json::Value* v = row.is_object() ? json::member(row, key) : nullptr;
    auto s = v ? json::as_string(*v) : std::nullopt;
    return s ? std::string(*s) : std::string();
}

std::uint64_t table_data_count(const json::Value& row, const char* key, std::uint64_t fallback) {
    const json::Value* v = row.is_object() ? json::member(row, key) : nullptr;
    auto n = v ? json::as_u64(*v) : std::nullopt;
    return n ? *n : fallback;
}

}  // namespace quelvor
