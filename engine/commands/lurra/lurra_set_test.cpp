/*
 * Runs lurra_set through the dispatcher, and directly where the name or the built-in must not
 * match, then checks the reply and the state text. The cases cover the shallow merge, refused
 * fields and the fallback to defaults. The state is compared as a string, so key order and number
 * format are checked too.
 */
#include "commands/lurra/lurra_set.h"

#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "dsp/lurra/state.h"

namespace quelvor {
namespace {

CommandOutcome run(CommandContext& ctx, std::string_view args) {
    return dispatch_command("lurra_set", *json::parse(args), ctx);
}

CommandContext lurra(std::optional<std::string> state = {}) { return make_command_context("lurra", {}, std::move(state)); }

TEST(LurraSet, MergesAndWrites) {
    CommandContext ctx = lurra();
    // An empty merge into no state gives the default state, which is stored as no text rather than
    // as an object full of defaults.
    CommandOutcome empty = run(ctx, R"({"state":{}})");
    ASSERT_TRUE(empty.is_reply());
    EXPECT_EQ(empty.value(), json::Value({{"notes", 0}}));
    EXPECT_FALSE(ctx.state.has_value());

    // The start goes in as 2 and comes back as 2.0, while bpm, num, den and len_s come from the
    // defaults. The unknown keys "other" and "x" are dropped.
    CommandOutcome set = run(ctx, R"({"state":{"kind":"capture","wav":"/t.wav","name":"Take at bar 2",)"
                                  R"("start":2,"notes":[[0,0.5,60,100],[0.25,0.1,62,90]],"other":1},"x":2})");
    ASSERT_TRUE(set.is_reply()) << set.error_text();
    EXPECT_EQ(set.value()["notes"], 2);
    EXPECT_EQ(*ctx.state, R"({"kind":"capture","wav":"/t.wav","name":"Take at bar 2","start":2.0,"bpm":120.0,)"
                          R"("num":4,"den":4,"len_s":0.0,"notes":[[0.0,0.5,60,100],[0.25,0.1,62,90]]})");
    std::string before = *ctx.state;
    // An unknown key is accepted but not stored, so the text comes out unchanged.
    ASSERT_TRUE(run(ctx, R"({"state":{"unknown":[1]}})").is_reply());
    EXPECT_EQ(*ctx.state, before);

    ASSERT_TRUE(run(ctx, R"({"state":{"kind":"","wav":null}})").is_reply());  // notes kept, wav removed
    lurra::LurraState st = lurra::parse_lurra_state_json(ctx.state);
    EXPECT_EQ(st.notes.size(), 2u);
    EXPECT_FALSE(st.wav.has_value());
    EXPECT_EQ(ctx.state->find("wav"), std::string::npos);

    ASSERT_TRUE(run(ctx, R"({"state":{"notes":[]}})").is_reply());  // empty kind, no notes: no state text
    EXPECT_FALSE(ctx.state.has_value());
}

TEST(LurraSet, FailuresChangeNothing) {
    const std::string start = R"({"kind":"file","name":"a","start":0.0,"bpm":120.0,"num":4,"den":4,"len_s":1.0,"notes":[]})";
    struct Case {
        const char* args;
        const char* error;
    };
    for (auto [args, error] : {Case{R"({"state":3})", "state: an object"}, Case{"{}", "state: an object"},
                               Case{"[1]", "state: an object"}, Case{R"({"state":{"num":256}})", "state: num"},
                               Case{R"({"state":{"notes":[[0,1,60]]}})", "state: notes[0]"},
                               Case{R"({"state":{"bpm":"x"}})", "state: bpm"},
                               Case{R"({"state":{"wav":3}})", "state: wav"}}) {
        // A fresh context for each case keeps one failure from hiding a change made by another.
        CommandContext ctx = lurra(start);
        CommandOutcome out = run(ctx, args);
        ASSERT_TRUE(out.is_error()) << args;
        // Searching backwards from position 0 can only match at the start, so this checks the
        // prefix and leaves the wording after it free.
        EXPECT_EQ(out.error_text().rfind(error, 0), 0u) << out.error_text();
        EXPECT_EQ(ctx.state, start);
    }
    CommandContext other = make_command_context("eq", {}, {});
    EXPECT_TRUE(run_lurra_command("lurra_set", *json::parse(R"({"state":{}})"), other).is_not_handled());
    CommandContext ctx = lurra();
    EXPECT_TRUE(run_lurra_command("lurra_get", *json::parse(R"({"state":{}})"), ctx).is_not_handled());
}

TEST(LurraSet, UnreadableStateStartsFromTheDefault) {
    CommandContext ctx = lurra("{broken");
    ASSERT_TRUE(run(ctx, R"({"state":{"kind":"file"}})").is_reply());
    EXPECT_EQ(*ctx.state, R"({"kind":"file","name":"","start":0.0,"bpm":120.0,"num":4,"den":4,"len_s":0.0,"notes":[]})");
}

}  // namespace
}  // namespace quelvor
