// hendrove_rig: the chain edits (stages, cabinet and microphone, the amp).
#include <algorithm>
#include <cmath>
#include <limits>

#include "commands/command_args.h"
#include "commands/hendrove/hendrove_commands.h"
#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/cab.h"
#include "dsp/hendrove/describe.h"
#include "dsp/hendrove/stages.h"
#include "services/settings/settings.h"
#include "services/text/unicode_text.h"

namespace quelvor::hendrove {

namespace {

// The limit holds for each list on its own, so op_add can fill the pre and post lists with 8
// stages each, 16 in all.
constexpr std::size_t k_max_slots = 8;

CommandOutcome fail(std::string text) { return CommandOutcome::error(std::move(text)); }

// Replies with the whole chain after the edit, so a caller sees new positions and ids at once. The
// extra value is added just when both it and its key are given.
CommandOutcome chain_reply(const Rig& rig, std::optional<json::Value> extra_key = {}, const char* key = nullptr) {
    json::Value out = json::Value::object();
    out["chain"] = describe_rig_chain(rig);
    if (extra_key && key) out[key] = std::move(*extra_key);
    return CommandOutcome::reply(std::move(out));
}

// Accepts JSON numbers alone: a slot given as the text "2" counts as missing.
const json::Value* number_arg(const json::Value& args, const char* key) {
    const json::Value* v = args.is_object() ? json::member(args, key) : nullptr;
    return v != nullptr && v->is_number() ? v : nullptr;
}

// Converting a double outside the target type's range is undefined in C++, so the value is clamped
// to the 32-bit range first. The fraction is cut: 2.9 becomes 2, and -3 becomes 0, an id that
// next_slot_id and preset_slot do not start from.
std::uint32_t slot_id_of(const json::Value& v) {
    double d = std::clamp(v.get<double>(), 0.0, 4294967295.0);
    return static_cast<std::uint32_t>(d);
}

// Turns a requested position into an insert index from 0 to length, where length means the end.
// With length 3, -1 gives 0, 1.7 gives 1 and 9 gives 3. Comparing as doubles before the cast keeps
// huge values out of the conversion.
std::size_t position_of(const json::Value& v, std::size_t length) {
    double d = std::max(v.get<double>(), 0.0);
    if (d >= static_cast<double>(length)) return length;
    return static_cast<std::size_t>(d);
}

// Slot ids are shared by both lists, so an id alone tells which list holds the stage.
std::vector<Slot>* list_holding(Chain& chain, std::uint32_t id) {
    for (auto* list : {&chain.pre, &chain.post})
        for (const Slot& s : *list)
            if (s.id == id) return list;
    return nullptr;
}

// The pointer goes into the vector, so it must not be used after the list is inserted into or
// erased from.
Slot* slot_in(std::vector<Slot>& list, std::uint32_t id) {
    for (Slot& s : list)
        if (s.id == id) return &s;
    return nullptr;
}

std::string stage_ids_text() {
    std::string out;
    for (const StageKind& k : stage_kinds()) out += (out.empty() ? "" : ", ") + std::string(k.id);
    return out;
}

std::string cab_ids_text() {
    std::string out;
    for (const CabModel& m : cab_models()) out += (out.empty() ? "" : ", ") + std::string(m.id);
    return out;
}

// The cabinet op_amp falls back to. A clean bass amp gets the 4x10, other bass voicings the 8x10;
// a guitar voicing not named here, such as crunch, gets the closed 4x12.
std::string_view default_cab(Instrument inst, std::string_view voicing) {
    if (inst == Instrument::bass) return voicing == "clean" ? "4x10_bass" : "8x10_bass";
    if (voicing == "edge" || voicing == "fuzz") return "1x12_open";
    if (voicing == "clean") return "2x12_open";
    return "4x12_closed";
}

// The slot is built and checked in full before it is inserted, so a bad knob value or a full list
// leaves the chain alone. The stage kind, not the caller, decides between the pre and post list.
CommandOutcome op_add(const json::Value& args, Rig& rig) {
    auto kind_text = get_str_arg(args, "kind");
    if (!kind_text) return fail(kind_text.error());
    auto kind = find_stage_kind(*kind_text);
    if (!kind) return fail("no such pedal or rack effect; there are " + stage_ids_text());
    Slot slot;
    slot.kind = std::string(kind->id);
    slot.id = next_slot_id(rig.chain);
    slot.on = true;
    if (auto ok = set_slot_values(args, slot); !ok) return fail(ok.error());
    std::vector<Slot>& list = kind->post ? rig.chain.post : rig.chain.pre;
    if (list.size() >= k_max_slots) return fail("that part of the rig is full (8 at most)");
    // Without a numeric "at" the stage goes to the end of its list.
    std::size_t at = list.size();
    if (const json::Value* a = number_arg(args, "at")) at = position_of(*a, list.size());
    // Copied out because the slot is moved into the list before the reply is built.
    const std::uint32_t id = slot.id;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(slot));
    return chain_reply(rig, json::Value(id), "added");
}

CommandOutcome op_set(const json::Value& args, Rig& rig) {
    const json::Value* s = number_arg(args, "slot");
    if (s == nullptr) return fail("slot: the slot id");
    const std::uint32_t id = slot_id_of(*s);
    std::vector<Slot>* list = list_holding(rig.chain, id);
    if (list == nullptr) return fail("no such slot");
    Slot* slot = slot_in(*list, id);
    // args is known to be an object here, since number_arg found "slot" in it. The switch is set
    // before the knob values are checked, so a failure on the next step leaves the rig half
    // edited; hendrove_rig throws that copy away.
    if (const json::Value* on = json::member(args, "on"); on != nullptr && on->is_boolean()) slot->on = on->get<bool>();
    if (auto ok = set_slot_values(args, *slot); !ok) return fail(ok.error());
    return chain_reply(rig);
}

CommandOutcome op_remove(const json::Value& args, Rig& rig) {
    const json::Value* s = number_arg(args, "slot");
    if (s == nullptr) return fail("slot: the slot id");
    const std::uint32_t id = slot_id_of(*s);
    // Both erases run whatever the first one finds, and the sum tells whether the id was in either
    // list.
    std::size_t removed = std::erase_if(rig.chain.pre, [&](const Slot& x) { return x.id == id; }) +
                          std::erase_if(rig.chain.post, [&](const Slot& x) { return x.id == id; });
    if (removed == 0) return fail("no such slot");
    return chain_reply(rig);
}

// Moves a stage within the list that holds it; it does not cross between pre and post.
CommandOutcome op_move(const json::Value& args, Rig& rig) {
    const json::Value* s = number_arg(args, "slot");
    if (s == nullptr) return fail("slot: the slot id");
    const json::Value* to = number_arg(args, "to");
    if (to == nullptr) return fail("to: the new position");
    const std::uint32_t id = slot_id_of(*s);
    std::vector<Slot>* list = rig.chain.pre.end() != std::ranges::find(rig.chain.pre, id, &Slot::id) ? &rig.chain.pre
                              : rig.chain.post.end() != std::ranges::find(rig.chain.post, id, &Slot::id)
                                  ? &rig.chain.post
                                  : nullptr;
    if (list == nullptr) return fail("no such slot");
    auto it = std::ranges::find(*list, id, &Slot::id);
    Slot slot = std::move(*it);
    list->erase(it);
    // The position counts in the list without the moved slot. Moving A in [A, B, C] to 1 first
    // leaves [B, C] and then gives [B, A, C]; 2 or more puts it last. Using the size from before
    // the erase could give an index past the end.
    std::size_t at = position_of(*to, list->size());
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), std::move(slot));
    return chain_reply(rig);
}

// Each argument is optional, and what is not given stays as it is. A cab or mic that is not text
// is passed over, but a position or distance that is neither a number nor text is an error.
CommandOutcome op_cab(const json::Value& args, Rig& rig) {
    Chain& c = rig.chain;
    if (const json::Value* cab = json::member(args, "cab"); cab != nullptr && cab->is_string()) {
        const std::string& given = cab->get_ref<const std::string&>();
        // "own" clears the cabinet choice instead of naming a model, so it is tested before the
        // lookup.
        if (equals_ignore_ascii_case(trim_unicode(given), "own")) {
            c.cab.reset();
        } else if (auto model = find_cab_model(given)) {
            // Stores the model's id, not the text as typed.
            c.cab = std::string(model->id);
        } else {
            return fail("no cabinet '" + given + "'; there are " + cab_ids_text() + ", or own");
        }
    }
    if (const json::Value* mic = json::member(args, "mic"); mic != nullptr && mic->is_string()) {
        std::string m = unicode_lowercase(trim_unicode(mic->get_ref<const std::string&>()));
        if (m != "dynamic" && m != "ribbon" && m != "condenser") return fail("mic: dynamic, ribbon or condenser");
        c.mic = m;
    }
    if (const json::Value* pos = json::member(args, "mic_pos")) {
        // Signed text moves the microphone from where it is: at 0.3, "+0.1" gives 0.4, and "+1"
        // gives 1.3, which is clamped to 1.
        auto v = parse_param_value(*pos, c.mic_pos, "mic_pos");
        if (!v) return fail(v.error());
        c.mic_pos = std::clamp(*v, 0.0, 1.0);
    }
    if (const json::Value* dist = json::member(args, "mic_dist")) {
        auto v = parse_param_value(*dist, c.mic_dist, "mic_dist");
        if (!v) return fail(v.error());
        // The distance is held between 1 and 30, so "-10" from 4 ends at 1.
        c.mic_dist = std::clamp(*v, 1.0, 30.0);
    }
    return chain_reply(rig);
}

// Swaps the amp and keeps the stages and the microphone. The name is tried as a voicing id first,
// so a saved rig named like a voicing of that instrument is not reached here. The knob parameters
// live in the context and are not touched.
CommandOutcome op_amp(const json::Value& args, Rig& rig) {
    auto name = get_str_arg(args, "amp");
    if (!name) return fail(name.error());
    Instrument inst = rig.instrument;
    if (auto text = get_opt_str_arg(args, "instrument")) {
        InstrumentFilter f = parse_instrument(*text);
        if (f != InstrumentFilter::any) inst = f == InstrumentFilter::bass ? Instrument::bass : Instrument::guitar;
    }
    std::string key = unicode_lowercase(trim_unicode(*name));
    // Lets a voicing be named as people write it: "High Gain" becomes "high_gain".
    std::ranges::replace(key, ' ', '_');

    const auto rows = amp_voicings(inst);
    Rig next;
    if (std::ranges::any_of(rows, [&](const AmpVoicing& r) { return r.id == key; })) {
        next = new_amp_rig(inst, key);
        next.chain = rig.chain;
        auto model = next.chain.cab ? find_cab_model(*next.chain.cab) : std::nullopt;
        // The current cabinet stays if it suits the instrument. It is replaced when none is set or
        // when its model belongs to the other instrument, as when a guitar rig on a 4x12 turns
        // into a bass amp.
        if (!next.chain.cab || (model && model->family != inst)) next.chain.cab = std::string(default_cab(inst, key));
    } else {
        auto saved = find_user_preset("hendrove", *name);
        if (!saved) {
            std::string ids;
            for (const AmpVoicing& r : rows) ids += (ids.empty() ? "" : ", ") + std::string(r.id);
            return fail("no amp '" + *name + "': a voicing (" + ids + ") or a saved rig");
        }
        auto parsed = parse_rig_json(saved->state);
        if (!parsed) return fail("that saved rig can't be read");
        if (auto fits = check_model_size(*parsed); !fits) return fail(fits.error());
        next = std::move(*parsed);
        // A saved rig brings its own cabinet setting, even an unset one, while the rest of the
        // chain comes from the current rig. It has to be taken out before the chain is
        // overwritten.
        std::optional<std::string> cab = std::move(next.chain.cab);
        next.chain = rig.chain;
        next.chain.cab = std::move(cab);
    }
    // The rig is replaced as the last step, so each failure above leaves it as it was. The reply
    // reads the name from rig because next has been moved from.
    rig = std::move(next);
    return chain_reply(rig, json::Value(rig.name), "amp");
}

}  // namespace

// One more than the highest id in either list: 1, 2 and 5 give 6, and an empty chain gives 1. Gaps
// are not filled, so the new id is not held by any slot in the chain.
std::uint32_t next_slot_id(const Chain& chain) {
    std::uint32_t top = 0;
    for (const auto* list : {&chain.pre, &chain.post})
        for (const Slot& s : *list) top = std::max(top, s.id);
    return top + 1;
}

// Missing "values", or values that are not an object, is a success that changes nothing, so op_set
// can be used just to switch a stage on or off.
Result<void> set_slot_values(const json::Value& args, Slot& slot) {
    const json::Value* values = args.is_object() ? json::member(args, "values") : nullptr;
    if (values == nullptr || !values->is_object()) return {};
    auto kind = find_stage_kind(slot.kind);
    if (!kind) return std::unexpected("unknown slot kind");
    for (const auto& [name, value] : values->items()) {
        // A knob is found by its exact key or by its label in any ASCII case, and is stored under
        // the key either way.
        const StageParam* row = nullptr;
        for (const StageParam& p : kind->params)
            if (p.key == name || equals_ignore_ascii_case(p.label, name)) {
                row = &p;
                break;
            }
        if (row == nullptr) {
            std::string keys;
            for (const StageParam& p : kind->params) keys += (keys.empty() ? "" : ", ") + std::string(p.key);
            return std::unexpected(std::string(kind->display_name) + " has no knob '" + name + "'; it has " + keys);
        }
        auto v = parse_param_value(value, slot_param_value(slot, row->key), name);
        if (!v) return std::unexpected(v.error());
        // Values are written one by one, so an error on a later knob leaves the earlier ones set.
        // Callers must drop the slot on failure: op_add's is local, and op_set relies on
        // hendrove_rig doing it.
        slot.v[std::string(row->key)] = std::clamp(*v, row->min, row->max);
    }
    return {};
}

// On an error the rig may be partly changed, so the caller must not keep it.
CommandOutcome edit_rig_chain(const json::Value& args, Rig& rig) {
    auto op = get_str_arg(args, "op");
    if (!op) return fail(op.error());
    if (*op == "add") return op_add(args, rig);
    if (*op == "set") return op_set(args, rig);
    if (*op == "remove") return op_remove(args, rig);
    if (*op == "move") return op_move(args, rig);
    // Empties both stage lists; the cabinet, the microphone and the amp stay.
    if (*op == "clear") {
        rig.chain.pre.clear();
        rig.chain.post.clear();
        return chain_reply(rig);
    }
    if (*op == "cab") return op_cab(args, rig);
    if (*op == "amp") return op_amp(args, rig);
    return fail("op '" + *op + "': add, set, remove, move, clear, cab or amp");
}

}  // namespace quelvor::hendrove
