/*
 * Reads the factory preset names from an embedded JSON array and maps two retired names to present
 * ones. A missing file or one that is not an array gives an empty list, and that result is kept as
 * long as the program runs.
 */
#include "dsp/vasp/vasp_preset_names.h"

#include <vector>

#include "services/embedded.h"
#include "services/json/json.h"
#include "services/text/unicode_text.h"

namespace quelvor {

std::span<const std::string> vasp_factory_preset_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        auto text = embedded_file("vasp/factory-preset-names.json");
        if (!text) return out;
        auto doc = json::parse(*text);
        if (!doc || !doc->is_array()) return out;
        // Entries that are not strings are passed over, so the names after them move up one place.
        for (const auto& v : *doc)
            if (auto s = json::as_string(v)) out.emplace_back(*s);
        return out;
    }();
    return names;
}

std::string vasp_preset_alias(std::string_view name) {
    // The trimmed view serves the comparison alone; a name without an alias is returned with its
    // blanks.
    std::string_view t = trim_unicode(name);
    if (equals_ignore_ascii_case(t, "moog bass")) return "Ladder Bass";
    if (equals_ignore_ascii_case(t, "wurli")) return "Reed Piano";
    return std::string(name);
}

}  // namespace quelvor
