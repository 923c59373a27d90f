/*
 * Turns the embedded catalogue JSON into read-only tables of built-ins and their parameters, and
 * answers lookups over them. The first lookup runs catalogue(), which parses the data and has
 * load_rows fill the table rows and then the extra rows; load_list reads each named parameter list
 * once, so rows naming the same list share it. Descriptors hold only views, so the strings and
 * lists behind them must stay where they are. Bad data ends the process with a message, which lets
 * the lookups skip checks of their own.
 */
#include "catalogue/catalogue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "services/embedded.h"
#include "services/json/json.h"

namespace quelvor {

namespace {

// Built once and never freed; every text view points into `texts`.
struct Catalogue {
    // A deque leaves existing elements in place when it grows. In a vector the strings would move,
    // and views of short strings stored inside the string object would dangle.
    std::deque<std::string> texts;
    // Map nodes do not move on insertion, so a span into one list survives the loading of the
    // next.
    std::map<std::string, std::vector<ParamDescriptor>, std::less<>> lists;
    std::vector<BuiltinDescriptor> table;
    std::vector<BuiltinDescriptor> extra;
};

// Must not return: callers dereference the checked value straight after the call.
[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "quelvor: built-in catalogue: %s\n", what.c_str());
    std::abort();
}

// The view is of the stored copy, not of the argument, which is gone when this returns.
std::string_view keep(Catalogue& c, std::string s) { return c.texts.emplace_back(std::move(s)); }

const std::vector<ParamDescriptor>& load_list(Catalogue& c, const std::string& name) {
    auto it = c.lists.find(name);
    if (it != c.lists.end()) return it->second;
    auto text = embedded_file("catalogue/params/" + name + ".json");
    if (!text) broken("missing parameter list " + name);
    auto doc = json::parse(*text);
    if (!doc || !doc->is_array()) broken("parameter list " + name + ": " + (doc ? "not an array" : doc.error()));
    std::vector<ParamDescriptor> rows;
    std::set<std::string_view> keys;
    for (const auto& r : *doc) {
        // The size test comes first, so the cells are indexed only in a row of exactly six.
        if (!r.is_array() || r.size() != 6 || !r[0].is_string() || !r[1].is_string() || !r[2].is_string() ||
            !r[3].is_number() || !r[4].is_number() || !r[5].is_number())
            broken("parameter list " + name + ": malformed row");
        ParamDescriptor d;
        d.key = keep(c, r[0].get<std::string>());
        d.unit = keep(c, r[1].get<std::string>());
        d.description = keep(c, r[2].get<std::string>());
        d.min = r[3].get<double>();
        d.max = r[4].get<double>();
        d.default_value = r[5].get<double>();
        // The range check alone would let an infinite bound through: 0 <= 1 <= infinity holds.
        if (!std::isfinite(d.min) || !std::isfinite(d.max) || !std::isfinite(d.default_value))
            broken("parameter " + name + "." + std::string(d.key) + " is not a finite number");
        if (!(d.min <= d.default_value && d.default_value <= d.max))
            broken("parameter " + name + "." + std::string(d.key) + " has its default outside its range");
        // With a repeated key, default_param_map would keep only the first default and end up
        // shorter than the list.
        if (!keys.insert(d.key).second) broken("parameter list " + name + " repeats the key " + std::string(d.key));
        rows.push_back(d);
    }
    if (rows.empty()) broken("parameter list " + name + " is empty");
    // Moving the vector keeps its buffer, and the list is cached only after all its rows have
    // passed.
    return c.lists.emplace(name, std::move(rows)).first->second;
}

bool is_plain_id(std::string_view id) {
    if (id.empty()) return false;
    for (char ch : id)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
    return true;
}

void load_rows(Catalogue& c, const json::Value& rows, std::vector<BuiltinDescriptor>& out,
               std::set<std::string_view>& ids) {
    for (const auto& r : rows) {
        const json::Value* id = json::member(r, "id");
        const json::Value* name = json::member(r, "name");
        const json::Value* desc = json::member(r, "description");
        const json::Value* inst = json::member(r, "instrument");
        const json::Value* params = json::member(r, "params");
        if (!id || !id->is_string() || !name || !name->is_string() || !desc || !desc->is_string() || !inst ||
            !inst->is_boolean() || !params || !params->is_string())
            broken("malformed row");
        BuiltinDescriptor d;
        // Stored before the checks because `ids` keeps a view of it.
        d.id = keep(c, id->get<std::string>());
        if (!is_plain_id(d.id)) broken("row id '" + std::string(d.id) + "' is not lower-case ASCII");
        // Both load_rows calls share `ids`, so an id cannot appear in the table and again among
        // the extra rows, where find_builtin would not reach it.
        if (!ids.insert(d.id).second) broken("row id " + std::string(d.id) + " appears twice");
        d.name = keep(c, name->get<std::string>());
        d.description = keep(c, desc->get<std::string>());
        d.instrument = inst->get<bool>();
        const auto& list = load_list(c, params->get<std::string>());
        d.params = std::span<const ParamDescriptor>(list.data(), list.size());
        out.push_back(d);
    }
}

const Catalogue& catalogue() {
    // Concurrent first callers wait for a single build. The static is a plain pointer, so nothing
    // is destroyed at exit.
    static const Catalogue* c = [] {
        auto* cat = new Catalogue();
        auto text = embedded_file("catalogue/builtins.json");
        if (!text) broken("missing catalogue/builtins.json");
        auto doc = json::parse(*text);
        if (!doc) broken(doc.error());
        const json::Value* table = json::member(*doc, "table");
        const json::Value* extra = json::member(*doc, "extra");
        if (!table || !table->is_array() || !extra || !extra->is_array()) broken("catalogue needs table and extra");
        std::set<std::string_view> ids;
        load_rows(*cat, *table, cat->table, ids);
        load_rows(*cat, *extra, cat->extra, ids);
        return cat;
    }();
    return *c;
}

bool is_former_id(std::string_view id) noexcept {
    constexpr std::string_view former = "quenrick";
    if (id.size() != former.size()) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        char ch = id[i];
        // Folds ASCII capitals only, without the locale: 'Q' becomes 'q' and other bytes stay as
        // they are.
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != former[i]) return false;
    }
    return true;
}

}  // namespace

const BuiltinDescriptor* find_builtin(std::string_view id) noexcept {
    const Catalogue& c = catalogue();
    // Swapped before the scans, so both look for the current id.
    if (is_former_id(id)) id = "vintrel";
    for (const auto& row : c.table)
        if (row.id.size() == id.size() && row.id == id) return &row;
    for (const auto& row : c.extra)
        if (row.id.size() == id.size() && row.id == id) return &row;
    return nullptr;
}

ParamMap default_param_map(std::string_view id) {
    ParamMap map;
    const BuiltinDescriptor* row = find_builtin(id);
    // A loaded list has at least one row, so an empty map can only mean an unknown id.
    if (row == nullptr) return map;
    for (const auto& p : row->params) map.emplace(std::string(p.key), p.default_value);
    return map;
}

std::span<const BuiltinDescriptor> catalogue_table() { return catalogue().table; }
std::span<const BuiltinDescriptor> catalogue_extra() { return catalogue().extra; }

int param_index(const BuiltinDescriptor& row, std::string_view key) noexcept {
    for (std::size_t i = 0; i < row.params.size(); ++i)
        if (row.params[i].key == key) return static_cast<int>(i);
    return -1;
}

}  // namespace quelvor
