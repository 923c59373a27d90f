/*
 * Checks the handler table itself and then real commands sent through it. The table tests fix the
 * order, the bindings and the set of wired rows; the others call dispatch_command with hand-made
 * contexts and compare codes, texts and context changes. All tests share one temporary settings
 * object for the whole run, so favourites stored by one test can be seen by a later one.
 */
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace quelvor {
namespace {

// Every test of this folder keeps the process-wide favourites in a folder of its own.
class SettingsEnvironment : public ::testing::Environment {
public:
    // Created here rather than in a constructor, so the temporary settings appear when the run
    // starts, not during static initialisation.
    void SetUp() override { settings_ = std::make_unique<testing::TempSettings>(); }
    // Releases the settings after the last test, while the process is still fully alive.
    void TearDown() override { settings_.reset(); }

private:
    std::unique_ptr<testing::TempSettings> settings_;
};
// The initialiser registers the environment before main starts the tests. GoogleTest takes
// ownership of the object and deletes it, so nothing here may delete it.
const auto* const settings_environment = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);

// Dereferences unchecked, so only well-formed literals may be passed.
json::Value parse(const char* text) { return *json::parse(text); }

// Leaves state and parameters empty, so handlers under test start from their own defaults.
CommandContext context_for(std::string builtin) {
    CommandContext ctx;
    ctx.builtin = builtin;
    ctx.label = builtin;
    return ctx;
}

// A row that is added, moved or rebound must be changed in this list too. Rows of one step stay
// next to each other.
TEST(CommandChain, OrderAndBindings) {
    struct Row { int step; std::string_view builtin; } expected[] = {
        {1, ""},       {2, ""},        {3, ""},        {4, "fenlowe"}, {5, ""}, {6, "pravolt"},
        {7, "mireth"}, {8, "vasp"},    {8, "vasp"},    {9, "vintrel"}, {9, "vintrel"},
        {10, "bexlow"}, {11, "eq"},    {12, "sampled"}, {12, ""},      {12, ""}, {12, ""}, {13, ""},
    };
    auto chain = command_chain();
    // Must be an assertion that stops the test: the loop below indexes the expected rows by the
    // chain's size.
    ASSERT_EQ(chain.size(), std::size(expected));
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(chain[i].step, expected[i].step) << i;
        EXPECT_EQ(chain[i].builtin, expected[i].builtin) << chain[i].what;
        // The set spans all rows, so a name repeated in another row is caught as well as one
        // repeated within a row. The second row would otherwise be shadowed whenever the first one
        // answers.
        for (auto n : chain[i].names) EXPECT_TRUE(names.insert(n).second) << n << " is listed twice";
    }
}

// Which rows answer in this build; a built-in's issue adds its row here.
TEST(CommandChain, WiredRows) {
    std::vector<std::string_view> wired;
    for (const auto& row : command_chain())
        if (row.handler) wired.push_back(row.what);
    // Compares the labels as well as the order, so rewording a row's label fails here too.
    EXPECT_EQ(wired, (std::vector<std::string_view>{"drum-kit sampler", "amp rig", "vocal slicer (answers only for pelk)",
                                                   "stem splitter",
                                                   "transcriber (answers only for lurra)", "product instrument",
                                                   "mix reference", "wavetable synth patch",
                                                   "wavetable synth preset save", "analog synth patch",
                                                   "analog synth preset save", "chord set", "EQ band",
                                                   "sampled instrument", "sampled instrument listing", "SFZ import",
                                                   "recorded instruments",
                                                   "sound favourites"}));
}

// Rows with a handler are skipped, so the inner checks run only for a row whose handler is null.
// Such a name must fall through the whole chain under each listed built-in.
TEST(CommandChain, UnwiredNamesAreNotHandledForEveryBuiltin) {
    const char* builtins[] = {"pravolt", "vasp", "vintrel", "fenlowe", "mireth", "bexlow", "eq", "sampled", "pelk",
                              "lurra", "gurnick", "hendrove"};
    for (const auto& row : command_chain()) {
        if (row.handler) continue;
        for (auto name : row.names)
            for (const char* b : builtins) {
                CommandContext ctx = context_for(b);
                // The copy lets the defaulted equality compare every field, not just the
                // parameters.
                CommandContext before = ctx;
                EXPECT_TRUE(dispatch_command(name, parse("{}"), ctx).is_not_handled()) << name << " on " << b;
                EXPECT_EQ(ctx, before);
            }
    }
}

// Wrong case, outer spaces, a bare prefix and a trailing newline must all miss. The context is
// "vasp" so that the preset-save row is really asked and its handler has to refuse the newline
// itself.
TEST(CommandChain, NamesMatchByteForByte) {
    for (const char* name : {"", "SOUND_LIST", "sound_list ", " sound_list", "sound", "synth_preset_save\n"}) {
        CommandContext ctx = context_for("vasp");
        EXPECT_TRUE(dispatch_command(name, parse("{}"), ctx).is_not_handled()) << '"' << name << '"';
    }
}

// Empty arguments make the result show how far a call got. Code 255 with a handler's own message
// means the row was reached, 254 means no row answered. For example, "synth_preset_save" on
// "vintrel" skips the row bound to "vasp" and gives 254, while on "vasp" it gets as far as the
// missing name.
TEST(CommandChain, BoundRowsAnswerOnlyForTheirBuiltin) {
    struct Case { const char* builtin; const char* name; int code; std::string error; } cases[] = {
        {"vasp", "synth_preset_save", 255, "missing 'name'"},
        {"vintrel", "synth_preset_save", 254, ""},
        {"vintrel", "vintrel_preset_save", 255, "missing 'name'"},
        {"vintrel", "vintrel_patch", 5, ""},
        {"vasp", "vintrel_patch", 254, ""},
        {"fenlowe", "fenlowe_save", 255, "nothing split yet"},
        {"mireth", "mireth_reference_remove", 255, "missing 'index' (1-4)"},
        {"vasp", "mireth_reference_add", 254, ""},
        {"vasp", "fenlowe_status", 254, ""},
        {"fenlowe", "fenlowe_split", 255, "nothing recorded yet: press Record and play the song"},
        {"pravolt", "synth_preset_save", 254, ""},
        {"", "synth_preset_save", 254, ""},
        {"VASP", "synth_preset_save", 254, ""},
        {"vasp", "sound_favorite", 255, "missing 'id'"},
        {"pravolt", "sound_favorite", 255, "missing 'id'"},
        {"eq", "sound_list", 5, ""},
        {"eq", "eq_band_add", 255, "missing number 'freq'"},
        {"compressor", "eq_band_add", 254, ""},
        {"EQ", "eq_band_add", 254, ""},
        {"vasp", "pravolt_set", 254, ""},
        {"vasp", "pravolt_describe", 254, ""},
        {"pravolt", "pravolt_describe", 5, ""},
        {"", "sound_list", 5, ""},
    };
    for (const auto& c : cases) {
        // A new context per case keeps one handler's changes out of the next case.
        CommandContext ctx = context_for(c.builtin);
        CommandOutcome o = dispatch_command(c.name, parse("{}"), ctx);
        EXPECT_EQ(o.code(), c.code) << c.name << " on " << c.builtin;
        // Replies and not-handled outcomes carry an empty error text, so the table's "" is checked
        // for them too.
        EXPECT_EQ(o.error_text(), c.error) << c.name << " on " << c.builtin;
    }
}

// The set command must store its result in the state and answer with what a describe on that state
// would say, so a caller needs no second call to refresh.
TEST(CommandChain, ProductSetAnswersWithTheNewDescription) {
    CommandContext ctx = context_for("pravolt");
    CommandOutcome set = dispatch_command("pravolt_set", parse(R"({"scene": "Night Drive"})"), ctx);
    ASSERT_TRUE(set.is_reply()) << set.error_text();
    ASSERT_TRUE(ctx.state);
    CommandContext after = ctx;
    CommandOutcome describe = dispatch_command("pravolt_describe", parse("{}"), after);
    EXPECT_EQ(json::write(set.value()), json::write(describe.value()));
}

// The steps build on each other: empty list, one favourite added, list again. A test that stored a
// favourite earlier in the same process would break the first expectation.
TEST(CommandChain, SoundCommandsThroughTheChain) {
    CommandContext ctx = context_for("vasp");
    CommandOutcome empty = dispatch_command("sound_list", parse("{}"), ctx);
    ASSERT_TRUE(empty.is_reply());
    EXPECT_EQ(json::write(empty.value()), R"({"items":[]})");
    CommandOutcome star = dispatch_command("sound_favorite", parse(R"({"id": "inst:quenrick"})"), ctx);
    ASSERT_TRUE(star.is_reply()) << star.error_text();
    // The id sent differs from the id returned, and the listing below shows the returned one, so
    // callers should keep the id from the reply.
    EXPECT_EQ(json::write(star.value()), R"({"favorite":true,"id":"inst:vintrel"})");
    // A limit of 0 still lists the entry; it does not ask for an empty list.
    CommandOutcome listed = dispatch_command("sound_list", parse(R"({"limit": 0})"), ctx);
    EXPECT_EQ(json::write(listed.value()), R"({"items":[{"id":"inst:vintrel"}]})");
    EXPECT_EQ(ctx, context_for("vasp"));  // favourites change no context
}

}  // namespace
}  // namespace quelvor
