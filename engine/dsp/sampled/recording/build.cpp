/*
 * Turns the takes listed in recording.json into a sampled instrument on disk. Takes are cut into
 * notes, and the notes get a trend-free level, a layer and a key range. Two passes follow: the
 * first gathers audio for each pair of key range and layer, recorded or reshaped from donors, and
 * tracks the highest peak; the second scales, loops and writes the samples, since the common gain
 * is known only after the first. The manifest is written next and the report last, because it
 * counts what the earlier steps produced.
 */
#include "dsp/sampled/recording/build.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "dsp/sampled/instrument_library.h"
#include "dsp/sampled/recording/build_records.h"
#include "dsp/sampled/recording/layers.h"
#include "dsp/sampled/recording/listen/note_finding.h"
#include "dsp/sampled/recording/recipe.h"
#include "dsp/sampled/recording/report.h"
#include "dsp/sampled/recording/shape/shape.h"
#include "files/utf8_path.h"
#include "services/audio/flac_writer.h"
#include "services/json/float_list.h"
#include "services/paths/paths.h"
#include "services/settings/files.h"
#include "text/number_text.h"
#include "services/text/unicode_text.h"

namespace quelvor {
namespace fs = std::filesystem;
namespace {

// A sample held between the two passes: zone indexes both the key ranges and the manifest zones,
// layer the plan's levels, rr the alternates within that slot. tune_cents stays 0 for a reshaped
// sample, which is already aimed at the zone's root.
struct PlacedSample {
    AudioChannels channels;
    std::size_t zone = 0;
    std::size_t layer = 0;
    std::size_t rr = 0;
    float tune_cents = 0.0f;
    bool held = false;
};

// Unknown words give the same empty result as blank text. plan_layers uses markings just when all
// notes have one, so a single unreadable word sends the whole build back to grouping by level.
std::optional<Dynamic> read_marking(std::string_view text) {
    const std::string word = unicode_lowercase(trim_unicode(text));
    if (word.empty()) return std::nullopt;
    for (const char* w : {"p", "soft", "piano", "quiet"})
        if (word == w) return Dynamic::soft;
    for (const char* w : {"mf", "mid", "medium", "normal"})
        if (word == w) return Dynamic::medium;
    for (const char* w : {"f", "hard", "loud", "forte"})
        if (word == w) return Dynamic::hard;
    return std::nullopt;
}

// Copies one note out of every channel and fades its end to zero so the cut doesn't click. The
// fade is a quarter of the note, at most 384 frames or 8 ms: a 1000-frame note fades over 250.
// Under 4 frames the fade is 0 and the loop is skipped, so nothing is divided by zero.
AudioChannels cut_note(const AudioChannels& take, const HeardNote& h) {
    AudioChannels out;
    const std::uint64_t fade = std::min<std::uint64_t>((h.end - h.start) / 4, 384);
    for (const auto& ch : take) {
        // Both ends are clamped to the channel, so a note reaching past it gives a shorter or
        // empty copy instead of an invalid iterator range.
        const std::uint64_t end = std::min<std::uint64_t>(h.end, ch.size());
        std::vector<float> copy(ch.begin() + std::ptrdiff_t(std::min<std::uint64_t>(h.start, end)), ch.begin() + std::ptrdiff_t(end));
        for (std::uint64_t k = 0; k < std::min<std::uint64_t>(fade, copy.size()); ++k)
            copy[copy.size() - 1 - k] *= float(k) / float(fade);
        out.push_back(std::move(copy));
    }
    return out;
}

// Sharp signs become s in file names: C#4 gives Cs4.
std::string file_key(std::int32_t root) {
    std::string name = recording_note_name(root);
    std::replace(name.begin(), name.end(), '#', 's');
    return name;
}

}  // namespace

Result<RecordingBuild> build_from_recording(const fs::path& folder) {
    const auto clock_start = std::chrono::steady_clock::now();
    const std::string dir_text = platform::path_to_utf8(folder);
    auto text = read_utf8_file(folder / "recording.json");
    if (!text) return fail(dir_text + " was not made from a recording");
    auto recipe = read_recipe(*text);
    if (!recipe) return fail(recipe.error());

    std::vector<FoundNote> notes;
    std::vector<Listening> listenings;
    float recording_secs = 0.0f;
    bool stereo = false;
    for (std::size_t t = 0; t < recipe->takes.size(); ++t) {
        const Take& take = recipe->takes[t];
        auto audio = load_take_audio(folder / platform::path_from_utf8(take.file));
        if (!audio) return fail(audio.error());
        recording_secs += float((*audio)[0].size()) / 48000.0f;
        stereo = stereo || audio->size() == 2;
        const Listening heard = find_single_notes(mix_to_mono(*audio));
        // Words are matched to notes by position, so a count that differs from the notes heard
        // drops the take's markings.
        const bool marked = !take.dynamics.empty() && take.dynamics.size() == heard.notes.size();
        for (std::size_t i = 0; i < heard.notes.size(); ++i) {
            const HeardNote& h = heard.notes[i];
            FoundNote f;
            f.take = t;
            if (marked) f.given = read_marking(take.dynamics[i]);
            f.channels = cut_note(*audio, h);
            f.ends = h.ending;
            f.note = h.note;
            f.cents = h.cents;
            f.heard_level_db = h.level_db;
            f.secs = h.seconds;
            f.at = float(h.start) / 48000.0f;
            f.held = h.sustains;
            f.reattacks = h.reattacks;
            notes.push_back(std::move(f));
        }
        listenings.push_back(heard);
    }
    if (notes.empty()) return fail("No single notes found. Play one note at a time with a short gap between them.");

    // Trend, then trend-free levels, then layers: each step reads what the one before wrote. With
    // a trend of -0.2 dB per semitone and a mean note of 60, note 72 heard at -20 dB becomes -20 +
    // 12 * 0.2 = -17.6 dB, so a register that is quieter by nature isn't taken for soft playing.
    const float trend = level_trend(notes);
    float sum = 0.0f;
    for (const auto& n : notes) sum += float(n.note);
    const float mean_note = sum / float(notes.size());
    for (auto& n : notes) n.level_db = n.heard_level_db - (float(n.note) - mean_note) * trend;
    ShapePlan plan = plan_layers(notes, trend);
    std::vector<std::pair<float, float>> tried;
    // Below four notes across_keys stays 0 and the report's tried list stays empty.
    if (notes.size() >= 4) {
        auto choice = choose_across_keys(notes, plan);
        plan.across_keys = choice.value;
        tried = std::move(choice.tried);
    }
    const std::vector<KeyRange> ranges = plan_key_ranges(notes);
    const std::vector<std::string> names = layer_names_for(plan.level_db.size());

    // Old samples go only now, after the takes have been read and notes found, so a folder that
    // fails those checks keeps its earlier samples.
    std::error_code ec;
    (void)remove_folder_tree(folder / "samples");
    fs::create_directories(folder / "samples", ec);
    if (ec) return fail(ec.message());

    std::vector<PlacedSample> placed;
    json::Value keymap = json::Value::array();
    float peak = 0.0f;
    for (std::size_t z = 0; z < ranges.size(); ++z) {
        const KeyRange& range = ranges[z];
        for (std::size_t g = 0; g < plan.level_db.size(); ++g) {
            std::vector<std::size_t> sources;
            const bool invented = std::find(plan.invented.begin(), plan.invented.end(), g) != plan.invented.end();
            // Up to four recorded notes of the same key and layer become alternates, in take
            // order; later ones get no sample in this slot but can still serve as donors
            // elsewhere.
            if (!invented)
                for (std::size_t i = 0; i < notes.size() && sources.size() < 4; ++i)
                    if (notes[i].note == range.root && notes[i].layer == g) sources.push_back(i);
            const bool recorded = !sources.empty();
            // No note is excluded here and notes isn't empty, so at least one donor comes back and
            // sources.front() below is valid.
            if (!recorded) sources = pick_donors(notes, range.root, plan.level_db[g], 2);
            for (std::size_t r = 0; r < sources.size(); ++r) {
                const FoundNote& src = notes[sources[r]];
                PlacedSample p{.zone = z, .layer = g, .rr = r, .held = src.held};
                if (recorded) {
                    p.channels = src.channels;
                    p.tune_cents = src.cents;
                } else {
                    p.channels = reshape_to_note(src, src.channels, range.root, plan.level_db[g], plan);
                }
                // The peak is taken over all samples together: one gain for the whole instrument
                // keeps the level steps between layers and keys.
                for (const auto& ch : p.channels)
                    for (float x : ch) peak = std::max(peak, std::fabs(x));
                placed.push_back(std::move(p));
            }
            const std::int32_t from = notes[sources.front()].note;
            keymap.push_back(json::Value{{"root", range.root},
                                         {"keys", json::Value::array({range.low, range.high})},
                                         {"layer", g},
                                         {"dynamic", names[g]},
                                         {"how", recorded ? "recorded" : "filled"},
                                         {"from", from},
                                         {"far", recorded ? 0 : std::abs(from - range.root)}});
        }
    }

    std::vector<Zone> zones = zone_skeletons(ranges, plan.vel);
    const float scale = peak > 0.0f ? 0.5f / peak : 1.0f;  // digital silence never reaches here, but stay finite
    std::uint64_t loops = 0, held_samples = 0;
    for (PlacedSample& p : placed) {
        for (auto& ch : p.channels)
            for (float& x : ch) x *= scale;
        const std::int32_t root = ranges[p.zone].root;
        const std::string file = "samples/" + file_key(root) + "_" + names[p.layer] + "_" + std::to_string(p.rr + 1) + ".flac";
        Sample s;
        s.files = {{"main", file}};
        // Offsets up to 3 cents are dropped, larger ones are kept to a tenth: 2.9 becomes 0 and
        // -7.26 becomes -7.3.
        s.tune_cents = std::fabs(p.tune_cents) > 3.0f ? std::round(p.tune_cents * 10.0f) / 10.0f : 0.0f;
        s.heard_vel = plan.heard_vel[p.layer];
        if (p.held && !p.channels.empty() && p.channels[0].size() >= 48000) {
            const auto mono = mix_to_mono(p.channels);
            // The search gets the pitch that really sounds: root 60 at 20 cents gives 60.2.
            const LoopFind loop = find_loop(mono, float(root) + p.tune_cents / 100.0f);
            if (loop.found) {
                s.loop_frames = std::array<std::uint64_t, 2>{loop.start, loop.end};
                ++loops;
                auto smoothed = crossfade_loop(p.channels, loop.start, loop.end);
                const auto smoothed_mono = mix_to_mono(smoothed);
                // The loop points stay either way; the crossfaded audio replaces the original when
                // it widens the level range inside the loop by 1 dB at most.
                if (level_range_db(smoothed_mono, loop.start, loop.end) <= level_range_db(mono, loop.start, loop.end) + 1.0f)
                    p.channels = std::move(smoothed);
            }
        }
        if (p.channels.empty()) {
            s.peak_db = -180.0f;
        } else {
            float largest = 0.0f;
            for (const auto& ch : p.channels)
                for (float x : ch) largest = std::max(largest, std::fabs(x));
            // The added 1e-9 keeps the logarithm finite: silence gives -180 dB, the same as a
            // sample without channels, and a peak of 0.5 gives -6.0.
            s.peak_db = float(std::round(20.0 * std::log10(double(largest) + 1e-9) * 10.0) / 10.0);
        }
        if (auto written = write_flac(folder / file, p.channels, 48000); !written) return fail(written.error());
        zones[p.zone].layers[p.layer].rr.push_back(std::move(s));
        // Held samples too short for a loop search count as well and so lower the loop share
        // tested for holds.
        if (p.held) ++held_samples;
    }

    auto check = leave_one_out_check(notes, plan);
    const std::size_t held_notes = std::size_t(std::count_if(notes.begin(), notes.end(), [](const FoundNote& n) { return n.held; }));

    Manifest m;
    m.format = 1;
    fs::path base = folder;
    // A path ending in a separator has no filename; its parent is the same folder without the
    // separator, so my-keys/ still gives the id my-keys.
    if (!base.has_filename()) base = base.parent_path();
    m.id = platform::path_to_utf8(base.filename());
    m.name = recipe->name;
    m.profile = "generic";
    m.family = recipe->family;
    m.tags = {"from-recording"};
    m.about = "Made from " + std::to_string(notes.size()) + " note" + (notes.size() == 1 ? "" : "s") + " in a " +
              fixed_text(double(recording_secs), 0) + " s recording.";  // halves to even
    m.license = recipe->license;
    m.credit = recipe->credit;
    m.source = "Quelvor";
    m.outputs = {"main"};
    m.range = {std::uint8_t(std::clamp(ranges.front().low, 0, 127)), std::uint8_t(std::clamp(ranges.back().high, 0, 127))};
    m.level_db = 0.0f;
    Articulation art;
    art.id = "default";
    // More than half of the notes must be held: 2 of 4 is still a Hit.
    art.name = 2 * held_notes > notes.size() ? "Sustain" : "Hit";
    art.kind = "sustain";
    art.mode = "switch";
    art.zones = std::move(zones);
    m.articulations.push_back(std::move(art));
    m.made = {{"tool", "from recording 1"}, {"notes", std::to_string(notes.size())}, {"takes", std::to_string(recipe->takes.size())}};
    // Normalized before writing, so the returned manifest and instrument.json agree.
    normalize_manifest(m.articulations);
    if (auto written = write_manifest(m, folder); !written) return fail(written.error());

    json::Value report = json::Value::object();
    report["id"] = m.id;
    report["name"] = m.name;
    report["dir"] = dir_text;
    report["recording_secs"] = report_number(recording_secs, 1);
    report["takes"] = recipe->takes.size();
    report["stereo"] = stereo;
    report["notes"] = report_notes_json(notes, names);
    json::Value skipped = json::Value::array();
    for (std::size_t t = 0; t < listenings.size(); ++t)
        for (float at : listenings[t].unclear_at) skipped.push_back(json::Value{{"take", t + 1}, {"at", report_number(at, 2)}});
    report["skipped"] = std::move(skipped);
    report["range"] = json::Value::array({m.range[0], m.range[1]});
    report["range_names"] = json::Value::array({recording_note_name(m.range[0]), recording_note_name(m.range[1])});
    report["zones"] = ranges.size();
    report["dynamics"] = json::Value{{"layers", names},
                                     {"level_db", floats_to_json(round_tenths_list(plan.level_db))},
                                     {"vel", velocity_ranges_json(plan.vel)},
                                     {"invented", pick_layer_names(plan.invented, names)},
                                     {"trend_db_per_semitone", report_number(plan.trend_db_per_semitone, 2)}};
    // JSON has no infinity or NaN, so such values are written as null.
    report["shaping"] = json::Value{{"dynamics", std::isfinite(plan.dynamics) ? json::Value(double(plan.dynamics)) : json::Value(nullptr)},
                                    {"across_keys", std::isfinite(plan.across_keys) ? json::Value(double(plan.across_keys)) : json::Value(nullptr)},
                                    {"tried", tried_pairs_json(tried)}};
    report["samples"] = count_zone_samples(m.articulations.front().zones);
    report["loops"] = loops;
    // Needs mostly held notes and loops in at least 80 percent of the held samples: 8 of 10 pass
    // with 40 >= 40, 7 of 10 fail with 35 against 40.
    report["holds"] = 2 * held_notes > notes.size() && held_samples > 0 && loops * 5 >= held_samples * 4;
    // Both counts read keymap, so they come before the move below.
    report["recorded_slots"] = count_keymap_how(keymap, "recorded");
    report["filled_slots"] = count_keymap_how(keymap, "filled");
    report["keymap"] = std::move(keymap);
    json::Value checks = json::Value::array();
    for (auto& e : check) checks.push_back(std::move(e));
    report["score"] = json::Value{{"strong", count_check_grade(checks, "strong")},
                                  {"good", count_check_grade(checks, "good")},
                                  {"weak", count_check_grade(checks, "weak")}};
    report["check"] = std::move(checks);
    report["tips"] = recording_tips(notes, listenings, plan.invented.size());
    report["problems"] = check_manifest(m, folder);
    // Taken before report.json is written, so that last write isn't included.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_start).count();
    report["seconds"] = report_number(float(seconds), 1);
    if (auto written = replace_file_system_text(folder / "report.json", to_pretty_json(report)); !written)
        return fail(written.error());
    return RecordingBuild{std::move(m), std::move(report)};
}

}  // namespace quelvor
