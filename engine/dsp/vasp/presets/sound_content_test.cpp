// The factory library measured as a player hears it: a phrase of several
// notes (chords for the chordal roles, released and retriggered) for loudness,
// a held note for brightness, envelope, DC and a profile, C6 alone and a
// phrase on C6 for fold-back.
// Every preset is measured once; each test reads the shared survey.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/patch_values.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "dsp/vasp/presets/sound_features.h"
#include "services/embedded.h"
#include "services/json/json.h"

namespace quelvor {
namespace {

// Loudness: every sound's phrase within this window of the target...
constexpr double loudness_target_db = -21.0;
constexpr double loudness_window_db = 1.5;
// ...except the five sounds whose full text (level included) the catalogue
// fixes; they stay within this wider band.
constexpr double fixed_low_db = -23.0, fixed_high_db = -16.0;
constexpr double phrase_clip_peak = 0.999;
// The five sounds of a scene, each at its slot's octave.
constexpr double scene_spread_db = 3.0;
// A later strike of the same notes against the first one, for sounds that
// speak at once (basses, leads, keys, bells, plucks).
constexpr double repeat_spread_db = 4.0;
// One key struck six times, fresh voice first: the loudest strike against the
// quietest, for every sound.
constexpr double strike_spread_db = 3.0;
// Brightness: spectral centroid of the held note against its fundamental.
constexpr double bright_centroid_ratio = 2.5;
// Envelope: a short sound falls 20 dB within this; drums within the hold;
// keys that are no organ fall while held; pads, strings and leads hold on.
constexpr double short_decay_s = 1.0;
constexpr double drum_decay_s = 1.45;
constexpr double keys_sustain_db = -6.0;
constexpr double held_sustain_db = -12.0;
// Bells fall while held and ring on after the key goes up.
constexpr double bell_sustain_db = -3.0;
constexpr double bell_tail_db = -60.0;
// DC of a held note against its RMS.
constexpr double dc_limit_db = -60.0;
// Drive from this up runs oversampled, and folds back less than alias_limit_db
// on C6; the sounds listed here on every note of their phrase on C6.
constexpr double moderate_drive_db = 12.0;
constexpr double alias_limit_db = -60.0;
const std::set<std::string_view> phrase_folded = {"Rawstyle Lead", "Braam",      "Low Braam", "Rock Organ",
                                                   "Metal Screech", "Shred Lead", "Snarl",     "Tear Out"};
// Near-copies: held notes closer than this sound alike; closer than the
// second figure they may not also share all but a couple of keys.
constexpr double copy_distance_db = 1.5;
constexpr double kin_distance_db = 2.5;
constexpr std::size_t kin_keys = 2;
// Sounds named after a plainer one each sound like their own name: further
// apart than this from it in tone plus envelope, both on the held note and
// across the phrase, on their own key and low on C2.
constexpr double named_kin_distance_db = 3.0;
struct NamedKin {
    std::string_view sound, plainer;
    int key;  // -1: the sound's own base note
};
constexpr NamedKin named_kin[] = {
    {"Tube Sub", "Sub Sine", -1},    {"Rolling Sub", "Sub Sine", -1}, {"Chest Sub", "Sub Sine", -1},
    {"Chest Sub", "Tube Sub", -1},   {"Tube Sub", "Sub Sine", 36},    {"Rolling Sub", "Sub Sine", 36},
    {"Chest Sub", "Sub Sine", 36},   {"Chest Sub", "Tube Sub", 36},
};

const std::set<std::string_view> fixed_text = {"Sub Sine", "808 Long", "808 Punchy", "Trance Gate", "Gnash"};
const std::set<std::string_view> resampled = {"Gnash", "Rivet Gun", "Furnace",   "Scrap Metal", "Piston",
                                              "Anvil", "Molar",     "Chatterbox", "Hydraulic",  "Coil",
                                              "Laser Grid", "Bonesaw", "Grinder", "Clatter",    "Maw"};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool has_tag(const VaspPreset& p, std::string_view tag) {
    return std::find(p.tags.begin(), p.tags.end(), tag) != p.tags.end();
}

// The role word: the category for role categories, the first tag for genre ones.
std::string role_of(const VaspPreset& p) {
    static const std::set<std::string_view> genres = {"huge", "funk", "house", "electro", "dubstep",
                                                      "dnb",  "drone", "edm", "synthwave"};
    if (!genres.contains(p.category)) return p.category;
    return p.tags.empty() ? std::string{} : p.tags.front();
}

std::string promise_text(const VaspPreset& p) {
    std::string t = lower(p.name) + " " + lower(p.description);
    for (const auto& tag : p.tags) t += " " + lower(tag);
    return t;
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

double param(const VaspPatch& patch, std::string_view key) {
    auto row = vasp_param_index(key);
    return row ? vasp_patch_value(patch, *row) : 0.0;
}

double fundamental_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

struct Survey {
    std::span<const VaspPreset> presets;
    std::vector<SoundFeatures> features;
};

const Survey& survey() {
    static const Survey s = [] {
        Survey out;
        out.presets = vasp_factory_presets();
        out.features = survey_vasp_sounds(out.presets, std::clamp(std::thread::hardware_concurrency(), 1u, 6u));
        return out;
    }();
    return s;
}

void check_loudness_window() {
    const Survey& s = survey();
    ASSERT_EQ(s.presets.size(), 332u);
    double low = 0.0, high = -200.0;
    for (std::size_t i = 0; i < s.presets.size(); ++i) {
        const VaspPreset& p = s.presets[i];
        const SoundFeatures& f = s.features[i];
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(f.rendered);
        EXPECT_TRUE(f.finite);
        EXPECT_LT(f.peak, phrase_clip_peak) << "phrase clips";
        if (fixed_text.contains(p.name)) {
            EXPECT_GE(f.loudness_db, fixed_low_db);
            EXPECT_LE(f.loudness_db, fixed_high_db);
            continue;
        }
        EXPECT_NEAR(f.loudness_db, loudness_target_db, loudness_window_db);
        low = std::min(low, f.loudness_db);
        high = std::max(high, f.loudness_db);
        const std::string role = role_of(p);
        const bool speaks_at_once = role == "bass" || role == "lead" || role == "keys" || role == "bell" || role == "pluck";
        if (speaks_at_once && p.category != "drone" && !resampled.contains(p.name)) {
            EXPECT_NEAR(f.first_note_db, f.repeat_note_db, repeat_spread_db) << "first strike against a later one";
        }
    }
    EXPECT_LE(high - low, 2.0 * loudness_window_db);
}

TEST(VaspSoundContent, EachSceneKeepsItsFiveSoundsLevel) {
    const auto text = embedded_file("pravolt/scenes.json");
    ASSERT_TRUE(text.has_value());
    auto scenes = json::parse(*text);
    ASSERT_TRUE(scenes.has_value());
    std::size_t checked = 0;
    for (const auto& scene : (*scenes)["scenes"]) {
        const std::string name = scene["name"].get<std::string>();
        SCOPED_TRACE(name);
        double low = 0.0, high = -200.0;
        std::string figures;
        for (const auto& sound : scene["sounds"]) {
            auto preset = find_vasp_preset(sound["preset"].get<std::string>());
            ASSERT_TRUE(preset.has_value()) << preset.error();
            const int octave = static_cast<int>(sound["octave"].get<double>());
            const SoundFeatures f = measure_vasp_sound(**preset, 60 + 12 * octave);
            low = std::min(low, f.loudness_db);
            high = std::max(high, f.loudness_db);
            figures += " " + (*preset)->name + " " + std::to_string(f.loudness_db);
        }
        EXPECT_LE(high - low, scene_spread_db) << figures;
        ++checked;
    }
    EXPECT_EQ(checked, 10u);
}

void check_brightness() {
    const Survey& s = survey();
    std::size_t checked = 0;
    for (std::size_t i = 0; i < s.presets.size(); ++i) {
        const VaspPreset& p = s.presets[i];
        const std::string t = promise_text(p);
        const bool promises = contains_any(t, {"bright", "glass", "crystal", "brass", "trumpet", "metal", "sparkl",
                                               "shimmer", "screech", "sizzle", "chrome"});
        if (!promises || contains_any(t, {"dark", "soft", "warm", "mellow", "deep"}) || resampled.contains(p.name))
            continue;
        SCOPED_TRACE(p.name);
        const SoundFeatures& f = s.features[i];
        EXPECT_GE(f.centroid_hz, bright_centroid_ratio * fundamental_hz(f.base_note)) << "roll-off " << f.rolloff_hz;
        ++checked;
    }
    EXPECT_GT(checked, 60u);
}

void check_envelopes() {
    const Survey& s = survey();
    for (std::size_t i = 0; i < s.presets.size(); ++i) {
        const VaspPreset& p = s.presets[i];
        const SoundFeatures& f = s.features[i];
        SCOPED_TRACE(p.name);
        const std::string role = role_of(p), name = lower(p.name);
        const bool short_named = contains_any(name, {"pluck", "stab"}) || has_tag(p, "short") || has_tag(p, "pluck") ||
                                 has_tag(p, "stab");
        if (role == "drums") {
            EXPECT_LT(f.decay_s, drum_decay_s) << "drum rings through the hold";
        } else if (p.category == "pluck" || short_named) {
            EXPECT_LT(f.decay_s, short_decay_s) << "short sound still sounds at " << short_decay_s << " s";
        } else if (p.category == "keys" && name.find("organ") == std::string::npos) {
            EXPECT_LT(f.sustain_db, keys_sustain_db) << "keys hold like an organ";
        } else if (role == "bell" && !has_tag(p, "percussive") && !has_tag(p, "cowbell")) {
            EXPECT_LT(f.sustain_db, bell_sustain_db) << "bell does not fall while held";
            EXPECT_GT(f.tail_db, bell_tail_db) << "bell stops with the key";
        } else if (role == "pad" || role == "strings" || role == "lead") {
            if (!contains_any(name, {"staccato", "bounce"})) {
                EXPECT_GT(f.sustain_db, held_sustain_db) << "held sound dies under the key";
            }
        }
    }
}

void check_offset_and_drive() {
    const Survey& s = survey();
    std::vector<VaspPreset> driven;
    for (std::size_t i = 0; i < s.presets.size(); ++i) {
        const VaspPreset& p = s.presets[i];
        SCOPED_TRACE(p.name);
        EXPECT_LT(s.features[i].dc_db, dc_limit_db) << "offset";
        const double type = param(p.params, "fx_dist_type");  // 5 bitcrush and 8 downsample alias on purpose
        // The catalogue's own texts keep the drive it gives them.
        if (param(p.params, "fx_dist_on") < 0.5 || param(p.params, "fx_dist_drive_db") < moderate_drive_db ||
            type == 5.0 || type == 8.0 || fixed_text.contains(p.name))
            continue;
        EXPECT_GE(param(p.params, "fx_dist_quality"), 1.0) << "hard drive without oversampling";
        if (param(p.params, "noise_on") < 0.5 && !resampled.contains(p.name)) {
            driven.push_back(p);
        }
    }
    ASSERT_GT(driven.size(), 10u);
    const auto folded = survey_vasp_sounds(driven, std::clamp(std::thread::hardware_concurrency(), 1u, 6u), true);
    std::size_t phrases = 0;
    for (std::size_t i = 0; i < driven.size(); ++i) {
        EXPECT_LT(folded[i].alias_db, alias_limit_db) << driven[i].name << " folds back on C6";
        if (phrase_folded.contains(driven[i].name)) {
            EXPECT_LT(folded[i].phrase_alias_db, alias_limit_db) << driven[i].name << " folds back in its phrase on C6";
            ++phrases;
        }
    }
    EXPECT_EQ(phrases, phrase_folded.size());
}

// The fold-back figure reads a drive played without its oversampler, and
// does not read a vibrato, beating unison copies, a chord or a swept table
// position as fold-back.
TEST(VaspSoundContent, FoldBackReadsAliasingAndNotASmearedPitch) {
    struct Case {
        std::string_view sound;
        std::vector<std::pair<std::string, double>> changes;
        bool folds;
    };
    const Case cases[] = {
        {"Rawstyle Lead", {{"fx_dist_quality", 0.0}}, true},  // hard drive at the base rate
        {"Rock Organ", {{"fx_dist_quality", 0.0}}, true},     // tube drive on chords
        {"Braam", {{"fx_dist_on", 0.0}}, false},              // five copies and a vibrato on chords
        {"Shred Lead", {{"osc1_unison", 1.0}, {"fx_dist_on", 0.0}}, false},  // its table alone, position swept
    };
    for (const Case& c : cases) {
        auto preset = find_vasp_preset(c.sound);
        ASSERT_TRUE(preset.has_value()) << preset.error();
        VaspPreset p = **preset;
        for (const auto& [key, value] : c.changes) p.params[key] = value;
        const SoundFeatures f = measure_vasp_sound(p, -1, true);
        SCOPED_TRACE(testing::Message() << c.sound << " with " << c.changes.size() << " changes: " << f.phrase_alias_db);
        ASSERT_TRUE(f.rendered);
        if (c.folds) {
            EXPECT_GT(f.phrase_alias_db, alias_limit_db + 5.0);
        } else {
            EXPECT_LT(f.phrase_alias_db, alias_limit_db);
        }
    }
}

void check_repeated_strikes() {
    const Survey& s = survey();
    double worst = 0.0;
    for (std::size_t i = 0; i < s.presets.size(); ++i) {
        const SoundFeatures& f = s.features[i];
        EXPECT_LE(f.strike_spread_db, strike_spread_db)
            << s.presets[i].name << ": strikes of one key differ, strike " << f.quietest_strike << " the quietest";
        worst = std::max(worst, f.strike_spread_db);
    }
    testing::Test::RecordProperty("worst_strike_spread_db", std::to_string(worst));
}

void check_near_copies() {
    const Survey& s = survey();
    for (std::size_t i = 0; i < s.presets.size(); ++i)
        for (std::size_t j = i + 1; j < s.presets.size(); ++j) {
            const double d = sound_distance(s.features[i], s.features[j]);
            if (d >= kin_distance_db) continue;
            const std::size_t keys = patch_difference(s.presets[i].params, s.presets[j].params);
            EXPECT_FALSE(d < copy_distance_db || keys <= kin_keys)
                << s.presets[i].name << " and " << s.presets[j].name << " sound alike: " << d << " dB apart, " << keys
                << " keys differ";
        }
}

void check_named_kin() {
    const Survey& s = survey();
    auto features = [&](std::string_view name, int key) {
        for (std::size_t i = 0; i < s.presets.size(); ++i)
            if (s.presets[i].name == name) return key < 0 ? s.features[i] : measure_vasp_sound(s.presets[i], key);
        ADD_FAILURE() << "no preset " << name;
        return SoundFeatures{};
    };
    for (const NamedKin& k : named_kin) {
        SCOPED_TRACE(testing::Message() << k.sound << " against " << k.plainer << " on key " << k.key);
        const SoundFeatures a = features(k.sound, k.key), b = features(k.plainer, k.key);
        ASSERT_TRUE(a.rendered && b.rendered);
        EXPECT_GT(sound_distance(a, b), named_kin_distance_db) << "held notes sound alike";
        EXPECT_GT(phrase_distance(a, b), named_kin_distance_db) << "phrases sound alike";
    }
}

// One survey of the whole library serves every check (a process per test
// would render it again for each).
TEST(VaspSoundContent, EveryPresetKeepsItsPromises) {
    {
        SCOPED_TRACE("loudness");
        check_loudness_window();
    }
    {
        SCOPED_TRACE("brightness");
        check_brightness();
    }
    {
        SCOPED_TRACE("envelopes");
        check_envelopes();
    }
    {
        SCOPED_TRACE("offset and drive");
        check_offset_and_drive();
    }
    {
        SCOPED_TRACE("repeated strikes");
        check_repeated_strikes();
    }
    {
        SCOPED_TRACE("near-copies");
        check_near_copies();
        check_named_kin();
    }
}

}  // namespace
}  // namespace quelvor
