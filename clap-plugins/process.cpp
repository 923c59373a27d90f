// Activation and the audio thread's half of the bridge.
//
// process runs without locks, allocations or frees: engines arrive on the
// engine ring, replaced engines are parked while they fade or ring out and
// then go back on the retired-engine ring; the main thread is asked to call
// back (request_callback) whenever something waits for it.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio_side.h"
#include "neighbours.h"
#include "plugin.h"

namespace quelvor::clap {

void AudioSideDeleter::operator()(AudioSide* side) const noexcept { delete side; }

namespace {

constexpr double k_sectime_factor = 2147483648.0;  // 2^31, CLAP fixed point
// A position of 4 beats arrives as 4 * 2^31 = 8589934592 and divides back to 4.0.
constexpr double k_beattime_factor = 2147483648.0;

// The defaults stand wherever the host gives no transport, or leaves out the flag for a field: 120
// BPM, 4/4, stopped, no beats timeline.
struct Transport {
    double tempo = 120.0;
    std::uint32_t num = 4;
    std::uint32_t den = 4;
    bool playing = false;
    bool has_beats = false;  // the host gave its beats timeline
    double beats = 0.0;      // song position of the block start in beats
    double bar_start = 0.0;  // in beats
    std::int32_t bar_number = 0;
};

// Hands an engine back to the main thread for freeing; an empty pointer is ignored. The flag is
// raised before the callback is requested, so that the callback finds the bit set.
void retire(AudioSide& side, SharedParams& shared, const clap_host_t* host, EnginePtr& engine) noexcept {
    if (!engine) return;
    // A full return ring abandons the engine: the audio thread never frees one.
    if (!side.retired_engine_tx || !side.retired_engine_tx.push(engine)) (void)engine.release();
    shared.raise(FREE_GARBAGE);
    host_request_callback(host);
}

void count_dropped(SharedParams& shared) noexcept { shared.dropped_events.fetch_add(1, std::memory_order_relaxed); }

bool can_push(const clap_output_events_t* out) noexcept { return out != nullptr && out->try_push != nullptr; }

// The note id, port, channel and key of -1 are CLAP wildcards: the value addresses the parameter
// as a whole and no single voice. The result of try_push is ignored, so a host with a full list
// misses the event.
void push_param_value(const clap_output_events_t* out, std::uint32_t id, double value) noexcept {
    if (!can_push(out)) return;
    clap_event_param_value_t ev{};
    ev.header.size = sizeof ev;
    ev.header.time = 0;
    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    ev.header.type = CLAP_EVENT_PARAM_VALUE;
    ev.header.flags = 0;
    ev.param_id = id;
    ev.cookie = nullptr;
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    out->try_push(out, &ev.header);
}

void push_gesture(const clap_output_events_t* out, std::uint32_t id, bool begin) noexcept {
    if (!can_push(out)) return;
    clap_event_param_gesture_t ev{};
    ev.header.size = sizeof ev;
    ev.header.time = 0;
    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    ev.header.type = begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
    ev.header.flags = 0;
    ev.param_id = id;
    out->try_push(out, &ev.header);
}

// Maps CLAP's 0..1 velocity to a MIDI byte: 0.5 gives 63.5, which rounds to 64, and 1.5 is capped
// at 127. The negated comparison also sends a not-a-number to 0, which keeps it away from the
// integer cast.
std::uint8_t velocity_byte(double velocity) noexcept {
    double v = std::round(velocity * 127.0);
    if (!(v >= 0.0)) return 0;
    return static_cast<std::uint8_t>(std::min(v, 127.0));
}

// A full list loses the event and counts it in dropped_events; the list is not grown, since this
// runs on the audio thread.
void append_note(AudioSide& side, SharedParams& shared, const NoteEvent& e) noexcept {
    if (!side.note_events.push(e)) count_dropped(shared);
}

void append_param(AudioSide& side, SharedParams& shared, const ParamChange& c) noexcept {
    if (!side.param_events.push(c)) count_dropped(shared);
}

// Turns a CLAP note into three-byte MIDI. Off and choke both end as a 0x80 message, because
// whatever is not NOTE_ON falls through to the lower half. The channel is clamped to 0..15 so that
// it cannot spill into the status nibble.
void host_note_event(AudioSide& side, SharedParams& shared, const clap_event_note_t& note, std::uint32_t t,
                     std::uint16_t type) noexcept {
    std::uint8_t channel = static_cast<std::uint8_t>(std::clamp<int>(note.channel, 0, 15));
    std::uint8_t v = velocity_byte(note.velocity);
    // A note-on with velocity 0 means note-off in MIDI, so a very soft note (0.001 rounds to 0) is
    // lifted to 1. Keys outside 0..127 are dropped here, the wildcard -1 included.
    if (type == CLAP_EVENT_NOTE_ON) {
        if (note.key < 0 || note.key > 127) return;
        append_note(side, shared, {t, static_cast<std::uint8_t>(0x90 + channel), static_cast<std::uint8_t>(note.key),
                                   std::max<std::uint8_t>(v, 1), 3});
        return;
    }
    if (note.key == -1) {
        // The wildcard key ends every note of the channel.
        for (std::uint8_t key = 0; key < 128; ++key)
            append_note(side, shared, {t, static_cast<std::uint8_t>(0x80 + channel), key, v, 3});
        return;
    }
    if (note.key < 0 || note.key > 127) return;
    append_note(side, shared, {t, static_cast<std::uint8_t>(0x80 + channel), static_cast<std::uint8_t>(note.key), v, 3});
}

// Handles one raw MIDI message from the host. A control change may be taken by MIDI learn or by
// the parameter mapped to it; whatever is not taken goes to the engine as a note event with its
// bytes unchanged.
void host_midi_event(PluginInstance& inst, AudioSide& side, const clap_event_midi_t& midi, std::uint32_t t,
                     const clap_output_events_t* out) noexcept {
    SharedParams& shared = *inst.shared;
    const ParamSet& set = *side.params;
    std::uint8_t status = midi.data[0];
    // Data bytes without a status (below 0x80) and system messages (0xF0 and up) are ignored,
    // which leaves the status nibbles 0x8 to 0xE for the switch.
    if (status >= 0xF0 || status < 0x80) return;
    std::uint8_t length;
    switch (status >> 4) {
    case 0x8: case 0x9: case 0xA: case 0xE: length = 3; break;
    case 0xC: case 0xD: length = 2; break;
    default: {  // 0xB, control change
        length = 3;
        std::uint8_t c = midi.data[1];
        // Controllers 120 to 127 are MIDI channel mode messages such as all notes off; they can be
        // neither learned nor mapped and pass on to the engine.
        if (c <= 119) {
            // The plain load spares an atomic exchange on each control change while nothing is
            // armed. The exchange then takes the request and disarms in one step, and a is tested
            // again because the request may have been withdrawn in between.
            if (shared.learn_armed.load(std::memory_order_relaxed) != 0) {
                std::uint32_t a = shared.learn_armed.exchange(0, std::memory_order_acq_rel);
                if (a != 0) {
                    // One parameter keeps one controller: other slots holding the same value are
                    // cleared first. Slots store the parameter index plus 1, with 0 for unmapped.
                    // If learn_armed is 5 and controller 74 moves, slot 74 becomes 5 and later
                    // messages of controller 74 drive infos[4]. The learning message itself
                    // changes no value.
                    for (std::size_t slot = 0; slot < k_midi_learn_slots; ++slot)
                        if (slot != c && shared.midi_learn[slot].load(std::memory_order_relaxed) == a)
                            shared.midi_learn[slot].store(0, std::memory_order_relaxed);
                    shared.midi_learn[c].store(a, std::memory_order_relaxed);
                    shared.raise(STATE_DIRTY);
                    host_request_callback(inst.host);
                    return;
                }
            }
            std::uint32_t p = shared.midi_learn[c].load(std::memory_order_relaxed);
            // A slot that points past this row's parameters counts as unmapped, and the message
            // goes to the engine as ordinary MIDI.
            if (p != 0 && p - 1 < set.infos.size()) {
                std::uint32_t index = p - 1;
                // The value goes three ways: to the shared cells for the editor, to the change
                // list with its time for the engine, and to the host as an output event so that
                // its own view of the parameter follows.
                double v = sanitize_param_value(set, index, midi_cc_to_value(set, index, midi.data[2]));
                shared.set_value(index, v);
                append_param(side, shared, {v, t, index});
                push_param_value(out, set.infos[index].id, v);
                return;
            }
        }
        break;
    }
    }
    append_note(side, shared, {t, midi.data[0], midi.data[1], midi.data[2], length});
}

// Applies one change to the current engine; true when apply_params is needed.
bool apply_change(AudioSide& side, std::uint32_t index, double value) noexcept {
    EngineHandle& engine = *side.engine;
    const ParamInfo& info = side.params->infos[index];
    // A parameter without a descriptor is the sidechain switch, which lives on the handle and not
    // in the engine's parameter map; from 0.5 up it is on.
    if (!info.descriptor) {
        engine.sc_external = value >= 0.5;
        return false;
    }
    // The map is updated before anything else because apply_params is later given this whole map;
    // a value missing from it would be undone by the next full apply.
    if (auto it = engine.params.find(std::string_view(info.key)); it != engine.params.end()) it->second = value;
    // Such a change needs new content from the main thread, so it is only noted here.
    // raise_regenerate later turns any number of these marks into one request.
    if (info.regenerates || side.generates_updates) {
        side.regen_requested = true;
        return false;
    }
    // set_param returning false means that the engine did not take the single value, and the
    // caller then owes one apply_params call. Callers collect the answer over a batch, so that
    // several changes cost one full apply.
    return !engine.builtin->set_param(static_cast<std::uint32_t>(*info.descriptor), value);
}

// Brings a newly swapped-in engine up to the shared values, which may have moved since it was
// built. Only differences are applied; a parameter whose key is not in the engine's map is
// skipped.
void sync_params(AudioSide& side, const SharedParams& shared) noexcept {
    EngineHandle& engine = *side.engine;
    bool needs_apply = false;
    const auto& infos = side.params->infos;
    for (std::uint32_t i = 0; i < infos.size(); ++i) {
        double v = shared.value(i);
        double current;
        if (infos[i].descriptor) {
            auto it = engine.params.find(std::string_view(infos[i].key));
            if (it == engine.params.end()) continue;
            current = it->second;
        } else {
            current = engine.sc_external ? 1.0 : 0.0;
        }
        if (!(v == current) && apply_change(side, i, v)) needs_apply = true;
    }
    if (needs_apply) engine.builtin->apply_params(engine.params);
}

// Keeps a replaced engine sounding while run_parked fades it or lets it ring out. Takes the first
// free slot, or frees one up when none is left.
void park(AudioSide& side, SharedParams& shared, const clap_host_t* host, EnginePtr old) noexcept {
    std::size_t slot = k_parked_slots;
    for (std::size_t s = 0; s < k_parked_slots; ++s)
        if (!side.parked[s].engine) {
            slot = s;
            break;
        }
    // With each slot taken, the engine that has rendered longest gives way, as it is the furthest
    // through its fade or ring-out. On a tie the later slot is chosen. Its remaining tail is cut
    // off.
    if (slot == k_parked_slots) {
        slot = 0;
        for (std::size_t s = 1; s < k_parked_slots; ++s)
            if (side.parked[s].rendered >= side.parked[slot].rendered) slot = s;
        retire(side, shared, host, side.parked[slot].engine);
    }
    // The zeroes restart the rendered and quiet counts, from which run_parked works out the gain
    // and the moment of retirement.
    side.parked[slot] = ParkedEngine{std::move(old), 0, 0};
}

bool any_parked(const AudioSide& side) noexcept {
    for (const ParkedEngine& p : side.parked)
        if (p.engine) return true;
    return false;
}

// Reads the host's transport for this block and also moves side.song_samples when the host gives a
// position. Without one, song_samples keeps the value that process advanced it to.
Transport read_transport(AudioSide& side, const clap_event_transport_t* tr) noexcept {
    Transport t;
    if (tr == nullptr) return t;
    // The test also refuses a zero or not-a-number tempo, which would spoil the division by the
    // tempo below.
    if ((tr->flags & CLAP_TRANSPORT_HAS_TEMPO) && tr->tempo > 0.0) t.tempo = tr->tempo;
    if ((tr->flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) && tr->tsig_num != 0 && tr->tsig_denom != 0) {
        t.num = tr->tsig_num;
        t.den = tr->tsig_denom;
    }
    t.playing = (tr->flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    if (tr->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) {
        t.has_beats = true;
        t.beats = static_cast<double>(tr->song_pos_beats) / k_beattime_factor;
        t.bar_start = static_cast<double>(tr->bar_start) / k_beattime_factor;
        t.bar_number = tr->bar_number;
    }
    // The seconds timeline is preferred. With beats alone the current tempo converts them: beat 8
    // at 120 BPM is 8 * 60 / 120 = 4 seconds, or 192000 samples at 48000 Hz.
    std::optional<double> seconds;
    if (tr->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
        seconds = static_cast<double>(tr->song_pos_seconds) / k_sectime_factor;
    else if (t.has_beats)
        seconds = t.beats * 60.0 / t.tempo;
    if (seconds) {
        double s = std::round(static_cast<double>(side.sample_rate) * *seconds);
        // The sample clock is unsigned, so a pre-roll position (negative) and a not-a-number both
        // become 0. The upper bound is checked before the cast, because converting a double beyond
        // the integer's range is undefined.
        if (!(s > 0.0))
            side.song_samples = 0;
        else if (s >= 18446744073709551615.0)
            side.song_samples = std::numeric_limits<std::uint64_t>::max();
        else
            side.song_samples = static_cast<std::uint64_t>(s);
    }
    return t;
}

// The host's beats as a tempo map of one segment anchored at the block start,
// so that engines reading beats follow the host's tempo history instead of
// spreading today's tempo over the whole song. The anchor's time is the
// block's song position in samples, the clock the engines read: the block
// starts exactly on the host's beat, also in a pre-roll, where that position
// stays at 0.
const TempoMap& fill_host_timeline(AudioSide& side, const Transport& tr, std::uint64_t position) noexcept {
    // The segment and the meter live in the AudioSide and are overwritten in place, so no memory
    // is allocated. The returned reference holds this block's values until the next call.
    TempoSegment& s = side.host_timeline.segments[0];
    s.start_beat = tr.beats;
    // With position 192000 at 48000 Hz and the host on beat 8, the segment says that beat 8 falls
    // at 4.0 seconds, whatever tempos came before.
    s.start_seconds = static_cast<double>(position) / std::max(static_cast<double>(side.sample_rate), 1.0);
    s.start_bpm = std::isfinite(tr.tempo) ? std::clamp(tr.tempo, 20.0, 999.0) : 120.0;
    s.end_bpm = s.start_bpm;
    s.length_beats = std::numeric_limits<double>::infinity();
    // Bars count from the host's bar start when it gives one at or before the block.
    MeterSection& m = side.host_timeline.meters[0];
    // The small tolerance accepts a bar start that equals the block's beat but for rounding.
    // Otherwise bars count from beat 0 with bar number 0; a negative host bar number also becomes
    // 0.
    const bool bar_known = tr.bar_start <= tr.beats + 1e-9;
    m.start_beat = bar_known ? tr.bar_start : 0.0;
    m.bar = bar_known && tr.bar_number > 0 ? static_cast<std::uint64_t>(tr.bar_number) : 0;
    m.numerator = std::clamp<std::uint32_t>(tr.num, 1, 64);
    m.denominator = std::clamp<std::uint32_t>(tr.den, 1, 64);
    return side.host_timeline;
}

// Checks just the first two channel pointers, as copy_bus reads no others. It must pass before
// copy_bus is called, which dereferences them unchecked.
bool usable_bus(const clap_audio_buffer_t& bus) noexcept {
    if (bus.data32 == nullptr || bus.channel_count == 0) return false;
    for (std::uint32_t c = 0; c < std::min<std::uint32_t>(bus.channel_count, 2); ++c)
        if (bus.data32[c] == nullptr) return false;
    return true;
}

// Copies n samples, keeping those whose magnitude's bit pattern lies in
// [lowest, highest] and writing 0 for the others. The test is on the bit
// pattern, so that no float option can fold it away; eight samples a step on
// SSE2 (every x86-64), where the pass costs about what a plain copy does.
template <std::int32_t lowest, std::int32_t highest>
void copy_kept(const float* from, std::uint32_t n, float* to) noexcept {
    // Clearing the sign bit leaves the magnitude, and IEEE floats of growing magnitude have
    // growing bit patterns, so an integer comparison orders them. The masked value is also
    // non-negative as a signed integer, which SSE2's signed comparisons need.
    constexpr std::uint32_t magnitude = 0x7fffffffu;
    std::uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i m = _mm_set1_epi32(static_cast<int>(magnitude));
    auto keep = [&](__m128i x) {
        const __m128i a = _mm_and_si128(x, m);
        __m128i drop = _mm_setzero_si128();
        // A bound that cannot fail is left out at compile time: copy_finite has no lower test and
        // copy_flushed no upper one. Lanes marked in drop are all ones, and the and-not turns them
        // to 0 while the others keep their bits, sign included.
        if constexpr (lowest > 0) drop = _mm_cmplt_epi32(a, _mm_set1_epi32(lowest));
        if constexpr (highest < std::numeric_limits<std::int32_t>::max())
            drop = _mm_or_si128(drop, _mm_cmpgt_epi32(a, _mm_set1_epi32(highest)));
        return _mm_andnot_si128(drop, x);
    };
    // Unaligned loads and stores are used because host pointers plus a chunk offset need not be
    // aligned. For n = 21 this loop does 16 samples and the plain loop below the last 5, with the
    // same test.
    for (; k + 8 <= n; k += 8) {
        const __m128i a = keep(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
        const __m128i b = keep(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k + 4), b);
    }
#endif
    for (; k < n; ++k) {
        const auto bits = std::bit_cast<std::uint32_t>(from[k]);
        const auto a = static_cast<std::int32_t>(bits & magnitude);
        to[k] = std::bit_cast<float>(a >= lowest && a <= highest ? bits : 0u);
    }
}

// A NaN or an infinity from the host (a faulty plug-in before us) would stay
// in every filter, delay line and meter of the engine for good: it is read as
// 0, and every finite sample as it is, bit for bit (denormals and overs too).
void copy_finite(const float* from, std::uint32_t n, float* to) noexcept {
    // Infinity has the magnitude 0x7f800000, one above the bound, and every not-a-number lies
    // higher still, so both fall out.
    copy_kept<0, 0x7f7fffff>(from, n, to);  // up to the largest finite float
}

// What the host gets: every magnitude below the smallest normal float as 0.
void copy_flushed(const float* from, std::uint32_t n, float* to) noexcept {
    // 0x00800000 is the pattern of FLT_MIN, about 1.18e-38; a sample of 1e-39 is written as 0.
    copy_kept<0x00800000, 0x7fffffff>(from, n, to);
}

// The one place the host's input samples are read.
void copy_bus(const clap_audio_buffer_t& bus, std::uint32_t start, std::uint32_t n, float* left, float* right) noexcept {
    const float* l = bus.data32[0];
    // A mono bus feeds both sides.
    const float* r = bus.channel_count > 1 ? bus.data32[1] : bus.data32[0];
    copy_finite(l + start, n, left);
    copy_finite(r + start, n, right);
}

// Renders one parked engine for the current chunk and mixes it into the work buffers, which
// already hold the new engine's output. Effects are cross-faded against the new engine; other
// kinds are added on top until they fall silent or run out of time.
void run_parked(AudioSide& side, SharedParams& shared, const clap_host_t* host, std::size_t s, std::uint32_t n,
                const ProcessContext& base) noexcept {
    ParkedEngine& p = side.parked[s];
    const bool effect = side.row->kind == PluginKind::audio_effect;
    const float rate = side.sample_rate;
    // An effect needs the same input as its successor, taken from the dry copy because the new
    // engine has already processed the work buffers in place. Other kinds start from silence.
    if (effect) {
        std::copy_n(side.dry_left.data(), n, side.fade_left.data());
        std::copy_n(side.dry_right.data(), n, side.fade_right.data());
    } else {
        std::fill_n(side.fade_left.data(), n, 0.0f);
        std::fill_n(side.fade_right.data(), n, 0.0f);
    }
    ProcessContext ctx = base;
    // Everything in the context matches the new engine's except the events: the parked engine gets
    // the filtered list, so that held notes can end but no new ones start.
    ctx.events = side.ring_out_events.events();
    p.engine->builtin->process(std::span<float>(side.fade_left.data(), n), std::span<float>(side.fade_right.data(), n),
                               ctx);
    float* wl = side.work_left.data();
    float* wr = side.work_right.data();
    const float* fl = side.fade_left.data();
    const float* fr = side.fade_right.data();
    bool retire_now;
    if (effect) {
        // The cross-fade lasts 20 ms, 960 samples at 48000 Hz, and at least one sample so that the
        // division is defined. At sample 480 both engines weigh 0.5. The weights add up to 1, so
        // an unchanged signal keeps its level.
        const std::uint64_t xfade = static_cast<std::uint64_t>(std::max(0.02f * rate, 1.0f));
        for (std::uint32_t k = 0; k < n; ++k) {
            float g = std::min(static_cast<float>(p.rendered + k) / static_cast<float>(xfade), 1.0f);
            wl[k] = wl[k] * g + fl[k] * (1.0f - g);
            wr[k] = wr[k] * g + fr[k] * (1.0f - g);
        }
        p.rendered += n;
        p.quiet += n;
        retire_now = p.rendered >= xfade;
    } else {
        // At 48000 Hz the old engine plays at full gain for 144000 samples and then fades over
        // 2400. At sample 145200 the gain is 1 - 1200 / 2400 = 0.5.
        const std::uint64_t hold = static_cast<std::uint64_t>(3.0f * rate);
        const std::uint64_t tail = static_cast<std::uint64_t>(std::max(0.05f * rate, 1.0f));
        float peak = 0.0f;
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint64_t at = p.rendered + k;
            float g = at < hold ? 1.0f
                                : 1.0f - std::min(static_cast<float>(at - hold) / static_cast<float>(tail), 1.0f);
            wl[k] += fl[k] * g;
            wr[k] += fr[k] * g;
            float a = std::fabs(fl[k]);
            float b = std::fabs(fr[k]);
            if (a > peak) peak = a;  // a not-a-number never compares greater
            if (b > peak) peak = b;
        }
        p.rendered += n;
        // Quiet counts samples in a row, in whole chunks, whose raw output stays below 1e-5; a
        // louder chunk sets it back to 0. 4096 quiet samples retire the engine early, otherwise
        // the end of the fade does.
        p.quiet = peak < 1e-5f ? p.quiet + n : 0;
        retire_now = p.rendered >= hold + tail || (p.rendered >= 4096 && p.quiet >= 4096);
    }
    if (retire_now) retire(side, shared, host, p.engine);
}

// Writes one chunk to the first output bus at its offset in the host's block. Null buses and
// channels are skipped.
void write_output(const clap_process_t* proc, const AudioSide& side, std::uint32_t start, std::uint32_t n) noexcept {
    if (proc->audio_outputs == nullptr || proc->audio_outputs_count == 0) return;
    clap_audio_buffer_t& bus = proc->audio_outputs[0];
    if (bus.data32 == nullptr || bus.channel_count == 0) return;
    auto flush = [](float x) { return std::fabs(x) < FLT_MIN ? 0.0f : x; };
    const float* l = side.work_left.data();
    const float* r = side.work_right.data();
    for (std::uint32_t c = 0; c < bus.channel_count; ++c) {
        float* out = bus.data32[c];
        if (out == nullptr) continue;
        out += start;
        // A mono bus gets the mean of both sides: 0.5 and 0.3 become 0.4. On wider buses the first
        // two channels carry left and right, and the rest are silenced so that the host does not
        // read stale samples.
        if (bus.channel_count == 1)
            for (std::uint32_t k = 0; k < n; ++k) out[k] = flush((l[k] + r[k]) * 0.5f);
        else if (c == 0)
            copy_flushed(l, n, out);
        else if (c == 1)
            copy_flushed(r, n, out);
        else
            std::fill_n(out, n, 0.0f);
    }
    // Clears the constant-channel hints, which would let the host treat a channel as one repeated
    // value.
    bus.constant_mask = 0;
}

// Compares the engine's latency with the figure stored at activation. While LATENCY_CHANGED is
// still raised nothing is written, so the main thread is not asked again before it has dealt with
// the request. The value is stored before the flag goes up.
void check_latency(AudioSide& side, SharedParams& shared, const clap_host_t* host) noexcept {
    std::uint32_t l = side.engine->builtin->latency();
    if (l != side.latency && !shared.has(LATENCY_CHANGED)) {
        shared.latency.store(l, std::memory_order_release);
        shared.raise(LATENCY_CHANGED);
        host_request_callback(host);
    }
}

// The local mark is cleared before the shared flag is raised, so a block with many regenerating
// changes makes one request.
void raise_regenerate(AudioSide& side, SharedParams& shared, const clap_host_t* host) noexcept {
    if (!side.regen_requested) return;
    side.regen_requested = false;
    shared.raise(REGENERATE);
    host_request_callback(host);
}

}  // namespace

// Entry for callers outside this file's unnamed namespace. As with apply_change, true means that
// the caller still has to run apply_params.
bool set_engine_param(AudioSide& side, std::uint32_t index, double value) noexcept {
    return apply_change(side, index, value);
}

// Gathers a block's input into the two lists of the AudioSide: first waiting notes, then the
// panels' queue at time 0, then the host's events. Values reach the shared cells at once, while
// the engine gets them later, when the caller walks param_events. frames must be at least 1, as
// the last valid time is frames - 1.
void collect_events(PluginInstance& inst, const clap_input_events_t* in, std::uint32_t frames,
                    const clap_output_events_t* out, bool in_process) noexcept {
    AudioSide& side = *inst.audio;
    SharedParams& shared = *inst.shared;
    const ParamSet& set = *side.params;
    side.param_events.clear();
    side.note_events.clear();
    // Notes that a flush had to set aside are played now, at the start of the block, ahead of
    // newer ones.
    if (in_process) {
        for (const MidiEvent& e : side.pending_notes.events())
            append_note(side, shared, {0, e.status, e.data1, e.data2, e.length});
        side.pending_notes.clear();
    }
    ParamEvent pe;
    while (inst.param_event_rx && inst.param_event_rx.pop(pe)) {
        const bool indexed = pe.index < set.infos.size();
        if (pe.kind == ParamEvent::set_value && indexed) {
            double v = sanitize_param_value(set, pe.index, pe.value);
            shared.set_value(pe.index, v);
            append_param(side, shared, {v, 0, pe.index});
        } else if (pe.kind == ParamEvent::note_on || pe.kind == ParamEvent::note_off) {
            // Panel data is limited to MIDI's 0..127 here, and a note-on with velocity 0 is raised
            // to 1 so that it is not read as a note-off.
            std::uint8_t key = std::min<std::uint8_t>(pe.note, 127);
            MidiEvent e;
            e.offset = 0;
            e.length = 3;
            e.data1 = key;
            if (pe.kind == ParamEvent::note_on) {
                e.status = 0x90;
                e.data2 = pe.velocity == 0 ? 1 : std::min<std::uint8_t>(pe.velocity, 127);
            } else {
                e.status = 0x80;
                e.data2 = 0;
            }
            // A flush renders no audio, so its panel notes wait in pending_notes for the next
            // process call.
            if (in_process)
                append_note(side, shared, {0, e.status, e.data1, e.data2, 3});
            else
                (void)side.pending_notes.push(e);  // a full list loses the note
        }
        // The comparison relies on the order of the enum: set_value and both gesture kinds must
        // not come after end_gesture, and the note kinds must. Reordering them would send notes to
        // the host as gestures.
        if (indexed && pe.kind <= ParamEvent::end_gesture) {
            std::uint32_t id = set.infos[pe.index].id;
            if (pe.kind == ParamEvent::set_value)
                push_param_value(out, id, pe.value);
            else
                push_gesture(out, id, pe.kind == ParamEvent::begin_gesture);
        }
    }
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
    const std::uint32_t count = in->size(in);
    if (count == 0) return;
    const std::uint32_t last = frames - 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* h = in->get(in, i);
        if (h == nullptr || h->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
        // A time beyond the block is pulled to its last frame: 300 in a block of 256 becomes 255.
        // The chunk loop in process relies on this to reach each event.
        const std::uint32_t t = std::min(h->time, last);
        switch (h->type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE:
            host_note_event(side, shared, *reinterpret_cast<const clap_event_note_t*>(h), t, h->type);
            break;
        case CLAP_EVENT_PARAM_VALUE: {
            const auto& pv = *reinterpret_cast<const clap_event_param_value_t*>(h);
            // An id that this parameter set does not know is skipped.
            if (auto index = set.find_id(pv.param_id)) {
                double v = sanitize_param_value(set, *index, pv.value);
                shared.set_value(*index, v);
                append_param(side, shared, {v, t, *index});
            }
            break;
        }
        case CLAP_EVENT_MIDI:
            host_midi_event(inst, side, *reinterpret_cast<const clap_event_midi_t*>(h), t, out);
            break;
        default:
            break;
        }
    }
}

// Builds the engine and both ends of the four rings, then publishes them. Nothing but the rate is
// touched before the engine exists, so a failed build leaves the instance as it was once the rate
// is put back.
bool activate(PluginInstance& inst, double sample_rate) {
    // Written as a negation so that a not-a-number is refused along with zero and negative rates.
    if (!(sample_rate > 0.0)) return false;
    const double previous_rate = inst.sample_rate;
    // build_engine receives nothing but the instance, so the new rate has to be in place before
    // the call.
    inst.sample_rate = sample_rate;
    EnginePtr engine = build_engine(inst);
    if (!engine) {
        inst.sample_rate = previous_rate;
        return false;
    }
    const std::uint32_t latency = engine->builtin->latency();
    // Each ring has one end for either thread: engines and messages travel to the audio side on
    // two of them, and the used ones come back on the other two to be freed.
    auto [engine_tx, engine_rx] = EngineRing::create(k_engine_ring_slots);
    auto [retired_tx, retired_rx] = EngineRing::create(k_engine_ring_slots);
    auto [message_tx, message_rx] = MessageRing::create(k_engine_ring_slots);
    auto [retired_msg_tx, retired_msg_rx] = MessageRing::create(k_engine_ring_slots);

    std::unique_ptr<AudioSide, AudioSideDeleter> side(new AudioSide());
    if (inst.row->id == "gurnick")
        if (const auto* counter = neighbours::kit_library_revision())
            side->kit_watch = counter->load(std::memory_order_acquire);
    side->engine = std::move(engine);
    side->engine_rx = std::move(engine_rx);
    side->retired_engine_tx = std::move(retired_tx);
    side->message_rx = std::move(message_rx);
    side->retired_message_tx = std::move(retired_msg_tx);
    side->row = inst.row;
    side->params = inst.params;
    side->sample_rate = static_cast<float>(sample_rate);
    side->latency = latency;
    side->generates_updates = inst.generates_updates;
    inst.audio = std::move(side);

    inst.engine_tx = std::move(engine_tx);
    inst.retired_engine_rx = std::move(retired_rx);
    inst.message_tx = std::move(message_tx);
    inst.retired_message_rx = std::move(retired_msg_rx);

    // Requests left over from the previous activation are dropped, as they concerned an engine
    // that is gone. The other flags stay raised for the main thread.
    inst.shared->clear(LATENCY_CHANGED | REGENERATE | TABLES_REFRESHED);
    inst.restart_requested = false;
    const std::uint32_t before = inst.shared->latency.exchange(latency, std::memory_order_acq_rel);
    // Comes after the audio side and the rings are in place: params_flush reads active with
    // acquire order, so once it sees true it also sees them.
    inst.shared->active.store(true, std::memory_order_release);
    // The host is told about a new latency here, since CLAP allows the change during activation. A
    // figure equal to the last one is not reported.
    if (before != latency && inst.host_latency != nullptr && inst.host_latency->changed != nullptr)
        inst.host_latency->changed(inst.host);
    return true;
}

void deactivate(PluginInstance& inst) {
    // Lowered first, so that a later flush takes the path without an engine. Dropping the audio
    // side then destroys the current and parked engines here on the main thread.
    inst.shared->active.store(false, std::memory_order_release);
    inst.audio.reset();
    inst.engine_tx = {};
    inst.retired_engine_rx = {};
    inst.message_tx = {};
    inst.retired_message_rx = {};
}

// Clears the current engine's state and gives up the parked ones, whose tails would otherwise
// sound on after the reset.
void reset(PluginInstance& inst) {
    if (!inst.audio) return;
    AudioSide& side = *inst.audio;
    side.engine->builtin->reset();
    bool retired = false;
    for (ParkedEngine& p : side.parked) {
        if (!p.engine) continue;
        // As in retire, a full return ring means that the engine is abandoned and not freed on
        // this thread.
        if (!side.retired_engine_tx.push(p.engine)) (void)p.engine.release();
        p.engine = nullptr;
        retired = true;
    }
    if (retired) {
        // The main thread frees them only when told to.
        inst.shared->raise(FREE_GARBAGE);
        host_request_callback(inst.host);
    }
}

// Runs one block: takes in what the main thread sent, reads the transport, collects events, then
// renders in chunks and reports back. The swap comes before the events, so that this block's
// changes reach the new engine.
clap_process_status process(PluginInstance& inst, const clap_process_t* proc) {
    if (proc == nullptr || !inst.audio) return CLAP_PROCESS_ERROR;
    AudioSide& side = *inst.audio;
    SharedParams& shared = *inst.shared;
    const clap_host_t* host = inst.host;

    if (side.kit_watch) {
        if (const auto* counter = neighbours::kit_library_revision()) {
            std::uint64_t now = counter->load(std::memory_order_acquire);
            // The new revision is stored at once, so one change of the counter makes one rebuild
            // request and not one per block.
            if (now != *side.kit_watch) {
                side.kit_watch = now;
                shared.raise(REBUILD);
                host_request_callback(host);
            }
        }
    }

    EnginePtr incoming;
    // At most one engine is taken per block; further ones wait in the ring for the next blocks.
    if (side.engine_rx.pop(incoming)) {
        EnginePtr old = std::move(side.engine);
        side.engine = std::move(incoming);
        // Parking mixes audio, of which a note effect has none, so its old engine is retired at
        // once, as is any engine whose successor does not ask for a fade.
        if (side.engine->fade && side.row->kind != PluginKind::note_effect)
            park(side, shared, host, std::move(old));
        else
            retire(side, shared, host, old);
        shared.raise(FREE_GARBAGE);
        host_request_callback(host);
        // The engine was built from earlier values; changes made while it was on its way are
        // caught up here.
        sync_params(side, shared);
    }

    MessagePtr message;
    if (side.message_rx.pop(message)) {
        (void)side.engine->builtin->apply_message(*message);
        // The used message goes back to be freed on the main thread; with a full ring it is
        // abandoned, as engines are.
        if (!side.retired_message_tx.push(message)) (void)message.release();
        shared.raise(FREE_GARBAGE);
        host_request_callback(host);
    }

    if (shared.has(TABLES_REFRESHED)) {
        // Cleared before the apply, so that a refresh raised meanwhile stays up for the next
        // block.
        shared.clear(TABLES_REFRESHED);
        side.engine->builtin->apply_params(side.engine->params);
    }

    const Transport tr = read_transport(side, proc->transport);
    shared.tempo.store(tr.tempo, std::memory_order_relaxed);
    shared.playing.store(tr.playing, std::memory_order_relaxed);
    shared.song_seconds.store(static_cast<double>(side.song_samples) / std::max(static_cast<double>(side.sample_rate), 1.0),
                              std::memory_order_relaxed);
    // Kept apart because each chunk's position counts from the block start, and the clock is
    // advanced once, after the loop.
    const std::uint64_t block_position = side.song_samples;
    // Without a beats timeline the context's tempo map stays null, and the engine has just the
    // tempo and the sample position.
    const TempoMap* timeline = tr.has_beats ? &fill_host_timeline(side, tr, block_position) : nullptr;

    const std::uint32_t frames = proc->frames_count;
    // A block without frames passes 1, which keeps frames - 1 from wrapping around and puts its
    // events at time 0.
    collect_events(inst, proc->in_events, frames == 0 ? 1 : frames, proc->out_events, true);

    std::size_t p = 0;
    if (frames > 0) {
        std::size_t m = 0;
        const bool has_sidechain = row_has_sidechain(*side.row);
        std::uint32_t start = 0;
        while (start < frames) {
            bool needs_apply = false;
            // Changes take effect on a grid of 16 frames: one at frame 37 applies from 32. This
            // bounds how finely automation can split the block. Those due by this chunk's start
            // are applied together before it is rendered.
            while (p < side.param_events.size() && (side.param_events[p].time & ~15u) <= start) {
                if (apply_change(side, side.param_events[p].index, side.param_events[p].value)) needs_apply = true;
                ++p;
            }
            if (needs_apply) side.engine->builtin->apply_params(side.engine->params);
            std::uint32_t end = std::min<std::uint32_t>(start + k_chunk_frames, frames);
            // The chunk stops at the next change's grid point. The loop above has consumed
            // everything due at or before start, so that point lies beyond start and each chunk
            // has at least one frame.
            if (p < side.param_events.size()) end = std::min(end, side.param_events[p].time & ~15u);

            side.chunk_midi.clear();
            while (m < side.note_events.size() && side.note_events[m].time < end) {
                const NoteEvent& e = side.note_events[m];
                (void)side.chunk_midi.push({e.time - std::min(e.time, start), e.status, e.data1, e.data2, e.length});
                ++m;
            }
            const std::uint32_t n = end - start;
            ProcessContext ctx;
            ctx.tempo = tr.tempo;
            ctx.time_sig_num = tr.num;
            ctx.time_sig_den = tr.den;
            ctx.position = block_position + start;
            ctx.tempo_map = timeline;
            ctx.sample_rate = side.sample_rate;
            ctx.playing = tr.playing;

            // Note effects produce events and no audio. Their offsets count from the chunk, so
            // start is added back for the host, and two-byte messages get 0 as their third byte.
            if (side.row->kind == PluginKind::note_effect) {
                side.note_output.clear();
                side.engine->builtin->process_notes(n, ctx, side.chunk_midi.events(), false, side.note_output);
                const clap_output_events_t* out = proc->out_events;
                if (can_push(out)) {
                    for (const MidiEvent& e : side.note_output.events()) {
                        clap_event_midi_t ev{};
                        ev.header.size = sizeof ev;
                        ev.header.time = e.offset + start;
                        ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
                        ev.header.type = CLAP_EVENT_MIDI;
                        ev.header.flags = 0;
                        ev.port_index = 0;
                        ev.data[0] = e.status;
                        ev.data[1] = e.data1;
                        ev.data[2] = e.length < 3 ? 0 : e.data2;
                        out->try_push(out, &ev.header);
                    }
                }
                start = end;
                continue;
            }

            float* wl = side.work_left.data();
            float* wr = side.work_right.data();
            if (side.row->kind == PluginKind::audio_effect && proc->audio_inputs != nullptr &&
                proc->audio_inputs_count > 0 && usable_bus(proc->audio_inputs[0])) {
                copy_bus(proc->audio_inputs[0], start, n, wl, wr);
            } else {
                std::fill_n(wl, n, 0.0f);
                std::fill_n(wr, n, 0.0f);
            }
            // The second input is read when the engine is switched to the external sidechain, and
            // for the vocoder row regardless of the switch. An unusable bus gives silence; with
            // fewer than two inputs the context has no sidechain at all.
            if (has_sidechain && (side.engine->sc_external || side.row->id == "vocoder") &&
                proc->audio_inputs != nullptr && proc->audio_inputs_count >= 2) {
                if (usable_bus(proc->audio_inputs[1])) {
                    copy_bus(proc->audio_inputs[1], start, n, side.sidechain_left.data(), side.sidechain_right.data());
                } else {
                    std::fill_n(side.sidechain_left.data(), n, 0.0f);
                    std::fill_n(side.sidechain_right.data(), n, 0.0f);
                }
                ctx.sidechain = std::pair<std::span<const float>, std::span<const float>>(
                    std::span<const float>(side.sidechain_left.data(), n),
                    std::span<const float>(side.sidechain_right.data(), n));
            }
            // Asked before the new engine runs, because its in-place processing overwrites the
            // input that parked effects still need.
            const bool parked = any_parked(side);
            if (parked && side.row->kind == PluginKind::audio_effect) {
                std::copy_n(wl, n, side.dry_left.data());
                std::copy_n(wr, n, side.dry_right.data());
            }
            ctx.events = side.chunk_midi.events();
            side.engine->builtin->process(std::span<float>(wl, n), std::span<float>(wr, n), ctx);
            if (parked) {
                side.ring_out_events.clear();
                for (const MidiEvent& e : side.chunk_midi.events()) {
                    // Keeps note-offs in both MIDI forms, the sustain pedal (64), all sound off
                    // (120) and all notes off (123). A held note can thus end in the old engine,
                    // while new notes sound in the new one alone.
                    const std::uint8_t hi = e.status & 0xF0;
                    const bool keep = hi == 0x80 || (hi == 0x90 && e.data2 == 0) ||
                                      (hi == 0xB0 && (e.data1 == 64 || e.data1 == 120 || e.data1 == 123));
                    if (keep) (void)side.ring_out_events.push(e);
                }
                for (std::size_t s = 0; s < k_parked_slots; ++s)
                    if (side.parked[s].engine) run_parked(side, shared, host, s, n, ctx);
            }
            write_output(proc, side, start, n);
            start = end;
        }
    }

    bool needs_apply = false;
    // In a block with frames the loop above has used up every change, as times end at the last
    // frame. This serves the block without frames, where no chunk runs.
    for (; p < side.param_events.size(); ++p)
        if (apply_change(side, side.param_events[p].index, side.param_events[p].value)) needs_apply = true;
    if (needs_apply) side.engine->builtin->apply_params(side.engine->params);

    // While playing, the clock runs on by itself, for hosts that send no position; a host timeline
    // overwrites it at the next block. Stopped, it stays put.
    if (tr.playing) side.song_samples = block_position + frames;
    // These two come last so that they see the effect of each change applied in this block.
    raise_regenerate(side, shared, host);
    check_latency(side, shared, host);
    return CLAP_PROCESS_CONTINUE;
}

// Handles parameter events outside process. With an engine, they are applied at once and their
// times are ignored; without one, host values go to the shared cells alone and are there for the
// next engine.
void params_flush(PluginInstance& inst, const clap_input_events_t* in, const clap_output_events_t* out) {
    const ParamSet& set = *inst.params;
    if (inst.shared->active.load(std::memory_order_acquire) && inst.audio) {
        AudioSide& side = *inst.audio;
        // A frame count of 1 puts every event at time 0, and the false keeps panel notes for the
        // next process call.
        collect_events(inst, in, 1, out, false);
        bool needs_apply = false;
        for (std::size_t p = 0; p < side.param_events.size(); ++p)
            if (apply_change(side, side.param_events[p].index, side.param_events[p].value)) needs_apply = true;
        if (needs_apply) side.engine->builtin->apply_params(side.engine->params);
        raise_regenerate(side, *inst.shared, inst.host);
        check_latency(side, *inst.shared, inst.host);
        return;
    }
    ParamEvent pe;
    // The queue is emptied even when the host's list cannot take events, so that old entries do
    // not pile up until activation.
    while (inst.param_event_rx && inst.param_event_rx.pop(pe)) {
        if (!can_push(out) || pe.index >= set.infos.size()) continue;
        std::uint32_t id = set.infos[pe.index].id;
        if (pe.kind == ParamEvent::set_value)
            push_param_value(out, id, pe.value);
        else if (pe.kind == ParamEvent::begin_gesture || pe.kind == ParamEvent::end_gesture)
            push_gesture(out, id, pe.kind == ParamEvent::begin_gesture);
    }
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
    const std::uint32_t count = in->size(in);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* h = in->get(in, i);
        // With no engine to play them, notes and MIDI are passed over here.
        if (h == nullptr || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) continue;
        const auto& pv = *reinterpret_cast<const clap_event_param_value_t*>(h);
        if (auto index = set.find_id(pv.param_id))
            inst.shared->set_value(*index, sanitize_param_value(set, *index, pv.value));
    }
}

}  // namespace quelvor::clap
