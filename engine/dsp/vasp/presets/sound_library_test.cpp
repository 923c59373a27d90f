// The factory sound library as a musician meets it: every preset follows the
// catalogue's conventions and plays a clean, audible, level-matched note.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/patch_values.h"
#include "dsp/vasp/presets/preset_audition.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "dsp/vasp/presets/preset_tables.h"
#include "services/embedded.h"
#include "services/json/json.h"
#include "support/parallel_for.h"

namespace quelvor {
namespace {

// Loudest 100 ms of a C4 note held 1.5 s: every preset lands in this window,
// so switching sounds never jumps by more than it.
constexpr double loudest_floor_db = -30.0;
constexpr double loudest_ceiling_db = -12.0;
// Peaks are linear sample magnitudes: 1e-3 is 60 dB below full scale, and 0.999 sits just under
// it, so a note that reaches 1.0 fails.
constexpr double silence_peak = 1e-3;
constexpr double clip_peak = 0.999;

// One expected run of the catalogue: how many neighbouring presets carry this category, and how
// many of those name a parent preset.
struct CategoryShape {
    std::string_view name;
    std::size_t count;
    std::size_t with_parent;
};

// The order is part of the expectation, because the catalogue is walked front to back against it.
// The counts must add up to the 332 presets asserted below, so adding a preset means changing both
// its row here and that total.
constexpr std::array<CategoryShape, 23> category_shapes = {{
    {"bass", 20, 1},     {"lead", 14, 0},     {"supersaw", 8, 0}, {"pluck", 12, 0},  {"keys", 10, 0},
    {"pad", 14, 0},      {"strings", 6, 0},   {"brass", 6, 0},    {"bell", 8, 0},    {"arp", 8, 0},
    {"vocal", 4, 0},     {"fx", 12, 0},       {"texture", 6, 0},  {"drums", 22, 7},  {"huge", 12, 2},
    {"funk", 24, 14},    {"house", 15, 1},    {"electro", 15, 6}, {"dubstep", 30, 3}, {"dnb", 15, 5},
    {"drone", 15, 0},    {"edm", 32, 14},     {"synthwave", 24, 0},
}};

// A preset in a genre category must open its tag list with one of these, since its category alone
// does not tell what part it plays.
constexpr std::array<std::string_view, 13> role_tags = {"bass", "lead", "pad",   "drums", "texture", "pluck", "fx",
                                                        "keys", "supersaw", "brass", "bell", "arp", "strings"};

// Genres are the entries from index 14, `huge`, to the end of the table. Inserting a category
// ahead of that point shifts the boundary, so the 14 has to move with it; an unknown name is
// simply not a genre.
bool is_genre(std::string_view category) {
    for (std::size_t i = 14; i < category_shapes.size(); ++i)
        if (category_shapes[i].name == category) return true;
    return false;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char comes first because std::tolower is undefined for negative values,
    // which a plain char holds for bytes above 127 where it is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Reads one parameter by key. An unknown key gives 0.0, the same as a row that holds zero, so a
// misspelt key shows up only as a failed comparison and not as a lookup error.
double value(const VaspPatch& patch, std::string_view key) {
    auto row = vasp_param_index(key);
    return row ? vasp_patch_value(patch, *row) : 0.0;
}

// Macro numbers (1-4) that drive at least one modulation slot.
std::set<int> routed_macros(const VaspPatch& patch) {
    std::set<int> macros;
    // The four macro sources are taken to be consecutive enumerators, so a source of first + 2
    // becomes macro 3. Reordering the enum would break this arithmetic.
    const auto first = static_cast<double>(VaspModSource::macro1);
    for (std::size_t slot = 1; slot <= vasp_mod_slots; ++slot) {
        const std::string n = "mod" + std::to_string(slot);
        const double src = value(patch, n + "_src");
        // A slot counts only with a macro as its source, a destination above zero and a non-zero
        // amount; a negative amount is still a route. The set drops repeats, so a macro used in
        // three slots appears once.
        if (src >= first && src < first + 4 && value(patch, n + "_dst") > 0.0 && value(patch, n + "_amt") != 0.0)
            macros.insert(static_cast<int>(src - first) + 1);
    }
    return macros;
}

// These 15 sounds carry a wavetable of their own and are held to extra rules below. The views
// point at string literals, which outlive the set.
const std::set<std::string_view> resampled = {"Gnash", "Rivet Gun", "Furnace",   "Scrap Metal", "Piston",
                                              "Anvil", "Molar",     "Chatterbox", "Hydraulic",  "Coil",
                                              "Laser Grid", "Bonesaw", "Grinder", "Clatter",    "Maw"};

// The oldest sounds leave a macro free; every other sound gives all four a job.
const std::set<std::string_view> sparse_macros = {"Sub Sine", "808 Long", "808 Punchy", "Gnash"};

// One cursor moves through the whole catalogue, and each category consumes the unbroken run that
// matches its name. If a preset sits in the wrong place the cursor stops there, the following
// categories count too few, and the last check names the preset where it stuck.
TEST(VaspSoundLibrary, CategoriesInOrderWithTheirCountsAndParents) {
    auto presets = vasp_factory_presets();
    ASSERT_EQ(presets.size(), 332u);
    std::size_t at = 0;
    for (const auto& shape : category_shapes) {
        std::size_t count = 0, parents = 0;
        while (at < presets.size() && presets[at].category == shape.name) {
            ++count;
            if (presets[at].parent) ++parents;
            ++at;
        }
        EXPECT_EQ(count, shape.count) << shape.name;
        EXPECT_EQ(parents, shape.with_parent) << shape.name;
    }
    EXPECT_EQ(at, presets.size()) << "categories out of order at " << presets[std::min(at, presets.size() - 1)].name;
}

TEST(VaspSoundLibrary, EveryPresetFollowsTheConventions) {
    for (const auto& p : vasp_factory_presets()) {
        SCOPED_TRACE(p.name);
        EXPECT_GE(p.tags.size(), 4u);
        EXPECT_LE(p.tags.size(), 6u);
        // The emptiness check is needed because the tag count above is only an EXPECT: the test
        // carries on after it fails, and front() on an empty list is undefined.
        if (is_genre(p.category) && !p.tags.empty()) {
            EXPECT_NE(std::find(role_tags.begin(), role_tags.end(), p.tags.front()), role_tags.end())
                << "first tag '" << p.tags.front() << "' names no role";
        }
        // This has to be an ASSERT since the next lines dereference the level. It ends the whole
        // test, so presets after the first one without a level are not examined in that run.
        ASSERT_TRUE(p.level.has_value()) << "header carries no level";
        EXPECT_GE(*p.level, -19.4);
        EXPECT_LE(*p.level, 18.6);
        const std::set<int> macros = routed_macros(p.params);
        EXPECT_FALSE(macros.empty()) << "no macro routed";
        // The exemption reaches one generation down: a sound whose direct parent is in the sparse
        // list may also leave macros free. A grandchild is exempt only if its own name or its
        // direct parent is listed.
        if (!sparse_macros.contains(p.name) && !(p.parent && sparse_macros.contains(*p.parent))) {
            EXPECT_EQ(macros, (std::set<int>{1, 2, 3, 4})) << "every macro needs a route";
        }
        EXPECT_EQ(lower(p.description).find("moog"), std::string::npos);
        for (const auto& tag : p.tags) EXPECT_EQ(lower(tag).find("moog"), std::string::npos);
        if (p.category == "drums") {
            EXPECT_GE(value(p.params, "velocity_amp"), 0.5);
            EXPECT_LE(value(p.params, "velocity_amp"), 0.7);
        }
        if (resampled.contains(p.name)) {
            // Table keys use underscores where the preset name has spaces, so "Rivet Gun" must
            // list exactly one table, "Rivet_Gun".
            std::string key = p.name;
            std::replace(key.begin(), key.end(), ' ', '_');
            EXPECT_EQ(p.tables, std::vector<std::string>{key});
            // Built-in tables are numbered 0 to 159, so 160 is the first number past them and
            // cannot mean a built-in.
            EXPECT_EQ(value(p.params, "osc1_table"), 160.0);
            EXPECT_GT(value(p.params, "osc1_unison"), 1.0);
            EXPECT_EQ(value(p.params, "sub_on"), 1.0);
            EXPECT_EQ(value(p.params, "fx_dimension_on"), 1.0);
            EXPECT_FALSE(p.parent.has_value());
            auto state = vasp_preset_state(p);
            // The error is streamed only when the check fails, so it is not read from a state that
            // holds a value.
            EXPECT_TRUE(state.has_value()) << state.error();
        } else {
            EXPECT_TRUE(p.tables.empty());
        }
    }
}

// The resampled sounds hold every value on `set` lines (besides their table
// and macro routes), so each reads as a list of raw rows.
TEST(VaspSoundLibrary, ResampledSoundsUseSetLinesOnly) {
    const auto text = embedded_file("vasp/presets.txt");
    ASSERT_TRUE(text.has_value());
    std::string current;
    std::size_t seen = 0, line_number = 0;
    std::string_view rest = *text;
    while (!rest.empty()) {
        // The last line may lack a newline: find then returns npos and the minimum turns it into
        // the rest of the text. The same clamp on the next advance keeps remove_prefix within the
        // view.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        ++line_number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '=') {
            // For "= Gnash | ..." the bar is at index 8, so 7 characters are taken from index 1
            // and trimmed to "Gnash". Without a bar the length stays huge and substr cuts it at
            // the end of the line.
            std::string_view header = line.substr(1, line.find('|') - 1);
            while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
            while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
            current = std::string(header);
            seen += resampled.contains(current);
            continue;
        }
        // Lines ahead of the first header fall out here too, because `current` is still empty and
        // no resampled sound has an empty name.
        if (!resampled.contains(current)) continue;
        // The section is the text before the colon; a line without one is compared whole.
        const std::string_view section = line.substr(0, line.find(':'));
        EXPECT_TRUE(section == "set" || section == "tables" || section == "mod")
            << current << ", line " << line_number << ": " << line;
    }
    // A name that is absent from the text would have no lines to fail on, so the number of
    // matching headers must equal the size of the set.
    EXPECT_EQ(seen, resampled.size());
}

// Both messages are compared whole, so a new preset name that changes the closest matches, or
// their order, shows up here. The second query also pins that its double space is echoed as typed.
TEST(VaspSoundLibrary, ContentKeepsTheLookupAnswers) {
    auto wide = find_vasp_preset("wide reese");
    ASSERT_FALSE(wide.has_value());
    EXPECT_EQ(wide.error(), "no preset named 'wide reese'. Closest: Reese Wide, Wide Stab Reese, Stereo Reese");
    auto moog = find_vasp_preset("moog  bass");
    ASSERT_FALSE(moog.has_value());
    EXPECT_EQ(moog.error(), "no preset named 'moog  bass'. synth_presets lists them by category");
}

TEST(VaspSoundLibrary, EveryPresetPlaysCleanAudibleAndLevelMatched) {
    auto presets = vasp_factory_presets();
    ASSERT_FALSE(presets.empty());
    std::vector<AuditionLevels> levels(presets.size());
    // Each task writes only its own element of a vector sized beforehand, so the results need no
    // lock. A render that fails leaves a default-constructed entry. The expectations run
    // afterwards, in catalogue order, where the trace can name the preset.
    testing::parallel_for(presets.size(), [&](std::size_t i) {
        if (auto audio = render_vasp_preset(presets[i], VaspAudition{})) levels[i] = measure_audition(*audio, 48000.0);
    });

    // Both start values lie outside the -30 to -12 dB window on the far side, so a level inside
    // the window replaces each of them.
    double quietest = 0.0, loudest = -200.0;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(presets[i].name);
        const AuditionLevels& m = levels[i];
        EXPECT_TRUE(m.finite);
        EXPECT_GT(m.peak, silence_peak) << "silent";
        EXPECT_LT(m.peak, clip_peak) << "clips";
        EXPECT_GE(m.loudest_db, loudest_floor_db);
        EXPECT_LE(m.loudest_db, loudest_ceiling_db);
        quietest = std::min(quietest, m.loudest_db);
        loudest = std::max(loudest, m.loudest_db);
    }
    EXPECT_LE(loudest - quietest, loudest_ceiling_db - loudest_floor_db);
}

// A held pad swells and sustains, a pluck dies away, a bell rings on after the
// key goes up, a drum is short: the scene sounds' envelopes say what they are.
TEST(VaspSoundLibrary, SceneSoundsHaveTheShapeTheirNamesPromise) {
    // Each shape is a relation between the RMS of time windows within one note, so the checks do
    // not depend on how loud the preset is overall.
    enum class Shape { swell, decays, sustains, rings };
    struct Case {
        const char* name;
        Shape shape;
    };
    const Case cases[] = {
        {"Neon Pad", Shape::swell},        {"Breakdown Pad", Shape::swell},   {"Deep Chord Pad", Shape::sustains},
        {"Tape Pad", Shape::swell},        {"Frozen Choir", Shape::swell},    {"Dark Pad", Shape::swell},
        {"Gospel Swell", Shape::swell},    {"Shimmer Pad", Shape::swell},     {"Ambient Drone Pad", Shape::swell},
        {"Supersaw Pad", Shape::swell},    {"PWM Pad", Shape::swell},         {"Lush Strings", Shape::swell},
        {"Low Strings", Shape::swell},     {"Festival Pluck", Shape::decays}, {"Garage Pluck", Shape::decays},
        {"Kalimba", Shape::decays},        {"Dream Pluck", Shape::decays},    {"Glass Pluck", Shape::decays},
        {"Bell Pluck", Shape::decays},     {"Pulse Arp", Shape::decays},      {"Supersaw Stab", Shape::decays},
        {"Rave Stab", Shape::decays},      {"Vocal House Stab", Shape::decays}, {"Wah Clav", Shape::decays},
        {"Juno Poly", Shape::sustains},      {"Soft Bell", Shape::rings},       {"Chrome Bells", Shape::rings},
        {"Crystal Bells", Shape::rings},   {"Music Box", Shape::rings},       {"Night Drive Lead", Shape::sustains},
        {"Whistle", Shape::sustains},      {"Worm Lead", Shape::sustains},    {"Square Lead", Shape::sustains},
        {"Arcade Lead", Shape::sustains},  {"Hoover", Shape::sustains},       {"Wide Supersaw", Shape::sustains},
        {"Vox Ahh", Shape::sustains},      {"Brass Section", Shape::sustains}, {"Outrun Bass", Shape::sustains},
        {"Reese", Shape::sustains},        {"Fretless", Shape::sustains},     {"Squelch Bass", Shape::sustains},
        {"Round Deep Bass", Shape::sustains}, {"Slap House Bass", Shape::sustains}, {"Pulse Bass", Shape::sustains},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto preset = find_vasp_preset(c.name);
        ASSERT_TRUE(preset.has_value()) << preset.error();
        const AudioChannels audio = render_vasp_patch((*preset)->params, VaspAudition{});
        // Times become frame numbers at 48 kHz, so 0.0 to 0.1 s covers frames 0 to 4799. The
        // latest window ends at frame 96000, so the render has to run at least half a second past
        // the 1.5 s key release.
        auto rms = [&](double from_s, double to_s) {
            const auto a = static_cast<std::size_t>(from_s * 48000.0), b = static_cast<std::size_t>(to_s * 48000.0);
            double sum = 0.0;
            for (const auto& ch : audio)
                for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(ch[i]) * ch[i];
            // The sum runs over both channels, hence twice the window length as the divisor; it
            // relies on the render being stereo.
            return std::sqrt(sum / static_cast<double>(2 * (b - a)));
        };
        // `late` ends at 1.45 s, just before the key goes up, and `after` starts a quarter of a
        // second past the release, so neither window straddles it.
        const double onset = rms(0.0, 0.1), body = rms(0.2, 0.4), late = rms(1.2, 1.45), after = rms(1.75, 2.0);
        // The factors are amplitude ratios: 1.5 is about +3.5 dB, 0.5 is -6 dB, 0.35 about -9 dB
        // and 0.05 about -26 dB. The limits for decaying and sustaining overlap: a ratio of 0.4
        // satisfies both.
        switch (c.shape) {
            case Shape::swell:  // still growing after its first tenth of a second
                EXPECT_GT(late, 1.5 * onset);
                break;
            case Shape::decays:  // falls well below its attack while the key is held
                EXPECT_LT(late, 0.5 * body);
                break;
            case Shape::sustains:  // holds its level with the key down
                EXPECT_GT(late, 0.35 * body);
                break;
            case Shape::rings:  // keeps sounding after the key is released
                EXPECT_GT(after, 0.05 * body);
                EXPECT_LT(late, body);
                break;
        }
    }
}

// Each scene bass sits in the low register: most of its energy below 400 Hz.
TEST(VaspSoundLibrary, SceneBassesCarryTheirWeightLow) {
    for (const char* name : {"Outrun Bass", "Slap House Bass", "Round Deep Bass", "Fretless", "808 Long", "Squelch Bass",
                             "Reese", "Pulse Bass", "Low Strings"}) {
        SCOPED_TRACE(name);
        auto preset = find_vasp_preset(name);
        ASSERT_TRUE(preset.has_value());
        VaspAudition low;
        low.note = 36;  // C2: where the scenes play them
        low.length_s = 0.6;
        const AudioChannels audio = render_vasp_patch((*preset)->params, low);
        // One-pole split at 400 Hz: the low part's energy against the whole.
        const double k = 1.0 - std::exp(-2.0 * 3.141592653589793 * 400.0 / 48000.0);
        double lp = 0.0, low_energy = 0.0, all_energy = 0.0;
        for (float x : audio[0]) {
            // The step is about 0.051 per sample, so `lp` follows slow movement and smooths out
            // fast movement. The filter is gentle, so some energy from above 400 Hz still counts
            // as low.
            lp += k * (x - lp);
            low_energy += lp * lp;
            all_energy += static_cast<double>(x) * x;
        }
        // Silence would make the ratio below 0/0, so it is ruled out first.
        ASSERT_GT(all_energy, 0.0);
        EXPECT_GT(low_energy / all_energy, 0.5);
    }
}

// Every sound a product scene names is a factory preset under exactly that name.
TEST(VaspSoundLibrary, SceneSoundsAreFactoryPresets) {
    const auto text = embedded_file("pravolt/scenes.json");
    ASSERT_TRUE(text.has_value());
    auto scenes = json::parse(*text);
    ASSERT_TRUE(scenes.has_value());
    ASSERT_TRUE(scenes->is_object() && scenes->contains("scenes") && (*scenes)["scenes"].is_array());
    std::size_t sounds = 0;
    for (const auto& scene : (*scenes)["scenes"]) {
        // The shape is asserted before each level is indexed, so a malformed entry stops the test
        // instead of being read as the wrong type.
        ASSERT_TRUE(scene.is_object() && scene.contains("sounds") && scene["sounds"].is_array());
        for (const auto& sound : scene["sounds"]) {
            ASSERT_TRUE(sound.is_object() && sound.contains("preset") && sound["preset"].is_string());
            const std::string name = sound["preset"].get<std::string>();
            auto preset = find_vasp_preset(name);
            ASSERT_TRUE(preset.has_value()) << preset.error();
            // Comparing the found name with the requested one makes the exact spelling count,
            // whatever leniency the lookup has.
            EXPECT_EQ((*preset)->name, name);
            ++sounds;
        }
    }
    // Repeated uses of a preset count each time. The fixed total also keeps an empty scene list
    // from passing without checking anything.
    EXPECT_EQ(sounds, 50u);
}

// Spread sounds fill both sides; basses keep their low end in the centre.
TEST(VaspSoundLibrary, StereoImageFitsTheRole) {
    // Returns the side signal's part of the total energy: 0 for identical channels, 0.5 when only
    // one channel sounds, 1 for channels of opposite sign.
    auto side_share = [](const char* name, std::uint8_t note) {
        auto preset = find_vasp_preset(name);
        EXPECT_TRUE(preset.has_value()) << name;
        // A lambda that returns a value cannot use ASSERT, so a missing preset is recorded by the
        // EXPECT above and then leaves with a plain 0.0.
        if (!preset) return 0.0;
        VaspAudition a;
        a.note = note;
        a.length_s = 1.0;
        const AudioChannels audio = render_vasp_patch((*preset)->params, a);
        double mid = 0.0, side = 0.0;
        for (std::size_t i = 0; i < audio[0].size(); ++i) {
            const double m = 0.5 * (audio[0][i] + audio[1][i]), d = 0.5 * (audio[0][i] - audio[1][i]);
            mid += m * m;
            side += d * d;
        }
        return mid + side > 0.0 ? side / (mid + side) : 0.0;
    };
    // Spread sounds are played at C4 and must put more than 5% of their energy in the sides;
    // centred ones are played at C2 and must stay below 2%.
    for (const char* wide : {"Wide Supersaw", "Reese Wide", "Stereo Reese", "Supersaw Pad", "Hyper Stack"})
        EXPECT_GT(side_share(wide, 60), 0.05) << wide;
    for (const char* centred : {"Sub Sine", "808 Long", "Outrun Bass", "Round Deep Bass", "Kick Punch"})
        EXPECT_LT(side_share(centred, 36), 0.02) << centred;
}

}  // namespace
}  // namespace quelvor
