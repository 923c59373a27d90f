/*
 * Prints one built-in's catalogue row as JSON on standard output. run_params looks up the id,
 * copies the row's own fields and has param_record turn each parameter descriptor into an object
 * for the params array. The status is 2 for a wrong number of arguments, 1 for an unknown id and 0
 * once the text has been handed to stdout.
 */
#include <cstdio>
#include <string>

#include "catalogue/catalogue.h"
#include "services/json/json.h"
#include "tool.h"

namespace quelvor::tool {

namespace {

// The texts become strings of their own, and the limits and the default are passed on as the
// descriptor holds them.
json::Record param_record(const ParamDescriptor& p) {
    json::Record r = json::Record::object();
    r["key"] = std::string(p.key);
    r["unit"] = std::string(p.unit);
    r["description"] = std::string(p.description);
    r["min"] = p.min;
    r["max"] = p.max;
    r["default"] = p.default_value;
    return r;
}

}  // namespace

// One built-in's catalogue row as one JSON object, fields in a fixed order.
int run_params(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fputs("usage: quelvor-engine params ID\n", stderr);
        return 2;
    }
    const BuiltinDescriptor* row = find_builtin(args[0]);
    if (row == nullptr) {
        std::fprintf(stderr, "quelvor-engine: no built-in with id '%s'\n", args[0].c_str());
        return 1;
    }
    json::Record out = json::Record::object();
    out["id"] = std::string(row->id);
    out["name"] = std::string(row->name);
    out["instrument"] = row->instrument;
    out["description"] = std::string(row->description);
    json::Record params = json::Record::array();
    for (const auto& p : row->params) params.push_back(param_record(p));
    out["params"] = std::move(params);
    std::string text = json::write(out);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace quelvor::tool
