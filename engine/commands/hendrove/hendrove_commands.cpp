/*
 * Runs the amp rig commands: run_hendrove_command picks a handler by name, and the handler reads
 * its JSON arguments and answers with a reply or an error. Knob values go through
 * parse_param_value, which resolves relative text, and then apply_hendrove_param_edits, which fits
 * them to the catalogue rows. The rig itself lives as JSON text in the context's state: handlers
 * parse it with context_rig, and those that change it write it back whole. hendrove_rig and
 * hendrove_load replace that state only after every step that can fail has passed.
 */
#include "commands/hendrove/hendrove_commands.h"

#include <charconv>
#include <cmath>

#include "catalogue/catalogue.h"
#include "commands/command_args.h"
#include "dsp/common/snap_stepped_param.h"
#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/build.h"
#include "dsp/hendrove/describe.h"
#include "files/utf8_path.h"
#include "services/settings/settings.h"
#include "services/text/unicode_text.h"

namespace quelvor::hendrove {

namespace {

constexpr std::string_view k_id = "hendrove";

// Without a catalogue row the span is empty instead of a null being read, so find_row finds
// nothing and hendrove_set ends in its "nothing to set" error.
std::span<const ParamDescriptor> param_rows() {
    const BuiltinDescriptor* row = find_builtin(k_id);
    return row ? row->params : std::span<const ParamDescriptor>{};
}

// The pointer refers to the catalogue's own element, not to a copy, and is null for an unknown
// key.
const ParamDescriptor* find_row(std::string_view key) {
    for (const auto& r : param_rows())
        if (r.key == key) return &r;
    return nullptr;
}

std::string not_a_number_text(std::string_view name, std::string_view given) {
    return std::string(name) + ": '" + std::string(given) + "' is not a number (use 3, \"+2\" or \"-1.5\")";
}

// JSON has no NaN or infinity, so a value that is not finite goes out as null.
json::Value params_json(const ParamMap& params) {
    json::Value out = json::Value::object();
    for (const auto& [k, v] : params) out[k] = std::isfinite(v) ? json::Value(v) : json::Value(nullptr);
    return out;
}

// The reply carries the whole parameter map, not just the keys that changed.
CommandOutcome edits_reply(const CommandContext& ctx) {
    json::Value out = json::Value::object();
    out["edits"] = params_json(ctx.params);
    return CommandOutcome::reply(std::move(out));
}

const char* instrument_name(Instrument i) { return i == Instrument::bass ? "bass" : "guitar"; }

// Compares two booleans: filter bass with a bass rig gives true == true, filter guitar with a
// guitar rig false == false, and both pass. `any` has to be tested first, because the comparison
// would treat it like guitar.
bool passes(InstrumentFilter f, Instrument i) {
    return f == InstrumentFilter::any || (f == InstrumentFilter::bass) == (i == Instrument::bass);
}

// Collects the edits first and applies them together, so one unreadable value leaves every knob as
// it was. The loop walks the catalogue rows, not the arguments, so a key in args that matches no
// row is passed over.
CommandOutcome hendrove_set(const json::Value& args, CommandContext& ctx) {
    // Just a real boolean true resets; 1 or the text "true" does not.
    const bool reset = args.is_object() && args.contains("reset") && args["reset"].is_boolean() && args["reset"].get<bool>();
    std::map<std::string, double> edits;
    for (const auto& row : param_rows()) {
        // The A/B switch belongs to hendrove_ab, which checks for a target first. Skipping it here
        // also means a reset leaves it where it is.
        if (row.key == "ab") continue;
        const std::string key(row.key);
        auto have = ctx.params.find(key);
        // On a reset, relative values count from the default. With a default of 5 and a knob now
        // at 8, "+2" gives 7 with reset and 10 without.
        double current = reset || have == ctx.params.end() ? row.default_value : have->second;
        const json::Value* v = args.is_object() ? json::member(args, key) : nullptr;
        // An explicit null counts as not given, so with reset it falls to the default below.
        if (v != nullptr && !v->is_null()) {
            auto value = parse_param_value(*v, current, key);
            if (!value) return CommandOutcome::error(value.error());
            edits[key] = *value;
        } else if (reset) {
            // Rows that were not named go back to their defaults, so reset plus one value changes
            // that knob and clears the others.
            edits[key] = row.default_value;
        }
    }
    if (edits.empty())
        return CommandOutcome::error(
            "nothing to set: give gain, bass, mid, treble, presence, tight, cab_blend, level_db or input_db");
    if (auto ok = apply_hendrove_param_edits(ctx.params, edits); !ok) return CommandOutcome::error(ok.error());
    return edits_reply(ctx);
}

CommandOutcome hendrove_ab(const json::Value& args, CommandContext& ctx) {
    const json::Value* t = args.is_object() ? json::member(args, "target") : nullptr;
    if (t == nullptr || !t->is_boolean()) return CommandOutcome::error("target: true or false");
    const bool on = t->get<bool>();
    // Switching on needs a target to play; switching off is accepted without one.
    if (on) {
        // A target the registry does not hold cannot play either.
        Rig rig = context_rig(ctx);
        if (!rig.target || !find_target_clip(*rig.target))
            return CommandOutcome::error(
                "this rig has no target section to play (it was loaded, not captured in this project)");
    }
    if (auto ok = apply_hendrove_param_edits(ctx.params, {{"ab", on ? 1.0 : 0.0}}); !ok)
        return CommandOutcome::error(ok.error());
    return edits_reply(ctx);
}

// The chain ops work on a rig parsed from the state. Some ops change it before they fail, so the
// state is written just on success and a failed edit is dropped with the local copy.
CommandOutcome hendrove_rig(const json::Value& args, CommandContext& ctx) {
    Rig rig = context_rig(ctx);
    CommandOutcome out = edit_rig_chain(args, rig);
    if (!out.is_error()) ctx.state = write_rig_json(rig);
    return out;
}

const AmpVoicing& voicing_row(const Rig& rig) { return find_amp_voicing(rig.instrument, rig.voicing); }

json::Value listing_entry(std::string_view name, Instrument inst, std::string_view voicing, std::string_view about) {
    json::Value e = json::Value::object();
    e["name"] = std::string(name);
    e["instrument"] = instrument_name(inst);
    e["voicing"] = std::string(voicing);
    e["about"] = std::string(about);
    return e;
}

// Builds three lists under one filter. An instrument text that parse_instrument does not know
// filters nothing, and the same goes for a missing one.
CommandOutcome hendrove_rigs(const json::Value& args) {
    InstrumentFilter filter = InstrumentFilter::any;
    if (auto text = get_opt_str_arg(args, "instrument")) filter = parse_instrument(*text);

    json::Value starting = json::Value::array();
    for (const Rig& rig : make_starting_rigs())
        if (passes(filter, rig.instrument))
            starting.push_back(listing_entry(rig.name, rig.instrument, rig.voicing, voicing_row(rig).description));

    json::Value presets = json::Value::array();
    for (const RigPreset& p : rig_presets()) {
        Instrument inst = p.bass ? Instrument::bass : Instrument::guitar;
        if (passes(filter, inst)) presets.push_back(listing_entry(p.name, inst, p.voicing, p.about));
    }

    json::Value user = json::Value::array();
    for (const UserPreset& p : list_user_presets(k_id)) {
        auto rig = parse_rig_json(p.state);
        // A saved preset whose state does not parse as a rig is left out of the list; it does not
        // fail the command.
        if (!rig || !passes(filter, rig->instrument)) continue;
        json::Value e = json::Value::object();
        e["name"] = p.name;
        e["instrument"] = instrument_name(rig->instrument);
        // For a rig that plays a NAM capture the list shows "nam" in place of its voicing name.
        e["voicing"] = rig->nam ? std::string("nam") : rig->voicing;
        e["captured"] = rig->report.has_value();
        // The score is a number just when a report exists, is marked as scored and holds a finite
        // value; otherwise the key is still there, as null.
        e["score"] = rig->report && rig->report->scored && std::isfinite(rig->report->score)
                         ? json::Value(rig->report->score)
                         : json::Value(nullptr);
        e["source"] = rig->report ? json::Value(rig->report->source) : json::Value(nullptr);
        e["nam"] = rig->nam ? json::Value(describe_nam_model(*rig->nam)) : json::Value(nullptr);
        user.push_back(std::move(e));
    }

    json::Value out = json::Value::object();
    out["folder"] = platform::path_to_utf8(user_presets_dir(k_id));
    out["rig_presets"] = std::move(presets);
    out["starting_rigs"] = std::move(starting);
    out["user_rigs"] = std::move(user);
    return CommandOutcome::reply(std::move(out));
}

CommandOutcome hendrove_save(const json::Value& args, const CommandContext& ctx) {
    auto name = get_str_arg(args, "name");
    if (!name) return CommandOutcome::error(name.error());
    const std::string trimmed(trim_unicode(*name));
    Rig rig = context_rig(ctx);
    rig.name = trimmed;
    // The saved rig drops its target section and that section's level. This must come before
    // write_rig_json below. The context's own rig keeps its target, since this is a separate copy.
    rig.target.reset();
    rig.target_rms = 0;

    UserPreset preset;
    preset.name = trimmed;
    preset.type = std::string(k_id);
    preset.category = instrument_name(rig.instrument);
    preset.about = saved_rig_about(rig);
    preset.tags = {preset.category, rig.nam ? std::string("nam") : rig.voicing};
    preset.state = write_rig_json(rig);
    preset.params = ctx.params;
    // The A/B switch plays the target, which the saved rig no longer has, so its position is not
    // saved either.
    preset.params.erase("ab");
    auto path = save_user_preset(preset);
    if (!path) return CommandOutcome::error(path.error());
    json::Value out = json::Value::object();
    out["file"] = platform::path_to_utf8(*path);
    out["saved"] = trimmed;
    return CommandOutcome::reply(std::move(out));
}

CommandOutcome hendrove_load(const json::Value& args, CommandContext& ctx) {
    auto loaded = load_hendrove_rig(args, ctx);
    if (!loaded) return CommandOutcome::error(loaded.error());
    // Starting from the defaults, not from the current knobs, means a parameter the loaded rig
    // does not mention goes to its default.
    ParamMap params = default_param_map(k_id);
    // The edits go into the local map, so a failure here returns with the context's parameters and
    // state both unchanged.
    if (auto ok = apply_hendrove_param_edits(params, loaded->params); !ok) return CommandOutcome::error(ok.error());
    ctx.params = std::move(params);
    ctx.state = write_rig_json(loaded->rig);
    json::Value out = json::Value::object();
    out["rig"] = loaded->rig.name;
    return CommandOutcome::reply(std::move(out));
}

}  // namespace

// A JSON number is absolute even when negative, while a signed text is an offset. With current at
// 5, the number -1.5 gives -1.5, "-1.5 dB" gives 3.5, "+2" gives 7 and "3" gives 3. No range is
// applied here; callers clamp the result.
Result<double> parse_param_value(const json::Value& value, double current, std::string_view name) {
    if (value.is_number()) {
        double v = value.get<double>();
        if (!std::isfinite(v)) return std::unexpected(not_a_number_text(name, json::write(value)));
        return v;
    }
    if (!value.is_string()) return std::unexpected(std::string(name) + ": give a number");
    const std::string& given = value.get_ref<const std::string&>();
    std::string_view t = trim_unicode(given);
    const bool relative = !t.empty() && (t.front() == '+' || t.front() == '-');
    std::string_view rest = t;
    // Trailing letters and blanks are dropped as a unit without being interpreted. "inf" and "nan"
    // consist of letters alone, so nothing is left of them and they are refused below.
    auto is_unit_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '\t';
    };
    while (!rest.empty() && is_unit_char(rest.back())) rest.remove_suffix(1);
    while (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    double number = 0;
    // std::from_chars does not accept a leading plus, which is why it was stripped above. A minus
    // stays, so the number is already negative and the sum below serves both signs. The end check
    // refuses leftovers, as in "3x4".
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(number))
        return std::unexpected(not_a_number_text(name, given));
    double out = relative ? current + number : number;
    // Two finite numbers can still add up to infinity, so the sum is checked too.
    if (!std::isfinite(out)) return std::unexpected(not_a_number_text(name, given));
    return out;
}

// Unknown text is no error. It gives `any`, which op_amp reads as "keep the rig's instrument".
InstrumentFilter parse_instrument(std::string_view text) {
    std::string t = unicode_lowercase(trim_unicode(text));
    if (t == "guitar" || t == "gtr" || t == "electric guitar") return InstrumentFilter::guitar;
    if (t == "bass" || t == "bass guitar") return InstrumentFilter::bass;
    return InstrumentFilter::any;
}

// An unknown key stops the loop with the keys before it already written. hendrove_load therefore
// passes a local map, and hendrove_set builds its edits from catalogue keys.
Result<void> apply_hendrove_param_edits(ParamMap& params, const std::map<std::string, double>& edits) {
    for (const auto& [key, value] : edits) {
        const ParamDescriptor* row = find_row(key);
        if (row == nullptr) {
            std::string valid;
            for (const auto& r : param_rows()) valid += (valid.empty() ? "" : ", ") + std::string(r.key);
            return std::unexpected("'hendrove' has no parameter '" + key + "'. Valid: " + valid);
        }
        // Clamps before snapping, so snap_stepped_param gets a value within the row's range.
        params[key] = snap_stepped_param(k_id, key, std::clamp(value, row->min, row->max));
    }
    return {};
}

// State that does not parse gives the default rig instead of an error, so a command that then
// writes the state replaces the old text with one based on that rig.
Rig context_rig(const CommandContext& ctx) {
    if (auto rig = parse_rig_json(ctx.state)) return std::move(*rig);
    return new_amp_rig(Instrument::guitar, "crunch");
}

// A capture is described by its model alone; voicing and report are used just for rigs without
// one.
std::string saved_rig_about(const Rig& rig) {
    if (rig.nam) return "NAM capture (" + describe_nam_model(*rig.nam) + ")";
    std::string out = std::string(voicing_row(rig).display_name) + " voicing";
    if (rig.report) out += ", captured from " + rig.report->source;
    return out;
}

// Names must match exactly. hendrove_rigs gets no context and hendrove_save a const one, so
// neither can change the rig that plays.
CommandOutcome run_hendrove_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (name == "hendrove_set") return hendrove_set(args, ctx);
    if (name == "hendrove_ab") return hendrove_ab(args, ctx);
    if (name == "hendrove_rig") return hendrove_rig(args, ctx);
    if (name == "hendrove_rigs") return hendrove_rigs(args);
    if (name == "hendrove_save") return hendrove_save(args, ctx);
    if (name == "hendrove_load") return hendrove_load(args, ctx);
    return CommandOutcome::not_handled();
}

}  // namespace quelvor::hendrove
