#pragma once
// Reading the compiled-in table texts (names, categories, about texts, frame
// counts and recipe numbers). A row that fails to read keeps its defaults.
#include <cstdint>
#include <string>
#include <vector>

#include "services/json/json.h"

namespace quelvor {

// The rows of one list ("generators" or "recipes"); empty when unreadable.
std::vector<json::Value> table_data_rows(const char* list);

std::string table_data_text(const json::Value& row, const char* key);
std::uint64_t table_data_count(const json::Value& row, const char* key, std::uint64_t fallback);

}  // namespace quelvor
