// The frame of the three pad commands (state, kit, layout, resolved values),
// the sample assignment and the pad and mic settings.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "commands/command_args.h"
#include "commands/gurnick/gurnick_commands.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/kit_load.h"
#include "files/utf8_path.h"
#include "services/paths/paths.h"
#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"
#include "services/text/utf8.h"

namespace quelvor {

namespace {

// Two values closer than this count as equal, so the tiny error left by floating-point sums
// neither creates an override nor puts a control in the reply.
constexpr double k_same = 1e-9;

// Rounds to two decimals for replies, so 0.126 is shown as 0.13. NaN and infinity become null
// because JSON has no way to write them. Stored values keep their full precision.
json::Value rounded2(double v) {
    if (!std::isfinite(v)) return nullptr;
    return std::round(v * 100.0) / 100.0;
}

// Changes only the bytes A to Z, so the bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string pad_names_list() {
    std::string out;
    for (const ParamDescriptor& row : pad_param_table()) out += (out.empty() ? "" : ", ") + std::string(row.key);
    return out;
}

// What one command works on. Only the state is edited and written back; the layout and the
// resolved values are worked out once, before the edit, and serve as the fixed ground that names
// are looked up in and overrides are compared with.
struct Frame {
    KitState state;
    KitManifestPtr manifest;
    // The manifest combined with the user samples held in the state, so a pad that exists only
    // through a user sample can be found by name too.
    KitManifest layout;
    // The values that lie beneath the user's overrides. A setting equal to its value here needs no
    // override.
    ResolvedKitParams resolved;
};

// A note without a resolved entry gets default-constructed values, so callers needn't treat it as
// an error.
PadParams pad_base(const Frame& f, std::uint8_t note) {
    auto it = f.resolved.pads.find(note);
    return it == f.resolved.pads.end() ? PadParams() : it->second;
}

MicParams mic_base(const Frame& f, const std::string& mic) {
    auto it = f.resolved.mics.find(mic);
    return it == f.resolved.mics.end() ? MicParams() : it->second;
}

const PadDef* pad_on(const KitManifest& layout, std::uint8_t note) {
    for (const PadDef& p : layout.pads)
        if (p.note == note) return &p;
    return nullptr;
}

// Stores `v` for a row unless it equals the base, dropping empty maps.
template <class Key>
void set_override(std::map<Key, NumberMap>& all, const Key& owner, std::string_view key, double v, double base) {
    // Setting a control back to its base removes the override instead of storing a copy. With a
    // base of 0 and a stored 3, a new value of 0 erases the key, and the owner's map goes too if
    // that was its last key. The state thus holds only real differences.
    if (std::abs(v - base) < k_same) {
        if (auto it = all.find(owner); it != all.end()) {
            if (auto e = it->second.find(key); e != it->second.end()) it->second.erase(e);
            if (it->second.empty()) all.erase(it);
        }
        return;
    }
    all[owner][std::string(key)] = v;
}

// Rows with these units hold whole numbers inside a double, so the caller rounds what it parsed.
bool rounds_to_integer(std::string_view unit) { return unit == "bool" || unit == "group" || unit == "enum"; }

// Applies one set of changes to each pad named, then reports the controls that differ from their
// defaults. It edits the frame's state as it goes, and may fail halfway; the caller then drops the
// whole frame, so no half-made change is kept.
Result<json::Value> pad_set(Frame& f, const json::Value& args) {
    // Pads may be named by text or by number. Both arguments are gathered as text, so 36 and "36"
    // take the same path through the name lookup. Array entries of other kinds are skipped.
    std::vector<std::string> refs;
    if (const json::Value* pads = json::member(args, "pads"); pads != nullptr && pads->is_array())
        for (const json::Value& e : *pads) {
            if (e.is_string()) refs.push_back(e.get<std::string>());
            else if (auto n = json::as_u64(e)) refs.push_back(std::to_string(*n));
        }
    if (const json::Value* pad = json::member(args, "pad"))
        refs.push_back(pad->is_string() ? pad->get<std::string>() : json::write(*pad));
    if (refs.empty()) return fail("say which pad (pad) or pads");

    std::vector<std::uint8_t> notes;
    // A single "all" among the names selects the whole layout, and the other names are then not
    // checked.
    const bool all = std::any_of(refs.begin(), refs.end(), [](const std::string& r) { return ascii_lower(r) == "all"; });
    if (all) {
        for (const PadDef& p : f.layout.pads) notes.push_back(p.note);
    } else {
        // One unknown name fails the command before any pad is changed, and the message lists each
        // pad with its note so the caller can choose again.
        for (const std::string& r : refs) {
            auto note = normalize_pad_name(f.layout.pads, r);
            if (!note) {
                std::string list;
                for (const PadDef& p : f.layout.pads)
                    list += (list.empty() ? "" : ", ") + p.name + " (" + std::to_string(p.note) + ")";
                return fail("no pad '" + r + "' in " + f.layout.name + ". Pads: " + list);
            }
            notes.push_back(*note);
        }
    }
    // Only a JSON true counts; a string or a number does not trigger a reset.
    const bool reset = [&] {
        const json::Value* v = json::member(args, "reset");
        return v != nullptr && v->is_boolean() && v->get<bool>();
    }();
    // An empty or non-object "set" is treated as absent. It is then an error on its own, but
    // harmless beside a reset.
    const json::Value* set = json::member(args, "set");
    if (set != nullptr && (!set->is_object() || set->empty())) set = nullptr;
    if (set == nullptr && !reset) return fail("nothing to set: set takes " + pad_names_list());

    const auto rows = pad_param_table();
    json::Value items = json::Value::array();
    for (std::uint8_t note : notes) {
        // The reset must come before the settings are read: a relative change such as "+2" in the
        // same command then counts from the base value, not from the override just dropped.
        if (reset) f.state.pads.erase(note);
        const PadParams base = pad_base(f, note);
        if (set != nullptr)
            for (const auto& [key, value] : set->items()) {
                auto row = pad_param_index(key);
                if (!row) return fail("pads have no control '" + key + "'. Controls: " + pad_names_list());
                const ParamDescriptor& d = rows[*row];
                // Read from the state afresh for each key, so it includes what this command has
                // already stored for the pad.
                const double current = pad_params_for_note(f.state.pads, note, base)[*row];
                double v = 0.0;
                // A type given by name is stored as its position in the list, so "tape" becomes 1;
                // the order of the names is therefore part of the meaning of saved values. A
                // number, or a text for another control, goes through the general parser.
                if (*row == pp_sat_type && value.is_string()) {
                    static constexpr std::string_view types[] = {"soft", "tape", "tube", "hard"};
                    const std::string t = ascii_lower(value.get<std::string>());
                    auto at = std::find(std::begin(types), std::end(types), t);
                    if (at == std::end(types)) return fail("sat_type is one of soft, tape, tube, hard");
                    v = static_cast<double>(at - std::begin(types));
                } else {
                    auto parsed = parse_setting_value(value, current, key, d.unit);
                    if (!parsed) return fail(parsed.error());
                    v = *parsed;
                }
                // The limits apply to the final value, after a relative change was added: with a
                // maximum of 12 and a current value of 11, "+3" gives 12 rather than an error.
                v = std::clamp(v, d.min, d.max);
                if (rounds_to_integer(d.unit)) v = std::round(v);
                set_override(f.state.pads, note, d.key, v, base[*row]);
            }
        const PadParams effective = pad_params_for_note(f.state.pads, note, base);
        json::Value shape = json::Value::object();
        // The negated comparison also lets a NaN through as different from the default, and it
        // then appears as null in the reply.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!(std::abs(effective[i] - rows[i].default_value) <= k_same))
                shape[std::string(rows[i].key)] = rounded2(effective[i]);
        const PadDef* pad = pad_on(f.layout, note);
        items.push_back({{"pad", pad != nullptr ? json::Value(pad->name) : json::Value(nullptr)},
                         {"note", note},
                         {"shape", std::move(shape)}});
    }
    return json::Value{{"pads", std::move(items)}, {"track", ""}};
}

// Sets level, pan and mute on one mic or on all of them, then replies with the effective values of
// the whole layout, including mics that were not touched.
Result<json::Value> mic_set(Frame& f, const json::Value& args) {
    auto text = get_str_arg(args, "mic");
    if (!text) return fail(text.error());
    std::vector<std::string> chosen;
    if (ascii_lower(*text) == "all") {
        chosen = f.layout.mics;
    } else {
        // The first mic in layout order that equals the text or begins with it wins, so "ro" finds
        // "Room". Full Unicode lowercasing is used for the prefix, which makes accented names
        // match in either case.
        const std::string lowered = unicode_lowercase(*text);
        for (const std::string& m : f.layout.mics)
            if (equals_ignore_ascii_case(m, *text) || unicode_lowercase(m).starts_with(lowered)) {
                chosen.push_back(m);
                break;
            }
        if (chosen.empty()) {
            std::string list;
            for (const std::string& m : f.layout.mics) list += (list.empty() ? "" : ", ") + m;
            return fail(f.layout.name + " has no mic '" + *text + "'. Mics: " + list);
        }
    }
    for (const std::string& mic : chosen) {
        const MicParams base = mic_base(f, mic);
        // Absent arguments and those of the wrong kind leave the stored value alone. Levels and
        // pans are absolute here and clamped; unlike pad settings, they take no text and no
        // relative changes.
        if (const json::Value* v = json::member(args, "level_db"); v != nullptr && v->is_number())
            set_override(f.state.mics, mic, "level_db", std::clamp(*json::as_f64(*v), -60.0, 12.0), base.level_db);
        if (const json::Value* v = json::member(args, "pan"); v != nullptr && v->is_number())
            set_override(f.state.mics, mic, "pan", std::clamp(*json::as_f64(*v), -1.0, 1.0), base.pan);
        // Overrides are kept as numbers, so mute is stored as 1 or 0 and read back below with a
        // threshold of 0.5.
        if (const json::Value* v = json::member(args, "mute"); v != nullptr && v->is_boolean())
            set_override(f.state.mics, mic, "mute", v->get<bool>() ? 1.0 : 0.0, base.mute);
    }
    json::Value mics = json::Value::array();
    for (const std::string& mic : f.layout.mics) {
        const MicParams e = mic_params_for(f.state.mics, mic, mic_base(f, mic));
        mics.push_back({{"mic", mic}, {"level_db", rounded2(e.level_db)}, {"pan", rounded2(e.pan)}, {"mute", e.mute > 0.5}});
    }
    return json::Value{{"mics", std::move(mics)}, {"track", ""}};
}

// Reads a plain MIDI note, 0 to 127, with optional surrounding space and one leading plus.
// Anything else gives nullopt.
std::optional<std::uint8_t> note_number(std::string_view text) {
    text = trim_unicode(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Capping at 128 keeps a long run of digits from overflowing: "300" goes 3, 30, 128 and is
        // refused, while "0064" still gives 64.
        v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 128u);  // leading zeros count for nothing
    }
    if (v > 127) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

// Adds a user sample to a pad or removes all of a pad's user samples, then rebuilds the layout to
// report the resulting layers.
Result<json::Value> sample_assign(Frame& f, const json::Value& args) {
    std::string pad_text;
    if (const json::Value* p = json::member(args, "pad")) {
        if (p->is_string()) pad_text = p->get<std::string>();
        else if (auto n = json::as_u64(*p)) pad_text = std::to_string(*n);
    }
    std::optional<std::uint8_t> note;
    if (!trim_unicode(pad_text).empty()) note = normalize_pad_name(f.layout.pads, pad_text);
    // Known pad names come first. A bare note number is the fallback, which is how a sample can
    // open a pad the kit does not have.
    if (!note) note = note_number(pad_text);
    if (!note)
        return fail("no pad '" + pad_text + "' in " + f.layout.name +
                    ": give a pad name, or a MIDI note number to add a new pad");
    auto& list = f.state.samples;
    const auto of_note = [&](const Assign& a) { return a.note == *note; };
    const json::Value* remove = json::member(args, "remove");
    if (remove != nullptr && remove->is_boolean() && remove->get<bool>()) {
        if (std::none_of(list.begin(), list.end(), of_note)) return fail("that pad has no user samples");
        std::erase_if(list, of_note);
    } else {
        auto file = get_str_arg(args, "file");
        if (!file) return fail(file.error());
        const std::string expanded = expand_home_path(*file);
        // The error code form does not throw. If the path can't be resolved, for instance because
        // the file is missing, the expanded path is stored as given.
        std::error_code ec;
        const std::filesystem::path canonical = std::filesystem::canonical(platform::path_from_utf8(expanded), ec);
        Assign a;
        a.note = *note;
        a.file = ec ? expanded : path_text(canonical);
        if (auto mode = get_opt_str_arg(args, "mode")) {
            if (*mode != "replace" && *mode != "layer" && *mode != "rr" && *mode != "add_layer")
                return fail("mode is replace, layer, rr or add_layer");
            a.mode = *mode;
        }
        if (const json::Value* vel = json::member(args, "vel"); vel != nullptr && vel->is_array() && vel->size() == 2) {
            const auto lo = json::as_u64((*vel)[0]);
            const auto hi = json::as_u64((*vel)[1]);
            // Capped before narrowing, since 300 cast straight to a byte would wrap to 44. An end
            // that is not an unsigned integer falls back to 1 or 127.
            a.vel = std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(lo ? std::min<std::uint64_t>(*lo, 127) : 1),
                                                static_cast<std::uint8_t>(hi ? std::min<std::uint64_t>(*hi, 127) : 127)};
        }
        // The earlier samples go only after the file and mode arguments were accepted, and before
        // the new one is added, or it would be erased as well.
        if (a.mode == "replace") std::erase_if(list, of_note);
        if (auto layer = get_layer_arg(args))
            a.layer = static_cast<std::uint64_t>(std::trunc(std::max(*layer, 1.0))) - 1;
        a.mic = get_opt_str_arg(args, "mic");
        a.name = get_opt_str_arg(args, "name");
        list.push_back(std::move(a));
    }
    // The frame's layout predates the edit, so the reply needs a new one. If the note has no pad
    // in it, layers and pad are null.
    const KitManifest layout = build_kit_layout(*f.manifest, list);
    const PadDef* pad = pad_on(layout, *note);
    json::Value layers = nullptr;
    if (pad != nullptr) {
        layers = json::Value::array();
        for (const LayerDef& l : pad->layers)
            layers.push_back({{"vel", {l.vel[0], l.vel[1]}}, {"round_robins", l.rr.size()}});
    }
    return json::Value{{"layers", std::move(layers)},
                       {"note", *note},
                       {"pad", pad != nullptr ? json::Value(pad->name) : json::Value(nullptr)},
                       {"track", ""}};
}

// The letters-and-spaces tail of a text (its unit), and where it starts.
std::size_t unit_start(std::string_view s) {
    // Steps back one character at a time, so a multi-byte letter is never split. For "3 dB" it
    // passes B, d and the space, stops at the digit and returns 1. A text ending in a digit
    // returns its full length, which leaves "1e3" whole.
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t at = end - 1;
        while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
        const auto c = decode_utf8_at(s, at);
        // Malformed UTF-8 ends the walk, and its bytes stay in the number part, where parsing
        // refuses them.
        if (!c || at + c->length != end) break;
        const char32_t cp = c->code_point;
        const bool letter = cp == ' ' || (is_unicode_alnum(cp) && !(cp >= '0' && cp <= '9'));
        if (!letter) break;
        end = at;
    }
    return end;
}

}  // namespace

// Turns a JSON value into a setting. JSON numbers are absolute, but a text with a leading sign is
// relative: with a current value of 4, "-1.5" gives 2.5 while the number -1.5 gives -1.5. Limits
// are left to the caller.
Result<double> parse_setting_value(const json::Value& value, double current, std::string_view key,
                                   std::string_view unit) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) {
        const double v = *json::as_f64(value);
        if (!std::isfinite(v)) return fail(std::string(key) + ": give a number");
        return v;
    }
    if (!value.is_string()) return fail(std::string(key) + ": give a number");
    const std::string raw = value.get<std::string>();
    const std::string_view trimmed = trim_unicode(raw);
    const std::size_t cut = unit_start(trimmed);
    const std::string_view number_part = trimmed.substr(0, cut);
    const std::string suffix = ascii_lower(trim_unicode(trimmed.substr(cut)));
    // from_chars accepts a leading minus but not a plus, so pluses are stripped here; number_part
    // keeps the sign for the relative test further down.
    std::string_view digits = number_part;
    while (digits.starts_with('+')) digits.remove_prefix(1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // A well-formed number that does not fit a double, such as "1e999", gets the shorter message,
    // since it is a number after all.
    if (!digits.empty() && ec == std::errc::result_out_of_range && end == digits.data() + digits.size())
        return fail(std::string(key) + ": give a number");
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return fail(std::string(key) + ": '" + raw + "' is not a number (use 3, \"+2\" or \"-1.5\")");
    if (!std::isfinite(v)) return fail(std::string(key) + ": give a number");
    // Scaled before the relative step, so "+1k" on 500 Hz gives 1500. Other suffixes are accepted
    // and have no effect on the value.
    if (unit == "Hz" && (suffix == "k" || suffix == "khz")) v *= 1000.0;
    if (number_part.starts_with('+') || number_part.starts_with('-')) return current + v;
    return v;
}

// Builds the frame in order, as each step needs the one before: state, kit folder, manifest,
// layout, resolved values. Any name other than the two tested for is handled as a sample
// assignment.
CommandOutcome handle_pad_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    Frame f;
    f.state = parse_kit_state(ctx.state);
    const auto folder = resolve_kit_folder(f.state);
    if (!folder) return CommandOutcome::error("this Gurnick has no kit loaded (gurnick_kit_load)");
    auto manifest = load_manifest_cached(*folder);
    if (!manifest) return CommandOutcome::error(manifest.error());
    f.manifest = *manifest;
    f.layout = build_kit_layout(*f.manifest, f.state.samples);
    f.resolved = resolve_kit_pad_params(f.state, f.layout);
    Result<json::Value> reply = name == "gurnick_pad_set"   ? pad_set(f, args)
                                : name == "gurnick_mic_set" ? mic_set(f, args)
                                                            : sample_assign(f, args);
    if (!reply) return CommandOutcome::error(reply.error());
    // The only write to the context, reached after success, so a failed command leaves the
    // Gurnick's state as it was.
    ctx.state = write_gurnick_state(f.state);
    return CommandOutcome::reply(std::move(*reply));
}

}  // namespace quelvor
