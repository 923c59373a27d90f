// The eight pad loopers: record in whole beats, play in time with the song,
// tap to mute, hold to layer, the second bank erases.
#include <algorithm>
#include <cmath>

#include "dsp/pravolt/pravolt_engine.h"

namespace quelvor {

namespace {

constexpr std::uint64_t k_fade_tail = 384;   // cross-fade of a closing loop into its pre-roll
constexpr std::uint64_t k_fade_min = 1536;   // shorter loops get no cross-fade

// Whole samples in a quarter second, rounded down because the hold counter in pravolt_pads_sample
// has to meet it exactly: 12000 at 48 kHz, 5512 at 22.05 kHz.
std::uint64_t quarter(const PravoltEngine& e) { return static_cast<std::uint64_t>(std::floor(e.rate * 0.25)); }

// Shorter than a quarter second, measured against the exact quarter (5512.5
// samples at 22.05 kHz), not its whole part.
bool under_quarter(const PravoltEngine& e, std::uint64_t samples) {
    // At 22.05 kHz, 5512 samples count as under a quarter and 5513 do not.
    return static_cast<double>(samples) < static_cast<double>(e.rate) * 0.25;
}

// Puts a pad back to its initial values but keeps the panel's button level.
// pravolt_panel_pad_actions finds presses by comparing against panel_held, so wiping it while the
// button is down would look like a new press.
void clear_pad(PadPlayState& p) {
    std::uint8_t panel = p.panel_held;
    p = PadPlayState{};
    p.panel_held = panel;
}

void bump_revision(LoopPad& lp) { lp.revision.fetch_add(1, std::memory_order_relaxed); }

// Turns a finished recording into a playing loop. p.length must be set and that many samples
// recorded before the call; start is the song position at which index 0 plays.
void close_loop(PravoltEngine& e, std::size_t i, std::uint64_t start) {
    PadPlayState& p = e.pads[i];
    LoopPad& lp = e.link->pads[i];
    std::uint64_t L = p.length;
    if (L > k_fade_min) {
        for (std::uint64_t k = 0; k < k_fade_tail; ++k) {
            std::uint64_t at = L - k_fade_tail + k;
            // t runs from 1/384 up to 1, so the loop's end turns gradually into the sound from
            // before the press, and the jump back to index 0 does not click.
            float t = static_cast<float>(k + 1) / static_cast<float>(k_fade_tail);
            float xl = lp.left[at].load(std::memory_order_relaxed), xr = lp.right[at].load(std::memory_order_relaxed);
            lp.left[at].store(xl + (e.pre_left[i][k] - xl) * t, std::memory_order_relaxed);
            lp.right[at].store(xr + (e.pre_right[i][k] - xr) * t, std::memory_order_relaxed);
        }
    }
    p.state = pad_playing;
    p.length_fixed = false;
    p.start = start;
    p.gain = 1.0f;
    // The smoothed knob values are copied at this moment; pravolt_pads_sample mixes with the
    // copies, not with the knobs.
    p.echo_send = e.knob_smooth[p_echo];
    p.space_send = e.knob_smooth[p_space];
    bump_revision(lp);
    pravolt_publish_pad(e, i);
}

// Loop index for a song position, also when the song has jumped to before the loop's start. With
// start 1000 and length 100, position 1250 gives 50; position 970 lies 30 before the start and
// gives 70. The two cases are split because the unsigned difference would otherwise wrap around.
std::uint64_t wrap_index(std::uint64_t position, std::uint64_t start, std::uint64_t length) {
    if (length == 0) return 0;
    if (position >= start) return (position - start) % length;
    std::uint64_t back = (start - position) % length;
    return back == 0 ? 0 : length - back;
}

}  // namespace

// Picks the beat count from 1, 2, 4, 8, 16 and 32 whose ratio to the recorded length is closest to
// one, and returns its length in samples with it. At 48 kHz and 120 bpm a beat is 24000 samples:
// 70000 recorded samples are 2.92 beats, nearer to 4 than to 2 by ratio, so the result is 96000
// samples and 4 beats.
std::pair<std::uint64_t, std::uint32_t> loop_length_in_beats(float rate, std::uint64_t recorded, double tempo,
                                                              std::uint64_t capacity) noexcept {
    double s = static_cast<double>(rate) * 60.0 / tempo;
    double b = static_cast<double>(recorded) / s;
    double c = static_cast<double>(capacity) / s;
    std::uint32_t m = 1;
    if (c >= 2) {
        // Keeps the logarithm finite when nothing was recorded.
        double bb = std::max(b, 1e-6);
        double best = std::fabs(std::log(bb / 1.0));
        for (std::uint32_t k : {2u, 4u, 8u, 16u, 32u}) {
            // Counts that do not fit the capacity are ruled out; the list rises, so the first
            // misfit ends the search.
            if (k > 2 && c < k) break;
            double d = std::fabs(std::log(bb / k));
            // On a tie the shorter count stays.
            if (d < best) {
                best = d;
                m = k;
            }
        }
    }
    double len = std::round(s * m);
    // Rounding may pass the capacity, and a single beat may be longer than it at a slow tempo, so
    // the length is held between 1 and the capacity.
    auto length = static_cast<std::uint64_t>(std::clamp(len, 1.0, static_cast<double>(std::max<std::uint64_t>(capacity, 1))));
    return {length, m};
}

// Copies the engine's working state of a pad into the shared atomics. pravolt_restore_pads
// rebuilds pads from these fields, so a change of length, start, sends or state has to be
// published to survive a restore.
void pravolt_publish_pad(PravoltEngine& e, std::size_t i) noexcept {
    const PadPlayState& p = e.pads[i];
    LoopPad& lp = e.link->pads[i];
    lp.length.store(static_cast<std::uint32_t>(p.length), std::memory_order_relaxed);
    lp.recorded.store(static_cast<std::uint32_t>(p.recorded), std::memory_order_relaxed);
    lp.start.store(p.start, std::memory_order_relaxed);
    lp.echo_send.store(p.echo_send, std::memory_order_relaxed);
    lp.space_send.store(p.space_send, std::memory_order_relaxed);
    lp.state.store(p.state, std::memory_order_relaxed);
}

// Turns panel input into pad actions at offset 0. It has to run before pravolt_sort_actions, which
// puts these actions in order with the ones already queued.
void pravolt_panel_pad_actions(PravoltEngine& e) noexcept {
    for (std::size_t i = 0; i < 8; ++i) {
        LoopPad& lp = e.link->pads[i];
        std::uint8_t held = lp.panel_held.load(std::memory_order_relaxed);
        // The panel gives a level, not events: a change to held becomes a press (kind 0), a change
        // to released a release (kind 1).
        if (held != e.pads[i].panel_held) {
            e.pads[i].panel_held = held;
            if (e.action_count < e.actions.size())
                e.actions[e.action_count++] = PadAction{0, static_cast<std::uint8_t>(held ? 0 : 1), static_cast<std::uint8_t>(i)};
        }
        // The exchange takes the command and clears it in one step, so each command runs once.
        std::uint8_t cmd = lp.panel_command.exchange(0, std::memory_order_acq_rel);
        if (cmd == 1 && e.action_count < e.actions.size()) {
            e.actions[e.action_count++] = PadAction{0, 2, static_cast<std::uint8_t>(i)};
        } else if (cmd == 2) {
            PadPlayState& p = e.pads[i];
            if (p.state == pad_muted) p.state = pad_playing;
            else if (p.state == pad_playing) p.state = pad_muted;
            pravolt_publish_pad(e, i);
        }
    }
}

void pravolt_sort_actions(PravoltEngine& e) noexcept {
    // insertion sort: stable and allocation-free
    for (std::size_t i = 1; i < e.action_count; ++i) {
        PadAction a = e.actions[i];
        std::size_t j = i;
        // Only a strictly later offset moves up, so a press and a release at the same offset keep
        // the order in which they were queued.
        while (j > 0 && e.actions[j - 1].offset > a.offset) {
            e.actions[j] = e.actions[j - 1];
            --j;
        }
        e.actions[j] = a;
    }
    e.action_next = 0;
}

// Applies one press, release or erase at its song position. It expects to run before
// pravolt_pads_sample handles that same position, since the start computed on release counts the
// samples recorded up to the one before.
void pravolt_pad_action(PravoltEngine& e, const PadAction& a, std::uint64_t position) noexcept {
    std::size_t i = a.pad & 7;
    PadPlayState& p = e.pads[i];
    LoopPad& lp = e.link->pads[i];
    switch (a.kind) {
        case 0:  // press
            if (p.state == pad_empty) {
                clear_pad(p);
                p.state = pad_recording;
                p.held = true;
                std::size_t hl = e.hist_left.size();
                // The pre-roll is copied at the press because the history ring keeps being
                // overwritten while the pad records. The mask needs a ring size that is a power of
                // two; it also puts an index that wrapped below zero in the right place.
                for (std::size_t k = 0; k < pravolt_preroll; ++k) {
                    // the newest sample is the one written last
                    std::uint64_t at = e.hist_write - pravolt_preroll + k;
                    e.pre_left[i][k] = hl ? e.hist_left[at & (hl - 1)] : 0.0f;
                    e.pre_right[i][k] = hl ? e.hist_right[at & (hl - 1)] : 0.0f;
                }
                bump_revision(lp);
            } else if (p.state != pad_recording) {
                p.held = true;
                p.hold_counter = 0;
                // A press on a muted pad unmutes it at once. was_muted tells the release that this
                // tap has done its work, or the pad would be muted again straight away.
                p.was_muted = p.state == pad_muted;
                if (p.state == pad_muted) p.state = pad_playing;
            }
            break;
        case 1:  // release
            // Ignores a release whose press no longer counts, for example after an erase has
            // cleared the pad.
            if (!p.held) break;
            p.held = false;
            if (p.state == pad_recording && !p.length_fixed) {
                if (under_quarter(e, p.recorded)) {
                    p.state = pad_empty;
                    p.recorded = 0;
                } else {
                    auto [length, beats] = loop_length_in_beats(e.rate, p.recorded, e.tempo_use, e.link->capacity);
                    lp.beats.store(beats, std::memory_order_relaxed);
                    p.length = length;
                    // If the chosen length is longer than what was recorded, the pad goes on
                    // recording after the release and pravolt_pads_sample closes it: 70000 samples
                    // grow to 96000. If it is shorter, the loop closes now and the surplus is not
                    // played: of 100000 samples, 96000 loop and playback is already 4000 into the
                    // second pass.
                    if (p.recorded < length) p.length_fixed = true;
                    else close_loop(e, i, position - p.recorded);
                }
            } else if (p.state == pad_playing) {
                // A short tap mutes. A longer hold has reached pad_overdubbing by now and takes
                // the next branch instead.
                if (under_quarter(e, p.hold_counter) && !p.was_muted) p.state = pad_muted;
            } else if (p.state == pad_overdubbing) {
                p.state = pad_playing;
                bump_revision(lp);
            }
            break;
        default:  // erase
            if (p.state == pad_empty) break;
            if (p.state == pad_recording) {
                clear_pad(p);
                bump_revision(lp);
            } else {
                // A sounding pad is only marked here; pravolt_pads_sample fades it out and clears
                // it once the gain is zero, which avoids a click.
                p.erase_pending = true;
            }
            break;
    }
    pravolt_publish_pad(e, i);
}

PadMix pravolt_pads_sample(PravoltEngine& e, float in_l, float in_r, std::uint64_t position) noexcept {
    PadMix mix;
    LiveLink& link = *e.link;
    const std::uint64_t cap = link.capacity;
    // Gain step per sample for an 8 ms fade: 1/384 at 48 kHz.
    const float ramp = 1.0f / (0.008f * e.rate);
    for (std::size_t i = 0; i < 8; ++i) {
        PadPlayState& p = e.pads[i];
        LoopPad& lp = link.pads[i];
        if (p.state == pad_empty) continue;
        if (p.state == pad_recording) {
            if (p.recorded < cap) {
                lp.left[p.recorded].store(in_l, std::memory_order_relaxed);
                lp.right[p.recorded].store(in_r, std::memory_order_relaxed);
                ++p.recorded;
            }
            // A recording that fills the buffer while still held is closed here, as if released.
            if (!p.length_fixed && p.recorded >= cap) {
                auto [length, beats] = loop_length_in_beats(e.rate, p.recorded, e.tempo_use, cap);
                lp.beats.store(beats, std::memory_order_relaxed);
                p.length = length;
                // The current sample is already counted in recorded, hence the + 1: recorded at
                // positions 1000 to 1002, three samples give 1002 + 1 - 3 = 1000.
                close_loop(e, i, position + 1 - p.recorded);
            } else if (p.length_fixed && p.recorded >= p.length) {
                close_loop(e, i, position + 1 - p.recorded);
            }
            continue;
        }
        PravoltEngine::PadCursor& cursor = e.pad_cursor[i];
        std::uint64_t idx;
        // Steps the index by one while playback runs on in the same loop, which saves a 64-bit
        // modulo for each pad and sample. A jump in position or a changed start or length goes
        // through wrap_index.
        if (cursor.valid && p.length > 0 && cursor.length == p.length && cursor.start == p.start &&
            position == cursor.position + 1)
            idx = cursor.index + 1 == p.length ? 0 : cursor.index + 1;
        else
            idx = wrap_index(position, p.start, p.length);
        cursor = {position, p.start, p.length, idx, true};
        // Read before any layer is written below, so a new layer is first heard on the next pass.
        float l = lp.left[idx].load(std::memory_order_relaxed);
        float r = lp.right[idx].load(std::memory_order_relaxed);
        if (p.state == pad_playing && p.held) {
            std::uint64_t q = quarter(e);
            // True for a single sample of a hold, the one that completes the quarter second. What
            // was played since the press is then added from the history, so the layer begins at
            // the press and not a quarter late.
            if (p.hold_counter + 1 == q) {
                p.state = pad_overdubbing;
                pravolt_publish_pad(e, i);
                std::size_t hl = e.hist_left.size();
                std::uint64_t n = std::min<std::uint64_t>(q, hl - 1);
                for (std::uint64_t k = 0; k < n; ++k) {
                    std::uint64_t src = e.hist_write - n + k;  // k-th oldest of the last n
                    // played at loop index idx - n + 1 + k
                    auto L = static_cast<std::int64_t>(p.length);
                    // The newest history sample lands on idx. With length 48000, idx 5000 and n
                    // 12000, the oldest lands on -6999, which becomes 41001; % keeps the sign in
                    // C++, so L is added to negative results.
                    std::int64_t d = (static_cast<std::int64_t>(idx) - static_cast<std::int64_t>(n) + 1 +
                                      static_cast<std::int64_t>(k)) % L;
                    auto dst = static_cast<std::uint64_t>(d < 0 ? d + L : d);
                    // The first 256 added samples fade in, so the layer does not start with a
                    // step.
                    float g = std::min(1.0f, static_cast<float>(k) / 256.0f);
                    lp.left[dst].store(lp.left[dst].load(std::memory_order_relaxed) + g * e.hist_left[src & (hl - 1)],
                                       std::memory_order_relaxed);
                    lp.right[dst].store(lp.right[dst].load(std::memory_order_relaxed) + g * e.hist_right[src & (hl - 1)],
                                        std::memory_order_relaxed);
                }
                // Primes the fade-out: after the release, input is still added for 8 ms with
                // falling weight, so the layer does not end abruptly.
                p.layer_tail = 1.0f;
            }
            ++p.hold_counter;
        } else if (p.state == pad_overdubbing) {
            lp.left[idx].store(l + in_l, std::memory_order_relaxed);
            lp.right[idx].store(r + in_r, std::memory_order_relaxed);
        } else if (p.layer_tail > 0.0f) {
            p.layer_tail = std::max(0.0f, p.layer_tail - ramp);
            lp.left[idx].store(l + in_l * p.layer_tail, std::memory_order_relaxed);
            lp.right[idx].store(r + in_r * p.layer_tail, std::memory_order_relaxed);
        }
        // A muted pad keeps its place in the song and only its gain moves, so unmuting brings it
        // back in time.
        float target = !p.erase_pending && p.state != pad_muted ? 1.0f : 0.0f;
        if (p.gain < target) p.gain = std::min(target, p.gain + ramp);
        else if (p.gain > target) p.gain = std::max(target, p.gain - ramp);
        if (p.gain <= 0.0f && p.erase_pending) {
            clear_pad(p);
            bump_revision(lp);
            pravolt_publish_pad(e, i);
            continue;
        }
        // The sends are fed after the gain, so a muted or fading pad fades in the echo and space
        // as well.
        float lo = p.gain * e.pad_fade * l, ro = p.gain * e.pad_fade * r;
        mix.left += lo;
        mix.right += ro;
        mix.echo_left += p.echo_send * lo;
        mix.echo_right += p.echo_send * ro;
        mix.space_left += p.space_send * lo;
        mix.space_right += p.space_send * ro;
        e.pad_peak[i] = std::max(e.pad_peak[i], std::max(std::fabs(lo), std::fabs(ro)));
    }
    return mix;
}

// Hands over the values that change while sampling and are not published there for each sample.
void pravolt_end_pads(PravoltEngine& e) noexcept {
    for (std::size_t i = 0; i < 8; ++i) {
        LoopPad& lp = e.link->pads[i];
        lp.recorded.store(static_cast<std::uint32_t>(e.pads[i].recorded), std::memory_order_relaxed);
        lp.held.store(e.pads[i].held ? 1 : 0, std::memory_order_relaxed);
        // The shared peak is only raised here, so a short peak stays visible until the reader
        // lowers it.
        if (e.pad_peak[i] > lp.peak.load(std::memory_order_relaxed)) lp.peak.store(e.pad_peak[i], std::memory_order_relaxed);
        e.pad_peak[i] = 0.0f;
    }
}

// Rebuilds the working state from the shared fields, taking the samples in the link as they are. A
// half-made recording cannot go on and becomes empty, and an overdub falls back to playing.
void pravolt_restore_pads(PravoltEngine& e) noexcept {
    for (std::size_t i = 0; i < 8; ++i) {
        LoopPad& lp = e.link->pads[i];
        PadPlayState p;
        p.length = lp.length.load(std::memory_order_relaxed);
        p.start = lp.start.load(std::memory_order_relaxed);
        p.echo_send = lp.echo_send.load(std::memory_order_relaxed);
        p.space_send = lp.space_send.load(std::memory_order_relaxed);
        // Taken over as it is, so a button held during the restore does not count as a new press.
        p.panel_held = lp.panel_held.load(std::memory_order_relaxed);
        std::uint8_t st = lp.state.load(std::memory_order_relaxed);
        if (st == pad_recording) {
            p.state = pad_empty;
            p.gain = 0.0f;
        } else if (st == pad_playing || st == pad_overdubbing) {
            p.state = pad_playing;
            p.gain = 1.0f;
        } else {
            p.state = st;
            p.gain = 0.0f;
        }
        e.pads[i] = p;
        pravolt_publish_pad(e, i);
        lp.recorded.store(0, std::memory_order_relaxed);
    }
}

// Ends whatever depends on a held pad: recordings are dropped, overdubs become plain playback, and
// no layer tail is written any more. Finished loops keep playing or stay muted.
void pravolt_reset_pads(PravoltEngine& e) noexcept {
    for (std::size_t i = 0; i < 8; ++i) {
        PadPlayState& p = e.pads[i];
        if (p.state == pad_recording) {
            clear_pad(p);
        } else if (p.state == pad_overdubbing) {
            p.state = pad_playing;
        }
        p.held = false;
        p.layer_tail = 0.0f;
        pravolt_publish_pad(e, i);
    }
}

}  // namespace quelvor
