/*
 * Runs the instrument block by block and looks after its setup, parameters and hand-over between
 * engines. A block takes in panel and host events, lets the controller, stick and routing passes
 * turn them into sound events and pad actions, renders the five sounds, and sends the mix through
 * the knob chain before the meters are published. Pad loops live in a LiveLink that can outlast
 * one engine; the engine whose serial stands in the link owns them, and any other engine still
 * renders its sounds but leaves the loops alone. Prepare must come before process, which returns
 * at once without a link, and ownership moves only inside an audio block.
 */
#include "dsp/pravolt/pravolt_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "catalogue/catalogue.h"
#include "services/tempo/tempo_map.h"

namespace quelvor {

void pravolt_adopt_link(PravoltEngine& e) noexcept;

namespace {

// These tables and k_keys share the order of PravoltParam, so a new parameter needs its entry at
// the same index in each. Tone, x and y run from -1 to 1, the rest from 0 to 1.
constexpr float k_mins[pravolt_param_count] = {-1, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0};
constexpr float k_maxs[pravolt_param_count] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr float k_defaults[pravolt_param_count] = {0, 0, 0, 0.25f, 0.15f, 0.25f, 0.8f, 0.75f, 0, 0, 0};
constexpr const char* k_keys[pravolt_param_count] = {"tone", "drive", "pump", "wide", "echo", "space",
                                                     "loops", "level", "x",     "y",     "hold"};

// Gives each engine its own number, which owner_serial in the link is compared with.
std::atomic<std::uint64_t> g_serial{0};

struct Setting {
    const char* key;
    double value;
};
// A fully wet tape-style ping-pong echo of a dotted eighth, and a fully wet hall.
constexpr Setting k_echo_settings[] = {{"sync", 0.75},    {"feedback", 0.42},  {"ping_pong", 1.0}, {"mix", 1.0},
                                       {"low_cut", 220.0}, {"high_cut", 5200.0}, {"style", 1.0},     {"saturation", 0.2}};
constexpr Setting k_reverb_settings[] = {{"algo", 2.0},     {"decay_s", 2.6},     {"size", 0.7},         {"mix", 1.0},
                                         {"low_cut", 240.0}, {"high_cut", 9000.0}, {"predelay_ms", 18.0}, {"damping", 0.45}};

// A built-in's defaults with the product's own settings over them.
template <std::size_t N>
ParamMap fixed_settings(std::string_view id, const Setting (&settings)[N]) {
    // Starting from the full defaults means a setting not listed here still has a value.
    ParamMap map = default_param_map(id);
    for (const Setting& s : settings) map[s.key] = s.value;
    return map;
}

// The rings are indexed with size - 1 as a mask, which needs a power of two: 0.4 s at 48 kHz is
// 19200 frames and becomes 32768.
std::size_t next_pow2(double at_least) {
    std::size_t n = 1;
    while (static_cast<double>(n) < at_least) n <<= 1;
    return n;
}

// Stores a value; a change of a knob from the host or panel takes the knob
// back from the controller.
void store_param(PravoltEngine& e, std::size_t i, float v) noexcept {
    // Sending the same value again leaves the controller in charge, so a repeated parameter map
    // does not pull knobs away from it. NaN counts as a change each time. Only the first eight
    // parameters are knobs with an owner.
    if (v != e.params[i] || std::isnan(v) || std::isnan(e.params[i])) {
        e.params[i] = v;
        if (i < 8) e.knob_owned[i] = false;
    }
}

// Keeps the larger of the two values, so a short peak is not overwritten by a quieter chunk after
// it.
void raise_readout(DelayBank& b, std::size_t k, float v) noexcept {
    if (v > b.readout(k)) b.set_readout(k, v);
}

// The meter values at the end of each rendered chunk; the light and the beat
// position move on by the chunk's length.
void publish_meters(PravoltEngine& e, std::uint32_t n) noexcept {
    DelayBank& b = *e.taps;
    b.set_readout(0, e.stick_x);
    b.set_readout(1, e.stick_y);
    for (std::size_t i = 0; i < 5; ++i) b.set_readout(2 + i, e.weights[i]);
    float owned = 0.0f;
    for (std::size_t k = 0; k < 8; ++k) {
        b.set_readout(7 + k, e.knob_smooth[k]);
        // One bit per knob, carried in a float: knobs 0 and 3 give 1 + 8 = 9. The largest sum,
        // 255, is still exact.
        if (e.knob_owned[k]) owned += static_cast<float>(1u << k);
    }
    b.set_readout(15, owned);
    b.set_readout(16, e.midi_light > 0.0f ? 1.0f : 0.0f);
    double beat_in = e.beat_pos - std::floor(e.beat_pos);
    b.set_readout(19, static_cast<float>(beat_in));
    for (std::size_t i = 0; i < 5; ++i) b.set_readout(20 + i, e.sounds[i].peak);
    float held = 0.0f;
    for (auto v : e.held_keys) held += v != 0 ? 1.0f : 0.0f;
    b.set_readout(25, held);
    b.set_readout(26, e.controller_touched ? 1.0f : 0.0f);
    b.set_readout(28, static_cast<float>(e.tempo_use));
    b.set_readout(29, static_cast<float>(e.layout_mark));
    e.midi_light = std::max(0.0f, e.midi_light - static_cast<float>(n) / e.rate);
    // Wrapping by a whole number of beats keeps the fraction the pump uses while the count stays
    // small. fmod keeps the sign, so -0.25 is moved up to 4095.75.
    e.beat_pos = std::fmod(e.beat_pos, 4096.0);
    if (e.beat_pos < 0) e.beat_pos += 4096.0;
}

void render_block(PravoltEngine& e, float* left, float* right, std::uint32_t n, const ProcessContext& ctx,
                  std::span<const MidiEvent> events) noexcept {
    // The finite check comes first because clamp would let a NaN tempo through.
    e.tempo_use = std::clamp(std::isfinite(ctx.tempo) ? ctx.tempo : 120.0, 20.0, 400.0);
    // Adoption has to come before the owner test below, so that a new engine plays the loops in
    // its very first block.
    if (e.adopt_pending) pravolt_adopt_link(e);
    if (e.first_block) {
        // a rebuilt engine starts from the knobs as they stand: no glide on a scene change
        for (std::size_t k = 0; k < 8; ++k) e.knob_smooth[k] = e.params[k];
        e.first_block = false;
    }
    LiveLink& link = *e.link;
    // An engine that has been replaced but still runs gets false here from its next block on,
    // which keeps two engines from driving the same loops.
    bool owner = link.owner_serial.load(std::memory_order_relaxed) == e.serial;

    // Panel inbox ahead of the host's events.
    e.inbox_count = 0;
    for (auto& slot : link.midi_inbox) {
        // The exchange empties the slot as it reads, so a message is taken once, and 0 means an
        // empty slot. The three MIDI bytes are packed from the top: 0x903C64 becomes 0x90, 0x3C,
        // 0x64. These events start at offset 0.
        std::uint32_t v = slot.exchange(0, std::memory_order_acq_rel);
        if (v == 0) continue;
        e.inbox_events[e.inbox_count++] = MidiEvent{0, static_cast<std::uint8_t>(v >> 16),
                                                    static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 3};
    }
    e.host_events = events;
    for (SoundSlot& s : e.sounds) s.events.clear();

    pravolt_controller_pass(e);
    pravolt_stick(e, n);
    pravolt_on_screen_keys(e);
    // Emptied before this block's pad actions are gathered; the chain consumes the list from
    // action_next and relies on both counters starting at 0.
    e.action_count = 0;
    e.action_next = 0;
    pravolt_routing_pass(e, n);
    // The span only views the caller's events, so it is dropped once the routing pass is done and
    // cannot outlive the call.
    e.host_events = {};
    pravolt_chase(e);
    std::uint64_t words[2] = {0, 0};
    // One bit per key over two words: key 60 is bit 60 of the first, key 69 bit 5 of the second.
    // The words are stored separately, so a reader can briefly see one new and one old.
    for (std::size_t k = 0; k < 128; ++k)
        if (e.held_keys[k] != 0) words[k / 64] |= std::uint64_t{1} << (k % 64);
    link.held_keys[0].store(words[0], std::memory_order_relaxed);
    link.held_keys[1].store(words[1], std::memory_order_relaxed);

    pravolt_render_sounds(e, left, right, n, ctx);

    if (owner) {
        pravolt_panel_pad_actions(e);
        // The chain stops at the first action with a later offset, so an unsorted list would delay
        // actions behind it.
        pravolt_sort_actions(e);
    } else {
        e.action_count = 0;
    }
    // With the host stopped, the position carries on from the end of the last block, so the loops
    // keep running.
    std::uint64_t position = ctx.playing ? ctx.position : link.running_position.load(std::memory_order_relaxed);
    // A position that does not follow on from the last block is a jump; the pads then fade in from
    // silence over 5 ms in the chain.
    if (owner && position != e.last_end) e.pad_fade = 0.0f;
    if (ctx.playing) {
        double seconds = static_cast<double>(ctx.position) / static_cast<double>(e.rate);
        // While playing, the beat is derived anew from the host position, and the chain only steps
        // it within the block. Without a tempo map, 96000 frames at 48 kHz and 120 bpm make 2 s,
        // or 4 beats.
        e.beat_pos = ctx.tempo_map ? seconds_to_beats(ctx.tempo_map->segments, seconds) : seconds * e.tempo_use / 60.0;
    }
    pravolt_chain(e, left, right, n, ctx, position, owner);
    // What the owner leaves in the link is what pravolt_adopt_link reads when the next engine
    // takes over.
    if (owner) {
        link.pad_channel_seen.store(e.pad_channel_seen ? 1 : 0, std::memory_order_relaxed);
        link.second_layout.store(e.second_layout ? 1 : 0, std::memory_order_relaxed);
        link.running_position.store(position + n, std::memory_order_relaxed);
        e.last_end = position + n;
    }
    publish_meters(e, n);
}

}  // namespace

std::unique_ptr<PravoltEngine> new_pravolt_engine() {
    auto e = std::make_unique<PravoltEngine>();
    for (SoundSlot& s : e->sounds) {
        s.synth = new_vasp();
        // The panel reads the product's own meters (each sound's peak among
        // them), never the synths' scope rings and readouts.
        s.synth.publish_meters = false;
    }
    e->echo = EchoState{};
    e->reverb = new_reverb();
    // Both lists are sized here because the audio thread fills them by index and must not
    // allocate.
    e->actions.resize(pravolt_max_actions);
    e->chunk.resize(pravolt_chunk_events);
    e->taps = new_delay_bank(1, 2);
    e->serial = g_serial.fetch_add(1);  // the first engine of the process is 0
    return e;
}

void pravolt_prepare(PravoltEngine& e, float rate, std::uint32_t block) {
    e.rate = rate;
    // The scratch buffers below hold this many frames. pravolt_process splits longer blocks to
    // fit, so the chain's frame index stays inside them.
    e.block = std::max<std::uint32_t>(block, 16);
    for (SoundSlot& s : e.sounds) {
        vasp_prepare(s.synth, rate, e.block);
        s.left.assign(e.block, 0.0f);
        s.right.assign(e.block, 0.0f);
    }
    for (auto* b : {&e.loop_left, &e.loop_right, &e.echo_left, &e.echo_right, &e.rev_left, &e.rev_right})
        b->assign(e.block, 0.0f);
    std::size_t hist = next_pow2(0.4 * rate), ens = next_pow2(0.04 * rate);
    e.hist_left.assign(hist, 0.0f);
    e.hist_right.assign(hist, 0.0f);
    e.ens_left.assign(ens, 0.0f);
    e.ens_right.assign(ens, 0.0f);

    echo_prepare(e.echo, rate);
    echo_apply_params(e.echo, fixed_settings("delay", k_echo_settings));
    space_set_sample_rate(e.reverb, rate);
    space_apply_params(e.reverb, fixed_settings("reverb", k_reverb_settings));

    e.taps->sample_rate.store(rate, std::memory_order_relaxed);
    e.taps->point_rate.store(0.0f, std::memory_order_relaxed);

    // A link attached earlier is kept only if its sample rate matches; otherwise the engine starts
    // with a new one.
    if (!e.link || e.link->sample_rate != rate) e.link = create_live_link(rate, e.taps);
    // Must be set before the reset below, which skips the pads while adoption is pending. Without
    // it, preparing a new engine would reset loops that the old engine may still be playing.
    e.adopt_pending = true;

    // A state set before prepare has already loaded its sounds and is not replaced by the default
    // scene.
    if (!e.state_given) load_scene_sounds(e, default_pravolt_state());
    pravolt_reset(e);
}

void pravolt_attach_link(PravoltEngine& e, const std::shared_ptr<DelayBank>& previous) {
    LiveLinkPtr found = find_live_link(previous);
    if (!found) return;
    // Files the link under this engine's own bank, so the engine that follows can find it through
    // that bank in turn.
    rekey_live_link(*found, e.taps);
    e.link = std::move(found);
}

void pravolt_set_state(PravoltEngine& e, std::optional<std::string_view> text) {
    std::optional<std::string> next = text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
    // Loading the same text again is skipped. The flag matters for a first call without text:
    // last_state is empty from the start and would otherwise look unchanged, and the sounds would
    // not load.
    if (e.state_given && next == e.last_state) return;
    e.last_state = std::move(next);
    e.state_given = true;
    load_scene_sounds(e, parse_pravolt_state(e.last_state ? std::optional<std::string_view>(*e.last_state) : std::nullopt));
}

void pravolt_apply_params(PravoltEngine& e, const ParamMap& map) noexcept {
    for (std::size_t i = 0; i < pravolt_param_count; ++i) {
        auto it = map.find(std::string_view(k_keys[i]));
        // A key absent from the map goes back to its default instead of keeping the current value.
        double v = it == map.end() ? k_defaults[i] : it->second;
        float f = static_cast<float>(std::isnan(v) ? v : std::clamp(v, static_cast<double>(k_mins[i]), static_cast<double>(k_maxs[i])));
        store_param(e, i, f);
    }
}

bool pravolt_set_param(PravoltEngine& e, std::uint32_t index, double value) noexcept {
    // An unknown index is accepted and ignored; the result is true either way.
    if (index >= pravolt_param_count) return true;
    double v = std::isnan(value) ? value : std::clamp(value, static_cast<double>(k_mins[index]), 1.0);
    store_param(e, index, static_cast<float>(v));
    return true;
}

// Clears voices, filter states, delay rings, held keys and stick latches. Parameters, smoothed
// knobs and the beat position stay as they are.
void pravolt_reset(PravoltEngine& e) noexcept {
    for (SoundSlot& s : e.sounds) {
        reset_vasp_synth(s.synth);
        s.active = false;
        s.gain = 0.0f;
    }
    e.sustain = false;
    // Makes the chain compute its filter factors on the next frame. After prepare they may belong
    // to another rate, and in a new engine they are still zero.
    e.tone_countdown = 0;
    e.latch_x = e.latch_y = 0.0f;
    e.held_keys.fill(0);
    e.pad_notes.fill(0);
    for (int c = 0; c < 2; ++c) e.lp_s1[c] = e.lp_s2[c] = e.hp_s1[c] = e.hp_s2[c] = 0.0f;
    e.bend_x = e.up_amount = e.down_amount = 0.0f;
    e.excursion = 0.0f;
    echo_reset(e.echo);
    reset_space(e.reverb);
    std::fill(e.ens_left.begin(), e.ens_left.end(), 0.0f);
    std::fill(e.ens_right.begin(), e.ens_right.end(), 0.0f);
    std::fill(e.hist_left.begin(), e.hist_left.end(), 0.0f);
    std::fill(e.hist_right.begin(), e.hist_right.end(), 0.0f);
    if (e.link && !e.adopt_pending) pravolt_reset_pads(e);
}

// [audio-thread] Ownership of the loops passes here, on the thread that
// also runs the engine being replaced.
void pravolt_adopt_link(PravoltEngine& e) noexcept {
    LiveLink& link = *e.link;
    // From here on the previous owner fails its serial test. Both engines run on this thread, so
    // it cannot be in the middle of a block.
    link.owner_serial.store(e.serial, std::memory_order_relaxed);
    pravolt_restore_pads(e);
    // Taking over the running position makes a block that follows on count as continuous, so the
    // loops pass to the new engine without a fade.
    e.last_end = link.running_position.load(std::memory_order_relaxed);
    e.pad_channel_seen = link.pad_channel_seen.load(std::memory_order_relaxed) != 0;
    e.second_layout = link.second_layout.load(std::memory_order_relaxed) != 0;
    e.adopt_pending = false;
}

void pravolt_process(PravoltEngine& e, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    auto n = static_cast<std::uint32_t>(std::min(left.size(), right.size()));
    if (n == 0 || !e.link) return;
    auto t0 = std::chrono::steady_clock::now();
    if (n > e.block) {
        for (std::uint32_t start = 0; start < n; start += e.block) {
            std::uint32_t len = std::min(e.block, n - start);
            e.chunk_count = 0;
            // Each chunk picks its own events and counts their offsets from its start: with a
            // block of 1024, an event at 1100 lands in the second chunk at 76. Offsets past the
            // end are pulled to the last frame, and a chunk that already holds its full number of
            // events takes no more.
            for (const MidiEvent& ev : ctx.events) {
                std::uint32_t off = std::min(ev.offset, n - 1);
                if (off < start || off >= start + len || e.chunk_count == e.chunk.size()) continue;
                MidiEvent c = ev;
                c.offset = off - start;
                e.chunk[e.chunk_count++] = c;
            }
            ProcessContext sub = ctx;
            // Moving the position along with the chunk keeps it equal to last_end, so no pad fade
            // starts between chunks.
            sub.position = ctx.position + start;
            sub.events = {e.chunk.data(), e.chunk_count};
            render_block(e, left.data() + start, right.data() + start, len, sub, sub.events);
        }
    } else {
        render_block(e, left.data(), right.data(), n, ctx, ctx.events);
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double duration = static_cast<double>(n) / static_cast<double>(e.rate);
    // The share of real time spent, smoothed by 5% per call: 5 ms of work for a 10 ms block counts
    // as 0.5.
    e.load += 0.05f * (static_cast<float>(elapsed / duration) - e.load);

    e.taps->set_readout(27, e.load);
}

// Called by the chain for its output. publish_meters leaves readouts 17 and 18 out, so the held
// peaks survive it.
void pravolt_raise_output_peaks(PravoltEngine& e, float l, float r) noexcept {
    raise_readout(*e.taps, 17, l);
    raise_readout(*e.taps, 18, r);
}

// ---- the Builtin table --------------------------------------------------------------

namespace {

// Owns one engine and forwards the host's calls to the functions above. The bank from taps() is
// shared and can outlive the engine, which lets a successor look up the link with it.
class PravoltBuiltin final : public Builtin {
public:
    PravoltBuiltin() : e_(new_pravolt_engine()) {}
    void prepare(float rate, std::uint32_t block) override { pravolt_prepare(*e_, rate, block); }
    void apply_params(const ParamMap& map) override { pravolt_apply_params(*e_, map); }
    void set_state(std::optional<std::string_view> text) override { pravolt_set_state(*e_, text); }
    bool set_param(std::uint32_t index, double value) override { return pravolt_set_param(*e_, index, value); }
    void process(std::span<float> l, std::span<float> r, const ProcessContext& ctx) override {
        pravolt_process(*e_, l, r, ctx);
    }
    void reset() override { pravolt_reset(*e_); }
    std::shared_ptr<DelayBank> taps() override { return e_->taps; }
    void attach_link(const std::shared_ptr<DelayBank>& previous) override { pravolt_attach_link(*e_, previous); }

private:
    std::unique_ptr<PravoltEngine> e_;
};

}  // namespace

BuiltinPtr new_pravolt() { return std::make_unique<PravoltBuiltin>(); }

}  // namespace quelvor
