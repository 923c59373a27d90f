// Saving the playing kit, with the user's samples and overrides folded in,
// as a self-contained user kit: kit.json, 48 kHz FLAC samples and the source
// kit's licence file, built in "user/.saving-ID" and moved into place.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <unordered_map>

#include "commands/gurnick/gurnick_commands.h"
#include "dsp/gurnick/kit_assembly.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/kit_load.h"
#include "dsp/gurnick/pack_install.h"
#include "dsp/gurnick/pad_params.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/flac_writer.h"
#include "services/audio/resample.h"
#include "services/paths/paths.h"
#include "services/paths/save_claim.h"
#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

namespace fs = std::filesystem;

constexpr double k_rate = 48000.0;
constexpr std::string_view k_saving_prefix = k_saving_kit_prefix;

bool is_flac_name(const fs::path& source) {
    const std::string name = path_text(source.filename());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 4) return false;
    return equals_ignore_ascii_case(std::string_view(name).substr(dot + 1), "flac");
}

bool is_absolute_text(std::string_view p) {
    if (p.starts_with('/') || p.starts_with("\\\\")) return true;
    return p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

// A stored name below "samples/" not yet taken in this save: "-2", "-3", ...
// before ".flac", the base cut so that the file and its writer's ".tmp" fit
// the systems' limit (long pad or mic names).
std::string unique_name(std::set<std::string>& taken, const std::string& base) {
    const auto named = [&](int n) {
        const std::string tail = (n == 1 ? std::string() : "-" + std::to_string(n)) + ".flac";
        const std::size_t room = k_max_name_bytes - tail.size() - std::string_view(".tmp").size();
        return "samples/" + std::string(cut_at_char_boundary(base, room)) + tail;
    };
    std::string name = named(1);
    for (int n = 2; taken.contains(name); ++n) name = named(n);
    taken.insert(name);
    return name;
}

// A sample stored at 48 kHz as the sampler played it. The converter reads
// its output n at input time n·from/to − 64 (k_resample_delay_frames), so its
// output starts 64 input frames late. A file above 48 kHz reaches the
// sampler through that same converter when the kit loads, delay and all, and
// is stored so. A file below it plays at its own rate, undelayed: it is
// padded at the front so that the delay is a whole number of output frames
// (83 frames at 44.1 kHz make 160), and those are dropped, so every hit
// sounds when it sounded before; padding at the end keeps the converter's
// last 64 frames. Rates with no such whole number keep under half a frame.
AudioChannels resample_keeping_time(AudioChannels channels, double from_rate) {
    if (!(from_rate > 0.0) || !std::isfinite(from_rate) || std::abs(from_rate - k_rate) < 0.5) return channels;
    if (from_rate > k_rate) return resample_to_rate(std::move(channels), from_rate, k_rate);
    const double ratio = k_rate / from_rate;
    std::size_t lead = 0;
    constexpr double delay = k_resample_delay_frames;
    double drop = std::round(delay * ratio);
    for (std::size_t k = 0; k < 4096; ++k) {
        const double d = (delay + static_cast<double>(k)) * ratio;
        if (std::abs(d - std::round(d)) < 1e-6) {
            lead = k;
            drop = std::round(d);
            break;
        }
    }
    for (auto& ch : channels) {
        ch.insert(ch.begin(), lead, 0.0f);
        ch.insert(ch.end(), static_cast<std::size_t>(k_resample_delay_frames), 0.0f);
    }
    AudioChannels out = resample_to_rate(std::move(channels), from_rate, k_rate);
    for (auto& ch : out) ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(std::min<double>(drop, static_cast<double>(ch.size()))));
    return out;
}

Status store_sample(const fs::path& source, const fs::path& target) {
    auto audio = decode_audio_file(source);
    if (!audio) return fail(audio.error());
    if (is_flac_name(source) && std::abs(audio->sample_rate - k_rate) <= 0.5) {
        std::error_code ec;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail("cannot copy " + path_text(source) + ": " + ec.message());
        return {};
    }
    AudioChannels channels = resample_keeping_time(std::move(audio->channels), audio->sample_rate);
    std::size_t first = SIZE_MAX;
    for (const auto& ch : channels)
        for (std::size_t i = 0; i < ch.size() && i < first; ++i)
            if (std::abs(ch[i]) > 0.003f) {
                first = i;
                break;
            }
    const std::size_t start = first == SIZE_MAX ? 0 : (first > 48 ? first - 48 : 0);
    for (auto& ch : channels) ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(std::min(start, ch.size())));
    // The writer's text names the file already.
    return write_flac(target, channels, static_cast<std::uint32_t>(k_rate));
}

// A pad's settings in the saved kit: the source kit's own, with the state's
// overrides over them. An override names its row exactly (others play
// nowhere and are not kept); a kit setting naming that row by an alias
// gives way to it.
NumberMap saved_pad_settings(const NumberMap& kit, const KitState& state, std::uint8_t note) {
    NumberMap out = kit;
    const auto overrides = state.pads.find(note);
    if (overrides == state.pads.end()) return out;
    const auto table = pad_param_table();
    for (const auto& [key, value] : overrides->second) {
        const auto row = std::find_if(table.begin(), table.end(), [&](const ParamDescriptor& d) { return d.key == key; });
        if (row == table.end()) continue;
        const auto index = static_cast<std::size_t>(row - table.begin());
        std::erase_if(out, [&](const auto& e) { return pad_param_index(e.first) == index; });
        out.emplace(key, value);
    }
    return out;
}

// The saved kit's own mic balance: the source kit's, with the state's mic
// settings over it.
std::map<std::string, NumberMap> saved_mic_mix(std::map<std::string, NumberMap> mix, const KitState& state) {
    for (const auto& [mic, settings] : state.mics)
        for (const auto& [key, value] : settings) mix[mic][key] = value;
    return mix;
}

// The saved kit's mixes: the source kit's, the one the state plays (or
// returns to from raw) first, so that the kit chosen from the list on its
// own comes up at it, the mix's bus under the same kit parameters.
std::vector<MixDef> saved_mixes(const KitManifest& source, const KitState& state) {
    std::vector<MixDef> mixes = source.mixes;
    KitState mixed = state;
    mixed.raw = false;
    const std::optional<std::string> playing = resolve_kit_pad_params(mixed, source).mix;
    const auto at = std::find_if(mixes.begin(), mixes.end(), [&](const MixDef& m) { return m.name == playing; });
    if (at != mixes.end()) std::rotate(mixes.begin(), at, at + 1);
    return mixes;
}

// A mix sets mic values over the kit's balance, which holds the state's mic
// settings; where it sets one the state sets too, the state's value is
// written in its place.
void keep_mic_settings(std::vector<MixDef>& mixes, const KitState& state) {
    for (MixDef& mix : mixes)
        for (const auto& [mic, settings] : state.mics) {
            const auto set = mix.mics.find(mic);
            if (set == mix.mics.end()) continue;
            for (const auto& [key, value] : settings)
                if (auto v = set->second.find(key); v != set->second.end()) v->second = value;
        }
}

// Every mix of the saved kit, chosen with no overrides, gives each saved pad
// what the source kit gave that note at the mix with the state's overrides
// over it. A mix reaches pads through "all", "group:NAME" and pad names; the
// user's assignments change the pads it meets (a pad added on an empty note,
// which the source kit's mix never reached, a pad named after its new
// sample), and it may set a row the user set. Where the mix as it stands
// would give anything else, its pad entries are written per note: the rows
// that differ from the saved pad's own settings, as replacements, so a state
// that still holds the overrides counts nothing twice.
void keep_mix_pad_sounds(std::vector<MixDef>& mixes, const KitManifest& source, const KitManifest& saved,
                         const KitState& state) {
    const auto shapes = [](const KitManifest& m) {
        KitManifest out;
        out.pads = m.pads;
        for (PadDef& p : out.pads) p.layers.clear();
        return out;
    };
    KitManifest from = shapes(source), to = shapes(saved);
    const auto played = [](const KitMixParams& r, std::uint8_t note) {
        const auto it = r.pads.find(note);
        return it == r.pads.end() ? PadParams{} : it->second;
    };
    KitState raw;
    raw.raw = true;
    const KitMixParams own = resolve_kit_pad_params(raw, to);
    const auto table = pad_param_table();
    for (MixDef& mix : mixes) {
        from.mixes = {mix};
        to.mixes = {mix};
        const KitMixParams was = resolve_kit_pad_params({}, from), would = resolve_kit_pad_params({}, to);
        const auto heard = [&](std::uint8_t note) { return pad_params_for_note(state.pads, note, played(was, note)); };
        if (std::all_of(to.pads.begin(), to.pads.end(), [&](const PadDef& pad) {
                return heard(pad.note).values == played(would, pad.note).values;
            }))
            continue;
        mix.pads.clear();
        for (const PadDef& pad : to.pads) {
            const PadParams with = heard(pad.note), without = played(own, pad.note);
            NumberMap entry;
            for (std::size_t i = 0; i < table.size(); ++i)
                if (with[i] != without[i]) entry.emplace(table[i].key, with[i]);
            if (!entry.empty()) mix.pads.emplace(std::to_string(pad.note), std::move(entry));
        }
    }
}

// The lower-cased ids the kit listing gives kits other than the user's own
// of this name: the library's pack kits and the user's other kits, and the
// factory's kits.
std::set<std::string> kit_ids_held_besides(const fs::path& kits_root, std::string_view name) {
    std::set<std::string> held;
    for (const KitEntry& k : list_kits(kits_root))
        if (!(k.user && same_item_name(k.name, name))) held.insert(unicode_lowercase(k.id));
    const auto factory = factory_kits_dir();
    if (factory && factory->lexically_normal() != kits_root.lexically_normal())
        for (const KitEntry& k : list_kits(*factory)) held.insert(unicode_lowercase(k.id));
    return held;
}

}  // namespace

Result<fs::path> save_user_kit(const fs::path& kits_root, const KitState& state, std::string_view name,
                               std::optional<std::string_view> category) {
    const auto folder = resolve_kit_folder(state);
    if (!folder) return fail("this Gurnick has no kit to save");
    auto source = parse_kit_manifest(*folder);
    if (!source) return fail(source.error());
    KitManifest layout = build_kit_layout(*source, state.samples);
    // A kit file's own entries outside its folder are never read (the kit
    // plays without them), so a save neither copies nor keeps them.
    for (PadDef& pad : layout.pads) {
        for (LayerDef& layer : pad.layers) {
            std::erase_if(layer.rr, [](RrDef& rr) {
                if (rr.user_file) return false;
                const bool named = !rr.files.empty();
                std::erase_if(rr.files, [](const auto& f) { return kit_entry_outside_folder(f.second); });
                return named && rr.files.empty();
            });
        }
        std::erase_if(pad.layers, [](const LayerDef& layer) { return layer.rr.empty(); });
    }
    // The kit is built in ".saving-" + id first; the kit it replaces is set
    // aside under a longer name still. Ids the listing gives other kits (a
    // pack's, the factory's) are not the user's to take.
    const std::set<std::string> held = kit_ids_held_besides(kits_root, name);
    const auto kit_name = [](const fs::path& kit) {
        auto held_kit = parse_kit_manifest(kit);
        return held_kit ? std::optional<std::string>(held_kit->name) : std::nullopt;
    };
    // One save of a kit at a time, in any process: they would share `temp`.
    // The id is chosen under the locks, so a save of another name of the
    // same slug running now gets the next id, as it would after this one.
    const SaveClaim claim(kits_root / "user", name, kit_name, [&](const HeldId& passed_over) {
        return folder_id_for_name(kits_root / "user", name, name, "kit",
                                  std::max(k_saving_prefix.size(), k_kit_aside_extra_bytes), kit_name,
                                  [&](std::string_view id) { return held.contains(unicode_lowercase(id)) || passed_over(id); });
    });
    const NamedSave& target = claim.target();
    const std::string& id = target.member;
    if (id.empty()) return fail("give the kit a name");
    if (claim.busy()) return fail(kit_save_busy_error(name));
    const fs::path final = kits_root / "user" / id;
    const fs::path temp = kits_root / "user" / (std::string(k_saving_prefix) + id);
    std::error_code ec;
    (void)remove_folder_tree(temp);
    // A save that fails leaves nothing of itself behind.
    struct TempFolder {
        const fs::path& path;
        bool keep = false;
        ~TempFolder() {
            if (!keep) (void)remove_folder_tree(path);
        }
    } temp_folder{temp};
    fs::create_directories(temp / "samples", ec);
    if (ec) return fail("cannot create " + path_text(temp) + ": " + ec.message());

    std::unordered_map<std::string, std::string> stored;  // source path → stored name
    std::set<std::string> taken;
    std::vector<PadDef> pads;
    for (const PadDef& original : layout.pads) {
        PadDef pad = original;
        for (std::size_t l = 0; l < pad.layers.size(); ++l)
            for (std::size_t r = 0; r < pad.layers[l].rr.size(); ++r)
                for (auto& [mic, path] : pad.layers[l].rr[r].files) {
                    const fs::path src = is_absolute_text(path) ? path_from_stored_text(path)
                                                                : *folder / path_from_stored_text(path);
                    const std::string key = path_text(src);
                    if (auto it = stored.find(key); it != stored.end()) {
                        path = it->second;
                        continue;
                    }
                    const std::string base = std::to_string(pad.note) + "-" + ascii_slug(pad.name) + "-v" +
                                             std::to_string(l + 1) + "-" + static_cast<char>('a' + r % 26) + "-" +
                                             ascii_slug(mic);
                    const std::string file = unique_name(taken, base);
                    if (auto s = store_sample(src, temp / file); !s) return fail(s.error());
                    stored.emplace(key, file);
                    path = file;
                }
        pad.settings = saved_pad_settings(original.settings, state, pad.note);
        pads.push_back(std::move(pad));
    }

    KitManifest kit;
    kit.format = 1;
    kit.id = id;
    kit.name = std::string(trim_unicode(name));
    kit.category = category ? unicode_lowercase(*category) : source->category;
    kit.tags = source->tags;
    kit.about = source->about.empty() ? "Made from " + source->name : "Made from " + source->name + ". " + source->about;
    kit.license = source->license;
    kit.credit = source->credit;
    kit.source = source->source;
    kit.mics = layout.mics;
    kit.level_db = source->level_db;
    kit.pads = std::move(pads);
    // The saved kit plays as the sampler played, both when the state the
    // save gives back loads it (that state keeps its overrides, mix and raw
    // flag, and each sets a value over the kit's, so what the kit now holds
    // of them is never counted twice) and when it is chosen on its own.
    kit.mix = saved_mic_mix(source->mix, state);
    kit.mixes = saved_mixes(*source, state);
    keep_mic_settings(kit.mixes, state);
    keep_mix_pad_sounds(kit.mixes, *source, kit, state);
    kit.raw = state.raw;

    for (const char* licence : {"LICENSE.txt", "LICENSE", "LICENCE.txt"})
        if (fs::is_regular_file(*folder / licence, ec))
            fs::copy_file(*folder / licence, temp / licence, fs::copy_options::overwrite_existing, ec);
    {
        std::ofstream out(temp / "kit.json", std::ios::binary | std::ios::trunc);
        out << write_kit_manifest(kit, true);
        out.close();
        if (!out)
            return fail("cannot write " + path_text(temp / "kit.json") + ": " +
                        std::error_code(errno ? errno : EIO, std::generic_category()).message());
    }
    // The same name's kit under an id an earlier build gave it goes with the old one.
    if (auto moved = move_kit_into_place(temp, final, target.replaced); !moved) return fail(moved.error());
    temp_folder.keep = true;
    return final;
}

}  // namespace quelvor
