// hendrove_load: a rig by name (user rig, rig preset, starting rig), a NAM
// capture file, or a cabinet switch on the capture that plays.
#include <algorithm>
#include <array>

#include "commands/command_args.h"
#include "commands/hendrove/hendrove_commands.h"
#include "dsp/hendrove/amp.h"
#include "services/settings/settings.h"
#include "services/text/unicode_text.h"

namespace quelvor::hendrove {

namespace {

using V = std::pair<std::string_view, double>;

// The p_ tables hold amp parameters, which hendrove_load clamps to the catalogue rows. The other
// pair tables hold stage knobs, which preset_slot copies without a clamp, so their values must
// already be in range. RigPreset keeps just views of these arrays, which is why they live at
// namespace scope.
constexpr V p_sparkle[] = {{"presence", 1.5}, {"treble", 2}};
constexpr V hall_sparkle[] = {{"size", 55}, {"decay", 2.6}, {"mix", 24}};
// Empty braces mean the stage is added without any knob value stored in its slot.
constexpr PresetSlot pre_sparkle[] = {{"squeeze", {}}, {"chorus", {}}};
constexpr PresetSlot post_sparkle[] = {{"hall", hall_sparkle}};

constexpr V p_blues[] = {{"mid", 1.5}};
constexpr V od_blues[] = {{"drive", 3}, {"tone", 6}, {"level", 4}};
constexpr V echo_blues[] = {{"time", 120}, {"feedback", 10}, {"mix", 16}};
constexpr V hall_blues[] = {{"mix", 12}};
constexpr PresetSlot pre_blues[] = {{"overdrive", od_blues}};
constexpr PresetSlot post_blues[] = {{"echo", echo_blues}, {"hall", hall_blues}};

constexpr V p_rock[] = {{"gain", 3}};
constexpr V hall_rock[] = {{"size", 35}, {"decay", 1.2}, {"mix", 10}};
constexpr PresetSlot post_rock[] = {{"hall", hall_rock}};

constexpr V p_modern[] = {{"mid", -1.5}, {"tight", 0.4}};
constexpr V gate_modern[] = {{"threshold", -52}, {"release", 80}};
constexpr V od_modern[] = {{"drive", 1}, {"tone", 7}, {"level", 6}};
constexpr V echo_modern[] = {{"time", 420}, {"feedback", 18}, {"mix", 7}};
constexpr PresetSlot pre_modern[] = {{"gate", gate_modern}, {"overdrive", od_modern}};
constexpr PresetSlot post_modern[] = {{"echo", echo_modern}};

constexpr V p_ambient[] = {{"treble", 1}};
constexpr V sq_ambient[] = {{"sustain", 7}};
constexpr V trem_ambient[] = {{"rate", 4}, {"depth", 30}};
constexpr V echo_ambient[] = {{"time", 720}, {"feedback", 55}, {"mix", 34}};
constexpr V hall_ambient[] = {{"size", 90}, {"decay", 7}, {"mix", 42}};
constexpr PresetSlot pre_ambient[] = {{"squeeze", sq_ambient}, {"tremolo", trem_ambient}};
constexpr PresetSlot post_ambient[] = {{"echo", echo_ambient}, {"hall", hall_ambient}};

constexpr V p_fuzz[] = {{"gain", -4}};
constexpr V fuzz_fuzz[] = {{"fuzz", 8}, {"tone", 4}};
constexpr PresetSlot pre_fuzz[] = {{"fuzz", fuzz_fuzz}};

constexpr V sq_grit[] = {{"sustain", 6}, {"attack", 20}};
constexpr PresetSlot pre_grit[] = {{"squeeze", sq_grit}};
constexpr V sq_clean[] = {{"sustain", 4}};
constexpr PresetSlot pre_bass_clean[] = {{"squeeze", sq_clean}};

// The fields are positional, and name, about, voicing, cab and mic share one type, so two swapped
// texts would still compile. The voicing is looked up for the instrument chosen by the last flag.
// Names must differ when case is ignored, because load_by_name takes the first match.
constexpr RigPreset k_presets[] = {
    {"Clean sparkle", "compressor and chorus into a clean amp, 2x12, hall", "clean", p_sparkle, pre_sparkle,
     post_sparkle, "2x12_open", "condenser", 0.35, 6, false},
    {"Blues crunch", "overdrive into an amp on the edge, 1x12, slapback", "edge", p_blues, pre_blues, post_blues,
     "1x12_open", "dynamic", 0.3, 3, false},
    {"Classic rock", "a cranked crunch amp into a 4x12", "crunch", p_rock, {}, post_rock, "4x12_closed", "dynamic",
     0.25, 2, false},
    {"Modern high gain", "gate and a tight boost into high gain, 4x12", "high_gain", p_modern, pre_modern,
     post_modern, "4x12_closed", "dynamic", 0.2, 2, false},
    {"Ambient swells", "compressor and tremolo, long echo, big hall", "clean", p_ambient, pre_ambient, post_ambient,
     "2x12_open", "ribbon", 0.4, 8, false},
    {"Fuzz wall", "fuzz into a crunch amp, 4x12", "crunch", p_fuzz, pre_fuzz, {}, "4x12_closed", "dynamic", 0.35, 3,
     false},
    {"Bass grit", "compressor into a gritty bass amp, 8x10", "grit", {}, pre_grit, {}, "8x10_bass", "dynamic", 0.4, 6,
     true},
    {"Bass clean", "clean bass amp, 4x10", "clean", {}, pre_bass_clean, {}, "4x10_bass", "dynamic", 0.3, 4, true},
};

std::string lower(std::string_view s) { return unicode_lowercase(s); }

// "file" counts only as a text that is not blank.
std::optional<std::string> file_arg(const json::Value& args) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("file");
    if (it == args.end() || !it->is_string()) return std::nullopt;
    std::string_view t = trim_unicode(it->get_ref<const std::string&>());
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The optional keeps "not given" apart from false, which load_hendrove_rig needs to tell a cabinet
// switch from a plain load.
std::optional<bool> cab_arg(const json::Value& args) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("cab");
    if (it == args.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::map<std::string, double> pairs_map(std::span<const V> pairs) {
    std::map<std::string, double> out;
    for (const auto& [k, v] : pairs) out[std::string(k)] = v;
    return out;
}

// Searches from the most to the least specific: user rigs, rig presets, starting rigs by full
// name, then starting rigs by part of the name or by voicing. A user rig therefore hides a preset
// of the same name. Case is ignored throughout.
Result<LoadedRig> load_by_name(const json::Value& args) {
    auto name = get_str_arg(args, "rig");
    if (!name) return std::unexpected("give rig (a rig name) or file (a .nam capture)");
    const std::string key = lower(trim_unicode(*name));

    auto user = list_user_presets("hendrove");
    for (const UserPreset& p : user) {
        if (lower(trim_unicode(p.name)) != key) continue;
        // A user rig that does not parse is passed over and the search goes on, so a preset or
        // starting rig of that name can still load. One that parses but is too large ends the
        // search with its own error.
        if (auto rig = parse_rig_json(p.state)) {
            if (auto fits = check_model_size(*rig); !fits) return std::unexpected(fits.error());
            std::map<std::string, double> params(p.params.begin(), p.params.end());
            return LoadedRig{std::move(*rig), std::move(params)};
        }
    }
    for (const RigPreset& preset : rig_presets())
        if (lower(preset.name) == key) return LoadedRig{rig_from_preset(preset), pairs_map(preset.params)};

    auto starting = make_starting_rigs();
    // The parameter map is empty here, so hendrove_load leaves the knobs at their defaults.
    for (const Rig& rig : starting)
        if (lower(rig.name) == key) return LoadedRig{clone_rig(rig), {}};
    // Voicing ids use underscores, so "high gain" is compared as "high_gain". The first match
    // wins, and make_starting_rigs lists guitars first, so a voicing id that both instruments have
    // gives the guitar rig.
    std::string spaced = key;
    std::replace(spaced.begin(), spaced.end(), ' ', '_');
    for (const Rig& rig : starting)
        if (lower(rig.name).find(key) != std::string::npos || rig.voicing == spaced) return LoadedRig{clone_rig(rig), {}};

    std::vector<std::string> names;
    for (const UserPreset& p : user) names.push_back(p.name);
    return std::unexpected(no_rig_message(*name, starting, names));
}

}  // namespace

std::span<const RigPreset> rig_presets() noexcept { return k_presets; }

// The counter goes up before it is used, so ids start at 1.
Slot preset_slot(std::uint32_t& counter, std::string_view kind, std::span<const std::pair<std::string_view, double>> values) {
    Slot slot;
    slot.id = ++counter;
    slot.kind = std::string(kind);
    slot.on = true;
    for (const auto& [k, v] : values) slot.v[std::string(k)] = v;
    return slot;
}

// Builds the amp from the voicing and then replaces its whole chain. The preset's amp parameters
// are not part of the rig; load_by_name returns them beside it.
Rig rig_from_preset(const RigPreset& preset) {
    Rig rig = new_amp_rig(preset.bass ? Instrument::bass : Instrument::guitar, preset.voicing);
    rig.name = std::string(preset.name);
    Chain chain;
    // One counter runs through both lists, which keeps ids unique across the chain: "Clean
    // sparkle" gets squeeze 1, chorus 2 and hall 3, and next_slot_id would then give 4.
    std::uint32_t counter = 0;
    for (const PresetSlot& s : preset.pre) chain.pre.push_back(preset_slot(counter, s.kind, s.values));
    for (const PresetSlot& s : preset.post) chain.post.push_back(preset_slot(counter, s.kind, s.values));
    chain.cab = std::string(preset.cab);
    chain.mic = std::string(preset.mic);
    chain.mic_pos = preset.mic_pos;
    chain.mic_dist = preset.mic_dist;
    rig.chain = std::move(chain);
    return rig;
}

// One new rig for each voicing, guitars before basses; the loose match in load_by_name depends on
// that order.
std::vector<Rig> make_starting_rigs() {
    std::vector<Rig> rigs;
    for (auto inst : {Instrument::guitar, Instrument::bass})
        for (const AmpVoicing& row : amp_voicings(inst)) rigs.push_back(new_amp_rig(inst, row.id));
    return rigs;
}

std::string no_rig_message(std::string_view requested, std::span<const Rig> starting, std::span<const std::string> user_rigs) {
    std::string out = "no rig '" + std::string(requested) + "'. Starting rigs: ";
    for (std::size_t i = 0; i < starting.size(); ++i) out += (i ? ", " : "") + starting[i].name;
    out += ". User rigs: ";
    for (std::size_t i = 0; i < user_rigs.size(); ++i) out += (i ? ", " : "") + user_rigs[i];
    return out;
}

// A file wins over a rig name, and its cab choice goes along with it. A boolean cab alone switches
// the cabinet of the capture that plays. If a "rig" key is present, whatever its value, the switch
// is not taken and, without a file, cab is ignored.
Result<LoadedRig> load_hendrove_rig(const json::Value& args, const CommandContext& ctx) {
    auto file = file_arg(args);
    auto cab = cab_arg(args);
    if (args.is_object() && !args.contains("rig") && !file && cab) return switch_capture_cab(ctx, *cab);
    if (file) return load_capture_file(*file, args, cab);
    return load_by_name(args);
}

}  // namespace quelvor::hendrove
