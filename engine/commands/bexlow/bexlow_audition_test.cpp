/*
 * Tests auditions at two levels. The first tests call bexlow_audition_requests with JSON text and
 * inspect the requests it returns: their kind, clamped numbers, timing and key. The last two run
 * bexlow_audition against a fake host joined to a real processor and look at the MIDI events that
 * come out. Expected chords are computed with the same chord library, so these tests check which
 * chord and key were chosen rather than how chords are spelled out.
 */
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "commands/bexlow/bexlow_audition.h"
#include "dsp/bexlow/progressions.h"

namespace quelvor {
namespace {

// A host that hands out a fixed context and records the last status and the number of process
// requests. `taps` starts null, which stands for a processor that is not running; a test sets it
// to connect one.
struct Host : CommandHost {
    CommandContext ctx = make_command_context("bexlow", default_param_map("bexlow"), std::nullopt);
    std::shared_ptr<DelayBank> taps;
    std::string status;
    bool error = false;
    CommandContext take_context() override { return ctx; }
    void commit(const CommandContext&, const CommandContext&) override {}
    void set_status(std::string text, bool e) override { status = std::move(text), error = e; }
    void push_note_on(std::uint8_t, std::uint8_t) override {}
    void schedule_note_off(std::uint8_t, double) override {}
    void mark_dirty() override {}
    int process_requests = 0;
    void request_process() override { ++process_requests; }
    std::shared_ptr<DelayBank> running_taps() override { return taps; }
};

json::Value args(const char* text) { return *json::parse(text); }

CommandContext chord_context() { return make_command_context("bexlow", default_param_map("bexlow"), std::nullopt); }

// Dereferences both parse results, so the chord and the key must be valid. The tonic matters for
// numerals such as iv9.
bexlow::ChordEntry entry_of(const char* chord, const char* tonic) {
    return bexlow::chord_pitch_classes(*bexlow::parse_chord_token(chord, bexlow::parse_key(tonic)->tonic));
}

TEST(BexlowAudition, SlotAndChordForms) {
    struct Case {
        const char* args;
        AuditionRequest::Kind kind;
        // -1 in a row means that the field is not checked.
        int index, velocity, on;
    } cases[] = {
        {R"({"stop":true})", AuditionRequest::stop, -1, -1, -1},
        {R"({"stop":false,"slot":2.5})", AuditionRequest::slot, 3, 100, 1},
        {R"({"slot":40})", AuditionRequest::slot, 23, 100, 1},
        {R"({"slot":-1})", AuditionRequest::slot, 0, 100, 1},
        {R"({"slot":30,"velocity":0,"on":false})", AuditionRequest::slot, 23, 1, 0},
        {R"({"slot":3,"on":true,"velocity":90.9})", AuditionRequest::slot, 3, 90, 1},
        {R"({"slot":3,"on":"no","velocity":"loud"})", AuditionRequest::slot, 3, 100, 1},
        {R"({"slot":3,"pressed":false})", AuditionRequest::slot, 3, 100, 1},
        // A slot that is not a number falls through to the next form.
        {R"({"slot":"3","chord":"C"})", AuditionRequest::chord, -1, 100, 1},
        {R"({"chord":"C","on":false,"velocity":300})", AuditionRequest::chord, -1, 127, 0},
        {R"({"chord":"C","play":false})", AuditionRequest::chord, -1, 100, 1},
    };
    // The rows cover clamping (velocity 0 becomes 1, 300 becomes 127), rounding (slot 2.5 becomes
    // 3), values of the wrong type falling back to 100 and on, and unknown members such as
    // "pressed" and "play" having no effect.
    for (const Case& c : cases) {
        auto r = bexlow_audition_requests(chord_context(), args(c.args));
        ASSERT_TRUE(r) << c.args << ": " << r.error();
        // Single forms give one request, without the stop and play that frame a schedule.
        ASSERT_EQ(r->size(), 1u) << c.args;
        const AuditionRequest& q = r->front();
        EXPECT_EQ(q.kind, c.kind) << c.args;
        if (c.index >= 0) {
            EXPECT_EQ(q.index, c.index) << c.args;
        }
        if (c.velocity >= 0) {
            EXPECT_EQ(q.velocity, c.velocity) << c.args;
        }
        if (c.on >= 0) {
            EXPECT_EQ(q.on, c.on) << c.args;
        }
    }
}

TEST(BexlowAudition, ChordsInTheKeyInForce) {
    // The default state plays A dorian: iv is D.
    auto chord = bexlow_audition_requests(chord_context(), args(R"({"chord":"iv9"})"));
    ASSERT_TRUE(chord) << chord.error();
    // The arguments name no key, so this matches only if the key came from the context.
    EXPECT_EQ((*chord)[0].entry, entry_of("iv9", "A dorian"));
    // The fifth degree of F is C, so V7 must equal the letter-named C7.
    auto in_f = bexlow_audition_requests(chord_context(), args(R"({"chord":"V7","key":"F"})"));
    EXPECT_EQ((*in_f)[0].entry, entry_of("C7", "C"));
    EXPECT_EQ(bexlow_audition_requests(chord_context(), args(R"({"chord":"H7"})")).error(),
              "'H7' does not start with a note name (A-G)");
    // The chord itself is valid here; the key's error must come through unchanged.
    EXPECT_EQ(bexlow_audition_requests(chord_context(), args(R"({"chord":"I","key":"H minor"})")).error(),
              bexlow::parse_key("H minor").error());
}

TEST(BexlowAudition, ChordListsAreScheduled) {
    // The number 5 is skipped, leaving a stop, two steps and a play: four requests.
    auto two = bexlow_audition_requests(chord_context(), args(R"({"chords":["C",5,"Am"],"velocity":80})"));
    ASSERT_TRUE(two) << two.error();
    ASSERT_EQ(two->size(), 4u);
    EXPECT_EQ((*two)[0].kind, AuditionRequest::stop);
    EXPECT_EQ((*two)[1].kind, AuditionRequest::step);
    EXPECT_EQ((*two)[1].start, 0.0f);
    EXPECT_EQ((*two)[1].length, 3.95f);
    EXPECT_EQ((*two)[1].velocity, 80);
    EXPECT_EQ((*two)[1].entry, entry_of("C", "C"));
    // Beat 4 and not 8: the skipped entry left no gap.
    EXPECT_EQ((*two)[2].start, 4.0f);
    EXPECT_EQ((*two)[2].length, 3.95f);
    EXPECT_EQ((*two)[2].entry, entry_of("Am", "C"));
    EXPECT_EQ((*two)[3].kind, AuditionRequest::play);

    // An empty list is still a valid request: it stops what sounds and starts an empty schedule.
    auto none = bexlow_audition_requests(chord_context(), args(R"({"chords":[]})"));
    ASSERT_EQ(none->size(), 2u);
    EXPECT_EQ((*none)[0].kind, AuditionRequest::stop);
    EXPECT_EQ((*none)[1].kind, AuditionRequest::play);

    // The good first chord is not returned on its own; the error replaces the whole list.
    EXPECT_EQ(bexlow_audition_requests(chord_context(), args(R"({"chords":["C","H7"]})")).error(),
              "'H7' does not start with a note name (A-G)");

    json::Value forty = json::Value::object();
    forty["chords"] = json::Value::array();
    for (int i = 0; i < 40; ++i) forty["chords"].push_back("I");
    auto capped = bexlow_audition_requests(chord_context(), forty);
    ASSERT_EQ(capped->size(), 34u) << "a stop, the first 32 steps and a start";
    // Index 0 is the stop, so index 32 is the 32nd step and starts after 31 chords of 4 beats: 31
    // * 4 = 124.
    EXPECT_EQ((*capped)[32].start, 124.0f);
    EXPECT_EQ((*capped)[33].kind, AuditionRequest::play);
}

// The roots of the steps of one audition, in order.
std::vector<int> step_roots(const std::vector<AuditionRequest>& r) {
    // Skips the stop and play requests, which carry no chord.
    std::vector<int> roots;
    for (const AuditionRequest& q : r)
        if (q.kind == AuditionRequest::step) roots.push_back(q.entry.root_pc);
    return roots;
}

// Computes the expected roots straight from the library, without the 32-step limit of the
// schedule, so it suits progressions of at most 32 chords. The progression must exist, since the
// pointer is not checked.
std::vector<int> roots_of(const char* progression, const char* key) {
    const bexlow::Progression* p = bexlow::find_progression(progression);
    const bexlow::Key k = *bexlow::parse_key(key);
    std::vector<int> roots;
    for (const auto& [c, beats] : bexlow::progression_chords_in_key(*p, &k)) roots.push_back(c.root.pitch_class());
    return roots;
}

TEST(BexlowAudition, ProgressionsByNameInTheRelativeKey) {
    // Each row pairs the requested key with the one that should sound. Canon in F stays in F, but
    // in F minor it moves to Ab, the relative major; Heartbreak in Eb moves to C, the tonic of the
    // relative minor.
    struct Case {
        const char* args;
        const char* progression;  // what should play
        const char* key;          // and on which key
    } cases[] = {
        // A dorian (the default state) is minor; a major progression moves to C.
        {R"({"progression":"Canon"})", "Canon", "C"},
        {R"({"progression":"Canon","key":"F"})", "Canon", "F"},
        {R"({"progression":"Canon","key":"F minor"})", "Canon", "Ab"},
        {R"({"progression":"Heartbreak","key":"Eb"})", "Heartbreak", "C"},
        // The exact name comes before names that contain it.
        {R"({"progression":"Turnaround","key":"C"})", "Turnaround", "C"},
        {R"({"progression":"church turn","key":"C"})", "Church Turnaround", "C"},
        // No letters or digits: the library's first (A dorian, so C major moves to A).
        {R"({"progression":"","key":"C"})", "Deep Stab Loop", "A"},
        {R"({"progression":" - ","key":"C"})", "Deep Stab Loop", "A"},
    };
    for (const Case& c : cases) {
        auto r = bexlow_audition_requests(chord_context(), args(c.args));
        ASSERT_TRUE(r) << c.args << ": " << r.error();
        EXPECT_EQ(r->front().kind, AuditionRequest::stop) << c.args;
        EXPECT_EQ(r->back().kind, AuditionRequest::play) << c.args;
        // Comparing whole vectors checks the number and order of the steps as well as their roots.
        EXPECT_EQ(step_roots(*r), roots_of(c.progression, c.key)) << c.args;
    }
    auto canon = bexlow_audition_requests(chord_context(), args(R"({"progression":"Canon","key":"F"})"));
    // Index 2 is the second step; it starts at beat 2 because the first chord lasts two beats.
    EXPECT_EQ((*canon)[2].start, 2.0f);
    EXPECT_FLOAT_EQ((*canon)[2].length, 1.95f);
    EXPECT_EQ(bexlow_audition_requests(chord_context(), args(R"({"progression":"Polka!"})")).error(),
              "no progression 'Polka!'");
}

TEST(BexlowAudition, NothingToPlay) {
    // Each known form appears with a value of the wrong type, followed by arguments that are no
    // object at all. All of them must fall through to the same final error.
    for (const char* a : {R"({})", R"({"stop":false})", R"({"slot":null})", R"({"chord":5})", R"({"progression":3})",
                          R"({"chords":"C"})", "null", R"([{"slot":1}])", R"("C")"})
        EXPECT_EQ(bexlow_audition_requests(chord_context(), args(a)).error(), "give slot, chord, progression or chords")
            << a;
    // A bad key stops the command before the forms that need one.
    EXPECT_EQ(bexlow_audition_requests(chord_context(), args(R"({"key":"H"})")).error(), bexlow::parse_key("H").error());
}

TEST(BexlowAudition, ReachesTheRunningProcessor) {
    Host host;
    // `taps` is still null, so no link is found and the command returns before building requests.
    EXPECT_EQ(bexlow_audition(host, args(R"({"slot":0})")).error_text(), "Bexlow is not running yet");
    EXPECT_TRUE(host.error);
    EXPECT_EQ(host.process_requests, 0) << "no engine: the host is not asked to process";
    BuiltinPtr b = create_builtin("bexlow");
    b->prepare(48000.0f, 256);
    host.taps = b->taps();
    EXPECT_TRUE(bexlow_audition(host, args(R"({"slot":0,"velocity":90})")).is_reply());
    EventList out(256);
    ProcessContext pc;
    // Processing a block makes the processor read the ring and turn the slot request into notes.
    b->process_notes(64, pc, {}, false, out);
    ASSERT_GT(out.size(), 2u);
    for (const MidiEvent& e : out.events()) {
        // 0x90 is a note-on on the first MIDI channel, and data2 carries its velocity.
        EXPECT_EQ(e.status, 0x90);
        EXPECT_EQ(e.data2, 90);
    }
    EXPECT_TRUE(bexlow_audition(host, args(R"({"stop":true})")).is_reply());
    // The list is emptied between blocks so that each check sees the events of its own block.
    out.clear();
    b->process_notes(64, pc, {}, false, out);
    // After a stop, note-offs (0x80) are the one kind of event allowed.
    for (const MidiEvent& e : out.events()) EXPECT_EQ(e.status, 0x80);
    EXPECT_TRUE(bexlow_audition(host, args(R"({"progression":"Doo-Wop"})")).is_reply());
    out.clear();
    b->process_notes(64, pc, {}, false, out);
    EXPECT_GT(out.size(), 2u) << "the first step starts at once";
    EXPECT_EQ(host.taps->readout(12), 1.0f);
    // Three auditions reached the processor; the refused one at the top added nothing.
    EXPECT_EQ(host.process_requests, 3);
}

TEST(BexlowAudition, FailuresShowAndStillAskTheHostToProcess) {
    Host host;
    BuiltinPtr b = create_builtin("bexlow");
    b->prepare(48000.0f, 256);
    host.taps = b->taps();
    // One failure of each kind: no form given, a bad chord, an unknown progression and a bad entry
    // in a list.
    for (const char* a : {R"({})", R"({"chord":"H7"})", R"({"progression":"polka"})", R"({"chords":["Q"]})"}) {
        const int before = host.process_requests;
        // Cleared so that a status left by the previous row cannot satisfy the check.
        host.status.clear();
        CommandOutcome o = bexlow_audition(host, args(a));
        ASSERT_TRUE(o.is_error()) << a;
        EXPECT_EQ(host.status, o.error_text()) << a;
        EXPECT_TRUE(host.error) << a;
        EXPECT_EQ(host.process_requests, before + 1) << a;
    }
    EventList out(256);
    ProcessContext pc;
    // The block runs after all four failures, so a request pushed by any of them could show up
    // here.
    b->process_notes(64, pc, {}, false, out);
    EXPECT_EQ(out.size(), 0u) << "a failed audition sends nothing";
}

}  // namespace
}  // namespace quelvor
