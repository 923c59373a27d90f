/*
 * Collects the distinct sample files a kit needs, decodes them on a worker pool, then builds the
 * pads, layers and round robins that point at the decoded stores. Collecting and assembling must
 * apply the same mute, folder and path-resolving rules, since the resolved UTF-8 path is the key
 * that joins a manifest entry to its decoded result. Assembly reports failures as lines in the
 * kit's errors and drops what cannot sound, from round robin up to layer and pad.
 */
#include "dsp/gurnick/kit_assembly.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <unordered_set>

#include "dsp/gurnick/mic_key.h"
#include "files/utf8_path.h"
#include "services/samples/sample_paths.h"

namespace quelvor {

namespace {

// Folds only A to Z, by adding 32, so the result does not depend on the locale; other bytes, UTF-8
// ones included, must match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

float db_to_gain(float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0)); }

// The overview's value of a store at one of its frames: the average of both
// channels for a stereo source, 0 outside the frames.
float overview_value(const PackedSamples& s, std::uint64_t frame) {
    if (frame >= s.frames || s.channels == 0) return 0.0f;
    const float a = packed_frame(s, 0, frame);
    if (!s.stereo_source) return a;
    const float b = s.channels > 1 ? packed_frame(s, 1, frame) : a;
    return (a + b) * 0.5f;
}

// Fills rr's peaks from the sum of its mics over w seconds. The caller passes w > 0, which also
// means at least one store has a positive rate, so rate is not 0 in the divisions below.
void compute_overview(LoadedRoundRobin& rr, double w) {
    // One point per millisecond, held to 16..1024: 0.5 s gives 500 points, 5 ms gives 16 and 3 s
    // gives 1024.
    const double whole = std::floor(w * 1000.0);
    const auto points = static_cast<std::size_t>(std::clamp(whole, 16.0, 1024.0));
    double rate = 0.0;
    for (const auto& s : rr.mic_samples)
        if (s) rate = std::max(rate, static_cast<double>(s->sample_rate));
    rr.peaks.assign(points, {0.0f, 0.0f});
    const double p_count = static_cast<double>(points);
    float peak = 0.0f;
    for (std::size_t p = 0; p < points; ++p) {
        const auto start = static_cast<std::uint64_t>(std::floor((static_cast<double>(p) / p_count) * w * rate));
        auto end = static_cast<std::uint64_t>(std::floor(w * (static_cast<double>(p + 1) / p_count) * rate));
        // A very short sound can have fewer frames than points; each point still covers at least
        // one frame.
        if (end <= start) end = start + 1;
        // Both start at 0, so a point's range always includes 0 and an all-positive sound has a
        // minimum of 0.
        float lo = 0.0f, hi = 0.0f;
        for (std::uint64_t j = start; j < end; ++j) {
            float sum = 0.0f;
            for (const auto& s : rr.mic_samples) {
                if (!s) continue;
                // j counts frames at the highest rate, so a slower store repeats its own: with
                // 48000 as the highest, j = 101 falls on frame 50 of a 24000 Hz store.
                const double at = std::floor(static_cast<double>(s->sample_rate) * (static_cast<double>(j) / rate));
                if (at >= 0.0 && at < static_cast<double>(s->frames))
                    sum += overview_value(*s, static_cast<std::uint64_t>(at));
            }
            if (std::isnan(sum)) continue;
            lo = std::min(lo, sum);
            hi = std::max(hi, sum);
        }
        rr.peaks[p] = {lo, hi};
        peak = std::max({peak, hi, -lo});
    }
    rr.peak = peak;
    rr.duration_s = w;
}

}  // namespace

bool kit_entry_outside_folder(std::string_view entry) {
    if (entry.starts_with("/") || entry.starts_with("\\")) return true;  // a root or a share
    if (entry.size() >= 2 && entry[1] == ':' &&
        ((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z')))
        return true;  // a drive
    std::size_t i = 0;
    // Splits on both kinds of slash and compares whole components, so "a\..\b" is caught but
    // "a..b" is not. The last component ends at the string's end, after which i is one past the
    // size and the loop stops.
    while (i <= entry.size()) {
        std::size_t j = entry.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = entry.size();
        if (entry.substr(i, j - i) == "..") return true;
        i = j + 1;
    }
    return false;
}

bool is_muted_mic(const std::vector<std::string>& muted, std::string_view mic) {
    return std::any_of(muted.begin(), muted.end(), [&](const std::string& m) { return ascii_equal_ignoring_case(m, mic); });
}

LoadedKit assemble_loaded_kit(KitLoadInput input, const DecodedFileMap& files,
                              std::chrono::steady_clock::time_point started) {
    // Refers into input, whose manifest is moved out near the end; read nothing through it after
    // that move.
    const KitManifest& manifest = input.manifest;
    LoadedKit kit;
    const float kit_gain = db_to_gain(std::clamp(manifest.level_db, -48.0f, 48.0f));
    kit.note_to_pad.fill(k_no_pad);
    // Stores already added to memory_bytes, by address, since several slots can share one.
    std::unordered_set<const PackedSamples*> counted;

    for (const PadDef& pad_def : manifest.pads) {
        if (pad_def.note >= 128) {
            kit.errors.push_back(pad_def.name + ": note " + std::to_string(pad_def.note) +
                                 " is above 127; pad skipped");
            continue;
        }
        LoadedPad pad;
        for (const LayerDef& layer_def : pad_def.layers) {
            LoadedLayer layer;
            for (const RrDef& rr_def : layer_def.rr) {
                LoadedRoundRobin rr;
                // Slot i belongs to manifest.mics[i]; it stays null when the mic is muted, has no
                // entry here or its file failed.
                rr.mic_samples.resize(manifest.mics.size());
                for (std::size_t i = 0; i < manifest.mics.size(); ++i) {
                    const std::string& mic = manifest.mics[i];
                    if (is_muted_mic(input.muted_mics, mic)) continue;
                    auto entry = rr_def.files.find(mic);
                    if (entry == rr_def.files.end()) continue;
                    if (!rr_def.user_file && kit_entry_outside_folder(entry->second)) {
                        kit.errors.push_back(entry->second + ": outside the kit folder");
                        continue;
                    }
                    const std::string resolved = platform::path_to_utf8(resolve_sample_path(input.folder, entry->second));
                    auto found = files.find(resolved);
                    if (found == files.end()) continue;
                    if (!found->second) {
                        kit.errors.push_back(resolved + ": " + found->second.error());
                        continue;
                    }
                    const PackedSamplesPtr& store = *found->second;
                    rr.mic_samples[i] = store;
                    if (counted.insert(store.get()).second)
                        kit.memory_bytes += 2 * store->samples.size() + 4 * store->scales.size();
                }
                double w = 0.0;
                for (const auto& s : rr.mic_samples) {
                    if (!s) continue;
                    const double d = static_cast<double>(s->frames) / static_cast<double>(s->sample_rate);
                    if (std::isfinite(d)) w = std::max(w, d);  // a store without a rate has no length
                }
                if (w > 0.0) {
                    compute_overview(rr, w);
                } else {
                    // An entry for a mic that is neither muted nor in the manifest counts too, so
                    // a round robin with only such entries is dropped; one with no entries at all
                    // is kept as silent.
                    const bool sounding_entry = std::any_of(rr_def.files.begin(), rr_def.files.end(), [&](const auto& f) {
                        return !is_muted_mic(input.muted_mics, f.first);
                    });
                    if (sounding_entry) continue;  // its sound failed: drop it
                    // Every file is a muted mic's: keep it silent, so muting
                    // never changes how many round robins a layer has.
                    std::fill(rr.mic_samples.begin(), rr.mic_samples.end(), nullptr);
                    rr.duration_s = w;
                    rr.peaks.assign(16, {0.0f, 0.0f});
                    rr.peak = 0.0f;
                }
                // A hit's own gain is bounded above like the kit level, so no kit
                // file can make a hit's gain overflow to infinity.
                rr.gain = db_to_gain(std::min(rr_def.gain_db, 48.0f)) * kit_gain;
                layer.rr.push_back(std::move(rr));
            }
            if (layer.rr.empty()) continue;
            layer.vel = layer_def.vel;
            pad.layers.push_back(std::move(layer));
        }
        if (pad.layers.empty()) continue;
        pad.choke = pad_def.choke;
        pad.name = pad_def.name;
        pad.group = pad_def.group;
        pad.note = pad_def.note;
        // Taken before the push, so it is this pad's index. When two pads share a note both are
        // kept and the later one gets the note.
        kit.note_to_pad[pad.note] = static_cast<std::uint16_t>(kit.pads.size());
        kit.pads.push_back(std::move(pad));
    }

    // Hashes follow the order of manifest.mics, so key i goes with mic_samples[i].
    kit.mic_keys.reserve(manifest.mics.size());
    for (const auto& mic : manifest.mics) kit.mic_keys.push_back(lowercase_name_hash(mic));
    kit.name = manifest.name;
    kit.manifest = std::move(input.manifest);
    kit.folder = std::move(input.folder);
    // The loader takes started before it builds the file list, so load_ms covers decoding as well
    // as assembly.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    kit.load_ms = std::chrono::duration<double, std::milli>(elapsed).count();
    kit.sample_rate = static_cast<float>(input.sample_rate);
    kit.request_key = input.request_key;
    return kit;
}

LoadedKit decode_files_parallel(std::uint64_t request_key, const std::filesystem::path& folder,
                                const KitManifest& manifest, const std::vector<std::string>& muted_mics,
                                double sample_rate, const LoadProgress& progress) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> jobs;
    std::unordered_set<std::string> seen;
    for (const PadDef& pad : manifest.pads) {
        if (pad.note >= 128) continue;  // never played, so never decoded
        for (const LayerDef& layer : pad.layers)
            for (const RrDef& rr : layer.rr)
                for (const auto& [mic, file] : rr.files) {
                    if (is_muted_mic(muted_mics, mic)) continue;
                    if (!rr.user_file && kit_entry_outside_folder(file)) continue;  // never read
                    std::string key = platform::path_to_utf8(resolve_sample_path(folder, file));
                    // Entries that resolve to the same path, such as "a/x.wav" and "a\x.wav", give
                    // one job.
                    if (seen.insert(key).second) jobs.push_back(std::move(key));
                }
    }
    DecodeJobs work(std::move(jobs), sample_rate, progress);
    // The results in work.map are read right after this, so the pool has to be finished when it
    // returns.
    run_decode_pool(work, decode_worker_count(std::thread::hardware_concurrency()), decode_worker_cached);

    return assemble_loaded_kit(KitLoadInput{request_key, folder, manifest, muted_mics, sample_rate}, work.map, started);
}

}  // namespace quelvor
