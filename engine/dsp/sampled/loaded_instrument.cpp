/*
 * Turns a parsed manifest into an instrument the voices can play. A first pass over the takes
 * collects the distinct sample files, a small pool of threads decodes them at the wanted rate, and
 * a second pass joins the decoded buffers to takes, layers, zones and articulations. Takes with
 * nothing to play are dropped, along with layers and zones left empty, and files that fail to
 * decode are listed as problems instead of ending the build. The tables that link articulations by
 * index come last, because they need the finished list.
 */
#include "dsp/sampled/loaded_instrument.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>
#include <unordered_set>

#include "services/paths/paths.h"
#include "services/samples/sample_paths.h"

namespace quelvor {

namespace fs = std::filesystem;

// An unknown kind plays as sustain.
ArticulationKind articulation_kind(std::string_view k) {
    if (k == "oneshot") return ArticulationKind::oneshot;
    if (k == "legato") return ArticulationKind::legato;
    if (k == "release") return ArticulationKind::release;
    if (k == "noise") return ArticulationKind::noise;
    return ArticulationKind::sustain;
}

// An unknown word counts as no trigger, the same as a missing one.
ArticulationTrigger articulation_trigger(const std::optional<std::string>& on) {
    if (!on) return ArticulationTrigger::none;
    if (*on == "shift") return ArticulationTrigger::shift;
    if (*on == "slide") return ArticulationTrigger::slide;
    if (*on == "release") return ArticulationTrigger::release;
    if (*on == "pedal_down") return ArticulationTrigger::pedal_down;
    if (*on == "pedal_up") return ArticulationTrigger::pedal_up;
    return ArticulationTrigger::none;
}

LegatoTechnique legato_technique(const std::optional<std::string>& via) {
    if (!via) return LegatoTechnique::none;
    if (*via == "hammer") return LegatoTechnique::hammer;
    if (*via == "pull") return LegatoTechnique::pull;
    if (*via == "slide") return LegatoTechnique::slide;
    return LegatoTechnique::none;
}

// Row i lists, in ascending order, the articulations of this kind that serve articulation i: those
// tied to i and those tied to none. With a sustain at 0, a oneshot at 1, a release for 1 at 2 and
// a free release at 3, the release rows 0 and 1 are {3} and {2, 3}. Articulations without zones
// are left out.
std::vector<std::vector<std::size_t>> articulations_of_kind(const std::vector<LoadedArticulation>& arts, ArticulationKind kind) {
    std::vector<std::vector<std::size_t>> out(arts.size());
    for (std::size_t i = 0; i < arts.size(); ++i)
        for (std::size_t j = 0; j < arts.size(); ++j)
            if (arts[j].kind == kind && !arts[j].zones.empty() && (!arts[j].for_index || *arts[j].for_index == i))
                out[i].push_back(j);
    return out;
}

LoadedInstrument build_loaded_instrument(const fs::path& folder, std::uint64_t key, const Manifest& doc, double rate,
                                         const LoadProgress& progress) {
    const auto t0 = std::chrono::steady_clock::now();
    LoadedInstrument inst;
    // The output number also indexes a take's buffers, so this limit must not exceed their count.
    const std::size_t outputs = std::min<std::size_t>(doc.outputs.size(), 2);

    // One job per distinct resolved file of the loaded outputs.
    std::vector<std::string> jobs;
    std::unordered_set<std::string> seen;
    for (const Articulation& a : doc.articulations)
        for (const Zone& z : a.zones)
            for (const Layer& l : z.layers)
                for (const Sample& s : l.rr)
                    for (std::size_t o = 0; o < outputs; ++o)
                        if (auto f = s.files.find(doc.outputs[o]); f != s.files.end()) {
                            // The second pass has to form its key in exactly this way, or it will
                            // not find the decoded file. Resolving first lets different spellings
                            // of one path share a decode.
                            std::string k = path_text(resolve_sample_path(folder, f->second));
                            if (seen.insert(k).second) jobs.push_back(std::move(k));
                        }
    DecodeJobs work(std::move(jobs), rate, progress);
    if (!work.jobs.empty()) {
        // The count may be reported as 0 when it is unknown, and then 4 threads are used.
        // Otherwise 2 processors give 2 threads and 16 give 4.
        const unsigned cpus = std::thread::hardware_concurrency();
        run_decode_pool(work, cpus == 0 ? 4 : std::min<std::size_t>(cpus, 4), decode_worker);
    }

    // Decibels to a linear factor, limited at both ends: -60 dB counts as -48 dB, about 0.004.
    const float level = std::pow(10.0f, std::clamp(doc.level_db, -48.0f, 48.0f) / 20.0f);
    std::set<const PackedSamples*> counted;
    std::uint16_t layer_index = 0;
    std::uint64_t layers_total = 0;
    for (const Articulation& a : doc.articulations) {
        LoadedArticulation la;
        la.id = a.id;
        la.label = a.name.empty() ? a.id : a.name;
        la.keyswitch = a.keyswitch;
        la.stack = a.mode == "stack";
        la.technique = legato_technique(a.via);
        la.kind = articulation_kind(a.kind);
        la.trigger = articulation_trigger(a.on);
        if (a.for_id)
            for (std::size_t j = 0; j < doc.articulations.size(); ++j)
                if (doc.articulations[j].id == *a.for_id) {
                    // The first articulation with this id wins. The index refers to the document's
                    // list, so the loaded list has to keep the same order and length.
                    la.for_index = j;
                    break;
                }
        for (const Zone& z : a.zones) {
            LoadedZone lz;
            lz.from = z.from;
            lz.root = z.root;
            // Without a key range the zone covers its root key alone.
            lz.keys = z.keys ? *z.keys : std::array<std::uint8_t, 2>{z.root, z.root};
            if (z.position) {
                lz.string = z.position->string;
                lz.fret = z.position->fret;
            }
            // Layers past 65535 cannot be addressed by the voices' 16-bit indices.
            const std::size_t layer_limit = std::min<std::size_t>(z.layers.size(), 65535);
            const std::string where = a.id + " zone " + std::to_string(z.root) + ": ";
            if (z.layers.size() > layer_limit)
                inst.problems.push_back(where + std::to_string(z.layers.size()) + " layers, only the first 65535 play");
            for (std::size_t li = 0; li < layer_limit; ++li) {
                const Layer& l = z.layers[li];
                LoadedZoneLayer ll;
                ll.vel = l.vel;
                const std::size_t rr_limit = std::min<std::size_t>(l.rr.size(), 65535);
                if (l.rr.size() > rr_limit)
                    inst.problems.push_back(where + std::to_string(l.rr.size()) + " round robins in a layer, only the first 65535 play");
                for (std::size_t si = 0; si < rr_limit; ++si) {
                    const Sample& s = l.rr[si];
                    LoadedSample ls;
                    // Converts frame numbers of the source file to frames at the playing rate. A
                    // 96 kHz file played at 48 kHz gives 0.5, so offset 1000 becomes 500. It stays
                    // 1 when no source rate is known.
                    double r = 1.0;
                    for (std::size_t o = 0; o < outputs; ++o) {
                        auto f = s.files.find(doc.outputs[o]);
                        if (f == s.files.end()) continue;
                        const std::string k = path_text(resolve_sample_path(folder, f->second));
                        auto hit = work.map.find(k);
                        if (hit == work.map.end()) continue;
                        // Reported once for each reference, so a file used by four takes gives
                        // four problems. The take can still play through its other output.
                        if (!hit->second) {
                            inst.problems.push_back(f->second + ": " + hit->second.error());
                            continue;
                        }
                        const PackedSamplesPtr& p = *hit->second;
                        ls.buffers[o] = p;
                        if (p->source_rate > 0.0) r = rate / p->source_rate;
                        // Takes share buffers, so the memory of each is added only the first time
                        // it is met.
                        if (counted.insert(p.get()).second)
                            inst.memory += 2 * p->samples.size() + 4 * p->scales.size();
                    }
                    // The longest buffer sets the length. With no buffer it stays 0, and the take
                    // is dropped below.
                    double frames = 0.0;
                    for (const auto& b : ls.buffers)
                        if (b) frames = std::max(frames, static_cast<double>(b->frames));
                    // A written end can shorten the take but never extend it past the decoded
                    // audio.
                    if (s.end) {
                        const double e = static_cast<double>(*s.end) * r;
                        if (!std::isnan(e)) frames = std::min(frames, e);
                    }
                    double start = 0.0;
                    if (s.offset) start = std::max(std::min(static_cast<double>(*s.offset) * r, frames - 1.0), 0.0);
                    // At least one full step must lie between start and last frame. With 24000
                    // frames and offset 24000, the start is held at 23999 and the take is dropped.
                    if (frames <= 0.0 || start >= frames - 1.0) continue;
                    if (s.loop_frames) {
                        ls.loop_start = static_cast<double>((*s.loop_frames)[0]) * r;
                        // The loop may not run past the last frame. If that or the written values
                        // leave fewer than 64 frames, the take plays without a loop: 1000 to 1050
                        // is too short.
                        ls.loop_end = std::min(static_cast<double>((*s.loop_frames)[1]) * r, frames - 1.0);
                        ls.looped = ls.loop_end - ls.loop_start >= 64.0;
                    }
                    const int recorded = s.root ? *s.root : z.root;
                    const double cents = std::clamp(static_cast<double>(s.tune_cents), -100.0, 100.0);
                    // A take recorded at 60 for a zone at 62 is raised two semitones. Positive
                    // cents lower the ratio, which brings a take that was recorded sharp back into
                    // tune.
                    ls.pitch_ratio = std::exp2((z.root - recorded) / 12.0) * std::exp2(-cents / 1200.0);
                    // Bounded above like the instrument level, so no take's gain can
                    // overflow to infinity.
                    ls.gain = std::pow(10.0f, std::min(s.gain_db, 48.0f) / 20.0f) * level;
                    ls.end = frames;
                    ls.start = start;
                    ll.samples.push_back(std::move(ls));
                }
                // Only layers that kept a take get an index, so the numbering follows playing
                // order and has no holes for dropped ones.
                if (!ll.samples.empty()) {
                    ll.index = layer_index++;
                    ++layers_total;
                    lz.layers.push_back(std::move(ll));
                }
            }
            if (!lz.layers.empty()) la.zones.push_back(std::move(lz));
        }
        // Added even when it has no zones left: for_index and the tables below count on positions
        // matching the document's.
        inst.articulations.push_back(std::move(la));
    }
    for (std::size_t i = 0; i < inst.articulations.size(); ++i) {
        const auto& a = inst.articulations[i];
        if ((a.kind == ArticulationKind::sustain || a.kind == ArticulationKind::oneshot) && !a.zones.empty())
            inst.main.push_back(i);
    }
    inst.legato = articulations_of_kind(inst.articulations, ArticulationKind::legato);
    inst.release = articulations_of_kind(inst.articulations, ArticulationKind::release);
    inst.noise = articulations_of_kind(inst.articulations, ArticulationKind::noise);
    // -1 marks a key that switches nothing. Main articulations are then entered in order, so the
    // later of two with the same key wins, and the remainder by 128 keeps the index inside the
    // table.
    inst.keyswitch.fill(-1);
    for (std::size_t i : inst.main)
        if (inst.articulations[i].keyswitch) inst.keyswitch[*inst.articulations[i].keyswitch % 128] = static_cast<std::int16_t>(i);
    if (doc.profile == "fretted" && doc.fretted) {
        // Strings after the eighth are ignored.
        const std::size_t n = std::min<std::size_t>(doc.fretted->strings.size(), 8);
        for (std::size_t i = 0; i < n; ++i) inst.strings.open[i] = doc.fretted->strings[i].open;
        inst.strings.count = static_cast<std::uint8_t>(n);
        inst.strings.frets = doc.fretted->frets;
    }
    // Reports one output even when the manifest names none.
    inst.output_count = std::max<std::size_t>(outputs, 1);
    inst.layer_count = layers_total;
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    // Covers decoding as well as assembly, since the clock started on entry.
    inst.load_time_ms = std::max(0.0, std::chrono::duration<double, std::milli>(elapsed).count());
    inst.sample_rate = static_cast<float>(rate);
    inst.load_key = key;
    inst.folder = folder;
    inst.document = doc;
    return inst;
}

}  // namespace quelvor
