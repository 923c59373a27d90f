/*
 * Turns the flat list of imported SFZ regions into a finished manifest and report.
 * interpret_sfz_regions drives the work: it interprets the regions, groups them into articulations
 * by keyswitch and trigger, derives the instrument profile from those, then fills the manifest and
 * summarises it. The steps share one interpretation state, whose counters collect while zones are
 * built and become report lines at the end of the assembly. The profile step needs the assembled
 * zones for the key range, but goes back to the regions for sample pitch and release times.
 */
#include "dsp/sampled/sfz/sfz_articulations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "dsp/sampled/sfz/sfz_zones.h"
#include "services/paths/paths.h"
#include "services/text/unicode_case.h"

namespace quelvor {

namespace {

// One articulation to be built, before its zones exist. An empty keyswitch marks the single
// default articulation of a file without switches.
struct Base {
    std::string id;
    std::string name;
    std::optional<std::uint8_t> keyswitch;
};

// A region without a keyswitch matches any request, so it is shared by all articulations; asking
// with no keyswitch returns just those regions. The pointers refer into `regions`, which must
// outlive them and stay unchanged.
std::vector<const ImportedRegion*> regions_for(const std::vector<ImportedRegion>& regions, SfzTrigger trigger,
                                               std::optional<std::uint8_t> keyswitch) {
    std::vector<const ImportedRegion*> out;
    for (const ImportedRegion& r : regions) {
        if (r.trigger == trigger && (!r.keyswitch || r.keyswitch == keyswitch)) out.push_back(&r);
    }
    return out;
}

// Clamps before the cast because converting an out-of-range double to an integer is undefined. NaN
// needs its own test, since clamp would pass it through.
std::int32_t saturate(double x) {
    if (std::isnan(x)) return 0;
    return static_cast<std::int32_t>(std::clamp(x, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// Open strings from lowest to highest, and the fret count used when the key range asks for no
// more.
struct StringSet {
    std::vector<StringDef> strings;
    std::uint8_t base_frets;
};

// The tables are static, so the returned reference stays valid. The extended sets add one lower
// string.
const StringSet& string_set(bool guitar, bool extended) {
    static const StringSet guitar6{{{"E", 40}, {"A", 45}, {"D", 50}, {"G", 55}, {"B", 59}, {"E", 64}}, 21};
    static const StringSet guitar7{{{"B", 35}, {"E", 40}, {"A", 45}, {"D", 50}, {"G", 55}, {"B", 59}, {"E", 64}}, 21};
    static const StringSet bass4{{{"E", 28}, {"A", 33}, {"D", 38}, {"G", 43}}, 20};
    static const StringSet bass5{{{"B", 23}, {"E", 28}, {"A", 33}, {"D", 38}, {"G", 43}}, 20};
    if (guitar) return extended ? guitar7 : guitar6;
    return extended ? bass5 : bass4;
}

}  // namespace

// 61 gives index 1 and octave 61 / 12 - 1 = 4, so "C#4". The note must not be negative, or the
// index leaves the table.
std::string sfz_note_name(int note) {
    static constexpr std::array<const char*, 12> names = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(names[static_cast<std::size_t>(note % 12)]) + std::to_string(note / 12 - 1);
}

std::vector<Articulation> assemble_sfz_articulations(const std::vector<ImportedRegion>& regions,
                                                     std::optional<std::uint8_t> default_keyswitch,
                                                     SfzNoteCounters& notes, SfzImportReport& report) {
    std::set<std::uint8_t> switches;
    for (const ImportedRegion& r : regions) {
        if (r.keyswitch) switches.insert(*r.keyswitch);
    }
    std::vector<std::uint8_t> order(switches.begin(), switches.end());
    // The default switch moves to the front and the rest stay in ascending order: switches 24, 25,
    // 26 with default 25 become 25, 24, 26. A default that no region uses is ignored.
    if (default_keyswitch && switches.contains(*default_keyswitch)) {
        std::erase(order, *default_keyswitch);
        order.insert(order.begin(), *default_keyswitch);
    }

    std::vector<Base> bases;
    std::set<std::string> ids;
    for (std::uint8_t n : order) {
        std::string label;
        for (const ImportedRegion& r : regions) {
            // The first non-empty label in region order names the whole switch.
            if (r.keyswitch == n && !r.label.empty()) {
                label = r.label;
                break;
            }
        }
        if (label.empty()) label = "Keyswitch " + sfz_note_name(n);
        // Ids must be unique because companions refer to their main articulation by id. If
        // switches 24 and 25 both give the slug "soft", the second becomes "soft-25".
        std::string id = ascii_slug(label);
        if (id.empty()) id = "ks-" + std::to_string(n);
        while (ids.contains(id)) id += "-" + std::to_string(n);
        ids.insert(id);
        bases.push_back({id, label, n});
    }
    if (!switches.empty()) {
        std::string names;
        // Walks the set and not `order`, so the report lists switches by key even when the default
        // comes first among the articulations.
        for (std::uint8_t n : switches) names += (names.empty() ? "" : ", ") + sfz_note_name(n);
        report.notes.push_back(std::to_string(switches.size()) + " keyswitches (" + names +
                               "); regions without sw_last play in every articulation");
    } else {
        bases.push_back({"default", "Default", std::nullopt});
    }

    std::vector<Articulation> main, companions;
    for (const Base& base : bases) {
        std::vector<const ImportedRegion*> attack = regions_for(regions, SfzTrigger::attack, base.keyswitch);
        std::size_t c = attack.size();
        std::size_t s = static_cast<std::size_t>(
            std::count_if(attack.begin(), attack.end(), [](const ImportedRegion* r) { return r->one_shot; }));
        // The majority decides and a tie goes to sustain: with 2 one-shots among 4 regions, 4 > 4
        // is false, and those 2 are counted as mismatches.
        std::string kind = 2 * s > c ? "oneshot" : "sustain";
        std::size_t mismatch = kind == "oneshot" ? c - s : s;
        if (mismatch > 0) {
            notes[base.id + ": regions whose loop_mode differs from the articulation (" + kind + ")"] += mismatch;
        }
        Articulation a;
        a.id = base.id;
        a.name = base.name;
        a.kind = kind;
        a.mode = "switch";
        a.keyswitch = base.keyswitch;
        a.zones = build_sfz_zones(attack, notes);
        main.push_back(std::move(a));
        // Companions are built for the same switch and tied to the main articulation through
        // for_id. They are kept apart so that the output lists all main articulations first.
        for (auto [trigger, word] : {std::pair{SfzTrigger::release, "release"}, std::pair{SfzTrigger::legato, "legato"}}) {
            std::vector<const ImportedRegion*> list = regions_for(regions, trigger, base.keyswitch);
            if (list.empty()) continue;
            Articulation comp;
            comp.id = base.id + "-" + word;
            comp.name = base.name + " " + word;
            comp.kind = word;
            comp.mode = "switch";
            comp.for_id = base.id;
            comp.zones = build_sfz_zones(list, notes);
            companions.push_back(std::move(comp));
        }
    }

    // This counter has its own wording, so it is taken out before the general loop below, which
    // would otherwise report it again under its raw key.
    if (auto it = notes.find("stacked"); it != notes.end()) {
        report.notes.push_back(std::to_string(it->second) +
                               " key/velocity cells had regions that sound together in the SFZ (unison or layered); "
                               "they became round robins (one plays per note)");
        notes.erase(it);
    }
    for (const auto& [text, count] : notes) report.notes.push_back(std::to_string(count) + " " + text);
    notes.clear();

    std::vector<Articulation> out;
    std::set<std::string> kept;
    // An articulation whose attack regions gave no zones is dropped here, and its id stays out of
    // `kept` so its companions go too.
    for (Articulation& a : main) {
        if (a.zones.empty()) continue;
        kept.insert(a.id);
        out.push_back(std::move(a));
    }
    for (Articulation& a : companions) {
        if (!a.zones.empty() && kept.contains(*a.for_id)) out.push_back(std::move(a));
    }
    return out;
}

SfzProfile derive_sfz_profile(const std::vector<Articulation>& articulations, const std::vector<ImportedRegion>& regions,
                              std::string_view name, const std::filesystem::path& sfz_path,
                              const std::filesystem::path& root, SfzImportReport& report) {
    SfzProfile p;
    // 1. Key range over the attack articulations.
    int low = 128, high = -1;
    for (const Articulation& a : articulations) {
        // Release and legato zones do not widen the playable range.
        if (a.kind != "sustain" && a.kind != "oneshot") continue;
        for (const Zone& z : a.zones) {
            // A zone without a key range counts as its root key alone.
            std::array<std::uint8_t, 2> keys = z.keys.value_or(std::array{z.root, z.root});
            low = std::min<int>(low, keys[0]);
            high = std::max<int>(high, keys[1]);
        }
    }
    // With no attack zones at all, the full MIDI range is used.
    if (high < 0) {
        low = 0;
        high = 127;
    }
    p.range = {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(std::max(low, high))};

    // 2. Lowest sample note.
    std::optional<std::int32_t> lowest;
    for (const ImportedRegion& r : regions) {
        if (r.trigger != SfzTrigger::attack) continue;
        // Tuning is in cents, so raising a sample by tuning means it was recorded lower: centre 40
        // with tuning 120 gives 38.8, rounded to note 39.
        std::int32_t n = saturate(std::round(r.pitch_centre - r.tuning / 100.0));
        lowest = lowest ? std::min(*lowest, n) : n;
    }
    const std::int32_t lowest_note = lowest.value_or(60);

    // 3-4. Family from the words of the names.
    std::string stem = path_text(sfz_path.stem());
    // A root path ending in a separator has an empty filename, so the folder name is then read
    // from its parent path.
    std::string folder = path_text(root.filename().empty() ? root.parent_path().filename() : root.filename());
    std::string text = unicode_lowercase(std::string(name) + " " + stem + " " + folder);
    auto has = [&](std::string_view w) { return text.find(w) != std::string::npos; };
    // Matching is by substring, so "bassoon" would count as "bass" without the exclusions. Bass is
    // tested before guitar so that "bass guitar" gets bass strings. An excluded word only skips
    // this branch, and the later families are still tried.
    if (has("bass") && !has("bassoon") && !has("contrabass") && !has("double bass") && !has("doublebass")) {
        p.family = "bass";
        p.profile = "fretted";
    } else if (has("guitar")) {
        p.family = "guitar";
        p.profile = "fretted";
    } else if (has("piano") || has("rhodes") || has("epiano") || has("keys")) {
        p.family = "piano";
        p.profile = "keys";
    } else if (has("organ")) {
        p.family = "organ";
        p.profile = "organ";
    }

    // 5. Strings that reach the lowest note.
    if (p.profile == "fretted") {
        bool guitar = p.family == "guitar";
        // The floor is the lowest open string of the extended set: 35 for seven-string guitar, 23
        // for five-string bass.
        int floor = guitar ? 35 : 23;
        if (lowest_note < floor) {
            p.profile = "generic";
            report.notes.push_back(p.family + " goes below a standard tuning (lowest sample " +
                                   sfz_note_name(std::clamp(lowest_note, 0, 127)) + "): plays as generic, not on strings");
        } else {
            // Five semitones above the floor is the lowest string of the standard set. A guitar
            // reaching down to 38 is below 40 and gets seven strings; one stopping at 40 gets six.
            const StringSet& set = string_set(guitar, lowest_note < floor + 5);
            int top = set.strings.back().open;
            int d = high < top ? 0 : high - top;
            Fretted f;
            f.strings = set.strings;
            // Frets must carry the top string up to the highest key, within 24. On guitar, high 80
            // needs 16 and keeps the base 21; high 88 needs 24; high 100 needs 36 and is held to
            // 24.
            f.frets = d < set.base_frets ? set.base_frets : static_cast<std::uint8_t>(std::min(d, 24));
            p.fretted = std::move(f);
        }
    }

    // 6. Play settings.
    std::vector<float> releases;
    for (const ImportedRegion& r : regions) {
        if (r.trigger == SfzTrigger::attack && r.release_s) releases.push_back(*r.release_s);
    }
    if (!releases.empty()) {
        std::sort(releases.begin(), releases.end());
        // The middle release time, the upper of the two for an even count, converted from seconds
        // to milliseconds. A median keeps a few extreme regions from setting the value.
        float m = releases[releases.size() / 2] * 1000.0f;
        p.play["release_ms"] = std::round(std::clamp(static_cast<double>(m), 5.0, 2000.0));
    }
    if (std::any_of(articulations.begin(), articulations.end(), [](const Articulation& a) { return a.kind == "release"; })) {
        p.play["release_noise"] = 1.0;
    }
    // Tested after the string fitting, so an instrument that fell back to generic does not get
    // this setting.
    if (p.profile == "fretted") p.play["legato"] = 0.0;
    return p;
}

std::pair<Manifest, SfzImportReport> interpret_sfz_regions(const std::filesystem::path& sfz_path,
                                                          const ParsedSfz& parsed, std::string_view name) {
    SfzInterpretState state = start_sfz_interpretation(sfz_path, parsed);
    std::vector<ImportedRegion> regions = interpret_sfz_region_list(parsed, state);
    SfzImportReport& report = state.report;
    std::vector<Articulation> articulations =
        assemble_sfz_articulations(regions, state.default_keyswitch, state.notes, report);
    SfzProfile profile = derive_sfz_profile(articulations, regions, name, sfz_path, parsed.root, report);

    // The file names are gathered while `articulations` still holds its zones; it is moved into
    // the manifest further down.
    std::vector<std::string> files;
    for (const Articulation& a : articulations) {
        for (const Zone& z : a.zones) {
            for (const Layer& l : z.layers) {
                for (const Sample& s : l.rr) {
                    for (const auto& [output, file] : s.files) files.push_back(file);
                }
            }
        }
    }
    std::sort(files.begin(), files.end());
    // unique only removes neighbouring duplicates, hence the sort. Several regions cut from one
    // file count once.
    report.files = static_cast<std::uint64_t>(std::unique(files.begin(), files.end()) - files.begin());

    Manifest m;
    m.format = 1;
    m.name = std::string(name);
    m.profile = profile.profile;
    m.family = profile.family;
    m.tags = {"sfz"};
    m.outputs = {"main"};
    m.range = profile.range;
    m.level_db = 0.0f;
    m.fretted = profile.fretted;
    m.articulations = std::move(articulations);
    m.play = profile.play;
    m.made = {{"sfz", path_text(sfz_path)}, {"tool", "sfz import"}};
    normalize_manifest(m.articulations);

    report.profile = m.profile;
    report.family = m.family;
    report.range = m.range;
    // Summaries are read after normalisation so the report describes the manifest that is
    // returned. Layers and round robins are the largest found in any one zone or layer, not
    // totals.
    for (const Articulation& a : m.articulations) {
        ArticulationSummary s{a.id, a.name, a.kind, a.keyswitch, a.for_id, a.zones.size(), 0, 0};
        for (const Zone& z : a.zones) {
            s.layers = std::max<std::uint64_t>(s.layers, z.layers.size());
            for (const Layer& l : z.layers) s.round_robins = std::max<std::uint64_t>(s.round_robins, l.rr.size());
        }
        report.articulations.push_back(std::move(s));
    }
    return {std::move(m), std::move(report)};
}

}  // namespace quelvor
