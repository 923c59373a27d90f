// The saved state: exact text, refusals that change nothing, and what a
// successful load does to the engine and the host.
#include <gtest/gtest.h>

#include <cstring>

#include "services/json/json.h"
#include "state_io.h"
#include "test_support/fixture.h"

namespace quelvor::clap {
namespace {

using namespace testing;

// A read stream over a string. The stream's ctx is the address of the object that was initialised,
// so it must be built in place and not copied: a copy's callback would still read from the first
// object. At the end of the text n is 0, which the reader takes as the end of the stream;
// fail_read answers -1 instead, a read error.
struct MemoryIn {
    std::string bytes;
    std::size_t pos = 0;
    std::size_t max_piece = 1 << 30;
    bool fail_read = false;
    clap_istream_t stream{this, [](const clap_istream_t* s, void* buf, std::uint64_t size) -> std::int64_t {
                              auto* self = static_cast<MemoryIn*>(s->ctx);
                              if (self->fail_read) return -1;
                              std::size_t n = std::min<std::size_t>({size, self->bytes.size() - self->pos, self->max_piece});
                              std::memcpy(buf, self->bytes.data() + self->pos, n);
                              self->pos += n;
                              return static_cast<std::int64_t>(n);
                          }};
};

// The writing side, bound to its own address in the same way. A small max_piece makes each call
// take only part of the bytes offered, so the writer has to go on from where the last call
// stopped. With refuse set it answers 0, which write_stream_all counts as a failure.
struct MemoryOut {
    std::string bytes;
    std::size_t max_piece = 1 << 30;
    bool refuse = false;
    clap_ostream_t stream{this, [](const clap_ostream_t* s, const void* buf, std::uint64_t size) -> std::int64_t {
                              auto* self = static_cast<MemoryOut*>(s->ctx);
                              if (self->refuse) return 0;
                              std::size_t n = std::min<std::size_t>(size, self->max_piece);
                              self->bytes.append(static_cast<const char*>(buf), n);
                              return static_cast<std::int64_t>(n);
                          }};
};

// Members are destroyed in reverse order, so plug goes first, while the host and the engine hooks
// it uses still exist. Moving plug above engines or host would break that.
class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The place of "level", counted from zero, in product_table. The test engine accepts
        // set_param for this index and no other, so a change to the table's order has to be
        // followed here.
        engines.log().level_index = 7;
        plug = std::make_unique<TestPlugin>(instrument_row(), product_table(), host);
        state = static_cast<const clap_plugin_state_t*>(plug->plugin()->get_extension(plug->plugin(), CLAP_EXT_STATE));
    }
    PluginInstance& inst() { return plug->inst(); }
    // Goes through the plug-in's state extension as a host would, so a refusal is also logged to
    // the host; calling load_state_text directly skips that.
    bool load(const std::string& text) {
        MemoryIn in{text};
        return state->load(plug->plugin(), &in.stream);
    }
    std::string save() {
        MemoryOut out;
        out.max_piece = 7;  // several writes
        EXPECT_TRUE(state->save(plug->plugin(), &out.stream));
        return out.bytes;
    }
    // Builds a version 1 document. Text in rest lands right behind the params object and so has to
    // bring its own leading comma, as in ,"midi":{"tone":21}.
    std::string doc(const std::string& params, const std::string& rest = "") {
        return R"({"format":"quelvor-plugin","version":1,"plugin":"com.quelvor.pravolt","params":)" + params + rest +
               "}";
    }

    TestEngines engines;
    FixtureHost host;
    std::unique_ptr<TestPlugin> plug;
    const clap_plugin_state_t* state = nullptr;
};

// Pins the text byte for byte: params in alphabetical order rather than table order, whole numbers
// with a decimal point, a missing state text as null, and no "midi" field while no slot is
// learned.
TEST_F(StateTest, SaveWritesTheExactDocument) {
    EXPECT_EQ(save(),
              R"({"format":"quelvor-plugin","version":1,"plugin":"com.quelvor.pravolt","engine":"1.3.5","params":)"
              R"({"drive":0.5,"echo":0.5,"hold":0.0,"level":0.5,"loops":0.5,"pump":0.5,"space":0.5,"tone":0.5,)"
              R"("wide":0.5,"x":0.5,"y":0.5},"state":null})");
    inst().state_text = "{\"scene\":\"dusk\"}";
    // A learn slot holds the parameter index plus one, which leaves 0 free to mean that nothing is
    // learned.
    const std::uint32_t tone = plug->index_of("tone") + 1;
    // Slots 74 and 21 both point at tone, but the saved map has one entry per parameter. The text
    // below expects the lower slot, 21, and 74 is not written.
    inst().shared->midi_learn[74] = tone;
    inst().shared->midi_learn[21] = tone;
    inst().shared->midi_learn[1] = plug->index_of("x") + 1;
    std::string text = save();
    EXPECT_NE(text.find(R"("state":"{\"scene\":\"dusk\"}","midi":{"tone":21,"x":1}})"), std::string::npos) << text;
    MemoryOut refused;
    refused.refuse = true;
    EXPECT_FALSE(state->save(plug->plugin(), &refused.stream));
    EXPECT_FALSE(state->save(plug->plugin(), nullptr));
}

// Also shows what a load tolerates: another engine version, an unknown parameter, an unknown learn
// key and an unknown field are all passed over without refusing the document.
TEST_F(StateTest, LoadRestoresEverythingAndSwapsTheEngineAtOnce) {
    ASSERT_TRUE(plug->plugin()->activate(plug->plugin(), 48000, 1, 1024));
    std::string text = doc(R"({"level":0.25,"tone":7,"junk":1})",
                           R"(,"engine":"9.9.9","state":"{\"x\":1}","midi":{"tone":21,"level":200,"nope":3},"extra":[1])");
    ASSERT_TRUE(load(text));
    SharedParams& shared = *inst().shared;
    EXPECT_EQ(shared.value(plug->index_of("level")), 0.25);
    EXPECT_EQ(shared.value(plug->index_of("tone")), 1.0);   // clamped
    EXPECT_EQ(shared.value(plug->index_of("drive")), 0.5);  // missing: default
    // One slot is set in the whole table. "level":200 and "nope":3 parse but leave no trace,
    // whereas 256 makes the load fail in RefusalsChangeNothing.
    for (std::size_t c = 0; c < k_midi_learn_slots; ++c) {
        EXPECT_EQ(shared.midi_learn[c], c == 21 ? plug->index_of("tone") + 1 : 0u) << c;
    }
    EXPECT_EQ(inst().state_text, std::optional<std::string>("{\"x\":1}"));
    // The revision stands at 1 before any load, so one successful load makes it 2.
    EXPECT_EQ(inst().state_revision, 2u);
    EXPECT_EQ(host.rescans, 1);
    EXPECT_EQ(host.last_rescan_flags, CLAP_PARAM_RESCAN_VALUES);
    EXPECT_FALSE(inst().push_pending);

    Buses b(64, 0, 1);
    auto proc = make_process(64, &b, nullptr, nullptr);
    plug->plugin()->process(plug->plugin(), &proc);
    // The bus starts at zero and the test engine adds its level to each sample, so 0.25 in the
    // very first frame means that the loaded engine is already playing alone.
    EXPECT_FLOAT_EQ(b.out[0][0][0], 0.25f);  // the new engine, at full level: no fade
    // Probes are listed in order of creation, so number 1 belongs to the second engine built, the
    // one that received the loaded text.
    EXPECT_EQ(engines.log().probes[1]->state, std::optional<std::string>("{\"x\":1}"));
    EXPECT_EQ(inst().audio->parked[0].engine, nullptr);

    // Missing "midi" clears the learn slots; missing "state" clears the text; empty params reset.
    ASSERT_TRUE(load(doc("{}")));
    EXPECT_EQ(shared.midi_learn[21], 0u);
    EXPECT_FALSE(inst().state_text);
    EXPECT_EQ(shared.value(plug->index_of("level")), 0.5);
    // Array form and version 0.
    ASSERT_TRUE(load(R"(["quelvor-plugin",0,"com.quelvor.pravolt",null,{"level":0.125}])"));
    // In the array form position replaces the names: format, version, plugin, engine, params. The
    // engine may be null, and the array may end after params.
    EXPECT_EQ(shared.value(plug->index_of("level")), 0.125);
}

TEST_F(StateTest, SaveThenLoadRoundTrips) {
    // The sum is 0.30000000000000004 as a double, not 0.3. The exact comparison after loading
    // fails if the saved text drops digits.
    inst().shared->set_value(plug->index_of("y"), 0.1 + 0.2);
    inst().shared->midi_learn[30] = plug->index_of("hold") + 1;
    inst().state_text = "quote \" and \\ slash";
    std::string text = save();
    // Everything saved is overwritten first, so the checks below can pass only if the load puts
    // the values back.
    inst().shared->set_value(plug->index_of("y"), 0);
    inst().shared->midi_learn[30] = 0;
    inst().state_text.reset();
    ASSERT_TRUE(load(text));
    EXPECT_EQ(inst().shared->value(plug->index_of("y")), 0.1 + 0.2);
    EXPECT_EQ(inst().shared->midi_learn[30], plug->index_of("hold") + 1);
    EXPECT_EQ(inst().state_text, std::optional<std::string>("quote \" and \\ slash"));
    EXPECT_EQ(save(), text);
}

// Each case is tried twice, directly for its error text and through the extension for its log
// line. After both, the saved text and the revision must be what they were.
TEST_F(StateTest, RefusalsChangeNothing) {
    struct Case {
        std::string text;
        std::string error;  // prefix of the loader's text
    } cases[] = {
        {"not json", "not an Quelvor plugin state: "},
        {doc("{}") + " x", "not an Quelvor plugin state: trailing characters"},
        {R"({"format":"quelvor-plugin","version":1,"plugin":"com.quelvor.pravolt"})",
         "not an Quelvor plugin state: missing field `params`"},
        {doc(R"({"level":null})"), "not an Quelvor plugin state: invalid type: null"},
        {doc("{}", R"(,"midi":{"tone":256})"), "not an Quelvor plugin state: invalid value"},
        {doc("{}", R"(,"params":{})"), "not an Quelvor plugin state: duplicate field `params`"},
        {R"({"format":"quelvor-plugin","version":-1,"plugin":"com.quelvor.pravolt","params":{}})",
         "not an Quelvor plugin state: invalid value"},
        {R"({"format":"other","version":1,"plugin":"com.quelvor.pravolt","params":{}})", "unknown state format 'other'"},
        {R"({"format":"quelvor-plugin","version":2,"plugin":"com.quelvor.pravolt","params":{}})",
         "state version 2 is newer than this plugin (1)"},
        {R"({"format":"quelvor-plugin","version":1,"plugin":"com.quelvor.vasp","params":{}})",
         "state is for com.quelvor.vasp, not com.quelvor.pravolt"},
    };
    inst().shared->set_value(0, 0.75);
    // The value 1 stands for parameter index 0. Value, slot and text all differ from their
    // defaults, so a refused load that reset any of them would show up in the saved text.
    inst().shared->midi_learn[3] = 1;
    inst().state_text = "kept";
    const std::string before = save();
    for (const Case& c : cases) {
        auto result = load_state_text(inst(), c.text);
        ASSERT_FALSE(result) << c.text;
        // Finding the prefix at position 0 means that the error starts with it; whatever the
        // parser adds behind it is left open.
        EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
        EXPECT_FALSE(load(c.text));
        EXPECT_EQ(save(), before);
        EXPECT_EQ(inst().state_revision, 1u);
    }
    EXPECT_EQ(host.rescans, 0);
    EXPECT_FALSE(state->load(plug->plugin(), nullptr));
    MemoryIn broken{doc("{}")};
    broken.fail_read = true;
    EXPECT_FALSE(state->load(plug->plugin(), &broken.stream));
    // Every refusal through the host's state extension told the host's log why, once.
    std::vector<std::string> logs = host.logs();
    // Ten cases plus the missing stream and the failed read make 12 lines. The direct
    // load_state_text calls add none.
    ASSERT_EQ(logs.size(), std::size(cases) + 2);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(logs[i], std::to_string(CLAP_LOG_ERROR) + " state not loaded: " + load_state_text(inst(), cases[i].text).error())
            << cases[i].text;
    EXPECT_EQ(logs.back().rfind(std::to_string(CLAP_LOG_ERROR) + " state not loaded: the host's stream failed", 0), 0u);
}

// The outer document is valid and loads; only the JSON inside the state string lacks its closing
// brace. That costs a warning, not the load, so the parameters still arrive.
TEST_F(StateTest, DamagedBuiltinStateIsLogged) {
    EXPECT_TRUE(load(doc("{}", R"(,"state":"{\"scene\": 3")")));
    std::vector<std::string> logs = host.logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], std::to_string(CLAP_LOG_WARNING) + " the saved pravolt settings are damaged; it starts from its defaults");
    EXPECT_TRUE(load(doc("{}", R"(,"state":"{\"scene\": 3}")")));
    EXPECT_EQ(host.logs().size(), 1u) << "a sound state is not logged";
}

// The limit is inclusive: 40000 bytes pass and 40001 do not. With pieces of 5000 the first stream
// needs eight reads that bring data, so a short read must not be taken for the end.
TEST_F(StateTest, StreamsAreReadInPiecesUpToTheLimit) {
    MemoryIn in{std::string(40000, ' ')};
    in.max_piece = 5000;
    auto whole = read_stream_limited(&in.stream, 40000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 40000u);
    MemoryIn over{std::string(40001, ' ')};
    EXPECT_FALSE(read_stream_limited(&over.stream, 40000));
    EXPECT_FALSE(read_stream_limited(nullptr, 10));
}

// Eight pushes fill the ring because no block has run to empty it, and the engine from the load
// finds no room. The load still succeeds and leaves push_pending set. The block has to come before
// on_main_thread, since it makes the room that the retry needs.
TEST_F(StateTest, LoadWhileTheRingIsFullRetriesFromTheMainThread) {
    ASSERT_TRUE(plug->plugin()->activate(plug->plugin(), 48000, 1, 1024));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(push_engine_now(inst()));
    ASSERT_TRUE(load(doc(R"({"level":0.3})")));
    EXPECT_TRUE(inst().push_pending);
    Buses b(64, 0, 1);
    auto proc = make_process(64, &b, nullptr, nullptr);
    plug->plugin()->process(plug->plugin(), &proc);
    on_main_thread(inst());
    EXPECT_FALSE(inst().push_pending);
}

}  // namespace
}  // namespace quelvor::clap
