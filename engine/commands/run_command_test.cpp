/*
 * Tests the first stage of the command chain against a fake host that logs each call in order. The
 * first tests read note and velocity from arguments, both parsed and built in memory. The others
 * run whole commands and compare the log, which shows what was called, in which order and what was
 * left out. Commands of the second stage go through the real dispatcher.
 */
#include "commands/run_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelvor {
namespace {

json::Value parse(const char* text) { return *json::parse(text); }

// Records what the first stage asks of the panel and the plug-in.
struct FakeHost final : CommandHost {
    // Filled in by a test before it runs a command; commit() does not write back to it, so it can
    // still be compared with what was committed.
    CommandContext context;
    std::vector<std::string> log;
    // Stays empty until a commit, which tells no commit apart from one that changes nothing.
    std::optional<std::pair<CommandContext, CommandContext>> committed;
    std::string status;
    bool status_error = false;

    CommandContext take_context() override {
        log.push_back("context");
        return context;
    }
    void commit(const CommandContext& before, const CommandContext& after) override {
        log.push_back("commit");
        committed = {before, after};
    }
    void set_status(std::string text, bool error) override {
        log.push_back("status");
        status = std::move(text);
        status_error = error;
    }
    void push_note_on(std::uint8_t note, std::uint8_t velocity) override {
        log.push_back("on " + std::to_string(note) + " " + std::to_string(velocity));
    }
    void schedule_note_off(std::uint8_t note, double seconds) override {
        log.push_back("off " + std::to_string(note) + " after " + std::to_string(seconds));
    }
    void mark_dirty() override { log.push_back("dirty"); }
    void request_process() override { log.push_back("process"); }
};

// Expected values of 60 and 110 are the defaults, kept when a value is negative, a fraction, a
// string or absent. Values above 127 are clamped, and velocity 0 becomes 1. An unreadable pad
// gives way to the note, while a readable one wins over it. Arguments that are null or an array
// read as empty.
TEST(NoteAudition, Readings) {
    struct Case { const char* args; int note; int velocity; } cases[] = {
        {R"({"pad": 36, "velocity": 0})", 36, 1},
        {R"({"note": 200})", 127, 110},
        {R"({"note": -3})", 60, 110},
        {R"({"note": 60.5})", 60, 110},
        {R"({})", 60, 110},
        {R"({"velocity": 90.5})", 60, 110},
        {R"({"velocity": 300})", 60, 127},
        {R"({"velocity": -5})", 60, 110},
        {R"({"pad": 40, "note": 50})", 40, 110},
        {R"({"pad": "40", "note": 50, "velocity": 64})", 50, 64},
        {"null", 60, 110},
        {"[36, 100]", 60, 110},
    };
    for (const auto& c : cases) {
        NoteAudition a = note_audition_of(parse(c.args));
        EXPECT_EQ(a.note, c.note) << c.args;
        EXPECT_EQ(a.velocity, c.velocity) << c.args;
        EXPECT_EQ(a.length, 0.6);
    }
}

// Arguments a panel builds in memory read as their text would: a signed
// whole number at 0 or above counts, a float never does.
TEST(NoteAudition, ReadsArgumentsBuiltInMemory) {
    // Plain int variables, so that the JSON values hold signed integers, unlike those parsed from
    // text such as 62.
    const int note = 62, velocity = 96;
    struct Case { json::Value args; int note; int velocity; } cases[] = {
        {json::Value{{"note", note}, {"velocity", velocity}}, 62, 96},
        {json::Value{{"pad", std::int64_t{38}}, {"velocity", std::int64_t{0}}}, 38, 1},
        {json::Value{{"pad", -1}, {"note", 50}}, 50, 110},
        {json::Value{{"note", 62.0}, {"velocity", 127.0}}, 60, 110},
    };
    for (const auto& c : cases) {
        NoteAudition a = note_audition_of(c.args);
        EXPECT_EQ(a.note, c.note) << json::write(c.args);
        EXPECT_EQ(a.velocity, c.velocity) << json::write(c.args);
    }
}

// Any name with the suffix plays, even one no built-in is known for and the bare suffix itself.
// The log has no "context" entry: these notes need nothing from the plug-in's state.
TEST(RunCommand, NoteAuditionsPlayAtOnce) {
    for (const char* name : {"gurnick_audition", "vintrel_audition", "sampled_audition", "x_audition", "_audition"}) {
        FakeHost host;
        CommandOutcome o = run_command(host, name, parse(R"({"pad": 36, "velocity": 0})"));
        EXPECT_EQ(o.code(), 0) << name;
        // std::to_string prints six decimals, hence 0.600000 for the default length.
        EXPECT_EQ(host.log, (std::vector<std::string>{"on 36 1", "dirty", "off 36 after 0.600000", "process"})) << name;
    }
}

// The fake host keeps the default running_taps(), which returns none, so there is no running
// engine to play on. The same text is returned as the error and shown on the status line.
TEST(RunCommand, ChordAuditionWithoutChordEngine) {
    FakeHost host;
    CommandOutcome o = run_command(host, "bexlow_audition", parse(R"({"slot": 2})"));
    ASSERT_TRUE(o.is_error());
    EXPECT_EQ(host.status, "Bexlow is not running yet");
    EXPECT_TRUE(host.status_error);
    EXPECT_EQ(host.log, (std::vector<std::string>{"status"}));  // the host is not asked to process
}

// The context has no state and so no cut to play. That is a null reply and not an error, even
// though a note was given.
TEST(RunCommand, SlicerAuditionWithoutSliceIsSilent) {
    FakeHost host;
    CommandOutcome o = run_command(host, "pelk_audition", parse(R"({"note": 40})"));
    EXPECT_TRUE(o.is_reply());
    EXPECT_EQ(host.log, (std::vector<std::string>{"context"}));
}

// The slicer's audition plays the chosen cut for its own length, clamped.
TEST(RunCommand, SlicerAuditionPlaysTheCut) {
    // The source path does not have to exist, because the audition works from the times in the
    // state alone.
    const char* state =
        R"({"source":"/nowhere.wav","from":"x","how":"grid","slices":[{"s":0.0,"e":0.5},{"s":0.5,"e":0.51},{"s":1.0,"e":11.0}]})";
    // Without a note, cut k plays note 36 + k, so slice 7 gives 43 although the cut is clamped to
    // the last one. The cuts last 0.5, 0.01 and 10 s, and the limits of 0.1 and 4 s turn the last
    // two into 0.1 and 4. In the first row the argument wins over selection 2; in the third the
    // note is given, so the selection picks the cut.
    struct Case { const char* args; double slice; std::vector<std::string> log; } cases[] = {
        {R"({"slice": 0, "velocity": 0})", 2, {"context", "on 36 1", "dirty", "off 36 after 0.500000", "process"}},
        {R"({"slice": 1})", 0, {"context", "on 37 110", "dirty", "off 37 after 0.100000", "process"}},
        {R"({"note": 60, "velocity": 300})", 2, {"context", "on 60 127", "dirty", "off 60 after 4.000000", "process"}},
        {R"({"slice": 7})", 0, {"context", "on 43 110", "dirty", "off 43 after 4.000000", "process"}},
        {R"({})", 0, {"context"}},
    };
    for (const auto& c : cases) {
        FakeHost host;
        // Another built-in on purpose: the audition plays all the same.
        host.context.builtin = "thessow";
        host.context.state = state;
        host.context.params["slice"] = c.slice;
        CommandOutcome o = run_command(host, "pelk_audition", parse(c.args));
        EXPECT_TRUE(o.is_reply()) << c.args;
        EXPECT_EQ(host.log, c.log) << c.args;
    }
}

// Covers the three outcomes, each with a fresh host: not handled, error and reply.
TEST(RunCommand, SecondStage) {
    {
        FakeHost host;
        host.context.builtin = "vasp";
        CommandOutcome o = run_command(host, "no_such_command", parse("{}"));
        EXPECT_TRUE(o.is_not_handled());
        EXPECT_EQ(host.log, (std::vector<std::string>{"context"}));  // no status, no commit
    }
    {
        FakeHost host;
        // Set beforehand to show that the error replaces an earlier status text.
        host.status = "earlier";
        host.context.builtin = "vasp";
        CommandOutcome o = run_command(host, "sound_favorite", parse("{}"));
        ASSERT_TRUE(o.is_error());
        EXPECT_EQ(host.status, "missing 'id'");
        EXPECT_TRUE(host.status_error);
        EXPECT_EQ(host.log, (std::vector<std::string>{"context", "status"}));
    }
    {
        FakeHost host;
        host.context.builtin = "eq";
        host.context.params = {{"gain", 1.0}};
        CommandOutcome o = run_command(host, "sound_list", parse("{}"));
        ASSERT_TRUE(o.is_reply());
        // Every reply is committed, even from a command that only lists; the checks below show
        // that both contexts are then the same.
        EXPECT_EQ(host.log, (std::vector<std::string>{"context", "commit"}));
        ASSERT_TRUE(host.committed);
        EXPECT_EQ(host.committed->first, host.context);
        EXPECT_EQ(host.committed->second, host.context);
    }
    {
        // "_audition" must end the name to be an audition.
        FakeHost host;
        run_command(host, "gurnick_audition_x", parse("{}"));
        run_command(host, "audition", parse("{}"));
        // One "context" for each command shows that both went to the second stage, and the lack of
        // any note shows that neither was played.
        EXPECT_EQ(host.log, (std::vector<std::string>{"context", "context"}));
    }
}

}  // namespace
}  // namespace quelvor
