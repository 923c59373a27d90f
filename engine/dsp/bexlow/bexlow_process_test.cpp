/*
 * Drives the chord processor block by block and compares the events and readouts it gives back.
 * Rig owns a processor with its parameters, runs it at 48 kHz and turns block offsets into
 * absolute frames, so an expectation can span blocks. The frame numbers follow from the calls: on
 * and off run a block of one frame, and block adds its own length. Some tests work beside Rig and
 * check the parameter mapping, the state text, the audition ring and the engine's update message.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/bexlow/bexlow.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

struct Ev {
    std::uint64_t frame;
    std::uint8_t status, d1, d2;
    bool operator==(const Ev&) const = default;
};

// Lets a failed comparison print events as numbers; without the casts the 8-bit fields would print
// as characters.
std::ostream& operator<<(std::ostream& o, const Ev& e) {
    return o << "{" << e.frame << " " << int(e.status) << " " << int(e.d1) << " " << int(e.d2) << "}";
}

// A processor driven block by block, with every emitted event kept at its
// absolute frame.
struct Rig {
    std::unique_ptr<BexlowProcessor> p = new_bexlow_processor();
    ParamMap params = default_param_map("bexlow");
    std::vector<Ev> got;
    std::uint64_t now = 0;
    ProcessContext ctx;
    std::size_t capacity = 1024;

    explicit Rig(ParamMap changes = {}) {
        bexlow_prepare(*p, 48000.0f);
        for (auto& [k, v] : changes) params[k] = v;
        apply_bexlow_params(*p, &params);
    }
    void set(std::string_view key, double v) {
        params[std::string(key)] = v;
        apply_bexlow_params(*p, &params);
    }
    // One block of `frames` with events at offsets.
    void block(std::uint32_t frames, std::vector<MidiEvent> in = {}) {
        // A fresh list per block, so capacity limits one block and not the whole run. The song
        // position follows now, while ctx.playing stays as the test left it.
        EventList out(capacity);
        ctx.position = now;
        bexlow_process_notes(*p, frames, ctx, in, out);
        for (const MidiEvent& e : out.events()) got.push_back({now + e.offset, e.status, e.data1, e.data2});
        now += frames;
    }
    // Takes one frame, so calls in a row are one frame apart: the third call in a fresh Rig lands
    // on frame 2.
    void on(std::uint8_t note, std::uint8_t vel = 100, std::uint8_t ch = 0) { block(1, {{0, static_cast<std::uint8_t>(0x90 | ch), note, vel, 3}}); }
    void off(std::uint8_t note, std::uint8_t ch = 0) { block(1, {{0, static_cast<std::uint8_t>(0x80 | ch), note, 0, 3}}); }
    // Empties the record, so the next expectation covers just what happened after this call.
    std::vector<Ev> take() {
        auto g = std::move(got);
        got.clear();
        return g;
    }
    std::vector<int> notes_on(const std::vector<Ev>& evs) const {
        std::vector<int> n;
        for (const Ev& e : evs)
            if ((e.status & 0xF0) == 0x90) n.push_back(e.d1);
        return n;
    }
    // Readouts are written at the end of a block, so a block must run before a change shows here.
    float field(int k) const { return p->taps.record->readout(static_cast<std::size_t>(k)); }
};

// The second press retriggers, with off and on both at frame 1. The release at frame 2 leaves a
// count of 1 and is silent; the one at frame 3 ends the note.
TEST(BexlowProcessor, DirectNotesCountInstances) {
    Rig r;
    r.on(64, 90, 15);
    r.on(64, 90, 15);
    EXPECT_EQ(r.take(), (std::vector<Ev>{{0, 0x90, 64, 90}, {1, 0x80, 64, 0}, {1, 0x90, 64, 90}}));
    r.off(64, 15);
    EXPECT_TRUE(r.take().empty());
    r.off(64, 15);
    EXPECT_EQ(r.take(), (std::vector<Ev>{{3, 0x80, 64, 0}}));
    // channel 16 passes straight through as channel 1, also with scale lock and outside = 0
    Rig lock({{"mode", 1}, {"outside", 0}});
    lock.on(61, 80, 15);
    EXPECT_EQ(lock.take(), (std::vector<Ev>{{0, 0x90, 61, 80}}));
}

TEST(BexlowProcessor, KeyboardAndPadMaps) {
    // Pairs of trigger note and table chord with base note 48. Note 61 is the second octave's
    // first black key, 14 + 5 = 19; readout 10 shows one more, since 0 stands for no chord.
    const std::pair<int, int> keyboard[] = {{48, 0}, {49, 14}, {59, 6}, {60, 7}, {61, 19}, {71, 13}};
    for (auto [note, chord] : keyboard) {
        Rig r;
        r.on(static_cast<std::uint8_t>(note));
        EXPECT_EQ(r.field(10), chord + 1) << note;
        EXPECT_GT(r.take().size(), 2u) << note;
    }
    // One past each end of the two octaves: the default outside setting plays these as they are.
    for (int note : {72, 47}) {
        Rig r;
        r.on(static_cast<std::uint8_t>(note));
        EXPECT_EQ(r.take(), (std::vector<Ev>{{0, 0x90, static_cast<std::uint8_t>(note), 100}})) << "passed through";
        EXPECT_EQ(r.field(10), 0.0f);
    }
    const std::pair<int, int> pads[] = {{36, 0}, {42, 6}, {43, 14}, {47, 18}, {48, 7}, {51, 10}};
    for (auto [note, chord] : pads) {
        Rig r({{"layout", 1}});
        r.on(static_cast<std::uint8_t>(note));
        EXPECT_EQ(r.field(10), chord + 1) << note;
    }
    // One below and one above the pads; with outside 0 neither press nor release may send
    // anything.
    for (int note : {35, 52}) {
        Rig r({{"layout", 1}, {"outside", 0}});
        r.on(static_cast<std::uint8_t>(note));
        r.off(static_cast<std::uint8_t>(note));
        EXPECT_TRUE(r.take().empty()) << note;
    }
}

// In C major 61 and 66 lie between two scale notes and the lower one wins. The release is sent as
// 61 yet must end 60, the note that sounded.
TEST(BexlowProcessor, ScaleLockSnapsIntoTheKey) {
    Rig r({{"mode", 1}, {"key", 0}, {"scale", 0}});
    r.on(61);
    r.on(66);
    r.off(61);
    EXPECT_EQ(r.take(), (std::vector<Ev>{{0, 0x90, 60, 100}, {1, 0x90, 65, 100}, {2, 0x80, 60, 0}}));
    Rig outside({{"outside", 2}, {"key", 0}, {"scale", 0}});
    outside.on(30);  // below the map: F# snapped down to F
    EXPECT_EQ(outside.notes_on(outside.take()), (std::vector<int>{29}));
    outside.on(25);
    EXPECT_EQ(outside.notes_on(outside.take()), (std::vector<int>{24}));
}

// The second press gives the old chord's note-offs and then as many note-ons, hence twice the
// size, with the offs in the order the notes first came.
TEST(BexlowProcessor, RestrikeEndsTheChordFirst) {
    Rig r;
    r.on(48);
    auto first = r.take();
    r.on(48);
    auto again = r.take();
    ASSERT_EQ(again.size(), 2 * first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i].status, 0x80);
        EXPECT_EQ(again[i].d1, first[i].d1);
    }
    r.off(48);
    EXPECT_EQ(r.take().size(), first.size());
}

TEST(BexlowProcessor, LatchHoldsUntilTheNextChordOrItsRelease) {
    Rig r({{"latch", 1}});
    r.on(48);
    std::size_t n = r.take().size();
    r.off(48);
    EXPECT_TRUE(r.take().empty()) << "latched";
    r.on(50);
    auto next = r.take();
    std::size_t offs = 0;
    for (const Ev& e : next) offs += (e.status & 0xF0) == 0x80;
    EXPECT_GE(offs, 1u);
    EXPECT_LE(offs, n);
    r.off(50);
    EXPECT_TRUE(r.take().empty());
    // Four one-frame blocks have run, so the block after the switch starts at frame 4, where the
    // latched chord must end although no key moved.
    r.set("latch", 0);
    r.block(16);
    auto released = r.take();
    ASSERT_FALSE(released.empty());
    for (const Ev& e : released) {
        EXPECT_EQ(e.status, 0x80);
        EXPECT_EQ(e.frame, 4u) << "at the start of the next block";
    }
}

TEST(BexlowProcessor, AllNotesOffEndsEachNoteOnce) {
    Rig r;
    r.on(48);
    r.on(60, 100, 15);
    r.on(60, 100, 15);
    auto sounding = r.take();
    // Three frames have passed, so offset 3 is frame 6. Note 60 was pressed twice and still gets a
    // single note-off, and the controller itself comes out last.
    r.block(8, {{3, 0xB0, 123, 0, 3}});
    auto evs = r.take();
    ASSERT_FALSE(evs.empty());
    EXPECT_EQ(evs.back(), (Ev{6, 0xB0, 123, 0}));
    std::vector<int> offs;
    for (std::size_t i = 0; i + 1 < evs.size(); ++i) {
        EXPECT_EQ(evs[i].status, 0x80);
        offs.push_back(evs[i].d1);
    }
    std::vector<int> unique = offs;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "one note-off per note";
    EXPECT_NE(std::find(offs.begin(), offs.end(), 60), offs.end());
    r.off(48);
    r.off(60, 15);
    EXPECT_TRUE(r.take().empty());
}

TEST(BexlowProcessor, StrumAccentAndHumanize) {
    // no bass: 0, 480, 960, 1440 samples apart
    Rig r({{"strum_ms", 10}, {"bass", 0}, {"voices", 4}});
    r.on(48);
    r.block(2000);
    auto evs = r.take();
    std::vector<std::uint64_t> frames;
    for (const Ev& e : evs)
        if (e.status == 0x90) frames.push_back(e.frame);
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{0, 480, 960, 1440}));
    // with a bass, the bass and the lowest chord note start together
    Rig b({{"strum_ms", 10}, {"bass", 1}});
    b.on(48);
    b.block(3000);
    frames.clear();
    for (const Ev& e : b.take())
        if (e.status == 0x90) frames.push_back(e.frame);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], 0u);
    EXPECT_EQ(frames[1], 0u);
    EXPECT_EQ(frames[2], 480u);
    // down strum plays the top first
    Rig d({{"strum_ms", 10}, {"bass", 0}, {"strum_dir", 1}});
    d.on(48);
    d.block(2000);
    std::vector<Ev> ons;
    for (const Ev& e : d.take())
        if (e.status == 0x90) ons.push_back(e);
    ASSERT_EQ(ons.size(), 4u);
    EXPECT_GT(ons[0].d1, ons[3].d1);
    // accent: top louder, inner softer, bass a little softer
    Rig a({{"accent", 1}});
    a.on(48, 100);
    a.take();
    // This press is a restrike, so note-offs come first and are filtered out below. Without strum
    // the note-ons run from low to high, the bass at the front and the top at the back.
    a.on(48, 100);
    std::vector<Ev> second = a.take();
    std::vector<int> vels;
    for (const Ev& e : second)
        if (e.status == 0x90) vels.push_back(e.d2);
    ASSERT_GE(vels.size(), 3u);
    EXPECT_EQ(vels.front(), 90);  // bass: (1 - 0.1) x 100
    EXPECT_EQ(vels.back(), 118);  // top: (1 + 0.18) x 100
    EXPECT_EQ(vels[1], 80);       // inner: (1 - 0.2) x 100
    // humanize with the fixed seed is repeatable and stays inside its bounds
    auto humanized = [] {
        Rig h({{"humanize_ms", 20}, {"humanize_vel", 1}});
        h.on(48, 100);
        h.block(2000);
        return h.take();
    };
    auto h1 = humanized(), h2 = humanized();
    EXPECT_EQ(h1, h2);
    bool moved = false;
    for (const Ev& e : h1)
        if (e.status == 0x90) {
            EXPECT_LT(e.frame, 960u);
            EXPECT_GE(e.d2, 80);
            EXPECT_LE(e.d2, 120);
            moved = moved || e.frame > 0 || e.d2 != 100;
        }
    EXPECT_TRUE(moved);
}

TEST(BexlowProcessor, FullOutputListCountsDroppedEvents) {
    Rig r;
    r.capacity = 2;
    r.on(48);
    EXPECT_EQ(r.got.size(), 2u);
    EXPECT_EQ(r.field(21), 3.0f) << "five voices, two fit";
}

TEST(BexlowProcessor, ConfigFromParams) {
    BexlowConfig c = bexlow_config_from_params(nullptr, bexlow::State{});
    EXPECT_EQ(c.base_note, 48);
    EXPECT_FALSE(c.pads);
    EXPECT_EQ(c.outside, 1);
    EXPECT_FALSE(c.scale_lock_only);
    EXPECT_EQ(c.fixed_velocity, 0);
    EXPECT_EQ(c.arp_mode, 0);
    EXPECT_DOUBLE_EQ(c.arp_rate, 0.25);
    EXPECT_EQ(c.arp_octaves, 1);
    EXPECT_DOUBLE_EQ(c.arp_gate, 0.6);
    EXPECT_EQ(c.arp_pattern, 6u);
    EXPECT_EQ(c.count, 24u);
    // The expected default key and scale: A B C D E F# G as pitch classes, one bit each.
    std::uint16_t a_dorian = 0;
    for (int pc : {9, 11, 0, 2, 4, 6, 7}) a_dorian = static_cast<std::uint16_t>(a_dorian | (1u << pc));
    EXPECT_EQ(c.scale_mask, a_dorian);
    // Values are rounded and kept in range: 19.4 gives 19, 25 is cut to 19 and -3 is raised to 0.
    // The layout switch turns on above 0.5, so 0.5 itself is still off.
    const std::tuple<const char*, double, double> cases[] = {
        {"arp_pattern", 19.4, 19}, {"arp_pattern", 25, 19}, {"arp_pattern", -3, 0}, {"arp_rate", 0.01, 0.0625},
        {"arp_octaves", 0, 1}, {"layout", 0.5, 0}, {"layout", 0.51, 1},
    };
    for (auto [key, in, want] : cases) {
        ParamMap m{{key, in}};
        BexlowConfig x = bexlow_config_from_params(&m, bexlow::State{});
        double got = std::string_view(key) == "arp_pattern" ? static_cast<double>(x.arp_pattern)
                     : std::string_view(key) == "arp_rate"  ? x.arp_rate
                     : std::string_view(key) == "arp_octaves" ? x.arp_octaves
                                                              : (x.pads ? 1.0 : 0.0);
        EXPECT_EQ(got, want) << key << " " << in;
    }
}

// A running clock must survive a gate change but stop on a new rate. The flag is checked straight
// after set, because the next block would start the clock afresh.
TEST(BexlowProcessor, ArpRestartsOnlyForModeAndRate) {
    Rig r({{"arp", 1}});
    r.on(48);
    r.block(100);
    EXPECT_TRUE(r.p->arp_running);
    r.set("arp_gate", 0.9);
    EXPECT_TRUE(r.p->arp_running);
    r.set("arp_rate", 0.5);
    EXPECT_FALSE(r.p->arp_running);
}

// A missing tonic or an empty custom list is left out of the text, while a missing set is written
// as null, and so are empty places in the custom list.
TEST(BexlowProcessor, StateTextRoundTrips) {
    EXPECT_EQ(bexlow::default_bexlow_state_json(), "{\"set\":\"deep-house\",\"tonic\":\"A\"}");
    bexlow::State s;
    s.set = "pop";
    EXPECT_EQ(bexlow::bexlow_state_to_json(s), "{\"set\":\"pop\"}");
    EXPECT_EQ(bexlow::bexlow_state_to_json(bexlow::State{}), "{\"set\":null}");
    s.custom.resize(12);
    s.custom[0] = "ii9";
    EXPECT_EQ(bexlow::bexlow_state_to_json(s),
              "{\"set\":\"pop\",\"custom\":[\"ii9\",null,null,null,null,null,null,null,null,null,null,null]}");
    s.tonic = "F#";
    s.custom[3] = "Quote \" and \\";
    bexlow::State back = parse_bexlow_state_json(bexlow::bexlow_state_to_json(s));
    EXPECT_EQ(back.set, s.set);
    EXPECT_EQ(back.tonic, s.tonic);
    EXPECT_EQ(back.custom, s.custom);
    // The parser keeps a display name as written, and resolve_state finds the set by it. Unknown
    // keys, even with nested values, are skipped.
    bexlow::State deep = parse_bexlow_state_json("{\"set\":\"Deep House\",\"custom\":[null,\"ii9\",null]}");
    EXPECT_EQ(deep.set, "Deep House");
    EXPECT_EQ(bexlow::resolve_state(deep).set->name, "Deep House");
    EXPECT_EQ(*parse_bexlow_state_json("{\"set\":\"pop\",\"extra\":{\"a\":[1,2]}}").set, "pop");
    // Empty text, wrong types, a repeated key or trailing text void the whole state: the last case
    // loses its valid set along with the bad custom list.
    for (const char* bad : {"", "null", "[]", "{\"custom\":null}", "{\"set\":\"pop\",\"set\":\"rock\"}", "{} x",
                            "[\"pop\"]", "[\"pop\",\"F#\",[\"ii9\"]]", "{\"set\":3}", "{\"set\":\"pop\",\"custom\":[1]}"}) {
        bexlow::State e = parse_bexlow_state_json(bad);
        EXPECT_FALSE(e.set) << bad;
        EXPECT_FALSE(e.tonic) << bad;
        EXPECT_TRUE(e.custom.empty()) << bad;
    }
}

TEST(BexlowProcessor, AuditionRingKeepsTheFirst256) {
    AuditionLink link;
    // The ring holds 256, so push 257 is refused and counted, and the older requests stay. The
    // velocity tells them apart: entry i must still hold 1 + i % 100.
    for (int i = 0; i < 257; ++i) {
        AuditionRequest r;
        r.kind = AuditionRequest::slot;
        r.index = static_cast<std::uint8_t>(i % 24);
        r.velocity = static_cast<std::uint8_t>(1 + i % 100);
        push_audition_request(link, r);
    }
    EXPECT_EQ(link.dropped.load(), 1u);
    AuditionRing& ring = *link.ring;
    EXPECT_EQ(AuditionRing::distance(ring.read.load(), ring.write.load()), 256u);
    for (std::uint32_t i = 0; i < 256; ++i) EXPECT_EQ(ring.slot(i).velocity, 1 + i % 100);
    // Moving the reader by one frees one place, so the next push succeeds and the count stays at
    // 1.
    ring.read.store(1);
    AuditionRequest late;
    push_audition_request(link, late);
    EXPECT_EQ(link.dropped.load(), 1u) << "room again once the reader moves";
}

TEST(BexlowProcessor, AuditionFormsPlayThroughTheProcessor) {
    Rig r;
    AuditionRequest press;
    press.kind = AuditionRequest::slot;
    press.index = 40;  // clamped to 23
    press.velocity = 0;
    push_audition_request(*r.p->audition, press);
    r.block(8);
    auto evs = r.take();
    ASSERT_FALSE(evs.empty());
    for (const Ev& e : evs) EXPECT_EQ(e.d2, 1) << "velocity 0 plays as 1";
    EXPECT_EQ(r.field(10), 24.0f);
    // Chord 23 is bit 11 of the second mask, which starts at chord 12.
    EXPECT_EQ(static_cast<int>(r.field(9)), 1 << 11);

    AuditionRequest chord;
    chord.kind = AuditionRequest::chord;
    chord.entry = bexlow::chord_pitch_classes(*bexlow::parse_chord_symbol("Gmaj7"));
    push_audition_request(*r.p->audition, chord);
    r.block(8);
    auto notes = r.notes_on(r.take());
    ASSERT_FALSE(notes.empty());
    const std::set<int> g_major_seventh = {7, 11, 2, 6};
    for (int n : notes) EXPECT_TRUE(g_major_seventh.count(n % 12)) << n;
    EXPECT_EQ(r.field(22), 8.0f);

    // A request left at its default kind acts as a stop.
    AuditionRequest stop;
    push_audition_request(*r.p->audition, stop);
    r.block(8);
    auto stopped = r.take();
    for (const Ev& e : stopped) EXPECT_EQ(e.status, 0x80);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(r.field(k), 0.0f) << "nothing sounds";

    // a two-step sequence: 0-2 beats and 2-4 beats at 120 bpm, end before start
    for (int i = 0; i < 2; ++i) {
        AuditionRequest step;
        step.kind = AuditionRequest::step;
        step.start = 2.0f * static_cast<float>(i);
        step.length = 2.0f;
        step.entry = bexlow::chord_pitch_classes(*bexlow::parse_chord_symbol(i == 0 ? "C" : "F"));
        push_audition_request(*r.p->audition, step);
    }
    AuditionRequest play;
    play.kind = AuditionRequest::play;
    push_audition_request(*r.p->audition, play);
    // A beat is 24000 samples, so the steps cover 0 to 48000 and 48000 to 96000 from here. The
    // blocks end at 1000, 49000 and 97000: in the first step, in the second, and past the end.
    const std::uint64_t t0 = r.now;
    r.block(1000);
    EXPECT_EQ(r.field(12), 1.0f);
    r.block(48000);
    EXPECT_EQ(r.field(12), 2.0f);
    auto seq = r.take();
    bool ended_first = false;
    for (std::size_t i = 0; i < seq.size(); ++i) {
        // Finds the first note-on of the second step; the event just before it must be a note-off
        // of the first chord in the same frame.
        if (seq[i].frame == t0 + 48000 && seq[i].status == 0x90) {
            ended_first = i > 0 && seq[i - 1].status == 0x80 && seq[i - 1].frame == t0 + 48000;
            break;
        }
    }
    EXPECT_TRUE(ended_first);
    r.block(48000);
    EXPECT_EQ(r.field(12), 0.0f);
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

TEST(BexlowProcessor, EngineUpdateCarriesTheStateToTheProcessor) {
    ParamMap params = default_param_map("bexlow");
    // The name of another built-in gives no message at all.
    EXPECT_EQ(build_bexlow_update("vocoder", params, std::nullopt), nullptr);
    auto none = build_bexlow_update("bexlow", params, std::nullopt);
    ASSERT_NE(none, nullptr);
    bexlow::State deep_house;
    deep_house.set = "deep-house";
    BexlowConfig deep = bexlow_config_from_params(&params, deep_house);
    EXPECT_EQ(static_cast<const BexlowConfigMessage&>(*none).value.entries, deep.entries) << "no state plays deep-house";

    BuiltinPtr b = create_builtin("bexlow");
    b->prepare(48000.0f, 256);
    b->apply_params(params);
    auto rock = build_bexlow_update("bexlow", params, std::string(R"({"set":"rock"})"));
    EXPECT_TRUE(b->apply_message(*rock));
    struct Other : Message {
        // Its own address serves as the type, which cannot equal the bexlow tag, so apply_message
        // must refuse it before the cast.
        const void* type() const noexcept override { return this; }
    } other;
    EXPECT_FALSE(b->apply_message(other));
    EventList out(64);
    ProcessContext ctx;
    std::vector<MidiEvent> in = {{0, 0x90, 48, 100, 3}};
    b->process_notes(16, ctx, in, false, out);
    // Rock's I in A (the key parameter): A C# E, low and full
    std::set<int> pcs;
    for (const MidiEvent& e : out.events()) pcs.insert(e.data1 % 12);
    EXPECT_EQ(pcs, (std::set<int>{9, 1, 4}));
}

}  // namespace
}  // namespace quelvor
