/*
 * Converts the synth's state between JSON text and VaspState. Reading is all or nothing: one bad
 * field, or anything left after the record, gives the empty state and not a partly filled one.
 * Both directions keep empty slots as null, because a table's place in the list decides which
 * table number plays it.
 */
#include "dsp/vasp/vasp_state.h"

#include <array>

#include "services/json/json.h"

namespace quelvor {

namespace {

bool read_user_table(json::Reader& r, UserTable& t) {
    // The order here must match the case numbers below, and it is also the order in which a table
    // written as a plain array is read. All five fields are required.
    static constexpr std::array<json::Field, 5> fields = {{
        {"name", true}, {"about", true}, {"frames", true}, {"harm", true}, {"data", true}}};
    return json::read_record(r, "struct UserTable", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_string(t.name);
            case 1: return r.read_string(t.about);
            case 2: return r.read_u64(t.frames);
            case 3: return r.read_u64(t.harm);
            default: return r.read_string(t.data);
        }
    });
}

bool read_state(json::Reader& r, VaspState& s) {
    // Both fields may be left out, so "{}" reads as the empty state.
    static constexpr std::array<json::Field, 2> fields = {{{"preset", false}, {"user", false}}};
    return json::read_record(r, "struct VaspState", fields, [&](std::size_t i) {
        if (i == 0) {
            if (r.read_null()) {
                s.preset.reset();
                return true;
            }
            return r.read_string(s.preset.emplace());
        }
        if (!r.begin_array()) return false;
        s.user.clear();
        while (r.next_element()) {
            // The slot is added before its content is known, so a null still takes its place:
            // [null, table] puts the table in slot 2.
            auto& slot = s.user.emplace_back();
            if (r.read_null()) continue;
            if (!read_user_table(r, slot.emplace())) return false;
        }
        return r.ok();
    });
}

}  // namespace

VaspState parse_vasp_state(const std::optional<std::string>& text) {
    if (!text) return {};
    json::Reader r(*text);
    VaspState s;
    if (!read_state(r, s) || !r.finish()) return {};
    return s;
}

std::optional<std::string> write_vasp_state(const VaspState& state) {
    bool any_table = false;
    for (const auto& slot : state.user) any_table = any_table || slot.has_value();
    // A list of nothing but empty slots counts as no state, so two nulls that were read in are not
    // written back.
    if (!state.preset && !any_table) return std::nullopt;
    json::Record doc = json::Record::object();
    doc["preset"] = state.preset ? json::Record(*state.preset) : json::Record(nullptr);
    doc["user"] = json::Record::array();
    for (const auto& slot : state.user) {
        if (!slot) {
            doc["user"].push_back(nullptr);
            continue;
        }
        json::Record t = json::Record::object();
        t["name"] = slot->name;
        t["about"] = slot->about;
        t["frames"] = slot->frames;
        t["harm"] = slot->harm;
        t["data"] = slot->data;
        doc["user"].push_back(std::move(t));
    }
    return json::write(doc);
}

}  // namespace quelvor
