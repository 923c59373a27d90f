// The wavetable synth's tables reach the audio thread built: a table change
// that the main thread has not caught up with yet never makes the audio
// thread build, allocate or free a table.
#include <gtest/gtest.h>

#include "desc.h"
#include "plugin.h"
#include "support/rt_check.h"
#include "test_support/fixture.h"

namespace quelvor::clap {
namespace {

using namespace testing;

class TableHandover : public ::testing::Test {
protected:
    void SetUp() override {
        const int row = find_row_index("vasp");
        ASSERT_GE(row, 0);
        inst = create_instance(static_cast<std::size_t>(row), host.get());
        ASSERT_NE(inst, nullptr);
        plugin = &inst->plugin;
        ASSERT_TRUE(plugin->init(plugin));
        ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 1024));
        for (std::size_t k = 0; k < 3; ++k) {
            auto index = inst->params->find_key(std::string("osc") + char('1' + k) + "_table");
            ASSERT_TRUE(index);
            table_param[k] = *index;
        }
        buses = std::make_unique<Buses>(256, 0, 1);
    }
    void TearDown() override {
        if (plugin != nullptr) {
            plugin->deactivate(plugin);
            plugin->destroy(plugin);
        }
    }
    // One block on the "audio thread", counted.
    quelvor::testing::RtCounts block(std::initializer_list<std::pair<std::size_t, double>> tables) {
        for (auto [k, v] : tables) in.param(0, inst->params->infos[table_param[k]].id, v);
        auto proc = make_process(256, buses.get(), &in, nullptr);
        quelvor::testing::RtScope scope;
        plugin->process(plugin, &proc);
        quelvor::testing::RtCounts c = scope.counts();
        in.clear();
        return c;
    }

    FixtureHost host;
    PluginInstance* inst = nullptr;
    const clap_plugin_t* plugin = nullptr;
    std::array<std::size_t, 3> table_param{};
    std::unique_ptr<Buses> buses;
    InputEvents in;
};

TEST_F(TableHandover, AudioThreadNeverBuildsATable) {
    if (!quelvor::testing::rt_check_available()) GTEST_SKIP() << "sanitizer build";
    // Tables nobody else in this process holds, so a miss would build them.
    EXPECT_TRUE(block({{0, 141}}).clean());
    // The main thread looks while the audio thread is between blocks ...
    SharedParams& shared = *inst->shared;
    on_main_thread(*inst);  // fetches 141 and hands it over
    // ... and the host moves the table on before the handover is taken.
    EXPECT_TRUE(block({{0, 147}, {1, 133}}).clean());
    // The main thread saw an older value than the engine now holds.
    shared.set_value(table_param[0], 141);
    shared.set_value(table_param[1], 0);
    on_main_thread(*inst);
    shared.set_value(table_param[0], 147);
    shared.set_value(table_param[1], 133);
    quelvor::testing::RtCounts stale = block({});
    EXPECT_TRUE(stale.clean()) << stale.allocations << " allocations, " << stale.frees << " frees, " << stale.locks
                               << " locks";
    // Once the main thread catches up the new tables play, still without the
    // audio thread building or freeing one.
    for (int i = 0; i < 3; ++i) {
        on_main_thread(*inst);
        EXPECT_TRUE(block({}).clean());
    }
    // Sweeping through many tables lets every old one go on the main thread.
    for (double t : {3.0, 57.0, 121.0, 2.0, 99.0, 150.0}) {
        EXPECT_TRUE(block({{0, t}, {1, 160 - t}, {2, t / 2}}).clean()) << t;
        on_main_thread(*inst);
        EXPECT_TRUE(block({}).clean()) << t;
        on_main_thread(*inst);
    }
    // Over to the user slots and back, with the main thread lagging each time.
    EXPECT_TRUE(block({{0, 160}, {1, 161}, {2, 162}}).clean());
    for (int i = 0; i < 2; ++i) {
        on_main_thread(*inst);
        EXPECT_TRUE(block({}).clean());
    }
    EXPECT_TRUE(block({{0, 44}, {1, 161}}).clean());
    on_main_thread(*inst);
    EXPECT_TRUE(block({}).clean());
}

}  // namespace
}  // namespace quelvor::clap
