/*
 * Pins the exact model line and chain JSON, including the output for incomplete or wrongly typed
 * configs, an unrecognised stage and a non-finite number.
 */
#include "dsp/hendrove/describe.h"

#include <gtest/gtest.h>

namespace quelvor::hendrove {
namespace {

// The parse result is dereferenced without a check, so config must be valid JSON; the text null is
// valid and gives a null value.
Capture capture(std::string arch, std::string_view config) {
    Capture c;
    c.architecture = std::move(arch);
    c.config = *json::parse(config);
    return c;
}

TEST(DescribeNamModel, LinesPerArchitecture) {
    const std::string ten = "[1,2,3,4,5,6,7,8,9,10]";
    // The 5 in the nano case still counts as a layer array with 0 layers, while an empty list
    // leaves the counts blank, hence the two spaces. Sizes written 24.0 or 2e1 and a negative
    // count print as 0. Names match by case, so lstm gives the bare name.
    const std::pair<Capture, std::string> cases[] = {
        {capture("WaveNet", R"({"layers":[{"channels":16,"dilations":)" + ten + R"(},{"channels":8,"dilations":)" + ten + "}]}"),
         "WaveNet (standard), 16 channels, 10 + 10 layers"},
        {capture("WaveNet", R"({"layers":[{"channels":12,"dilations":)" + ten + R"(},{"dilations":)" + ten + "}]}"),
         "WaveNet (lite), 12 channels, 10 + 10 layers"},
        {capture("WaveNet", R"({"layers":[{"channels":6,"dilations":)" + ten + R"(},{"dilations":[1]}]})"),
         "WaveNet, 6 channels, 10 + 1 layers"},
        {capture("WaveNet", R"({"layers":[{"channels":4},5]})"), "WaveNet (nano), 4 channels, 0 + 0 layers"},
        {capture("WaveNet", R"({"layers":[]})"), "WaveNet, 0 channels,  layers"},
        {capture("WaveNet", "null"), "WaveNet, 0 channels,  layers"},
        {capture("LSTM", R"({"num_layers":1,"hidden_size":24})"), "LSTM, 1 x 24 hidden"},
        {capture("LSTM", R"({"num_layers":1,"hidden_size":24.0})"), "LSTM, 1 x 0 hidden"},
        {capture("LSTM", R"({"num_layers":-1,"hidden_size":2e1})"), "LSTM, 0 x 0 hidden"},
        {capture("Linear", R"({"receptive_field":32})"), "Linear, 32 taps"},
        {capture("lstm", R"({"num_layers":1})"), "lstm"},
    };
    for (const auto& [c, want] : cases) EXPECT_EQ(describe_nam_model(c), want) << json::write(c.config);
}

TEST(DescribeRigChain, MembersAndRounding) {
    Rig rig;
    rig.chain.mic_pos = 0.125;
    // Stored just below the half, but times 100 it becomes 400.5 in double, so rounding away from
    // zero gives 4.01.
    rig.chain.mic_dist = 4.005;
    // The first slot's kind gets the name "?" and loses x; the second gets the values it leaves
    // out filled in.
    rig.chain.post = {Slot{7, "wah", false, {{"x", 1.0}}}, Slot{8, "Echo", true, {{"time", 123.456}}}};
    json::Value d = describe_rig_chain(rig);
    EXPECT_EQ(json::write(d).substr(0, 60), R"({"cab":"own","mic":"dynamic","mic_dist":4.01,"mic_pos":0.13,)");
    EXPECT_TRUE(d["pedals"].is_array() && d["pedals"].empty());
    EXPECT_EQ(json::write(d["rack"][0]), R"({"kind":"wah","name":"?","on":false,"slot":7,"values":{}})");
    EXPECT_EQ(json::write(d["rack"][1]),
              R"({"kind":"Echo","name":"Echo","on":true,"slot":8,"values":{"feedback":30.0,"mix":20.0,"time":123.46}})");
    rig.chain.mic_pos = -0.125;
    rig.chain.cab = "2x12_open";
    d = describe_rig_chain(rig);
    EXPECT_EQ(d["mic_pos"], -0.13);
    EXPECT_EQ(d["cab"], "2x12_open");
    EXPECT_TRUE(round2_json(1e308 * 10).is_null());
}

}  // namespace
}  // namespace quelvor::hendrove
