// Voices (layers, crossfades, round robins, stealing) and the note profiles
// (zone choice, fretted strings, legato moves), on hand-built instruments.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dsp/sampled/profile.h"

namespace quelvor {
namespace {

// One channel of a sine at half scale. 0.05 radians per frame at 48000 Hz is about 382 Hz.
PackedSamplesPtr tone(std::size_t frames) {
    AudioChannels ch(1, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) ch[0][i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    return std::make_shared<const PackedSamples>(pack_pcm(ch, 48000.0f));
}

// Plays the whole buffer once: the end is the frame count, and no loop is set.
LoadedSample sample(const PackedSamplesPtr& p) {
    LoadedSample s;
    s.buffers[0] = p;
    s.end = static_cast<double>(p->frames);
    return s;
}

// Zones: generic roots, or fretted positions; layers 1-64 and 65-127, the
// second with three round robins.
LoadedInstrument instrument(std::initializer_list<std::pair<int, int>> zones /* root, string */) {
    LoadedInstrument inst;
    // Built on the first call and shared by every instrument after that, so the many zones below
    // cost one second of audio in total.
    static const PackedSamplesPtr p = tone(48000);
    LoadedArticulation a;
    a.id = "sus";
    // Numbers the layers through the zones: the first zone gets 0 and 1, the second 2 and 3.
    std::uint16_t index = 0;
    for (auto [root, string] : zones) {
        LoadedZone z;
        z.root = static_cast<std::uint8_t>(root);
        // Each zone answers to its root key alone, so a note plays at the pitch of its sample.
        z.keys = {static_cast<std::uint8_t>(root), static_cast<std::uint8_t>(root)};
        z.string = static_cast<std::uint8_t>(string);
        z.layers.push_back(LoadedZoneLayer{{sample(p)}, index++, {1, 64}});
        z.layers.push_back(LoadedZoneLayer{{sample(p), sample(p), sample(p)}, index++, {65, 127}});
        a.zones.push_back(std::move(z));
    }
    inst.articulations.push_back(a);
    inst.main = {0};
    // One inner list per articulation. A test that adds articulations has to lengthen these lists
    // as well.
    inst.legato = inst.release = inst.noise = {{}};
    inst.keyswitch.fill(-1);
    return inst;
}

NoteRequest at(int note, float velocity) {
    NoteRequest q;
    q.note = static_cast<std::uint8_t>(note);
    q.trigger_note = q.note;
    q.velocity = velocity;
    return q;
}

TEST(SampledVoices, VelocityCrossfadeAndRoundRobins) {
    const LoadedInstrument inst = instrument({{60, 255}});
    struct Case {
        float v;
        std::uint16_t layer;
        int count;
        float g0, g1;
    };
    // The layers meet at 64.5 and blend over the 12 velocities from 58.5 to 70.5. At 64, (64 -
    // 58.5) / 12 = 0.458 of the power belongs to the upper layer, giving gains of about 0.736 and
    // 0.677. The squares add up to 1. Slot 0 holds the louder layer, and the upper one on a tie.
    // Velocities beyond 1 to 127 land on the outermost layers.
    const Case cases[] = {
        {58.5f, 0, 1, 1.0f, 0.0f},
        {64.0f, 0, 2, std::sqrt(1.0f - 5.5f / 12.0f), std::sqrt(5.5f / 12.0f)},
        {64.5f, 1, 2, std::sqrt(0.5f), std::sqrt(0.5f)},
        {70.5f, 1, 1, 1.0f, 0.0f},
        {0.0f, 0, 1, 1.0f, 0.0f},
        {200.0f, 1, 1, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        VoiceBank bank;
        const int v = start_voice(bank, inst.articulations, at(60, c.v));
        ASSERT_GE(v, 0);
        const SampledVoice& o = bank.voices[static_cast<std::size_t>(v)];
        EXPECT_EQ(o.layer[0], c.layer) << c.v;
        EXPECT_EQ(o.layer_count, c.count) << c.v;
        EXPECT_NEAR(o.slot_gain[0], c.g0, 1e-3) << c.v;
        EXPECT_NEAR(o.slot_gain[1], c.g1, 1e-3) << c.v;
    }
    VoiceBank bank;
    std::vector<int> order;
    // Velocity 110 lies above the blend, so only the layer with three samples plays. The same bank
    // is used for all four starts, because the turn has to carry over from note to note.
    for (int i = 0; i < 4; ++i) order.push_back(bank.voices[static_cast<std::size_t>(start_voice(bank, inst.articulations, at(60, 110)))].sample[0]);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
    NoteRequest late = at(60, 110);
    // 100000 ms would be 4.8 million frames into a sample of 48000, so the start is held at half
    // its length. The attack of 0.01 ms is 0.48 frames.
    late.start_offset_ms = 100000.0f;
    late.attack_ms = 0.01f;
    const SampledVoice& o = bank.voices[static_cast<std::size_t>(start_voice(bank, inst.articulations, late))];
    EXPECT_DOUBLE_EQ(o.position, 24000.0);  // never past the middle
    EXPECT_EQ(o.envelope, 1.0f);            // under one frame of attack
    NoteRequest bad = at(60, 100);
    // The instrument has one zone, so index 3 is out of range and the start is refused.
    bad.zone = 3;
    EXPECT_EQ(start_voice(bank, inst.articulations, bad), -1);
}

TEST(SampledVoices, FreeVoiceRuleAndStealing) {
    const LoadedInstrument inst = instrument({{60, 255}});
    VoiceBank bank;
    // Velocity 30 needs a single layer. Voices fill the slots in order, and after 61 of them three
    // slots are still free, so nothing has to fade yet.
    for (int i = 0; i < 61; ++i) ASSERT_EQ(start_voice(bank, inst.articulations, at(60, 30)), i);
    int fading = 0;
    for (const auto& v : bank.voices) fading += v.fade_step > 0.0f;
    EXPECT_EQ(fading, 0);
    // This start leaves only two slots free, which makes one sounding voice begin to fade so that
    // a later note finds room.
    EXPECT_EQ(start_voice(bank, inst.articulations, at(60, 30)), 61);
    fading = 0;
    for (const auto& v : bank.voices) fading += v.fade_step > 0.0f;
    EXPECT_EQ(fading, 1);
    VoiceBank full;
    for (int i = 0; i < 64; ++i) (void)start_voice(full, inst.articulations, at(60, 30));
    // Filling the bank has set some voices fading. Clearing that leaves the released voice 40 as
    // the only one that stands out, and its slot is the one taken.
    for (auto& v : full.voices) v.fade_step = 0.0f;
    release_voice(full, full.voices[40], 100.0f);
    EXPECT_EQ(start_voice(full, inst.articulations, at(60, 30)), 40);
}

TEST(SampledVoices, ReleaseAndOneshots) {
    LoadedInstrument inst = instrument({{60, 255}});
    VoiceBank bank;
    const int v = start_voice(bank, inst.articulations, at(60, 100));
    SampledVoice& o = bank.voices[static_cast<std::size_t>(v)];
    release_voice(bank, o, 1000.0f);
    EXPECT_TRUE(o.releasing);
    // The factor is applied once per frame, so 48000 multiplications must come to 0.001, which is
    // -60 dB.
    EXPECT_NEAR(std::pow(o.release_factor, 48000.0f), 0.001f, 1e-4f);  // 60 dB in one second
    // Changed after the first voice started, so only the next one is a oneshot, and its release
    // request has no effect.
    inst.articulations[0].kind = ArticulationKind::oneshot;
    const int w = start_voice(bank, inst.articulations, at(60, 100));
    release_voice(bank, bank.voices[static_cast<std::size_t>(w)], 100.0f);
    EXPECT_FALSE(bank.voices[static_cast<std::size_t>(w)].releasing);
    // A oneshot plays to its end and stops.
    std::vector<float> l(4096), r(4096);
    std::array<float, 128> levels{};
    // 13 blocks of 4096 are 53248 frames, more than the 48000 of the sample.
    for (int i = 0; i < 13; ++i) render_voices(bank, &inst, nullptr, {1, 0}, {1, 0}, l, r, levels);
    EXPECT_FALSE(bank.voices[static_cast<std::size_t>(w)].active);
}

// A sample that is 1 just before its loop and 0 inside it: through the loop
// crossfade the voice ramps from 0 to 1 over the last min(L / 4, 512) frames.
TEST(SampledVoices, LoopCrossfadeSpansAQuarterOfTheLoopAtMost512Frames) {
    // A quarter of 1000 is 250 frames; a quarter of 4000 would be 1000 and is cut to 512.
    for (const std::size_t length : {1000u, 4000u}) {
        const std::size_t start = 5000, frames = start + length + 600;
        AudioChannels ch(1, std::vector<float>(frames, 0.0f));
        // 600 frames of ones cover the longest fade of 512. The frames after the loop's end are
        // zero, so any level heard must come from before the loop's start.
        for (std::size_t i = start - 600; i < start; ++i) ch[0][i] = 1.0f;
        auto p = std::make_shared<const PackedSamples>(pack_pcm(ch, 48000.0f));
        LoadedInstrument inst = instrument({{60, 255}});
        LoadedSample& smp = inst.articulations[0].zones[0].layers[0].samples[0];
        smp = sample(p);
        // Starting on the loop's first frame makes the output index equal to the offset in the
        // loop.
        smp.start = static_cast<double>(start);
        smp.looped = true;
        smp.loop_start = static_cast<double>(start);
        smp.loop_end = static_cast<double>(start + length);
        VoiceBank bank;
        NoteRequest q = at(60, 30);
        // Full gain, so the output can be compared with the sample values directly.
        q.velocity_gain = 1.0f;
        ASSERT_EQ(start_voice(bank, inst.articulations, q), 0);
        std::vector<float> l(length), r(length);
        std::array<float, 128> levels{};
        render_voices(bank, &inst, nullptr, {1, 0}, {1, 0}, l, r, levels);
        const std::size_t x = std::min<std::size_t>(length / 4, 512);
        EXPECT_NEAR(l[length - x - 10], 0.0f, 1e-3) << length;
        // The ramp is linear, not equal power: for a length of 1000, k = 125 of 250 must read 0.5.
        for (std::size_t k = 1; k < x; k += x / 8)
            EXPECT_NEAR(l[length - x + k], static_cast<float>(k) / static_cast<float>(x), 2e-3) << length << " " << k;
        EXPECT_TRUE(bank.voices[0].active);  // looping on
    }
}

// An instrument together with everything that has to last from one note to the next: the voices,
// the string state, the random state and the clock.
struct Guitar {
    LoadedInstrument inst;
    VoiceBank bank;
    PlaySettings settings;
    std::uint32_t random = 0x2545F491u;
    FrettedState state;
    std::uint64_t clock = 48000;

    Guitar() : inst(make()) { fretted_reset(state); }
    static LoadedInstrument make() {
        std::vector<std::pair<int, int>> z;
        // Standard tuning. With 13 zones per string most notes exist in several places: 50 is fret
        // 10 on string 0, fret 5 on string 1 and open on string 2.
        const int open[6] = {40, 45, 50, 55, 59, 64};
        for (int s = 0; s < 6; ++s)
            for (int f = 0; f <= 12; ++f) z.push_back({open[s] + f, s});
        LoadedInstrument i = instrument({});
        for (auto [root, string] : z) {
            // Each zone is taken from an instrument of its own, so its layers are numbered 0 and 1
            // in every zone.
            LoadedZone zone = instrument({{root, string}}).articulations[0].zones[0];
            i.articulations[0].zones.push_back(std::move(zone));
        }
        for (int s = 0; s < 6; ++s) i.strings.open[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(open[s]);
        i.strings.count = 6;
        i.strings.frets = 24;
        return i;
    }
    // The clock goes in by value, so a context must be made anew for each event.
    ProfileContext ctx() { return {&inst, &bank, &settings, &random, 0, clock}; }
    void on(int note, int channel = 0) {
        auto c = ctx();
        fretted_note_on(state, c, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(note), 100.0f);
        // Puts a second between notes, so that two in a row are not taken for a chord.
        clock += 48000;
    }
    void off(int note) {
        auto c = ctx();
        fretted_note_off(state, c, static_cast<std::uint8_t>(note));
    }
    int string_of(int note) const {
        for (std::size_t s = 0; s < 8; ++s)
            if (state.strings[s].note == note && state.strings[s].held) return static_cast<int>(s);
        return -1;
    }
    // Needs at least one sounding voice. The result refers to the slot itself, so later changes to
    // that voice show through it.
    const SampledVoice& newest() const {
        const SampledVoice* n = &bank.voices[0];
        for (const auto& v : bank.voices)
            if (v.active && v.start_order > n->start_order) n = &v;
        return *n;
    }
};

TEST(FrettedProfile, PicksStringsAsAPlayerWould) {
    Guitar g;
    g.on(47);
    EXPECT_EQ(g.string_of(47), 1);  // fret 2 near the hand beats fret 7
    g.off(47);
    Guitar h;
    h.on(45);
    EXPECT_EQ(h.string_of(45), 1);  // the open string
    Guitar lock;
    lock.settings.string_lock = 1;
    // A lock value of 1 ends on index 5, the highest string, where 64 is the open note.
    lock.on(64);
    EXPECT_EQ(lock.string_of(64), 5);
    Guitar chan;
    chan.settings.chan_strings = true;
    // Without the channel rule 45 would go to the open string 1, as above; here it has to be fret
    // 5 of string 0.
    chan.on(45, 5);
    EXPECT_EQ(chan.string_of(45), 0);  // channel 6 plays the lowest of six
    Guitar chord;
    chord.on(50);
    chord.clock -= 48000 - 100;  // the next note 100 frames later: a chord
    const int first = chord.string_of(50);
    // A second apart, 52 would join 50 on string 2 as a hammer-on. Within a chord both must ring,
    // so it needs another string.
    chord.on(52);
    EXPECT_NE(chord.string_of(52), first);
}

TEST(FrettedProfile, HammerOnAndPullOffOnOneString) {
    Guitar g;
    g.on(50);
    ASSERT_EQ(g.string_of(50), 2);
    const std::uint64_t pluck = g.newest().start_order;
    g.on(52);  // no legato articulation, slide_ms 0: starts without its pluck
    EXPECT_EQ(g.string_of(52), 2);
    const SampledVoice& hammered = g.newest();
    EXPECT_GT(hammered.start_order, pluck);
    EXPECT_GT(hammered.attack_step, 0.0f);
    // 25 ms into the sample, 1200 frames, is where the pluck is taken to be over; the attack ramp
    // softens the cut.
    EXPECT_NEAR(hammered.position, 0.025 * 48000.0, 1.0);
    // The usual gain for velocity 100 is about 0.904, and a hammered note gets 0.8 of it, about
    // 0.723.
    EXPECT_NEAR(hammered.velocity_gain, (100.0f / 127.0f * 0.45f + 0.55f) * 0.8f, 1e-4);
    // 50 is still held under 52, so letting go of 52 sounds it again on the same string.
    g.off(52);  // pull-off back to 50
    EXPECT_EQ(g.string_of(50), 2);
    EXPECT_EQ(g.newest().note, 50);

    Guitar glide;
    glide.settings.slide_ms = 100.0f;
    glide.on(50);
    const SampledVoice& v = glide.newest();
    const std::uint64_t order = v.start_order;
    glide.on(52);
    EXPECT_EQ(glide.newest().start_order, order);  // the ringing voice glides
    // Nothing has been rendered yet, so the pitch is still the old one and the target is two
    // semitones, a ratio of 1.1225, above it. The glide factor must cover that ratio in 100 ms, or
    // 4800 frames.
    EXPECT_NEAR(v.target_pitch / v.pitch, std::exp2(2.0 / 12.0), 1e-9);
    EXPECT_NEAR(std::pow(v.glide, 0.1 * 48000.0), std::exp2(2.0 / 12.0), 1e-6);
}

TEST(FrettedProfile, LegatoArticulationIsPreferredByTechnique) {
    Guitar g;
    LoadedArticulation hammer = g.inst.articulations[0];
    hammer.id = "hammer";
    hammer.kind = ArticulationKind::legato;
    hammer.technique = LegatoTechnique::hammer;
    LoadedArticulation pull = hammer;
    pull.id = "pull";
    pull.technique = LegatoTechnique::pull;
    // The pull goes in first, as index 1. Simply taking the first legato entry would therefore
    // fail the check on the upward move.
    g.inst.articulations.push_back(pull);
    g.inst.articulations.push_back(hammer);
    g.inst.legato = {{1, 2}, {}, {}};
    g.inst.release = g.inst.noise = {{}, {}, {}};
    g.on(50);
    g.on(52);
    EXPECT_EQ(g.newest().articulation, 2);
    // 2 ms are 96 frames, a step of about 0.0104.
    EXPECT_NEAR(g.newest().attack_step, 1.0f / (0.002f * 48000.0f), 1e-6);
    g.off(52);
    EXPECT_EQ(g.newest().articulation, 1);  // back down: a pull-off
}

}  // namespace
}  // namespace quelvor
