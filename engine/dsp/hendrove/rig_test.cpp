/*
 * Exercises the rig reader and writer and the learned amp decoder through their public functions.
 * Small builders assemble JSON text from a valid base, and a test splices in the part it wants to
 * vary, so a refusal can be traced to that part. The round-trip tests parse, write and parse
 * again, comparing either the text or the whole Rig. The last test skips JSON and builds Learned
 * values directly, because reading a rig and being able to play its learned amp are separate
 * checks. The tests share no state and can run in any order.
 */
#include "dsp/hendrove/rig.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "services/text/base64.h"

namespace quelvor::hendrove {
namespace {

// Repeats one literal n times as a JSON array. The value is pasted as text, so "0" and "0.0" stay
// distinct and the result can serve both as input and as expected output.
std::string curve(std::size_t n, std::string_view value = "0") {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ",";
        s += value;
    }
    return s + "]";
}

// The extra text lands after level_db and before the closing brace, so it must start with its own
// comma. An empty cab means the valid 60-point curve. low_clean is left out on purpose, which lets
// a test see its default.
std::string minimal(std::string_view extra = "", std::string_view cab = "") {
    std::string c = cab.empty() ? curve(60) : std::string(cab);
    return std::string(R"({"format":1,"name":"R","instrument":"guitar","voicing":"crunch","gain_db":3,)") +
           R"("tight_hz":90,"push_db":2.5,"sag":0.2,"cab_db":)" + c + R"(,"level_db":-3)" + std::string(extra) +
           "}";
}

// Holds the report fields that have no default on reading, and leaves out the two envelopes and
// the limits, which read as empty. As in the rig builder, extra must begin with a comma.
std::string report_json(std::string_view extra = "") {
    return std::string(R"({"score":71.5,"confidence":0.8,"env_err_db":1,"dyn_err_db":2,"density_err_db":3,)") +
           R"("eq_only_loss":0.1,"loss":0.2,"isolation":"model","fitted_with":"di","used_seconds":12,)" +
           R"("source":"song.wav","fit_seconds":3)" + std::string(extra) + "}";
}

// Copies the floats' memory as it lies, four bytes each in the host's byte order, and encodes it
// without trailing "=". Tests that need padding add it themselves.
std::string floats_base64(const std::vector<float>& f) {
    std::string bytes(f.size() * 4, '\0');
    std::memcpy(bytes.data(), f.data(), bytes.size());
    return text::encode_base64_unpadded(bytes);
}

TEST(RigDocument, RefusesWhatIsNotARig) {
    // Variants of a rig that would otherwise read. The null curve entry strips the brackets from
    // 59 points and appends null, giving 60 elements, so it is the null and not the length that is
    // refused. "Guitar" shows that names are case-sensitive, and 1.0 for format shows that integer
    // fields refuse a float literal. The capture entries fail on a missing or null name or a
    // missing sample_rate; their null config and empty weights are legal, as the capture test
    // below shows.
    const std::string cases[] = {
        "",
        "   ",
        "\xEF\xBB\xBF" + minimal(),
        minimal() + " x",
        minimal("", curve(59)),
        minimal("", curve(61)),
        minimal("", "[" + curve(59).substr(1, curve(59).size() - 2) + ",null]"),
        R"({"format":1,"name":"R","instrument":"Guitar","voicing":"crunch","gain_db":3,"tight_hz":90,"push_db":2,"sag":0,"cab_db":)" +
            curve(60) + R"(,"level_db":0})",
        R"({"format":1.0,"name":"R","instrument":"guitar","voicing":"crunch","gain_db":3,"tight_hz":90,"push_db":2,"sag":0,"cab_db":)" +
            curve(60) + R"(,"level_db":0})",
        R"({"format":-1,"name":"R","instrument":"guitar","voicing":"crunch","gain_db":3,"tight_hz":90,"push_db":2,"sag":0,"cab_db":)" +
            curve(60) + R"(,"level_db":0})",
        minimal(R"(,"name":"again")"),
        minimal(R"(,"chain":null)"),
        minimal(R"(,"chain":{"mic":"a","mic":"b"})"),
        minimal(R"(,"chain":{"pre":[{"id":1,"kind":"fuzz","kind":"od"}]})"),
        minimal(R"(,"gain_db":"3")"),
        minimal(R"(,"nam":{"architecture":"WaveNet","config":null,"weights":"","sample_rate":48000})"),
        minimal(R"(,"nam":{"name":null,"architecture":"WaveNet","config":null,"weights":"","sample_rate":48000})"),
        minimal(R"(,"nam":{"name":"n","architecture":"WaveNet","config":null,"weights":""})"),
        minimal(R"(,"report":)" + report_json(R"(,"learn_steps":2.0)")),
        minimal(R"(,"learned":{"arch":{"kind":"lstm","inputs":1,"width":4},"in_gain":[1],"cab_taps":16,"weights":""})"),
        minimal(R"(,"learned":{"arch":{"kind":"gru","inputs":8.0,"width":4},"in_gain":[1],"cab_taps":16,"weights":""})"),
    };
    EXPECT_FALSE(parse_rig_json(std::nullopt));
    for (const auto& text : cases) EXPECT_FALSE(parse_rig_json(text)) << text;
}

TEST(RigDocument, MinimalRigReadsWithDefaultsAndWritesInOrder) {
    // Unknown keys are skipped together with their nested value, unlike repeated known keys, which
    // refuse the text.
    auto rig = parse_rig_json(minimal(R"(,"unknown":{"deep":[1,2]})"));
    // ASSERT ends the test here, since the lines below dereference the optional.
    ASSERT_TRUE(rig);
    EXPECT_EQ(rig->gain_db, 3.0);
    EXPECT_EQ(rig->low_clean, 0.0);
    EXPECT_TRUE(is_default_chain(rig->chain));
    EXPECT_FALSE(rig->report || rig->target || rig->learned || rig->nam);
    std::string text = write_rig_json(*rig);
    // Integer input such as 3 fills a floating field and is written back as 3.0. low_clean and
    // target_rms appear although the input lacked them, while absent optionals and a default chain
    // leave no key.
    std::string expected = R"({"format":1,"name":"R","instrument":"guitar","voicing":"crunch","gain_db":3.0,)"
                           R"("tight_hz":90.0,"push_db":2.5,"sag":0.2,"low_clean":0.0,"cab_db":)" +
                           curve(60, "0.0") + R"(,"level_db":-3.0,"target_rms":0.0})";
    EXPECT_EQ(text, expected);
    // Written text is a fixed point: reading and writing it again changes nothing.
    EXPECT_EQ(write_rig_json(*parse_rig_json(text)), text);
}

TEST(RigDocument, ChainSlotsAndVariantsRoundTrip) {
    // The instrument may also be an object with the name as key and null as value. Null is
    // accepted for the optional records, though not for chain. Inside v a repeated parameter is
    // allowed and the last one wins, so tone ends as 4.
    std::string text = R"({"format":1,"name":"B","instrument":{"bass":null},"voicing":"grit","gain_db":0,)"
                       R"("tight_hz":40,"push_db":0,"sag":0,"cab_db":)" +
                       curve(60, "0.3") +
                       R"(,"level_db":0,"report":null,"target":null,"learned":null,"nam":null,)"
                       R"("chain":{"pre":[{"id":2,"kind":"fuzz","v":{"tone":3,"fuzz":7,"tone":4}},{"id":3,"kind":"od"}],"mic":"Dynamic"}})";
    auto rig = parse_rig_json(text);
    ASSERT_TRUE(rig);
    EXPECT_EQ(rig->instrument, Instrument::bass);
    ASSERT_EQ(rig->chain.pre.size(), 2u);
    EXPECT_EQ(rig->chain.pre[0].v.at("tone"), 4.0);
    EXPECT_TRUE(rig->chain.pre[1].on);
    std::string out = write_rig_json(*rig);
    EXPECT_NE(out.find(R"("instrument":"bass")"), std::string::npos);
    // Curve points are floats, and the writer prints the short form 0.3 rather than the digits of
    // the float widened to double.
    EXPECT_NE(out.find(R"("cab_db":[0.3,)"), std::string::npos);
    EXPECT_NE(out.find(R"("chain":{"pre":[{"id":2,"kind":"fuzz","on":true,"v":{"fuzz":7.0,"tone":4.0}},)"
                       R"({"id":3,"kind":"od","on":true,"v":{}}],"mic":"Dynamic","mic_pos":0.3,"mic_dist":4.0})"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("report"), std::string::npos);
    EXPECT_EQ(*parse_rig_json(out), *rig);

    // A chain given as an empty object is the default one and is not written.
    auto plain = parse_rig_json(minimal(R"(,"chain":{})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(write_rig_json(*plain).find("chain"), std::string::npos);
    // The comparison with the default chain is exact: a change in the eighth decimal is enough for
    // the chain to be written.
    plain->chain.mic_pos = 0.30000001;
    EXPECT_NE(write_rig_json(*plain).find("chain"), std::string::npos);
}

TEST(RigDocument, ArrayForms) {
    // A rig may also be an array with its fields by position in declaration order. These eleven
    // run from format to level_db, and low_clean has to hold its place as the ninth. Dropping
    // level_db, as below, refuses the text.
    std::string eleven = R"([1,"A","guitar","clean",0,80,0,0,0,)" + curve(60) + ",0]";
    auto rig = parse_rig_json(eleven);
    ASSERT_TRUE(rig);
    EXPECT_EQ(write_rig_json(*rig).front(), '{');
    EXPECT_FALSE(parse_rig_json(R"([1,"A","guitar","clean",0,80,0,0,0,)" + curve(60) + "]"));
    // Adds report, target, target_rms, learned, nam and chain for 17 elements, then one too many.
    // Cutting the last three characters, ",1]", and closing again leaves the 17 that read.
    std::string eighteen = eleven.substr(0, eleven.size() - 1) + ",null,null,0,null,null,{},1]";
    EXPECT_FALSE(parse_rig_json(eighteen));
    EXPECT_TRUE(parse_rig_json(eighteen.substr(0, eighteen.size() - 3) + "]"));
    // Slots as arrays, report array of 15 reads, of 14 does not.
    EXPECT_TRUE(parse_rig_json(minimal(R"(,"chain":{"pre":[[4,"gate"]]})")));
    EXPECT_FALSE(parse_rig_json(minimal(R"(,"chain":{"pre":[[4]]})")));
    // The fifteen positions end at fit_seconds; the fields from engine on take their defaults.
    std::string r15 = R"([1,0.5,[],[],1,1,1,1,1,"model","di",[],3,"src",2])";
    EXPECT_TRUE(parse_rig_json(minimal(R"(,"report":)" + r15)));
    EXPECT_FALSE(parse_rig_json(minimal(R"(,"report":[1,0.5,[],[],1,1,1,1,1,"model","di",[],3,"src"])")));
}

TEST(RigDocument, CaptureKeepsConfigTreeAndMetadataRules) {
    // Config object keys come back in sorted order (a, m, z) while array order stays, and 2 and
    // 2.0 keep their kinds. An empty gear is not written, but an empty file is.
    auto rig = parse_rig_json(minimal(
        R"(,"nam":{"name":"N","architecture":"WaveNet","config":{"z":2,"a":2.0,"m":[1,-1,"x"]},"weights":"AAAA==","sample_rate":44100,"loudness":null,"gear":""})"));
    ASSERT_TRUE(rig && rig->nam);
    EXPECT_TRUE(rig->nam->file.empty());
    EXPECT_FALSE(rig->nam->loudness);
    std::string out = write_rig_json(*rig);
    EXPECT_NE(out.find(R"("nam":{"name":"N","file":"","architecture":"WaveNet","config":{"a":2.0,"m":[1,-1,"x"],"z":2},)"
                       R"("weights":"AAAA==","sample_rate":44100.0})"),
              std::string::npos)
        << out;
    // A non-finite loudness reads back as no loudness, not as the zero that other numbers get, so
    // it cannot pass for a real 0.
    rig->nam->loudness = std::numeric_limits<double>::infinity();
    rig->nam->gear = "Box";
    auto again = parse_rig_json(write_rig_json(*rig));
    ASSERT_TRUE(again && again->nam);
    EXPECT_FALSE(again->nam->loudness);
    EXPECT_EQ(again->nam->gear, "Box");
    auto null_config = parse_rig_json(
        minimal(R"(,"nam":{"name":"N","architecture":"LSTM","config":null,"weights":"","sample_rate":48000})"));
    ASSERT_TRUE(null_config);
    EXPECT_NE(write_rig_json(*null_config).find(R"("config":null)"), std::string::npos);
}

TEST(RigDocument, ReportAndLearnedWriteTheirFullForms) {
    // 1e39 is beyond the float range and is clamped to the largest float instead of refusing the
    // rig. A gru may omit kernel and dilations. The weights stay text here: "QQ==" holds a single
    // byte, not even one float, and the rig still reads.
    auto rig = parse_rig_json(minimal(
        R"(,"report":)" + report_json() +
        R"(,"learned":{"arch":{"kind":{"gru":null},"inputs":1,"width":2},"in_gain":[1e39],"cab_taps":16,"weights":"QQ=="})"));
    ASSERT_TRUE(rig && rig->report && rig->learned);
    EXPECT_TRUE(rig->report->scored);
    EXPECT_EQ(rig->learned->in_gain[0], std::numeric_limits<float>::max());
    std::string out = write_rig_json(*rig);
    // Once a report is present, its trailing fields are written even at their defaults. solo
    // differs: when false it is left out of the learned record.
    EXPECT_NE(out.find(R"("fit_seconds":3.0,"engine":"","learn":"","score_parametric":0.0,"scored":true,)"
                       R"("closeness":"","score_learned":0.0,"learn_steps":0,"learn_seconds":0.0,"learn_mode":"",)"
                       R"("heldout_parametric":0.0,"heldout_learned":0.0,"squash_db":0.0})"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(R"("learned":{"arch":{"kind":"gru","inputs":1,"width":2,"kernel":0,"dilations":[]},)"
                       R"("in_gain":[3.4028235e+38],"cab_taps":16,"weights":"QQ=="})"),
              std::string::npos)
        << out;
    EXPECT_EQ(*parse_rig_json(out), *rig);
}

// JSON has no NaN or infinity, so zero keeps the written text readable at the cost of the value.
TEST(RigDocument, NonFiniteNumbersAreWrittenAsZero) {
    auto rig = parse_rig_json(minimal());
    ASSERT_TRUE(rig);
    rig->gain_db = std::nan("");
    rig->cab_db[5] = std::numeric_limits<float>::infinity();
    auto back = parse_rig_json(write_rig_json(*rig));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->gain_db, 0.0);
    EXPECT_EQ(back->cab_db[5], 0.0f);
}

TEST(LearnedAmp, PlayabilityChecks) {
    // Sizes in_gain and the weights to match the arguments, so a refused case fails on the limit
    // it probes and not on a length mismatch.
    auto make = [](ArchKind kind, std::uint64_t inputs, std::uint64_t width, std::uint64_t kernel,
                   std::vector<std::uint64_t> dil, std::uint64_t taps) {
        Learned l;
        l.arch = {kind, inputs, width, kernel, std::move(dil)};
        l.in_gain.assign(inputs, 1.0f);
        l.cab_taps = taps;
        l.weights = floats_base64(std::vector<float>(learned_network_floats(l.arch) + taps, 0.25f));
        return l;
    };
    struct Case {
        Learned l;
        bool playable;
    };
    // The pairs sit on either side of each limit: taps 16 to 8192, inputs up to 8, width up to 64,
    // at most 16 dilations, each from 1 to 4096. A tcn with kernel 0 is refused, while a gru plays
    // with it.
    std::vector<Case> cases = {
        {make(ArchKind::gru, 2, 4, 0, {}, 16), true},
        {make(ArchKind::gru, 2, 4, 0, {}, 8192), true},
        {make(ArchKind::gru, 2, 4, 0, {}, 15), false},
        {make(ArchKind::gru, 2, 4, 0, {}, 8193), false},
        {make(ArchKind::gru, 8, 4, 0, {}, 16), true},
        {make(ArchKind::gru, 9, 4, 0, {}, 16), false},
        {make(ArchKind::gru, 1, 64, 0, {}, 16), true},
        {make(ArchKind::gru, 1, 65, 0, {}, 16), false},
        {make(ArchKind::tcn, 1, 2, 0, {}, 16), false},
        {make(ArchKind::tcn, 1, 2, 3, std::vector<std::uint64_t>(16, 4096), 16), true},
        {make(ArchKind::tcn, 1, 2, 3, std::vector<std::uint64_t>(17, 1), 16), false},
        {make(ArchKind::tcn, 1, 2, 3, {0}, 16), false},
        {make(ArchKind::tcn, 1, 2, 3, {4097}, 16), false},
    };
    // Trailing "=" is tolerated, but the same character among the data refuses the weights.
    auto padded = make(ArchKind::gru, 1, 2, 0, {}, 16);
    padded.weights += "==";
    cases.push_back({padded, true});
    auto inner = make(ArchKind::gru, 1, 2, 0, {}, 16);
    inner.weights[3] = '=';
    cases.push_back({inner, false});
    // One gain for two inputs: the count has to equal arch.inputs.
    auto short_gain = make(ArchKind::gru, 2, 2, 0, {}, 16);
    short_gain.in_gain.pop_back();
    cases.push_back({short_gain, false});
    // One float beyond the network plus its 16 taps; the total must match exactly, so surplus is
    // not ignored.
    auto one_more = make(ArchKind::gru, 1, 2, 0, {}, 16);
    one_more.weights = floats_base64(std::vector<float>(learned_network_floats(one_more.arch) + 17, 0.0f));
    cases.push_back({one_more, false});
    // A single NaN among the weights refuses the whole amp.
    auto with_nan = make(ArchKind::gru, 1, 2, 0, {}, 16);
    std::vector<float> f(learned_network_floats(with_nan.arch) + 16, 0.0f);
    f[3] = std::nanf("");
    with_nan.weights = floats_base64(f);
    cases.push_back({with_nan, false});

    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto decoded = decode_learned(cases[i].l);
        EXPECT_EQ(decoded.has_value(), cases[i].playable) << "case " << i;
        if (decoded) {
            // Relies on the 0.25 fill from make, so a new playable case has to keep that value in
            // its last float.
            EXPECT_EQ(decoded->back(), 0.25f);  // the last cabinet tap
        }
    }
}

}  // namespace
}  // namespace quelvor::hendrove
