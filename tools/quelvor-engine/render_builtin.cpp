// render ID: plays a note list through any built-in by its operations, the
// way the plug-in drives an engine, and writes the output as a float WAV.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "dsp/gurnick/pack_install.h"
#include "events_in.h"
#include "files/file_status.h"
#include "files/utf8_path.h"
#include "neighbours.h"
#include "services/json/json.h"
#include "text/number_text.h"
#include "tool.h"
#include "wav.h"

namespace quelvor::tool {

namespace {

constexpr const char* k_usage =
    "usage: quelvor-engine render ID --out FILE.wav [--notes FILE] [--seconds S] [--tail S] [--rate HZ] "
    "[--block N] [--tempo BPM] [--start-beat B] [--params JSON] [--state TEXT|@FILE] [--input FILE.wav | --input-sine HZ]\n"
    "       [--taps FILE.json] [--set-slot N=V] (N 40 or 41: the panel's slots, written before the first block)\n"
    "       quelvor-engine render ID --midi-out FILE.jsonl [--notes FILE] [--stopped] ... (note effects)\n";

// Gives the status 2 for a bad command line, so callers can return it directly. Failures that come
// after the options are understood mostly give 1.
int usage_error(const std::string& why) {
    std::fprintf(stderr, "quelvor-engine: %s\n%s", why.c_str(), k_usage);
    return 2;
}

}  // namespace

int render_builtin(const std::vector<std::string>& args) {
    // rfind with position 0 tests for a prefix, so an option in first place is refused instead of
    // being taken for the id.
    if (args.empty() || args[0].rfind("--", 0) == 0) return usage_error("render needs a built-in id");
    std::string id = args[0], out, notes, state_arg, params_arg, input, midi_out, taps_out, set_slot;
    bool stopped = false;
    double seconds = -1, tail = 1.0, rate = 48000, tempo = 120, sine = 0, start_beat = 0;
    std::uint32_t block = 256;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and moves the outer index on to it, so the loop's
        // step then reaches the next option. It returns false when the command line ends first.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        // v is left alone when the text does not read as a number, and the false result makes the
        // option a usage error.
        auto number = [&](double& v) {
            std::string t;
            if (!value(t)) return false;
            auto read = read_double(t);
            if (read) v = *read;
            return read.has_value();
        };
        double b = 0;
        // The chain stops at the first match, so at most one value is taken for each option. The
        // comma expressions do their assignment and then yield true, and an unknown option falls
        // through to false.
        bool ok = a == "--out"      ? value(out)
                  : a == "--notes"  ? value(notes)
                  : a == "--state"  ? value(state_arg)
                  : a == "--params" ? value(params_arg)
                  : a == "--input"  ? value(input)
                  : a == "--midi-out" ? value(midi_out)
                  : a == "--taps"   ? value(taps_out)
                  : a == "--set-slot" ? value(set_slot)
                  : a == "--stopped" ? (stopped = true, true)
                  : a == "--seconds" ? number(seconds)
                  : a == "--tail"   ? number(tail)
                  : a == "--rate"   ? number(rate)
                  : a == "--tempo"  ? number(tempo)
                  : a == "--start-beat" ? number(start_beat)
                  : a == "--input-sine" ? number(sine)
                  : a == "--block"  ? (number(b) && (block = static_cast<std::uint32_t>(b), true))
                                    : false;
        if (!ok) return usage_error("bad option " + a);
    }
    // One output is enough, and both may be given in the same run.
    if (out.empty() && midi_out.empty()) return usage_error("render needs --out FILE.wav");
    // The negated range tests also refuse NaN, for which every comparison is false. The tempo has
    // to be above zero because the start position divides by it.
    if (block == 0 || block > 65536 || !(rate >= 8000 && rate <= 768000) || !(tempo > 0) ||
        !(start_beat >= 0 && start_beat < 1e6))
        return usage_error("block, rate, tempo or start beat out of range");
    // The song position of the first frame.
    const auto start = static_cast<std::uint64_t>(std::llround(start_beat * 60.0 / tempo * rate));
    const BuiltinDescriptor* row = find_builtin(id);
    BuiltinPtr b = create_builtin(id);
    if (row == nullptr || !b) {
        std::fprintf(stderr, "quelvor-engine: no built-in '%s' in this build\n", id.c_str());
        return 1;
    }
    // The map holds a value for each default parameter from the start and is kept for the whole
    // run. Parameter events change single entries in it, and apply_params is then given the whole
    // map again.
    ParamMap params = default_param_map(id);
    if (!params_arg.empty()) {
        auto p = json::parse(params_arg, {.reject_duplicate_keys = true});
        if (!p || !p->is_object()) return usage_error("--params needs a JSON object");
        for (auto it = p->begin(); it != p->end(); ++it)
            if (auto v = json::as_f64(it.value())) params[it.key()] = *v;
    }
    std::optional<std::string> state;
    if (!state_arg.empty()) {
        std::string text;
        if (!read_text_arg(state_arg, text)) return 1;
        state = text;
    } else {
        // The state a new plug-in instance of the row starts with (the drum
        // sampler's default kit, the player's first instrument).
        state = clap::neighbours::initial_state_text(row->id);
    }
    qhost::Performance perf;
    std::string error;
    if (!notes.empty()) {
        std::string text;
        if (!read_text_arg("@" + notes, text)) return 1;
        if (!qhost::parse_note_list(text, tempo, perf, error)) return usage_error(error);
    }
    qhost::Audio in;
    if (!input.empty() && !qhost::read_wav(input, in, error)) return usage_error(error);

    // The order the plug-in builds an engine in.
    b->prepare(static_cast<float>(rate), 1024);
    std::shared_ptr<DelayBank> taps = b->taps();
    if (!set_slot.empty()) {
        // Splits at the first '=': "40=0.5" gives slot 40 and value 0.5. Without '=' both stay
        // empty, and an empty slot compares unequal to 40 and to 41, so the one test below covers
        // that case as well.
        const auto eq = set_slot.find('=');
        const auto slot = eq == std::string::npos ? std::nullopt : read_integer<long>(std::string_view(set_slot).substr(0, eq));
        const auto value = eq == std::string::npos ? std::nullopt : read_float(std::string_view(set_slot).substr(eq + 1));
        if ((slot != 40 && slot != 41) || !value) return usage_error("--set-slot needs 40=V or 41=V");
        if (!taps) return usage_error("--set-slot: this built-in has no taps");
        taps->set_readout(static_cast<std::size_t>(*slot), *value);
    }
    b->set_state(state);
    b->apply_params(params);
    b->poll(true);  // as the plug-in does offline: background loads finish first
    // The first set_state may have sent for content that has not arrived yet. After the wait the
    // state is set again, so that the engine looks for the content anew, and poll(true) finishes
    // the loading.
    if (missing_content(id, state)) {
        // A kit the sampler sent for to the packs endpoint plays once it has landed.
        (void)wait_for_pack_installs(std::chrono::minutes(10));
        b->set_state(state);
        b->poll(true);
    }
    // The result of the wait was dropped because this second check decides: whatever is still
    // missing now ends the run with status 1.
    if (auto missing = missing_content(id, state)) {
        std::fprintf(stderr, "quelvor-engine: %s\n", missing->c_str());
        return 1;
    }

    // A --seconds of zero or more fixes the length. Otherwise it is the end of the note list plus
    // the tail, stretched to cover the input file: notes ending at 3.5 s with a tail of 1 s give
    // 4.5 s, and a 6 s input makes it 6 s.
    double total_s = seconds >= 0 ? seconds : perf.end_seconds + tail;
    if (!in.channels.empty() && seconds < 0) total_s = std::max(total_s, static_cast<double>(in.frames()) / in.rate);
    std::uint64_t total = 0;
    if (!qhost::render_frames(total_s, rate, total, error)) return usage_error(error);
    qhost::Audio result;
    result.rate = rate;
    result.channels.assign(2, std::vector<float>(total, 0.0f));
    std::vector<float> l(1024), r(1024);
    std::vector<MidiEvent> events;
    // Note effects: the note list goes in as the block's events and what the
    // built-in emits is written as one JSON line per event.
    EventList emitted(4096);
    std::string midi_lines;
    // Index of the first event not yet handed over. It only moves forward, so the events have to
    // be in order of time: one that came later in the list than its time would be held up behind
    // its predecessors.
    std::size_t next = 0;
    std::uint64_t blocks = 0;
    for (std::uint64_t pos = 0; pos < total;) {
        // A larger --block is cut to 1024, and the last block takes what is left. 48000 frames in
        // blocks of 256 make 187 full blocks and one of 128.
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>({block, 1024, total - pos}));
        events.clear();
        bool params_changed = false;
        while (next < perf.events.size()) {
            const qhost::TimedEvent& e = perf.events[next];
            auto frame = static_cast<std::uint64_t>(std::llround(e.seconds * rate));
            // The event belongs to a later block, and the cursor stays on it for the next round.
            if (frame >= pos + n) break;
            // Parameter changes take effect at the start of the block they fall in, and several in
            // one block end in a single apply_params, with the last value for a key. With 256
            // frames at 48000 Hz, an event at 0.01 s is frame 480 in the second block: a note gets
            // offset 480 - 256 = 224, while a parameter counts from frame 256.
            if (e.kind == qhost::TimedEvent::Kind::param) {
                params[e.param] = e.value;
                params_changed = true;
            } else {
                events.push_back({static_cast<std::uint32_t>(frame > pos ? frame - pos : 0), e.bytes[0], e.bytes[1],
                                  e.bytes[2], e.length});
            }
            ++next;
        }
        if (params_changed) b->apply_params(params);
        for (std::uint32_t f = 0; f < n; ++f) {
            std::uint64_t g = pos + f;
            float v = 0.0f, w = 0.0f;
            // The index runs over the whole render, so the input goes on across blocks. Past the
            // end of the file the input is silence, and a mono file feeds both sides because the
            // channel index is held to the last channel. An input file takes precedence over the
            // sine.
            if (!in.channels.empty()) {
                v = g < in.frames() ? in.channels[0][g] : 0.0f;
                w = g < in.frames() ? in.channels[std::min<std::size_t>(1, in.channels.size() - 1)][g] : 0.0f;
            } else if (sine > 0) {
                v = w = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * sine * static_cast<double>(g) / rate));
            }
            l[f] = v;
            r[f] = w;
        }
        ProcessContext ctx;
        ctx.events = events;
        ctx.tempo = tempo;
        // Only the position the engine sees is moved by the start beat. Event times, input and the
        // frames reported in the output count from the start of the render.
        ctx.position = start + pos;
        ctx.sample_rate = static_cast<float>(rate);
        ctx.playing = !stopped;
        if (!midi_out.empty()) {
            // The notes are passed as an argument of their own, so this copy of the context
            // carries none; otherwise the same events would be handed over twice.
            ProcessContext note_ctx = ctx;
            note_ctx.events = {};
            emitted.clear();
            b->process_notes(n, note_ctx, events, false, emitted);
            for (const MidiEvent& e : emitted.events()) {
                nlohmann::ordered_json line;
                // Offsets count from the start of the block, so the block's position is added to
                // give a frame of the whole render.
                line["frame"] = pos + e.offset;
                std::vector<int> bytes = {e.status, e.data1, e.data2};
                // Keeps only the bytes that belong to the message: an event of length 2 is written
                // with two numbers, without the unused third.
                bytes.resize(std::min<std::size_t>(e.length, 3));
                line["bytes"] = bytes;
                midi_lines += line.dump() + "\n";
            }
            // process is not called on this path, so the buffers still hold the input. They are
            // cleared to make a WAV asked for in the same run silent.
            std::fill(l.begin(), l.begin() + n, 0.0f);
            std::fill(r.begin(), r.begin() + n, 0.0f);
        } else {
            b->process(std::span<float>(l.data(), n), std::span<float>(r.data(), n), ctx);
        }
        std::copy(l.begin(), l.begin() + n, result.channels[0].begin() + static_cast<std::ptrdiff_t>(pos));
        std::copy(r.begin(), r.begin() + n, result.channels[1].begin() + static_cast<std::ptrdiff_t>(pos));
        pos += n;
        ++blocks;
    }
    double peak = 0, sum = 0;
    bool finite = true;
    for (const auto& ch : result.channels)
        for (float v : ch) {
            // The flag has to be kept apart from the peak: std::max keeps the old peak when the
            // sample is NaN, so the peak alone would not show it.
            finite = finite && std::isfinite(v);
            peak = std::max(peak, static_cast<double>(std::fabs(v)));
            sum += static_cast<double>(v) * v;
        }
    if (!midi_out.empty()) {
        FILE* f = quelvor::platform::open_stdio_file(quelvor::platform::path_from_utf8(midi_out), "wb");
        // The null test comes first, so fwrite never gets a null file. After a short write the
        // file is closed before the error is reported.
        if (f == nullptr || std::fwrite(midi_lines.data(), 1, midi_lines.size(), f) != midi_lines.size()) {
            if (f) std::fclose(f);
            std::fprintf(stderr, "quelvor-engine: cannot write %s\n", midi_out.c_str());
            return 1;
        }
        std::fclose(f);
    }
    if (!out.empty() && !qhost::write_wav_float(out, result, error)) {
        std::fprintf(stderr, "quelvor-engine: %s\n", error.c_str());
        return 1;
    }
    if (!taps_out.empty()) {
        // Every value slot and ring as the panel would read them at the end.
        nlohmann::ordered_json t;
        t["slots"] = nlohmann::ordered_json::array();
        t["rings"] = nlohmann::ordered_json::array();
        // A built-in without taps still gives a valid file, with both arrays empty.
        if (taps) {
            for (std::size_t k = 0; k < DelayBank::readout_count; ++k) t["slots"].push_back(taps->readout(k));
            for (std::size_t k = 0; k < taps->ring_count(); ++k) {
                // Sized to the ring's capacity, so there is room for a whole ring.
                std::vector<float> values(taps->rings[k]->capacity);
                taps->newest(k, values);
                nlohmann::ordered_json ring;
                ring["written"] = taps->rings[k]->written.load(std::memory_order_relaxed);
                ring["values"] = values;
                t["rings"].push_back(std::move(ring));
            }
        }
        const std::string text = t.dump();
        FILE* f = quelvor::platform::open_stdio_file(quelvor::platform::path_from_utf8(taps_out), "wb");
        if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
            if (f) std::fclose(f);
            std::fprintf(stderr, "quelvor-engine: cannot write %s\n", taps_out.c_str());
            return 1;
        }
        std::fclose(f);
    }
    nlohmann::ordered_json j;
    j["id"] = std::string(row->id);
    j["rate"] = rate;
    j["frames"] = total;
    j["blocks"] = blocks;
    j["peak"] = peak;
    // The sum ran over both channels, hence twice the frame count. The test avoids 0 / 0 for an
    // empty render. A sine of amplitude 0.5 that passes unchanged gives about 0.354 here and a
    // peak of 0.5.
    j["rms"] = total ? std::sqrt(sum / (2.0 * static_cast<double>(total))) : 0.0;
    j["finite"] = finite;
    j["latency"] = b->latency();
    std::printf("%s\n", j.dump().c_str());
    return 0;
}

}  // namespace quelvor::tool
