/*
 * Checks the synth_patch command from the JSON request to the three things it changes or returns:
 * the reply, the parameter map and the state string. The helper run() dispatches a request on a
 * context of its own and hands back the outcome together with the edited context, so one test can
 * feed the result of a request into the next. sparse() reduces the full map to the values that
 * differ from the defaults, which is what the expected patches spell out. Tests that look presets
 * up by name hold a TempSettings while they run, and the last test goes through the engine's
 * command line instead of the dispatcher.
 */
#include "commands/vasp/synth_patch.h"

#include <gtest/gtest.h>

#include <span>

#include "catalogue/catalogue.h"
#include "commands/dispatch.h"
#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/mod_routes.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "dsp/vasp/vasp_state.h"
#include "services/settings/settings.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

using testing::TempSettings;

// Bad JSON marks the test as failed but does not stop it: the caller goes on with a null value, so
// look at this failure first when several follow it.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
}

// Starts from the full default map, so an untouched context has an empty sparse patch. Without an
// argument the state is absent, which is not the same as an empty string.
CommandContext vasp_context(std::optional<std::string> state = std::nullopt) {
    return make_command_context("vasp", default_param_map("vasp"), std::move(state));
}

// The sparse patch a context's full map stands for.
VaspPatch sparse(const CommandContext& ctx) {
    // Keys the parameter table does not know are dropped along with the defaults, so comparing
    // sparse patches cannot reveal a stray key. PicksPresets checks the size of the full map for
    // that reason.
    VaspPatch out;
    for (const auto& [k, v] : ctx.params)
        if (auto row = vasp_param_index(k); row && vasp_param_table()[*row].default_value != v) out.emplace(k, v);
    return out;
}

// Both dereferences are unchecked, so the name must be one the factory list resolves; a misspelt
// name here is undefined behaviour and not a failed expectation.
const VaspPreset& factory(std::string_view name) { return **find_vasp_preset(name); }

// Keeps the context next to the outcome because the command answers through both: the reply in
// one, the edited parameters and state in the other.
struct PatchRun {
    CommandOutcome outcome;
    CommandContext ctx;
};

// The context is taken by value, so passing r.ctx starts from the earlier result and leaves it
// unchanged. The Mods test relies on this when it starts three runs from the same two routes.
PatchRun run(std::string_view args, CommandContext ctx = vasp_context()) {
    CommandOutcome o = dispatch_command("synth_patch", parse(args), ctx);
    return {std::move(o), std::move(ctx)};
}

// A request and the complete error text it must produce. The comparison is exact, so rewording a
// message or adding a category or unit to a listing means changing the cases too.
struct Refusal {
    const char* args;
    std::string error;
};

// Runs the cases on fresh default contexts. The ASSERT leaves only this helper: the remaining
// cases are skipped, but the calling test carries on after the call.
void expect_refused(std::span<const Refusal> cases) {
    for (const auto& c : cases) {
        PatchRun e = run(c.args);
        ASSERT_TRUE(e.outcome.is_error()) << c.args;
        EXPECT_EQ(e.outcome.error_text(), c.error);
    }
}

// Turns a null preset in the reply into "", the mark the case table uses for no preset.
std::string preset_of(const PatchRun& r) { return r.outcome.value()["preset"].is_null() ? "" : r.outcome.value()["preset"].get<std::string>(); }

// Covers how the preset, category and init members combine. A preset name wins over init, a
// category alone yields one fixed preset, and a category settles a text that would be ambiguous
// alone: "808" with "bass" gives "808 Long". Arguments that are not an object, or a preset that is
// not a string, act as if nothing had been asked for.
TEST(SynthPatch, PicksPresets) {
    TempSettings settings;
    struct Case {
        const char* args;
        const char* preset;  // "" for none
    } cases[] = {
        {R"({"preset": "Reese"})", "Reese"},
        {R"({"preset": "Reese", "init": true})", "Reese"},
        {R"({"category": "BASS"})", "Sub Sine"},
        {R"({"category": "synthwave"})", "Outrun Bass"},
        {R"({"preset": "808", "category": "bass"})", "808 Long"},
        {R"({"preset": "kick 808", "category": "drums"})", "Kick 808"},
        {R"({"preset": "trance", "category": "arp"})", "Trance Gate"},
        {R"({"init": true})", ""},
        {R"({})", ""},
        {R"([1, 2])", ""},
        {R"({"preset": 3, "track": "plugin"})", ""},
    };
    for (const auto& c : cases) {
        PatchRun r = run(c.args);
        ASSERT_TRUE(r.outcome.is_reply()) << c.args << ": " << r.outcome.error_text();
        EXPECT_EQ(preset_of(r), c.preset) << c.args;
        if (*c.preset) {
            // Equality of the sparse patches proves both directions: the preset's values arrived,
            // and nothing else moved away from its default.
            EXPECT_EQ(sparse(r.ctx), factory(c.preset).params) << c.args;
            EXPECT_EQ(parse_vasp_state(r.ctx.state).preset, c.preset);
        } else {
            // The context began without a state, so a request that picks no preset must not create
            // one.
            EXPECT_FALSE(r.ctx.state) << c.args;
        }
        // A preset lists only its differences, yet the context must still hold a value for the
        // whole table afterwards.
        EXPECT_EQ(r.ctx.params.size(), vasp_row_count) << c.args;
    }
}

// A category has to match in full, so "bassline" is refused although "bass" exists. "808" without
// a category matches three presets and gets their names back instead of a guess. The last case
// shows that the message quotes the category in lower case.
TEST(SynthPatch, PresetRefusals) {
    TempSettings settings;  // no user preset of the machine may answer
    const Refusal cases[] = {
        {R"({"category": "bassline"})", "unknown category 'bassline'. Categories: bass, lead, supersaw, pluck, keys, "
                                        "pad, strings, brass, bell, arp, fx, drums, vocal, texture, huge, funk, house, "
                                        "electro, dubstep, dnb, drone, edm, synthwave"},
        {R"({"preset": "qq zz"})", "no preset named 'qq zz'. synth_presets lists them by category"},
        {R"({"preset": "808"})", "'808' matches several presets: 808 Long, 808 Punchy, Kick 808"},
        {R"({"preset": "zither", "category": "Bass"})",
         "no 'bass' preset matches 'zither' (synth_presets category=bass lists them)"},
    };
    expect_refused(cases);
}

// Saves a user preset under the name of a factory one to show which is found. The name alone
// reaches the user preset, while adding a category goes to the factory preset.
TEST(SynthPatch, UserPresetsComeFirstWithoutCategory) {
    TempSettings settings;
    UserPreset mine;
    mine.name = "Glass Pad";
    mine.type = "vasp";
    mine.params = {{"osc1_level", 0.3}, {"level_db", -6.0}};
    // The stored state names "Old" while the preset itself is called "Glass Pad". The checks below
    // expect the preset's own name to win and the user table inside the state to come along.
    mine.state = R"({"preset":"Old","user":[{"name":"T","about":"a","frames":1,"harm":1,"data":"AAAAAA=="}]})";
    ASSERT_TRUE(save_user_preset(mine));

    PatchRun r = run(R"({"preset": "glass pad", "params": {"osc1_pan": 0.5}})");
    ASSERT_TRUE(r.outcome.is_reply()) << r.outcome.error_text();
    EXPECT_EQ(preset_of(r), "Glass Pad");
    // osc1_pan comes from the request's params, applied on top of the preset. level_db is absent
    // because it ends up at its default, which sparse() leaves out.
    EXPECT_EQ(sparse(r.ctx), (VaspPatch{{"osc1_level", 0.3}, {"osc1_pan", 0.5}}));
    VaspState state = parse_vasp_state(r.ctx.state);
    EXPECT_EQ(state.preset, "Glass Pad");
    ASSERT_EQ(state.user.size(), 1u);
    EXPECT_EQ(state.user[0]->name, "T");

    PatchRun factory_pad = run(R"({"preset": "Glass Pad", "category": "pad"})");
    ASSERT_TRUE(factory_pad.outcome.is_reply());
    EXPECT_EQ(sparse(factory_pad.ctx), factory("Glass Pad").params);

    // Reuses the object under a second name with a misspelt key. Saving accepts it; the error
    // comes only when the preset is loaded.
    mine.name = "Broken";
    mine.params = {{"osc1_levl", 0.3}};
    ASSERT_TRUE(save_user_preset(mine));
    PatchRun broken = run(R"({"preset": "broken"})");
    ASSERT_TRUE(broken.outcome.is_error());
    // rfind with position 0 tests for a prefix, which leaves the suggested names after "Close: "
    // open.
    EXPECT_EQ(broken.outcome.error_text().rfind("Vasp has no parameter 'osc1_levl'. Close: ", 0), 0u);
}

// Choice names turn into their index and booleans into 1 or 0: "lp24" becomes 1, "mono" becomes 1,
// true becomes 1.
TEST(SynthPatch, Params) {
    PatchRun r = run(R"({"params": {"filter1_type": "lp24", "filter1_on": true, "filter1_cutoff": 800, "mode": "mono"}})");
    ASSERT_TRUE(r.outcome.is_reply()) << r.outcome.error_text();
    EXPECT_EQ(sparse(r.ctx), (VaspPatch{{"filter1_cutoff", 800}, {"filter1_on", 1}, {"filter1_type", 1}, {"mode", 1}}));
    // Continues from the first result. Setting the cutoff to 20000 brings it back to its default,
    // so it vanishes from the sparse patch, while the filter type and switch set earlier stay.
    PatchRun back = run(R"({"params": {"filter1_cutoff": 20000, "mode": 1, "osc1_on": false}})", r.ctx);
    ASSERT_TRUE(back.outcome.is_reply());
    EXPECT_EQ(back.ctx.params.at("filter1_cutoff"), 20000.0);
    EXPECT_EQ(sparse(back.ctx), (VaspPatch{{"filter1_on", 1}, {"filter1_type", 1}, {"mode", 1}, {"osc1_on", 0}}));

    // A string is matched against choice names only, so "1" is refused for mode although the
    // number 1 is accepted above. For an unknown key, the close names are listed when the value is
    // a number but not when it is a string.
    const Refusal cases[] = {
        {R"({"params": {"mode": "1"}})", "'1' is not a choice for mode. Use one of: poly, mono, legato"},
        {R"({"params": {"filter1_cutof": "800"}})", "Vasp has no parameter 'filter1_cutof'"},
        {R"({"params": {"filter1_cutof": 800}})", "Vasp has no parameter 'filter1_cutof'. Close: filter1_cutoff"},
        {R"({"params": {"osc1_level": null}})", "osc1_level must be a number or a name"},
        {R"({"params": {"osc1_level": [1]}})", "osc1_level must be a number or a name"},
        {R"({"params": {"osc1_level": "loud"}})", "osc1_level needs a number"},
        {R"({"params": [1]})", "'params' must be an object of parameter name to number or name"},
        {R"({"params": 3})", "'params' must be an object of parameter name to number or name"},
    };
    expect_refused(cases);
    // A null member counts as absent, unlike the wrongly typed values above.
    EXPECT_TRUE(run(R"({"params": null, "mods": null, "fx_order": null})").outcome.is_reply());
}

// Routes accept two spellings of their members (src or from, dst or to, depth or amount) and short
// names for sources and targets. The reply gives the full names, so "mw" comes back as "modwheel"
// and "cutoff" as "filter1_cutoff".
TEST(SynthPatch, Mods) {
    PatchRun r = run(R"({"mods": [{"src": "lfo1", "dst": "osc1_pos", "depth": 0.5}, {"from": "mw", "to": "cutoff", "amount": 0.25, "via": "vel"}]})");
    ASSERT_TRUE(r.outcome.is_reply()) << r.outcome.error_text();
    // Two routes in use and 30 free means 32 slots in total.
    EXPECT_EQ(r.outcome.value()["free_mod_slots"], 30);
    EXPECT_EQ(json::write(r.outcome.value()["mods"]),
              R"([{"amount":0.5,"from":"lfo1","slot":1,"to":"osc1_pos"},{"amount":0.25,"from":"modwheel","slot":2,"to":"filter1_cutoff","via":"velocity"}])");
    // An amount of 0 deletes the route with the same source and destination, leaving one of the
    // two.
    PatchRun removed = run(R"({"mods": [{"from": "lfo1", "to": "osc1_pos", "amount": 0}]})", r.ctx);
    ASSERT_TRUE(removed.outcome.is_reply());
    EXPECT_EQ(active_mod_rows(removed.ctx.params).size(), 1u);
    // mods_replace clears the old routes before the new ones are placed, so the new route lands in
    // the first slot. Slots count from 0 in active_mod_rows but from 1 in the reply.
    PatchRun replaced = run(R"({"mods_replace": true, "mods": [{"from": "env2", "to": "pitch", "amount": 0.1}]})", r.ctx);
    ASSERT_TRUE(replaced.outcome.is_reply());
    auto rows = active_mod_rows(replaced.ctx.params);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].slot, 0u);
    EXPECT_EQ(rows[0].source, 2u);
    // Only a boolean switches mods_replace on; the string "yes" is ignored and both routes
    // survive.
    PatchRun kept = run(R"({"mods_replace": "yes"})", r.ctx);
    EXPECT_EQ(active_mod_rows(kept.ctx.params).size(), 2u);

    const Refusal cases[] = {
        {R"({"mods": {"from": "lfo1"}})", "'mods' must be an array of { from, to, amount, via? }"},
        {R"({"mods": [3]})", "each mod needs \"from\" (a source such as lfo1, env2, velocity, macro1)"},
        {R"({"mods": [{"from": 1, "to": "pitch", "amount": 1}]})",
         "each mod needs \"from\" (a source such as lfo1, env2, velocity, macro1)"},
        {R"({"mods": [{"from": "lfo1", "amount": 1}]})", "each mod needs \"to\" (a parameter name such as filter1_cutoff)"},
        {R"({"mods": [{"from": "lfo1", "to": "pitch", "amount": "0.2", "amt": 0.2}]})",
         "each mod needs a numeric \"amount\" (-1 to 1; 0 removes it)"},
        {R"({"mods": [{"from": "lfo1", "to": "pitch"}]})", "each mod needs a numeric \"amount\" (-1 to 1; 0 removes it)"},
        {R"({"mods": [{"from": "lfo1", "to": "pitch", "amount": 0.1}, {"from": "none", "to": "pitch", "amount": 1}]})",
         "a modulation needs a source and a destination"},
    };
    expect_refused(cases);
}

// fx_order moves the named units to the front and lets the others follow in the order they had,
// with positions running from 1 to 17 without gaps.
TEST(SynthPatch, EffectOrder) {
    auto positions = [](const CommandContext& ctx) {
        std::vector<double> out;
        // Collects the positions in table order, so the index is the unit and the value is its
        // place in the chain. The position is the second row of a unit's block, hence the + 1.
        for (std::size_t u = 0; u < 17; ++u)
            out.push_back(ctx.params.at(std::string(vasp_param_table()[vasp_row::fx_first + fx_unit_row_offsets[u] + 1].key)));
        return out;
    };
    PatchRun r = run(R"({"fx_order": ["FX_Reverb", "delay", "reverb"]})");
    ASSERT_TRUE(r.outcome.is_reply()) << r.outcome.error_text();
    // Reverb is index 8 and gets 1, delay is index 7 and gets 2, and dist starts the rest at 3.
    // The second "reverb" has no effect, and neither letter case nor the fx_ prefix matters.
    EXPECT_EQ(positions(r.ctx), (std::vector<double>{3, 4, 5, 6, 7, 8, 9, 2, 1, 10, 11, 12, 13, 14, 15, 16, 17}));
    PatchRun dist = run(R"({"fx_order": ["distortion"]})", r.ctx);
    // "distortion" is accepted for dist. It takes place 1 and pushes reverb to 2 and delay to 3;
    // the units from 4 on keep their places.
    EXPECT_EQ(positions(dist.ctx), (std::vector<double>{1, 4, 5, 6, 7, 8, 9, 3, 2, 10, 11, 12, 13, 14, 15, 16, 17}));
    // Builds two ties: pump shares place 1 with dist, and wah shares place 9 with reverb. Even an
    // empty list renumbers the chain, and the unit earlier in the table goes first: dist 1, pump
    // 2, reverb 10, wah 11.
    CommandContext gaps = vasp_context();
    gaps.params["fx_pump_pos"] = 1;
    gaps.params["fx_wah_pos"] = 9;
    PatchRun closed = run(R"({"fx_order": []})", gaps);
    EXPECT_EQ(positions(closed.ctx), (std::vector<double>{1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 11, 2}));
    // Ordering the units does not switch them on.
    EXPECT_EQ(closed.ctx.params.at("fx_dist_on"), 0.0);

    const Refusal cases[] = {
        {R"({"fx_order": "reverb"})", "'fx_order' must be an array of unit names"},
        {R"({"fx_order": [1]})", "fx_order takes unit names"},
        {R"({"fx_order": ["Vocoder"]})", "unknown effects unit 'vocoder'. Units: dist, filter, chorus, phaser, "
                                         "flanger, eq, comp, delay, reverb, shimmer, dimension, shifter, resonator, "
                                         "gate, tape, wah, pump"},
    };
    expect_refused(cases);
}

// The state string holds the preset name and the user tables, and the two follow different rules:
// init clears the name but keeps the tables, and a plain parameter edit keeps the name as well.
TEST(SynthPatch, StateAndTables) {
    TempSettings settings;  // no user preset of the machine may answer
    const std::string tables = R"({"preset":"X","user":[{"name":"T","about":"a","frames":1,"harm":1,"data":"AAAAAA=="}]})";
    PatchRun kept = run(R"({"preset": "Reese"})", vasp_context(tables));
    VaspState s = parse_vasp_state(kept.ctx.state);
    EXPECT_EQ(s.preset, "Reese");
    ASSERT_EQ(s.user.size(), 1u);  // a preset without tables leaves the slots
    PatchRun init = run(R"({"init": true})", vasp_context(tables));
    s = parse_vasp_state(init.ctx.state);
    EXPECT_FALSE(s.preset);
    EXPECT_EQ(s.user.size(), 1u);
    EXPECT_TRUE(init.outcome.value()["preset"].is_null());
    PatchRun edit = run(R"({"params": {"osc1_level": 0.2}})", vasp_context(tables));
    EXPECT_EQ(edit.outcome.value()["preset"], "X");

    // This preset needs a table of its own. In a build with the table header it replaces the user
    // slots: three entries, the first filled, the others empty, and the earlier "T" gone. Without
    // the header the request must fail and name the table.
    PatchRun gnash = run(R"({"preset": "gnash"})", vasp_context(tables));
#if __has_include("dsp/vasp/tables/user_tables.h")
    ASSERT_TRUE(gnash.outcome.is_reply()) << gnash.outcome.error_text();
    s = parse_vasp_state(gnash.ctx.state);
    ASSERT_EQ(s.user.size(), 3u);
    EXPECT_EQ(s.user[0]->name, "Gnash");
    EXPECT_FALSE(s.user[1]);
    EXPECT_FALSE(s.user[2]);
#else
    ASSERT_TRUE(gnash.outcome.is_error());
    EXPECT_EQ(gnash.outcome.error_text(), "preset 'Gnash' is missing its table 'Gnash'");
#endif
}

// Not handled differs from an error: it lets the dispatcher report that no command took the
// request. It is expected for another synth and for a name that merely begins like the command's.
TEST(SynthPatch, OnlyForTheWavetableSynth) {
    CommandContext other = make_command_context("vintrel", {}, std::nullopt);
    EXPECT_TRUE(dispatch_command("synth_patch", parse("{}"), other).is_not_handled());
    CommandContext ctx = vasp_context();
    EXPECT_TRUE(synth_patch_command("synth_patches", parse("{}"), ctx).is_not_handled());
}

// Through the command verb: a failed command commits nothing.
TEST(SynthPatch, CommandVerb) {
    TempSettings settings;  // no user preset of the machine may answer
    auto verb = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"command", "vasp", "synth_patch"});
        testing::ToolRun r = testing::run_tool("quelvor-engine", args);
        auto doc = json::parse(r.out);
        EXPECT_TRUE(doc) << r.out;
        // Output that does not parse still returns the exit code, with a null document, so the
        // later checks fail instead of crashing on an empty result.
        return std::make_pair(r.exit_code, doc ? std::move(*doc) : json::Value());
    };
    auto [code, ok] = verb({R"({"preset": "Sub Sine"})", "--params", R"({"filter1_cutoff": 800, "osc3_on": 1})"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ok["state"], R"({"preset":"Sub Sine","user":[]})");
    EXPECT_EQ(ok["params"]["filter1_cutoff"], 300.0);
    EXPECT_EQ(ok["params"]["osc3_on"], 0.0);  // what the preset leaves at its default goes back to it
    // 43 is the length of the expected opening, quotes included; the rest of the summary is left
    // open.
    EXPECT_EQ(ok["reply"]["summary"].get<std::string>().substr(0, 43), "\"Sub Sine\": mono, glide 40 ms (legato only)");

    // The parameter edit and the first route are valid and the second route lacks its destination.
    // The old level of 0.4 and an empty first slot in the output prove that the valid parts were
    // not kept either.
    auto [failed, bad] = verb({R"({"params": {"osc1_level": 0.1}, "mods": [{"from": "lfo1", "to": "pitch", "amount": 0.5}, {"from": "lfo1"}]})",
                               "--params", R"({"osc1_level": 0.4})"});
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(bad["code"], 255);
    EXPECT_EQ(bad["error"], "each mod needs \"to\" (a parameter name such as filter1_cutoff)");
    EXPECT_EQ(bad["params"]["osc1_level"], 0.4);
    EXPECT_EQ(bad["params"]["mod1_src"], 0.0);
    EXPECT_TRUE(bad["state"].is_null());
}

}  // namespace
}  // namespace quelvor
