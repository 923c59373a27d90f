#include "commands/synth_preset_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/dispatch.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "files/utf8_path.h"
#include "services/settings/settings.h"
#include "test_support/file_size_limit.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::TempSettings;

json::Value parse(const char* text) { return *json::parse(text); }

CommandContext vasp_context(std::optional<std::string> state = std::nullopt) {
    CommandContext ctx;
    ctx.builtin = "vasp";
    ctx.label = "vasp";
    ctx.state = std::move(state);
    ctx.params = {{"filter1_cutoff", 2400.0}, {"osc1_level", 0.9}, {"not_a_vasp_key", 1.0}};
    return ctx;
}

CommandOutcome save(const char* args, CommandContext& ctx) {
    return dispatch_command("synth_preset_save", parse(args), ctx);
}

TEST(SynthPresetSave, SavesAndSelects) {
    TempSettings settings;
    CommandContext ctx = vasp_context(R"({"preset":"Reese","user":[null,{"name":"T","about":"a","frames":1,"harm":1,"data":"AAAAAA=="}]})");
    CommandOutcome o = save(R"({"name": "  Night Bass ", "category": "Bass", "about": "deep",
                                "tags": ["warm", 3, "pad"]})", ctx);
    ASSERT_TRUE(o.is_reply()) << o.error_text();
    fs::path file = settings.path() / "presets" / "vasp" / "Night Bass.json";
    EXPECT_EQ(json::write(o.value()), json::write(json::Value{{"saved", "Night Bass"}, {"file", platform::path_to_utf8(file)}}));
    EXPECT_EQ(*ctx.state,
              R"({"preset":"Night Bass","user":[null,{"name":"T","about":"a","frames":1,"harm":1,"data":"AAAAAA=="}]})");
    EXPECT_EQ(ctx.params, vasp_context().params);  // values are not changed

    auto stored = find_user_preset("vasp", "night bass");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Night Bass");
    EXPECT_EQ(stored->type, "vasp");
    EXPECT_EQ(stored->category, "bass");
    EXPECT_EQ(stored->about, "deep");
    EXPECT_EQ(stored->tags, (std::vector<std::string>{"warm", "pad"}));
    EXPECT_EQ(stored->params, vasp_context().params);  // every key of the context
    // The stored state is the sound's state as it was, under its old preset name.
    EXPECT_EQ(stored->state,
              R"({"preset":"Reese","user":[null,{"name":"T","about":"a","frames":1,"harm":1,"data":"AAAAAA=="}]})");
}

TEST(SynthPresetSave, WithoutStateText) {
    TempSettings settings;
    CommandContext ctx = vasp_context();
    ASSERT_TRUE(save(R"({"name": "Plain", "category": 5, "about": null})", ctx).is_reply());
    EXPECT_EQ(*ctx.state, R"({"preset":"Plain","user":[]})");
    auto stored = find_user_preset("vasp", "Plain");
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->state);
    EXPECT_EQ(stored->category, "");
    EXPECT_EQ(stored->about, "");
    EXPECT_TRUE(stored->tags.empty());
}

TEST(SynthPresetSave, Refusals) {
    TempSettings settings;
    ASSERT_FALSE(vasp_factory_presets().empty());
    struct Case { const char* args; const char* error; } cases[] = {
        {R"({})", "missing 'name'"},
        {R"({"name": 7})", "missing 'name'"},
        {R"({"name": "   "})", "the preset needs a name"},
        {R"({"name": " SUB SINE "})", "' SUB SINE ' is a factory preset; save yours under another name"},
        {R"({"name": "reese"})", "'reese' is a factory preset; save yours under another name"},
    };
    for (const auto& c : cases) {
        CommandContext ctx = vasp_context("{\"preset\":\"Reese\"}");
        CommandContext before = ctx;
        CommandOutcome o = save(c.args, ctx);
        ASSERT_TRUE(o.is_error()) << c.args;
        EXPECT_EQ(o.error_text(), c.error);
        EXPECT_EQ(ctx, before);
    }
    EXPECT_TRUE(list_user_presets("vasp").empty());
    // Only ASCII letters fold: an accent makes it another name.
    CommandContext ctx = vasp_context();
    EXPECT_TRUE(save(R"({"name": "R\u00e9ese"})", ctx).is_reply());
}

TEST(SynthPresetSave, FailedSaveLeavesContext) {
    if (!platform::testing::FileSizeLimit::available()) GTEST_SKIP() << "no per-process file size limit on Windows to stand for a full disk";
    TempSettings settings;
    CommandContext ctx = vasp_context();
    CommandContext before = ctx;
    // A full disk: the preset file cannot be written.
    std::optional<CommandOutcome> failed;
    {
        platform::testing::FileSizeLimit full(16);
        failed = save(R"({"name": "Busy"})", ctx);
    }
    const CommandOutcome& o = *failed;
    ASSERT_TRUE(o.is_error());
    EXPECT_EQ(o.error_text().rfind("could not write ", 0), 0u);
    EXPECT_EQ(ctx, before);
}

TEST(PresetSaveArgs, FactoryNamesGiven) {
    const std::string_view names[] = {"Warm Pad"};
    EXPECT_FALSE(read_preset_save_args(parse(R"({"name": "WARM PAD"})"), names));
    auto ok = read_preset_save_args(parse("{\"name\": \"\\u00a0Warm Pads\\t\", \"category\": \"\\u00c9TUDE\"}"), names);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->name, "Warm Pads");
    EXPECT_EQ(ok->category, "\u00e9tude");
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

ParamMap only_osc(const ParamMap& values) {
    ParamMap out;
    for (const auto& [k, v] : values)
        if (k.starts_with("osc")) out.emplace(k, v);
    return out;
}

std::optional<std::string> asset(const std::optional<std::string>& preset) {
    if (!preset) return std::nullopt;
    return json::write(json::Value{{"preset", *preset}});
}

TEST(VintrelPresetSave, OwnParamsNoStateAndTypedReply) {
    TempSettings settings;
    const std::string_view factory[] = {"Hearth Organ"};
    VintrelPresetServices services{factory, only_osc, asset};
    CommandContext ctx = vasp_context("{\"old\":1}");
    ctx.builtin = "vintrel";
    CommandOutcome o = save_vintrel_preset(parse(R"({"name": " Soft Keys "})"), ctx, services);
    ASSERT_TRUE(o.is_reply()) << o.error_text();
    fs::path file = settings.path() / "presets" / "vintrel" / "Soft Keys.json";
    EXPECT_EQ(json::write(o.value()),
              json::write(json::Value{{"saved", "Soft Keys"}, {"type", "vintrel"}, {"file", platform::path_to_utf8(file)}}));
    EXPECT_EQ(ctx.state, R"({"preset":"Soft Keys"})");
    auto stored = find_user_preset("vintrel", "soft keys");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->params, (ParamMap{{"osc1_level", 0.9}}));
    EXPECT_FALSE(stored->state);
    CommandOutcome refused = save_vintrel_preset(parse(R"({"name": "HEARTH organ"})"), ctx, services);
    EXPECT_EQ(refused.error_text(), "'HEARTH organ' is a factory preset; save yours under another name");
}

}  // namespace
}  // namespace quelvor
