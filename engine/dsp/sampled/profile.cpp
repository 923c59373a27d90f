/*
 * Turns note-on and note-off events into voices of a sampled instrument, either key by key or
 * through a model of fretted strings and a moving hand. On a note-on a zone is picked by score,
 * the velocity is shaped, small random offsets may be added, and the request goes to the shared
 * voice pool. The fretted path also chooses a string and remembers in its slot which voice, note
 * and articulation are on it, so a later note can be joined to the one ringing. Note-offs undo
 * this: they step back to an earlier held note or release the voice and add release sounds. Linked
 * sounds are looked up by the context's current articulation, which the note-off code swaps for a
 * moment and then restores.
 */
#include "dsp/sampled/profile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quelvor {

namespace {

// Xorshift step on the shared random state, which must not be zero because zero maps to itself.
// The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, exactly
// representable in a float.
float draw(ProfileContext& ctx) {
    std::uint32_t& x = *ctx.random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

struct Humanized {
    // In sample frames, not milliseconds.
    std::uint32_t delay = 0;
    float cents = 0.0f;
};

// Delay stays under 6 ms times the humanize amount: at 48000 Hz and amount 1 that is below 288
// frames. Detune spans plus or minus 3 cents. With the amount at zero no random number is drawn,
// so the shared sequence does not advance.
Humanized humanize_timing(ProfileContext& ctx) {
    Humanized h;
    const float amount = ctx.settings->humanize;
    if (amount > 0.0f) {
        h.delay = static_cast<std::uint32_t>(draw(ctx) * 0.006f * amount * ctx.voices->sample_rate);
        h.cents = (2.0f * draw(ctx) - 1.0f) * 3.0f * amount;
    }
    return h;
}

const LoadedArticulation* context_articulation(const ProfileContext& ctx) {
    if (ctx.instrument == nullptr || ctx.articulation >= ctx.instrument->articulations.size()) return nullptr;
    return &ctx.instrument->articulations[ctx.articulation];
}

// Fret 0, the open string, up to and including the last fret.
bool playable(const FrettedStrings& fs, std::size_t s, int n) {
    return fs.open[s] <= n && n - fs.open[s] <= fs.frets;
}

// The string's voice sounds: valid, active, ours, same start, not fading.
SampledVoice* sounding(const ProfileContext& ctx, const StringSlot& slot) {
    if (slot.voice >= k_sampled_voices) return nullptr;
    SampledVoice& v = ctx.voices->voices[slot.voice];
    // A slot holds just an index into the pool, and that entry may since have been given to
    // another note. Comparing start_order tells the slot's own voice from a later one at the same
    // index.
    if (!v.active || v.previous || v.start_order != slot.start_order || v.fade_level < 1.0f) return nullptr;
    return &v;
}

void play(ProfileContext& ctx, std::size_t art, std::size_t zone, float velocity, float gain, float offset_ms, float attack_ms,
          std::uint32_t delay, float cents, std::uint8_t note, std::uint8_t trigger, std::uint8_t string, int* started) {
    NoteRequest q;
    q.articulation = art;
    q.zone = zone;
    q.velocity = velocity;
    q.velocity_gain = gain;
    q.start_offset_ms = offset_ms;
    q.attack_ms = attack_ms;
    q.delay = delay;
    q.cents = cents;
    q.note = note;
    q.trigger_note = trigger;
    q.string = string;
    // The result can be negative when no voice was started; take_voice turns that into an empty
    // reference.
    const int v = start_voice(*ctx.voices, ctx.instrument->articulations, q);
    if (started) *started = v;
}

void take_voice(StringSlot& slot, const ProfileContext& ctx, int v) {
    slot.voice = v < 0 ? 0xFFFF : static_cast<std::uint16_t>(v);
    slot.start_order = v < 0 ? 0 : ctx.voices->voices[static_cast<std::size_t>(v)].start_order;
}

// Moves a string from its current note to n without a fresh pluck, trying in order a recorded
// transition, a pitch glide of the ringing voice, and a softened restart. The slot's articulation
// is left as it was, so it still names the one that began the phrase even while a transition
// sample sounds.
void play_legato(FrettedState& st, ProfileContext& ctx, std::size_t s, std::uint8_t n, std::uint8_t velocity) {
    StringSlot& slot = st.strings[s];
    const FrettedStrings& fs = ctx.instrument->strings;
    const int q = slot.note;
    const int d = n - q;
    // Up one or two semitones is a hammer, down to two below is a pull, anything wider is a slide.
    // From 60, note 62 hammers, 58 pulls and 63 slides.
    const LegatoTechnique move = (d >= 1 && d <= 2) ? LegatoTechnique::hammer
                                 : (d >= -2 && d <= 0) ? LegatoTechnique::pull
                                                       : LegatoTechnique::slide;
    SampledVoice* ringing = sounding(ctx, slot);
    const auto& arts = ctx.instrument->articulations;
    std::optional<std::pair<std::size_t, std::size_t>> best;  // articulation, zone
    int best_rank = 99;
    if (slot.articulation < ctx.instrument->legato.size()) {
        for (std::size_t a : ctx.instrument->legato[slot.articulation]) {
            auto z = choose_transition_zone(arts, a, n, static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(q));
            if (!z) continue;
            const LegatoTechnique t = arts[a].technique;
            // Lower is better: exact technique 0, unspecified technique 1, hammer standing in for
            // pull or the reverse 2, everything else 3. Equal ranks keep the articulation listed
            // first.
            int rank = 3;
            if (t == move) rank = 0;
            else if (t == LegatoTechnique::none) rank = 1;
            else if (move != LegatoTechnique::slide && t != LegatoTechnique::slide) rank = 2;
            if (rank < best_rank) {
                best_rank = rank;
                best = std::pair(a, *z);
            }
        }
    }
    // An open string needs no fretting finger, so it leaves the hand where it was.
    if (playable(fs, s, n) && n - fs.open[s] > 0) st.hand = static_cast<float>(n - fs.open[s]);
    const auto slide_noise = [&] {
        if (move == LegatoTechnique::slide)
            play_linked_sounds(ctx, LinkedList::noise, ArticulationTrigger::slide, n, static_cast<std::uint8_t>(s), 64.0f,
                               ctx.settings->fret_noise * 0.5f);
    };
    if (best) {
        if (ringing) {
            fade_voice(*ctx.voices, *ringing, 0.010f);
            ringing->held = false;
        }
        const ShapedVelocity sv = shape_velocity(ctx, velocity);
        int v = -1;
        play(ctx, best->first, best->second, sv.velocity, sv.gain, 0.0f, 2.0f, 0, 0.0f, n, n, static_cast<std::uint8_t>(s), &v);
        slide_noise();
        take_voice(slot, ctx, v);
    } else if (ringing && ctx.settings->slide_ms >= 1.0f) {
        ringing->target_pitch = ringing->pitch * std::exp2((n - ringing->note) / 12.0);
        // Per-frame factor: with 50 ms at 48000 Hz it is the 2400th root of the pitch ratio, so
        // 2400 multiplications cover the whole interval.
        ringing->glide = std::pow(ringing->target_pitch / ringing->pitch,
                                  1.0 / (ctx.settings->slide_ms * 0.001 * ctx.voices->sample_rate));
        ringing->note = n;
        ringing->trigger_note = n;
        slide_noise();
    } else {
        if (ringing) {
            fade_voice(*ctx.voices, *ringing, 0.010f);
            ringing->held = false;
        }
        if (slot.articulation >= arts.size()) return;
        auto z = choose_zone(arts[slot.articulation], n, static_cast<std::uint8_t>(s), true);
        if (!z) return;
        const ShapedVelocity sv = shape_velocity(ctx, velocity);
        int v = -1;
        // Entering 25 ms into the sample with an 8 ms attack and 80% gain passes over the start of
        // the recording, so the note sounds less like a new pluck.
        play(ctx, slot.articulation, *z, sv.velocity, sv.gain * 0.8f, 25.0f, 8.0f, 0, 0.0f, n, n, static_cast<std::uint8_t>(s), &v);
        take_voice(slot, ctx, v);
    }
    slot.note = n;
    slot.velocity = velocity;
    slot.held = true;
}

}  // namespace

// Lowest score wins and ties keep the earlier zone. For note 64, a zone covering it with root 60
// scores 4, while one not covering it with root 63 scores 1011. The wrong-string penalty of 300
// therefore still leaves a covering zone ahead of a non-covering one. Zones outside their key
// range and more than 12 semitones from the root are refused, so the result can be empty. String
// 255 in a zone means any string.
std::optional<std::size_t> choose_zone(const LoadedArticulation& art, int n, std::uint8_t string, bool fretted) {
    std::optional<std::size_t> best;
    int best_score = 0;
    for (std::size_t i = 0; i < art.zones.size(); ++i) {
        const LoadedZone& z = art.zones[i];
        const bool inside = n >= z.keys[0] && n <= z.keys[1];
        const int dist = std::abs(z.root - n);
        if (!inside && dist > 12) continue;
        int score = inside ? dist : 11 * dist + 1000;
        if (fretted && z.string != 255 && z.string != string) score += 300;
        if (!best || score < best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

std::optional<std::size_t> choose_transition_zone(const std::vector<LoadedArticulation>& arts, std::size_t a, int n,
                                                  std::uint8_t string, std::optional<std::uint8_t> from) {
    if (a >= arts.size()) return std::nullopt;
    std::optional<std::size_t> best;
    int best_score = 0;
    for (std::size_t i = 0; i < arts[a].zones.size(); ++i) {
        const LoadedZone& z = arts[a].zones[i];
        const bool inside = n >= z.keys[0] && n <= z.keys[1];
        const int dist = std::abs(z.root - n);
        if (!inside && dist > 12) continue;
        int score = inside ? dist : 11 * dist + 1000;
        if (z.string != 255 && z.string != string) score += 300;
        // Favours samples recorded from a nearby starting note: a zone starting at 62 costs 8 when
        // the move starts at 60. Zones without a starting note pay nothing.
        if (z.from && from) score += 4 * std::abs(*z.from - *from);
        if (!best || score < best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

// The curve setting becomes an exponent between 0.5 and 2; positive values lift soft notes. With
// curve 1, velocity 32 becomes about 64 and the gain about 0.78. Humanize shifts the result by up
// to 10 either way, hence the clamp afterwards, which also raises zero velocity to 1.
ShapedVelocity shape_velocity(ProfileContext& ctx, float velocity) {
    const float c = std::max(ctx.settings->vel_curve, -1.0f);
    const float e = c > 1.0f ? 0.5f : std::exp2(-c);
    float v = 127.0f * std::pow(std::max(velocity, 0.0f) / 127.0f, e);
    if (ctx.settings->humanize > 0.0f) v += (2.0f * draw(ctx) - 1.0f) * 10.0f * ctx.settings->humanize;
    v = std::clamp(v, 1.0f, 127.0f);
    return {v, v / 127.0f * 0.45f + 0.55f};
}

// Starts one voice for every matching articulation linked to ctx.articulation, so callers must set
// that index first. The trigger filter applies to the noise list and is ignored for releases.
void play_linked_sounds(ProfileContext& ctx, LinkedList list, ArticulationTrigger filter, int note, std::uint8_t string,
                        float velocity, float gain) {
    if (gain <= 0.0005f || ctx.instrument == nullptr) return;
    const auto& lists = list == LinkedList::release ? ctx.instrument->release : ctx.instrument->noise;
    if (ctx.articulation >= lists.size()) return;
    const auto& arts = ctx.instrument->articulations;
    for (std::size_t a : lists[ctx.articulation]) {
        const LoadedArticulation& art = arts[a];
        if (art.zones.empty()) continue;
        if (list == LinkedList::noise && art.trigger != filter) continue;
        std::size_t zi = 0;
        if (art.zones.size() > 1) {
            int best = 0;
            for (std::size_t i = 0; i < art.zones.size(); ++i) {
                // Unlike choose_zone there is no distance limit, so a non-empty articulation
                // always yields a zone.
                int score = std::abs(art.zones[i].root - note);
                if (string != 255 && art.zones[i].string != 255 && art.zones[i].string != string) score += 200;
                if (i == 0 || score < best) {
                    best = score;
                    zi = i;
                }
            }
        }
        const LoadedZone& z = art.zones[zi];
        // Outside the zone's keys the root is used, so the sound plays at its recorded pitch
        // instead of being stretched.
        const auto played = static_cast<std::uint8_t>(note >= z.keys[0] && note <= z.keys[1] ? note : z.root);
        // Trigger note 255 lies beyond the MIDI range, so note-offs and repeated keys do not touch
        // these voices.
        play(ctx, a, zi, velocity, gain, 0.0f, 0.0f, 0, 0.0f, played, 255, string, nullptr);
    }
}

void generic_note_on(ProfileContext& ctx, std::uint8_t n, float velocity) {
    const LoadedArticulation* art = context_articulation(ctx);
    if (art == nullptr) return;
    auto z = choose_zone(*art, n, 255, false);
    if (!z) return;
    // Runs after the zone lookup, so a note that cannot be played leaves earlier voices of the
    // same key ringing.
    for (SampledVoice& v : ctx.voices->voices)
        if (v.active && !v.previous && v.trigger_note == n) {
            fade_voice(*ctx.voices, v, 0.025f);
            v.held = false;
        }
    const ShapedVelocity sv = shape_velocity(ctx, velocity);
    const Humanized h = humanize_timing(ctx);
    play(ctx, ctx.articulation, *z, sv.velocity, sv.gain, 0.0f, 0.0f, h.delay, h.cents, n, n, 255, nullptr);
}

void generic_note_off(ProfileContext& ctx, std::uint8_t n) {
    bool first = true;
    for (SampledVoice& v : ctx.voices->voices) {
        if (!v.active || v.previous || !v.held || v.trigger_note != n) continue;
        v.held = false;
        if (v.kind != ArticulationKind::sustain && v.kind != ArticulationKind::legato) continue;
        release_voice(*ctx.voices, v, ctx.settings->release_ms);
        // Several voices may share the key, but the release sound is played once.
        if (!first) continue;
        first = false;
        // Release sounds should match the articulation the voice was started with, which may have
        // changed since. If that one has no release list, the current articulation's list is used.
        const std::size_t keep = ctx.articulation;
        if (v.articulation < ctx.instrument->release.size() && !ctx.instrument->release[v.articulation].empty())
            ctx.articulation = v.articulation;
        play_linked_sounds(ctx, LinkedList::release, ArticulationTrigger::none, v.note, 255, 64.0f, ctx.settings->release_noise);
        ctx.articulation = keep;
    }
}

void fretted_reset(FrettedState& s) {
    s.strings.fill(StringSlot{});
    s.last_note_time = 0;
    s.hand = 3.0f;
}

// Picks a string, then either joins the note to the one held there or plucks it anew. Needs a
// non-null instrument, since its strings are read before any check.
void fretted_note_on(FrettedState& st, ProfileContext& ctx, std::uint8_t c, std::uint8_t n, float velocity) {
    const std::uint64_t rate_frames = static_cast<std::uint64_t>(0.03 * ctx.voices->sample_rate);
    // Notes less than 30 ms apart, 1440 frames at 48000 Hz, count as one chord. The inner test
    // keeps the unsigned subtraction from wrapping when the clock has gone back.
    const bool close = st.last_note_time != 0 &&
                       (ctx.clock < st.last_note_time ? 0 : ctx.clock - st.last_note_time) < rate_frames;
    // Zero is reserved for "no note yet", so a note at clock 0 is stored as 1.
    st.last_note_time = ctx.clock == 0 ? 1 : ctx.clock;
    const FrettedStrings& fs = ctx.instrument->strings;
    const std::size_t k = fs.count;
    const LoadedArticulation* art = context_articulation(ctx);
    // Without a string: a plain note, other voices of the note left alone.
    auto without_string = [&] {
        if (art == nullptr) return;
        auto z = choose_zone(*art, n, 255, false);
        if (!z) return;
        const ShapedVelocity sv = shape_velocity(ctx, velocity);
        const Humanized h = humanize_timing(ctx);
        play(ctx, ctx.articulation, *z, sv.velocity, sv.gain, 0.0f, 0.0f, h.delay, h.cents, n, n, 255, nullptr);
    };
    if (k == 0) return without_string();
    std::size_t s = k;
    // Both settings count from the last string index: with six strings, channel 0 or lock 1 gives
    // index 5. If the note is not playable there, the automatic search takes over.
    if (ctx.settings->chan_strings && c < k) s = k - 1 - c;
    else if (ctx.settings->string_lock >= 1 && ctx.settings->string_lock <= k) s = k - ctx.settings->string_lock;
    if (s < k && !playable(fs, s, n)) s = k;
    if (s == k) {
        float best = 0.0f;
        for (std::size_t i = 0; i < k; ++i) {
            if (!playable(fs, i, n)) continue;
            const int f = n - fs.open[i];
            // Low frets near the hand cost least. With the hand at 3, fret 3 scores 0.36, an open
            // string 1.0 and fret 5 scores 2.6.
            float score = 0.12f * static_cast<float>(f) + (f == 0 ? 1.0f : std::fabs(static_cast<float>(f) - st.hand));
            const StringSlot& slot = st.strings[i];
            if (sounding(ctx, slot) != nullptr) {
                if (!slot.held) score += 0.5f;
                else if (close) score += 50.0f;
                else if (std::abs(n - slot.note) <= 5 && ctx.settings->legato && n != slot.note) score -= 2.0f;
                else score += 6.0f;
            }
            if (s == k || score < best) {
                s = i;
                best = score;
            }
        }
    }
    if (s == k) return without_string();
    StringSlot& slot = st.strings[s];
    if (art != nullptr && (art->kind == ArticulationKind::sustain || art->kind == ArticulationKind::legato) && !close &&
        slot.articulation == ctx.articulation && slot.held && sounding(ctx, slot) != nullptr && ctx.settings->legato &&
        n != slot.note && std::abs(n - slot.note) <= 5) {
        // The stack holds four notes; when it is full the oldest is dropped to make room.
        if (slot.stack_count == 4) {
            for (int i = 0; i < 3; ++i) slot.stack[i] = slot.stack[i + 1];
            slot.stack_count = 3;
        }
        // Remembers the note being left, so releasing the new one can return to it.
        slot.stack[slot.stack_count++] = {slot.note, slot.velocity};
        play_legato(st, ctx, s, n, static_cast<std::uint8_t>(std::clamp(velocity, 0.0f, 127.0f)));
        return;
    }
    slot.stack_count = 0;
    // A string carries one note at a time, so its old voice is faded before the new pluck.
    if (SampledVoice* v = sounding(ctx, slot)) {
        fade_voice(*ctx.voices, *v, 0.008f);
        v->held = false;
    }
    std::optional<std::size_t> z;
    if (art != nullptr) z = choose_zone(*art, n, static_cast<std::uint8_t>(s), true);
    if (!z) {
        slot = StringSlot{};
        return;
    }
    const int f = n - fs.open[s];
    // Must run before st.hand is updated, as it measures the jump. From 3 to fret 7 the level is
    // 4/7 of 0.6 times fret_noise; from seven frets on it stops growing.
    if (f > 0 && std::fabs(static_cast<float>(f) - st.hand) >= 3.0f)
        play_linked_sounds(ctx, LinkedList::noise, ArticulationTrigger::shift, n, static_cast<std::uint8_t>(s), 64.0f,
                           std::min(std::fabs(static_cast<float>(f) - st.hand) / 7.0f, 1.0f) * ctx.settings->fret_noise * 0.6f);
    const ShapedVelocity sv = shape_velocity(ctx, velocity);
    const Humanized h = humanize_timing(ctx);
    int v = -1;
    play(ctx, ctx.articulation, *z, sv.velocity, sv.gain, 0.0f, 0.0f, h.delay, h.cents, n, n, static_cast<std::uint8_t>(s), &v);
    take_voice(slot, ctx, v);
    slot.note = n;
    // Clamped before the cast, because converting an out-of-range float to an integer type is
    // undefined.
    slot.velocity = static_cast<std::uint8_t>(std::clamp(velocity, 0.0f, 127.0f));
    slot.held = true;
    slot.articulation = static_cast<std::uint16_t>(ctx.articulation);
    if (f > 0) st.hand = static_cast<float>(f);
}

// Searches held strings first, then the notes remembered beneath them, then voices played without
// a string. The first match on a string ends the search.
void fretted_note_off(FrettedState& st, ProfileContext& ctx, std::uint8_t n) {
    const std::size_t k = ctx.instrument->strings.count;
    for (std::size_t s = 0; s < k; ++s) {
        StringSlot& slot = st.strings[s];
        if (slot.held && slot.note == n) {
            if (slot.stack_count > 0 && ctx.settings->legato) {
                const auto [p, w] = slot.stack[--slot.stack_count];
                // With 60 held and 62 hammered on, releasing 62 pulls back to 60. If the voice has
                // died or the note does not fit the string, control falls through to a normal
                // release.
                if (sounding(ctx, slot) != nullptr && playable(ctx.instrument->strings, s, p)) {
                    play_legato(st, ctx, s, p, w);
                    return;
                }
            }
            slot.stack_count = 0;
            slot.held = false;
            if (SampledVoice* v = sounding(ctx, slot)) {
                v->held = false;
                if (v->kind == ArticulationKind::sustain || v->kind == ArticulationKind::legato) {
                    release_voice(*ctx.voices, *v, ctx.settings->release_ms);
                    const std::size_t keep = ctx.articulation;
                    // Selects the release list of the articulation that started the phrase, not
                    // the one selected now.
                    ctx.articulation = slot.articulation;
                    play_linked_sounds(ctx, LinkedList::release, ArticulationTrigger::none, slot.note,
                                       static_cast<std::uint8_t>(s), slot.velocity, ctx.settings->release_noise);
                    ctx.articulation = keep;
                }
            }
            return;
        }
        // This key was let go while a later note sounds on the string, so it is removed from the
        // stack and the sounding note is left alone. Otherwise a later release would return to a
        // key no longer down.
        for (std::uint8_t i = 0; i < slot.stack_count; ++i)
            if (slot.stack[i][0] == n) {
                for (std::uint8_t j = i; j + 1 < slot.stack_count; ++j) slot.stack[j] = slot.stack[j + 1];
                --slot.stack_count;
                return;
            }
    }
    // Reaches notes started by without_string, which have no slot; they end without a release
    // sound.
    for (SampledVoice& v : ctx.voices->voices)
        if (v.active && !v.previous && v.held && v.string == 255 && v.trigger_note == n) {
            v.held = false;
            if (v.kind == ArticulationKind::sustain || v.kind == ArticulationKind::legato)
                release_voice(*ctx.voices, v, ctx.settings->release_ms);
        }
}

}  // namespace quelvor
