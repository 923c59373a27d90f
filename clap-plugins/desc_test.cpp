// The row table, descriptors and row selection of the plug-in layer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "desc.h"
#include "lib.h"
#include "params.h"

namespace quelvor::clap {
namespace {

TEST(PluginRows, TableAndRules) {
    auto rows = plugin_rows();
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows[4].id, "pravolt");
    EXPECT_EQ(rows[4].code, "Pvlt");
    EXPECT_EQ(rows[9].kind, PluginKind::note_effect);
    EXPECT_EQ(rows[15].vst3_subcategory, "Fx|Modulation");
    // Each pair is compared once, since j starts after i. The codes must differ because the Audio
    // Unit information hands them out as subtypes, where "Pvlt" stands for pravolt.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j) EXPECT_NE(rows[i].code, rows[j].code);
    EXPECT_EQ(plugin_id(rows[4]), "com.quelvor.pravolt");
    // The prefix up to the colon is dropped and a community segment added, so "kqv:grain" ends in
    // "community.grain" instead of sitting beside the built-in ids.
    PluginRow community{"kqv:grain", "Grn1", {}, "Fx", PluginKind::audio_effect};
    EXPECT_EQ(plugin_id(community), "com.quelvor.community.grain");

    // find_row_index gives -1 for an unknown id, which must not be used as an index, so every id
    // passed here has to be in the table.
    auto sidechain = [&](std::string_view id) { return row_has_sidechain(rows[find_row_index(id)]); };
    for (std::string_view id : {"vocoder", "gate", "compressor", "pump", "buscomp", "multiband"}) EXPECT_TRUE(sidechain(id)) << id;
    for (std::string_view id : {"fet", "opto", "pravolt", "bexlow"}) EXPECT_FALSE(sidechain(id)) << id;
    EXPECT_EQ(find_row_index("Pravolt"), -1);
}

TEST(PluginRows, FirstSentence) {
    EXPECT_EQ(first_sentence("  One sentence only.  "), "One sentence only.");
    // A sentence ends at the first full stop followed by a space. The stop inside "e.g" has a
    // letter after it and is passed over; the one after "g" ends the text.
    EXPECT_EQ(first_sentence("Tape e.g. warm. More."), "Tape e.g.");
    EXPECT_EQ(first_sentence("No stop at all"), "No stop at all");
    EXPECT_EQ(first_sentence("Ends.\nNext"), "Ends.\nNext");
    // The explicit length keeps the zero byte in the string. Text that a C string cannot carry
    // whole becomes empty, not a shortened "a".
    EXPECT_STREQ(keep_c_string(std::string("a\0b", 3)), "");
    EXPECT_STREQ(keep_c_string("kept"), "kept");
}

TEST(PluginRows, DescriptorsForEveryRow) {
    for (std::size_t i = 0; i < plugin_rows().size(); ++i) {
        const clap_plugin_descriptor_t* d = descriptor(i);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::string(d->id), plugin_id(plugin_rows()[i]));
        EXPECT_EQ(d->features[plugin_rows()[i].features.size() + 1], nullptr);
        EXPECT_EQ(descriptor(i), d);  // built once
    }
    EXPECT_EQ(descriptor(50), nullptr);
}

TEST(PluginRows, ParameterSetsOfAllRows) {
    build_param_sets();
    EXPECT_EQ(param_set(4).infos.size(), 11u);
    EXPECT_EQ(param_set(4).infos[10].kind, ParamKind::boolean);
    EXPECT_EQ(param_set(find_row_index("gate")).infos.back().key, "sc_external");
    EXPECT_TRUE(param_set(find_row_index("fet")).snap_classic);
    EXPECT_EQ(param_set(0).infos.size(), 501u);
    EXPECT_FALSE(param_set(0).infos[0].module.empty());
}

// Runs last in this file: the selection is process-wide and permanent.
TEST(RowSelection, FirstSuccessfulCallWins) {
    // Null, malformed UTF-8 and unknown ids must fail without using up the one permanent
    // selection, so no row may be selected afterwards.
    EXPECT_FALSE(select_plugin_row(nullptr));
    EXPECT_FALSE(select_plugin_row("pra\xFFvolt"));
    EXPECT_FALSE(select_plugin_row("nothing"));
    EXPECT_FALSE(selected_row());
    std::vector<std::thread> threads;
    std::atomic<int> vasp_wins{0}, pravolt_wins{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Odd threads ask for vasp and even ones for pravolt, four each. Repeating the winning
            // name also succeeds, so the winner's four calls count and the other four fail.
            if (select_plugin_row(i % 2 ? "vasp" : "pravolt")) (i % 2 ? vasp_wins : pravolt_wins)++;
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(selected_row());
    EXPECT_EQ(vasp_wins + pravolt_wins, 4);
    EXPECT_TRUE(vasp_wins == 0 || pravolt_wins == 0);
    // Thread timing decides the winner, so the remaining checks follow the tally instead of a
    // fixed name.
    const char* winner = pravolt_wins ? "pravolt" : "vasp";
    EXPECT_TRUE(select_plugin_row(winner));
    EXPECT_FALSE(select_plugin_row(pravolt_wins ? "vasp" : "pravolt"));
    EXPECT_TRUE(pin_module());
    EXPECT_NE(lookup_factory("clap.plugin-factory"), nullptr);
    EXPECT_EQ(lookup_factory(nullptr), nullptr);
    auto* f = static_cast<const clap_plugin_factory_t*>(lookup_factory("clap.plugin-factory"));
    // With a row selected, the factory lists that row alone, though the table holds 50.
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_STREQ(f->get_plugin_descriptor(f, 0)->name, pravolt_wins ? "Pravolt" : "Vasp");
}

}  // namespace
}  // namespace quelvor::clap
