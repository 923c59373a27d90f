/*
 * Pins down how the argument helpers read JSON and how contexts and outcomes are built. Cases are
 * JSON texts turned into values by a local parser and handed straight to the helper under test,
 * with no handler or dispatch involved. Written results are compared as exact text, so key order
 * and spacing belong to what is checked.
 */
#include "commands/command_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/command_context.h"

namespace quelvor {
namespace {

// Dereferences the parse result without a check, so the text must be well-formed JSON.
json::Value parse(const char* text) { return *json::parse(text); }

// Runs both readers over the same table, since they must agree on what counts as a text. An empty
// text is present, a number is not converted, and "Path" does not match "path".
TEST(CommandArgs, StringArguments) {
    struct Case { const char* args; std::optional<std::string> text; } cases[] = {
        {R"({"path": "kits/a"})", "kits/a"},
        {R"({"path": ""})", ""},
        {R"({"path": 3})", std::nullopt},
        {R"({"Path": "x"})", std::nullopt},
        {R"(["path"])", std::nullopt},
        {R"("path")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        json::Value args = parse(c.args);
        auto got = get_str_arg(args, "path");
        // Tests presence, not length: the "" case holds an optional with an empty string and takes
        // this branch.
        if (c.text) {
            ASSERT_TRUE(got) << c.args;
            EXPECT_EQ(*got, *c.text);
        } else {
            ASSERT_FALSE(got) << c.args;
            EXPECT_EQ(got.error(), "missing 'path'");
        }
        EXPECT_EQ(get_opt_str_arg(args, "path"), c.text) << c.args;
    }
}

TEST(CommandArgs, LayerArgument) {
    EXPECT_EQ(get_layer_arg(parse(R"({"layer": -2})")), -2.0);
    EXPECT_EQ(get_layer_arg(parse(R"({"layer": 2})")), 2.0);
    // A fraction comes back as sent, so rounding, if a caller needs it, is the caller's job.
    EXPECT_EQ(get_layer_arg(parse(R"({"layer": 1.5})")), 1.5);
    EXPECT_EQ(get_layer_arg(parse(R"({"layer": "2"})")), std::nullopt);
    EXPECT_EQ(get_layer_arg(parse(R"([2])")), std::nullopt);
}

TEST(CommandArgs, RemovePresetEntry) {
    json::Value args = parse(R"({"b": 1, "preset": "Warm Pad", "a": [2]})");
    auto preset = remove_preset_entry(args);
    ASSERT_TRUE(preset);
    EXPECT_EQ(*preset, "Warm Pad");
    // "b" was sent before "a" but is written after it, because objects are written with sorted
    // keys.
    EXPECT_EQ(json::write(args), R"({"a":[2],"b":1})");
    json::Value without = parse(R"({"b": 1})");
    EXPECT_FALSE(remove_preset_entry(without));
    EXPECT_EQ(json::write(without), R"({"b":1})");
    // An array that holds the text "preset" has no entry of that name.
    json::Value array = parse(R"(["preset"])");
    EXPECT_FALSE(remove_preset_entry(array));
}

TEST(CommandArgs, FloatsToJson) {
    const float in[] = {1.5f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), 0.1f};
    json::Value out = floats_to_json(in);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].get<double>(), 1.5);
    // NaN and infinity become null in place, so the later samples keep their index.
    EXPECT_TRUE(out[1].is_null());
    EXPECT_TRUE(out[2].is_null());
    ASSERT_TRUE(out[3].is_number_float());
    EXPECT_EQ(out[3].get<double>(), static_cast<double>(0.1f));
    // 0.1f widened to double is about 0.1000000015, so this shows the float's exact value is kept.
    EXPECT_GT(out[3].get<double>(), 0.1);
}

TEST(CommandArgs, NumberReadings) {
    json::Value three = parse("3"), three_f = parse("3.0"), minus = parse("-3");
    EXPECT_EQ(json::as_u64(three), 3u);
    EXPECT_EQ(json::as_f64(three), 3.0);
    // 3.0 is whole but stored as a float, and the integer reading refuses it.
    EXPECT_EQ(json::as_u64(three_f), std::nullopt);
    EXPECT_EQ(json::as_f64(three_f), 3.0);
    EXPECT_EQ(json::as_u64(minus), std::nullopt);
    json::Value reply = json::Value::object();
    reply["stage"] = "split";
    reply["progress"] = 0.5;
    EXPECT_EQ(json::write(reply), R"({"progress":0.5,"stage":"split"})");
}

TEST(CommandContext, Sidechain) {
    // No built-in of the catalogue has "sc_external" to match, whatever the values hold.
    ParamMap params{{"sc_external", 1.0}};
    CommandContext ctx = make_command_context("compressor", params, std::nullopt);
    EXPECT_EQ(ctx.origin, "plugin");
    EXPECT_EQ(ctx.builtin, "compressor");
    EXPECT_EQ(ctx.label, "compressor");
    EXPECT_FALSE(ctx.sidechain);
    EXPECT_EQ(ctx.params, params);
    EXPECT_FALSE(make_command_context("no-such", params, "{}").sidechain);
}

TEST(CommandOutcome, KindCodes) {
    struct Case { const char* json; int code; } cases[] = {
        {"null", 0}, {"true", 1}, {"3", 2}, {"-3", 2}, {"1.5", 2}, {"\"x\"", 3}, {"[]", 4}, {"{}", 5}};
    // 3, -3 and 1.5 are three different number kinds inside the JSON value, yet share code 2.
    for (const auto& c : cases) {
        auto o = CommandOutcome::reply(parse(c.json));
        EXPECT_EQ(o.code(), c.code) << c.json;
        EXPECT_TRUE(o.is_reply());
    }
    EXPECT_EQ(CommandOutcome::not_handled().code(), 254);
    auto e = CommandOutcome::error("missing 'id'");
    EXPECT_EQ(e.code(), 255);
    EXPECT_EQ(e.error_text(), "missing 'id'");
}

}  // namespace
}  // namespace quelvor
