/*
 * Checks the sort and the command arguments on hand-made positions, and the rest through a
 * PanelHost. There a test writes parameters through the host's context, reads them back through
 * its instance and compares ids. A rack order is a snapshot, so it has to be worked out again
 * after a command that moves slots, while a change of on switches leaves it valid. Ids that recur
 * are 0 for dist, 2 for chorus, 7 for delay and 8 for reverb.
 */
#include "vasp/fxview/fx_chain.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"
#include "test_support/panel_host.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

std::string pos_key(std::size_t fx) { return std::string(vasp_param_table()[vasp_fx_first_row(fx) + 1].key); }

std::vector<std::string> names(const json::Value& order) {
    std::vector<std::string> out;
    for (const auto& v : order) out.push_back(v.get<std::string>());
    return out;
}

TEST(VaspFxChain, RowBlocksNameTheirOnAndSlotRows) {
    for (std::size_t fx = 0; fx < vasp_fx_count; ++fx) {
        const std::string id(vasp_fx_id(fx));
        EXPECT_EQ(vasp_fx_on_key(fx), "fx_" + id + "_on");
        EXPECT_EQ(pos_key(fx), "fx_" + id + "_pos");
        // Blocks must touch: each ends where the next begins. The last has no neighbour, so its
        // end is the literal 501.
        EXPECT_EQ(vasp_fx_end_row(fx), fx + 1 < vasp_fx_count ? vasp_fx_first_row(fx + 1) : 501u);
    }
    EXPECT_EQ(vasp_fx_first_row(14), 480u);  // tape
    EXPECT_EQ(vasp_fx_end_row(14) - vasp_fx_first_row(14), 3u);
    // Every effect sits in exactly one family.
    std::array<int, vasp_fx_count> seen{};
    // The inner loop stops at count because the padding is 0: reading all four kinds would count
    // Distortion four times, once for real and three times as padding.
    for (std::size_t f = 0; f < vasp_fx_families().size(); ++f)
        for (std::size_t i = 0; i < vasp_fx_families()[f].count; ++i) {
            const std::size_t fx = vasp_fx_families()[f].kinds[i];
            ++seen[fx];
            EXPECT_EQ(vasp_fx_family_of(fx), f);
            EXPECT_EQ(vasp_fx_colour(fx), vasp_fx_families()[f].colour);
        }
    for (int n : seen) EXPECT_EQ(n, 1);
    EXPECT_EQ(vasp_fx_name(17), "Effect");
    EXPECT_EQ(vasp_fx_colour(40), wx::Color::hex(0xff9e7a));
    EXPECT_TRUE(vasp_fx_description(17).empty());
}

TEST(VaspFxChain, RackOrderSortsOnPositionThenId) {
    struct Case {
        const char* what;
        std::array<double, vasp_fx_count> pos;
        std::array<std::size_t, 5> head;  // the first five of the order
    };
    // In the tie row ids 2 and 4 share position 1 and ids 0, 1 and 3 share 5, so each group has to
    // come out in id order.
    const Case cases[] = {
        {"defaults", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {0, 1, 2, 3, 4}},
        {"reverb first", {2, 3, 4, 5, 6, 7, 8, 9, 1, 10, 11, 12, 13, 14, 15, 16, 17}, {8, 0, 1, 2, 3}},
        {"ties keep the lower id", {5, 5, 1, 5, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {2, 4, 0, 1, 3}},
        {"all equal", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {0, 1, 2, 3, 4}},
        {"reversed", {17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {16, 15, 14, 13, 12}},
    };
    for (const Case& c : cases) {
        VaspRackOrder o = vasp_fx_rack_order(c.pos);
        for (std::size_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(o[i], c.head[i]) << c.what << " at " << i;
        // Sorted, the order must read 0 to 16, which shows that no id was lost or doubled beyond
        // the five in head.
        VaspRackOrder sorted = o;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < vasp_fx_count; ++i) EXPECT_EQ(sorted[i], i) << c.what;
    }
}

TEST(VaspFxChain, ChainIsOnOrKeptInRackOrder) {
    PanelHost h("vasp");
    ASSERT_TRUE(h.ok());
    set_param(h.ctx(), "fx_reverb_on", 1.0);
    set_param(h.ctx(), "fx_delay_on", 1.0);
    set_param(h.ctx(), "fx_reverb_pos", 1.0);  // reverb ties with dist at 1: dist is kept, reverb on
    std::vector<std::size_t> kept = {0};
    std::string kept_preset = "Init";
    // The preset name is the same and dist is still off, so neither rule may remove it.
    vasp_fx_kept_upkeep(h.inst(), kept, kept_preset, "Init");
    EXPECT_EQ(kept, std::vector<std::size_t>{0});
    const VaspRackOrder rack = vasp_fx_rack_order(h.inst());
    EXPECT_EQ(rack[0], 0u);
    EXPECT_EQ(rack[1], 8u);
    // Delay has a lower id than reverb but comes last, since reverb now sits in slot 1.
    EXPECT_EQ(vasp_fx_chain_units(rack, h.inst(), kept), (std::vector<std::size_t>{0, 8, 7}));

    // Switched on again: it leaves the kept list at the next upkeep and stays in the chain.
    set_param(h.ctx(), "fx_dist_on", 1.0);
    // The rack from above still holds, as only an on switch has changed since.
    vasp_fx_kept_upkeep(h.inst(), kept, kept_preset, "Init");
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(vasp_fx_chain_units(rack, h.inst(), kept), (std::vector<std::size_t>{0, 8, 7}));

    // Another preset drops every bypassed effect at once.
    set_param(h.ctx(), "fx_dist_on", 0.0);
    // Both ids are off, so the switched-on rule would keep them and only the new name can empty
    // the list.
    kept = {0, 5};
    vasp_fx_kept_upkeep(h.inst(), kept, kept_preset, "Glass Keys");
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(kept_preset, "Glass Keys");
    EXPECT_EQ(vasp_fx_chain_units(rack, h.inst(), kept), (std::vector<std::size_t>{8, 7}));
}

TEST(VaspFxChain, TakingOutWritesOnlyWhatIsOn) {
    PanelHost h("vasp");
    ASSERT_TRUE(h.ok());
    set_param(h.ctx(), "fx_chorus_on", 1.0);
    // Discards the events from switching chorus on, so the first case counts only its own.
    h.drain();
    struct Case {
        const char* what;
        std::size_t fx;
        std::vector<std::size_t> kept;
        std::optional<int> open;
        std::vector<std::size_t> kept_after;
        std::optional<int> open_after;
        std::size_t writes;
    };
    // Id 5 is kept twice and both copies must go. Only chorus is on, so only its case writes. An
    // open value of -1 must survive taking out effect 9.
    const Case cases[] = {
        {"bypassed and open", 5, {5, 2, 5}, 5, {2}, std::nullopt, 0},
        {"on, another open", 2, {}, 7, {}, 7, 3},
        {"output page stays", 9, {9}, -1, {}, -1, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> kept = c.kept;
        std::optional<int> open = c.open;
        vasp_fx_take_out(h.ctx(), kept, open, c.fx);
        EXPECT_EQ(kept, c.kept_after) << c.what;
        EXPECT_EQ(open, c.open_after) << c.what;
        const auto events = h.drain();
        EXPECT_EQ(events.size(), c.writes) << c.what;  // begin, value, end
        if (c.writes > 0) {
            EXPECT_EQ(events[1], (testing::HostEvent{'v', h.id_of(vasp_fx_on_key(c.fx)), 0.0})) << c.what;
        }
    }
    EXPECT_FALSE(vasp_fx_is_on(h.inst(), 2));
}

TEST(VaspFxChain, OrderCommandListsTheNewChainThenTheRest) {
    std::array<double, vasp_fx_count> pos{};
    for (std::size_t i = 0; i < vasp_fx_count; ++i) pos[i] = double(i + 1);
    // Being below 1, this makes the rack run 8, 0, 1, 2 and on. The chain puts delay ahead of
    // reverb all the same, and the chain's order has to win.
    pos[8] = 0.5;  // reverb ahead of everything
    const VaspRackOrder rack = vasp_fx_rack_order(pos);
    const std::vector<std::size_t> chain = {7, 8, 2};  // delay, reverb, then the new chorus
    json::Value args = vasp_fx_order_args(chain, rack, 2);
    EXPECT_EQ(args["track"], "plugin");
    EXPECT_EQ(names(args["fx_order"]),
              (std::vector<std::string>{"delay", "reverb", "chorus", "dist", "filter", "phaser", "flanger", "eq", "comp",
                                        "shimmer", "dimension", "shifter", "resonator", "gate", "tape", "wah",
                                        "pump"}));
    EXPECT_EQ(args["params"], (json::Value{{"fx_chorus_on", 1.0}}));
    // A move of effects already in the chain switches nothing on.
    json::Value moved = vasp_fx_order_args(std::vector<std::size_t>{8, 7}, rack, std::nullopt);
    EXPECT_FALSE(moved.contains("params"));
    EXPECT_EQ(moved["fx_order"].size(), vasp_fx_count);
}

TEST(VaspFxChain, OrderCommandReordersTheSound) {
    PanelHost h("vasp");
    ASSERT_TRUE(h.ok());
    set_param(h.ctx(), "fx_delay_on", 1.0);
    set_param(h.ctx(), "fx_reverb_on", 1.0);
    VaspRackOrder rack = vasp_fx_rack_order(h.inst());
    std::vector<std::size_t> kept;
    std::vector<std::size_t> chain = vasp_fx_chain_units(rack, h.inst(), kept);
    ASSERT_EQ(chain, (std::vector<std::size_t>{7, 8}));
    // Chorus is still off here; passing it as joining makes the same command switch it on.
    chain.push_back(2);
    vasp_fx_send_order(h.ctx(), chain, rack, 2);
    rack = vasp_fx_rack_order(h.inst());
    EXPECT_EQ(vasp_fx_chain_units(rack, h.inst(), kept), (std::vector<std::size_t>{7, 8, 2}));
    // Slots are numbered from 1 through the new order: delay 1, reverb 2, chorus 3, then dist, the
    // first of the rest, at 4.
    EXPECT_EQ(h.value_of("fx_chorus_pos"), 3.0);
    EXPECT_EQ(h.value_of("fx_dist_pos"), 4.0);
    EXPECT_TRUE(vasp_fx_is_on(h.inst(), 2));

    // Reordering a bypassed effect keeps it bypassed.
    set_param(h.ctx(), "fx_delay_on", 0.0);
    // Delay is off now, so without this entry the chain would leave it out and its place could not
    // be checked.
    kept = {7};
    vasp_fx_send_order(h.ctx(), std::vector<std::size_t>{8, 2, 7}, rack, std::nullopt);
    rack = vasp_fx_rack_order(h.inst());
    EXPECT_EQ(vasp_fx_chain_units(rack, h.inst(), kept), (std::vector<std::size_t>{8, 2, 7}));
    EXPECT_FALSE(vasp_fx_is_on(h.inst(), 7));
}

}  // namespace
}  // namespace quelvor::panel
