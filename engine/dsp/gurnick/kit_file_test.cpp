// The kit file, the state text and the pad parameter resolution.
#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "dsp/gurnick/kit_manifest.h"
#include "dsp/gurnick/kit_state.h"
#include "dsp/gurnick/pad_params.h"
#include "dsp/gurnick/sampler.h"
#include "files/utf8_path.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

// Pins down by example how a drum kit's JSON is read, tidied and written, how saved sampler state
// turns into text and back, and how the two combine into the numbers a pad plays with. The kit
// tests mostly pass text through one helper with a made-up folder; only the file-reading test uses
// the disk. The state tests compare exact strings, so key order and number format are part of the
// contract. The parameter tests resolve a manifest plus a state into values per note, then compile
// such values into playback settings. A faulty kit gives an error message, whereas faulty state
// text gives an empty state.
const std::filesystem::path k_kit = "/kits/Garage Kit";

// The text comes straight from the caller, so the folder need not exist; it supplies the default
// id and name and the path at the start of error messages.
Result<KitManifest> read(std::string_view text) { return parse_kit_manifest_text(text, k_kit); }

// The body goes in unchecked, so a test can pass several pads separated by commas, or something
// that is no object at all, such as [].
std::string pad_json(std::string_view body) { return std::string(R"({"pads": [)") + std::string(body) + "]}"; }

TEST(KitFile, EmptyObjectTakesItsDefaultsFromTheFolder) {
    auto m = read("{}");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->format, 1u);
    EXPECT_EQ(m->id, "Garage Kit");
    EXPECT_EQ(m->name, "Garage Kit");
    EXPECT_EQ(m->mics, std::vector<std::string>{"main"});
    EXPECT_TRUE(m->pads.empty());
    // Nine mics are one too many: the list is cut to its first eight, ending at "h", without an
    // error. Format 2 is accepted and kept as read.
    auto nine = read(R"({"id": "", "mics": ["a","b","c","d","e","f","g","h","i"], "format": 2})");
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->mics.size(), 8u);
    EXPECT_EQ(nine->mics.back(), "h");
    EXPECT_EQ(nine->format, 2u);
    // An empty list counts like a missing one, so a kit always has a mic to play from.
    EXPECT_EQ(read(R"({"mics": []})")->mics, std::vector<std::string>{"main"});
}

TEST(KitFile, Faults) {
    const std::string kit_file_text = platform::path_to_utf8(k_kit / "kit.json");  // with the system's separator
    // Most cases sit just past a limit or have one wrong type, such as note 256 for an eight-bit
    // field. A pad may also be given as an array read by position, which is why [] is reported as
    // a length of 0.
    struct Case {
        std::string text;
        std::string message;  // what the error must contain
    } cases[] = {
        {pad_json(R"({"name": "x"})"), "missing field `note`"},
        {pad_json(R"({"note": 256})"), "invalid value: integer `256`, expected u8"},
        {pad_json(R"({"note": -1})"), "invalid value"},
        {pad_json(R"({"note": 36.5})"), "invalid type: floating point `36.5`"},
        {pad_json(R"({"note": "36"})"), "invalid type: string \"36\""},
        {pad_json(R"({"note": 36, "name": "a", "name": "b"})"), "duplicate field `name`"},
        {pad_json(R"({"note": 36, "choke": 1.5})"), "invalid type: floating point"},
        {pad_json(R"({"note": 36, "layers": [{"vel": [10, 300], "rr": [{}]}]})"), "invalid value: integer `300`"},
        {pad_json(R"({"note": 36, "layers": [{"vel": 100}]})"), "invalid type"},
        {pad_json(R"({"note": 36, "layers": [{"vel": [1, 2, 3]}]})"), "trailing characters"},
        {pad_json(R"([])"), "invalid length 0, expected struct PadDef with 6 elements"},
        // Beyond the float range a gain would read as infinity and could not be written back.
        {pad_json(R"({"note": 36, "layers": [{"vel": [1, 127], "rr": [{"gain_db": 1e39}]}]})"),
         "invalid value: floating point `1e+39`, expected f32"},
        {R"({"level_db": -1e39})", "invalid value: floating point `-1e+39`, expected f32"},
        {R"({"level_db": 1e400})", "number out of range"},
        {pad_json(R"({"note": 36, "settings": {"decay_ms": 1e309}})"), "number out of range"},
        {R"({"mixes": [{"about": "x"}]})", "missing field `name`"},
        {"", "at line 1 column"},
        {"\xEF\xBB\xBF{}", "is not a valid kit"},
        {"{} {}", "trailing characters"},
    };
    for (const Case& c : cases) {
        auto m = read(c.text);
        ASSERT_FALSE(m) << c.text;
        EXPECT_NE(m.error().find(c.message), std::string::npos) << c.text << " -> " << m.error();
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test: the message must open with the file's path.
        EXPECT_EQ(m.error().rfind(kit_file_text, 0), 0u) << m.error();
        EXPECT_NE(m.error().find(" is not a valid kit: "), std::string::npos) << m.error();
    }
    // Kept out of the table because bad UTF-8 is reported as a read failure, not as an invalid
    // kit, so the checks in the loop would not hold.
    auto bad_utf8 = read("{\"name\": \"\xFF\"}");
    ASSERT_FALSE(bad_utf8);
    EXPECT_EQ(bad_utf8.error(), "cannot read " + kit_file_text + ": stream did not contain valid UTF-8");
}

TEST(KitFile, TidyingOrdersPadsAndLayers) {
    // Five pads go in and three come out. Note 128 is above the MIDI range and is dropped, the
    // second pad on 38 loses to the first, and the rest are sorted by note. The unknown key
    // "color" is ignored.
    auto m = read(pad_json(R"(
        {"note": 40, "name": "", "layers": [{"vel": [90, 127], "rr": [{}]}, {"vel": [1, 44], "rr": [{}]},
                                          {"vel": [45, 89], "rr": [{}]}, {"vel": [5, 6], "rr": []}, {"vel": [7, 8]}]},
        {"note": 38, "name": "first", "choke": null, "color": "red"},
        {"note": 128, "name": "gone"},
        {"note": 38, "name": "second", "choke": 2},
        {"note": 42, "layers": [{"vel": [127, 1], "rr": [{}]}, {"vel": [0, 0], "rr": [{}]}, {"vel": [200, 250], "rr": [{}]}],
         "settings": {"level_db": -3, "level_db": -6}}
    )"));
    ASSERT_TRUE(m) << m.error();
    ASSERT_EQ(m->pads.size(), 3u);
    EXPECT_EQ(m->pads[0].note, 38);
    EXPECT_EQ(m->pads[0].name, "first");
    // The null choke reads as none, and the dropped duplicate's choke of 2 is not merged in.
    EXPECT_FALSE(m->pads[0].choke);
    EXPECT_EQ(m->pads[1].name, "Pad 40");
    // Of five layers, the one with an empty "rr" and the one without it are dropped, as they have
    // nothing to play. The others are sorted by low velocity: 1, 45, 90.
    ASSERT_EQ(m->pads[1].layers.size(), 3u);
    EXPECT_EQ(m->pads[1].layers[0].vel, (std::array<std::uint8_t, 2>{1, 44}));
    EXPECT_EQ(m->pads[1].layers[2].vel, (std::array<std::uint8_t, 2>{90, 127}));
    const auto& hat = m->pads[2];
    EXPECT_EQ(hat.name, "Pad 42");
    // The reversed range 127 to 1 is swapped to 1 to 127.
    EXPECT_EQ(hat.layers[0].vel, (std::array<std::uint8_t, 2>{1, 127}));  // equal low bounds keep file order
    // Velocities are held to 1..127, so [0, 0] becomes [1, 1] and [200, 250] becomes [127, 127].
    EXPECT_EQ(hat.layers[1].vel, (std::array<std::uint8_t, 2>{1, 1}));
    EXPECT_EQ(hat.layers[2].vel, (std::array<std::uint8_t, 2>{127, 127}));
    // In a free-form settings map the last of two equal keys wins, while a repeated field of the
    // pad itself is an error.
    EXPECT_EQ(hat.settings.at("level_db"), -6.0);
    // Tidying a tidy kit must change nothing; comparing the written text covers all the written
    // fields at once.
    KitManifest again = *m;
    normalize_kit_manifest(again);
    EXPECT_EQ(write_kit_manifest(again), write_kit_manifest(*m));
}

TEST(KitFile, WrittenFormReadsBack) {
    auto m = read(R"({"id": "x", "level_db": -2.5, "mics": ["close", "room"],
        "pads": [{"note": 36, "name": "Kick", "group": "kick", "choke": 1,
                  "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "a.flac"}, "gain_db": -1}]}],
                  "settings": {"tune_st": -2}}],
        "mix": {"room": {"level_db": -8}},
        "mixes": [{"name": "Dry", "pads": {"all": {"room": 0}}, "mics": {"room": {"mute": 1}}, "bus": {"glue": 0.5}}]})");
    ASSERT_TRUE(m) << m.error();
    const std::string text = write_kit_manifest(*m);
    EXPECT_NE(text.find("\n  \"format\": 1,"), std::string::npos) << text;
    auto back = read(text);
    ASSERT_TRUE(back) << back.error();
    // Writing, reading and writing again must give the same text, or a kit would drift a little
    // with each save.
    EXPECT_EQ(write_kit_manifest(*back), text);
    EXPECT_EQ(back->pads[0].layers[0].rr[0].gain_db, -1.0f);
    EXPECT_EQ(back->mixes[0].bus.at("glue"), 0.5);
    // A kit level of 0 is left out of the file. The search would hit any "level_db" of 0, but the
    // only other one here is the room's -8.
    m->level_db = 0;
    EXPECT_EQ(write_kit_manifest(*m).find("level_db\": 0"), std::string::npos);
    // A kit saved raw says so last; any other kit's file is as it was.
    EXPECT_FALSE(back->raw);
    EXPECT_EQ(text.find("\"raw\""), std::string::npos);
    m->raw = true;
    const std::string raw = write_kit_manifest(*m);
    EXPECT_TRUE(raw.ends_with("],\n  \"raw\": true\n}")) << raw;
    EXPECT_TRUE(read(raw)->raw);
    // Earlier builds skipped the key, so any value there still reads.
    for (const char* other : {R"({"raw": "yes"})", R"({"raw": 1})", R"({"raw": null})", R"({"raw": false})"}) {
        auto kit = read(other);
        ASSERT_TRUE(kit) << other << ": " << kit.error();
        // Here a value of the wrong type just means not raw. The state text is stricter: a null
        // there empties the whole state.
        EXPECT_FALSE(kit->raw) << other;
    }
}

// Whatever a kit holds in memory, its written form reads back: a value that
// is not finite is written as the nearest finite one (NaN as 0).
TEST(KitFile, NonFiniteValuesStillWriteAReadableKit) {
    // Built in memory because the parser refuses values beyond the float range, so this kit could
    // not come from text.
    KitManifest m;
    m.id = "x";
    m.level_db = INFINITY;
    PadDef pad;
    pad.note = 36;
    pad.choke = 1;
    pad.layers.push_back(LayerDef{{1, 127}, {RrDef{{{"main", "a.flac"}}, NAN}, RrDef{{{"main", "b.flac"}}, -INFINITY}}});
    pad.settings["level_db"] = NAN;
    pad.settings["tune_st"] = INFINITY;
    m.pads.push_back(pad);
    m.mix["main"]["level_db"] = -INFINITY;
    const std::string text = write_kit_manifest(m);
    // JSON has no way to write NaN or infinity, and some writers put null in their place, which
    // would not read back as a number.
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    auto back = read(text);
    ASSERT_TRUE(back) << back.error();
    // The nearest finite value depends on the field's type: the kit level and the gains are
    // floats, while settings and mix values are doubles.
    EXPECT_EQ(back->level_db, std::numeric_limits<float>::max());
    const auto& rrs = back->pads[0].layers[0].rr;
    EXPECT_EQ(rrs[0].gain_db, 0.0f);
    EXPECT_EQ(rrs[1].gain_db, -std::numeric_limits<float>::max());
    EXPECT_EQ(back->pads[0].settings.at("level_db"), 0.0);
    EXPECT_EQ(back->pads[0].settings.at("tune_st"), std::numeric_limits<double>::max());
    EXPECT_EQ(back->mix.at("main").at("level_db"), -std::numeric_limits<double>::max());
}

TEST(KitFile, UnreadableAndOversizedFiles) {
    testing::TempFolder dir;
    // The function takes the kit's folder and looks for kit.json inside it. Only the start of the
    // message is compared, so the reason after the colon may differ between systems.
    auto missing = parse_kit_manifest(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("cannot read " + platform::path_to_utf8((dir.path() / "kit.json")) + ": ", 0), 0u);
    {
        // The inner scope closes the stream, which flushes it, before the file is parsed;
        // otherwise part of the text could still be in the buffer.
        std::ofstream big(dir / "kit.json");
        // The filler alone reaches the limit and the JSON around it goes 13 bytes over. The text
        // is valid JSON, so only its size can make it fail.
        big << "{\"about\": \"" << std::string(k_max_kit_file_bytes, 'x') << "\"}";
    }
    auto large = parse_kit_manifest(dir.path());
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error(), "cannot read " + platform::path_to_utf8((dir.path() / "kit.json")) + ": file too large");
}

// ---- state text -------------------------------------------------------------

TEST(KitStateText, EmptyForms) {
    for (auto text : {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
                      std::optional<std::string_view>{"{}"}, std::optional<std::string_view>{"  {} "}}) {
        EXPECT_TRUE(parse_kit_state(text).empty());
    }
    // An empty state writes no text at all, not "{}", so the caller has to handle the missing
    // value.
    EXPECT_FALSE(write_gurnick_state(KitState{}));
}

TEST(KitStateText, WrittenForms) {
    // The outputs fix several rules: pads are sorted by number (9, 36, 100), a repeated pad key
    // replaces the earlier pad whole, whole numbers gain ".0", and "raw" and "mix" appear only
    // when set. An array is read by position, as in ["k", null].
    struct Case {
        std::string in, out;
    } cases[] = {
        {R"({"kit_id":"x"})", R"({"kit":null,"kit_id":"x","pads":{},"mics":{},"samples":[]})"},
        {R"({"raw":true})", R"({"kit":null,"kit_id":null,"pads":{},"mics":{},"samples":[],"raw":true})"},
        {R"({"kit_id":"x","raw":false})", R"({"kit":null,"kit_id":"x","pads":{},"mics":{},"samples":[]})"},
        {R"({"pads":{"100":{"a":1},"9":{"b":2},"36":{"c":3}}})",
         R"({"kit":null,"kit_id":null,"pads":{"9":{"b":2.0},"36":{"c":3.0},"100":{"a":1.0}},"mics":{},"samples":[]})"},
        {R"({"pads":{"36":{"a":1},"36":{"b":2}}})",
         R"({"kit":null,"kit_id":null,"pads":{"36":{"b":2.0}},"mics":{},"samples":[]})"},
        {R"({"samples":[{"note":36,"file":"a.wav"}]})",
         R"({"kit":null,"kit_id":null,"pads":{},"mics":{},"samples":[{"note":36,"file":"a.wav","mode":"replace","layer":null,"vel":null,"mic":null,"name":null}]})"},
        {R"({"mix":"A \"b\""})", R"({"kit":null,"kit_id":null,"pads":{},"mics":{},"samples":[],"mix":"A \"b\""})"},
        {R"({"kit":"D:\\Kits\\studio","kit_id":"studio","pads":{"36":{"tune_st":-2}},"mics":{"close":{"mute":1}},"samples":[],"mix":"Dry"})",
         R"({"kit":"D:\\Kits\\studio","kit_id":"studio","pads":{"36":{"tune_st":-2.0}},"mics":{"close":{"mute":1.0}},"samples":[],"mix":"Dry"})"},
        {R"(["k", null])", R"({"kit":"k","kit_id":null,"pads":{},"mics":{},"samples":[]})"},
    };
    for (const Case& c : cases) {
        auto written = write_gurnick_state(parse_kit_state(c.in));
        ASSERT_TRUE(written) << c.in;
        EXPECT_EQ(*written, c.out) << c.in;
        // The written form must be stable: reading it and writing it again gives the same text.
        EXPECT_EQ(write_gurnick_state(parse_kit_state(*written)), written);
    }
}

// Digits are the fewest that read back to the same double, so 0.1 + 0.2 needs seventeen. In these
// cases plain decimals run from 1e-5 to 1e15, with an exponent outside that, and negative zero
// keeps its sign.
TEST(KitStateText, NumbersInTheirShortestForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {-3.0, "-3.0"}, {32.0, "32.0"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {0.5, "0.5"}, {123.456, "123.456"},
        {0.0001, "0.0001"}, {1e-5, "0.00001"}, {-2.5e-5, "-0.000025"}, {1e-6, "1e-6"}, {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"}, {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {-1.25e20, "-1.25e20"},
        {0.1 + 0.2, "0.30000000000000004"}, {1e300, "1e300"}, {5e-324, "5e-324"},
    };
    for (const Case& c : cases) {
        KitState state;
        state.pads[36]["pan"] = c.value;
        auto written = write_gurnick_state(state);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, std::string(R"({"kit":null,"kit_id":null,"pads":{"36":{"pan":)") + c.text +
                                R"(}},"mics":{},"samples":[]})")
            << c.text;
    }
}

TEST(KitStateText, AnyFaultEmptiesTheWholeState) {
    // Each text also holds a valid kit_id, so an empty result proves that the fault discarded the
    // good part too. Pad keys must be plain numbers: "036" and " 36" are refused, though a pad
    // reference may have leading zeros.
    for (const char* text : {R"({"kit_id":"x","raw":null})", R"({"kit_id":"x","pads":{"kick":{}}})",
                             R"({"kit_id":"x","pads":{"300":{}}})", R"({"kit_id":"x","pads":{"036":{}}})",
                             R"({"kit_id":"x","pads":{" 36":{}}})", R"({"kit_id":"x","samples":[{"note":36}]})",
                             R"({"kit_id":"x","samples":[{"note":36,"file":"a","layer":-1}]})",
                             R"({"kit_id":"x","pads":{"36":{"a":null}}})", R"({"kit_id":"x"}{})",
                             R"({"kit_id":"x","kit_id":"y"})"})
        EXPECT_TRUE(parse_kit_state(std::string_view(text)).empty()) << text;
}

TEST(KitStateText, NonFiniteOverridesAreLeftOut) {
    KitState s;
    // One bad value beside a good one shows that only the NaN is dropped. The kit file writes it
    // as 0 instead.
    s.pads[36] = {{"level_db", NAN}, {"tune_st", 1.0}};
    auto text = write_gurnick_state(s);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"kit":null,"kit_id":null,"pads":{"36":{"tune_st":1.0}},"mics":{},"samples":[]})");
    // A null in place of the NaN would have emptied the state on reading, losing tune_st as well.
    EXPECT_FALSE(parse_kit_state(*text).empty());
}

// ---- pad and mic parameters ----------------------------------------------------

TEST(PadParams, IndexByKeyAndAlias) {
    // The rows are used as indices into PadParams, so a changed count is a sign that they may have
    // moved.
    EXPECT_EQ(pad_param_table().size(), 39u);
    struct Case {
        const char* name;
        std::optional<std::size_t> row;
    } cases[] = {{" Q ", 12}, {"Level_DB", 0}, {"gain_db", 0}, {"low_cut", 11}, {"pan ", 1}, {"panning", std::nullopt},
                 {"sat", 13}, {"character", 37}, {"rr", 38}, {"hit", 38}};
    // Names match whole, ignoring case and outer spaces: " Q " finds row 12, but "panning" does
    // not find "pan". Aliases share a row, as "rr" and "hit" do.
    for (const Case& c : cases) EXPECT_EQ(pad_param_index(c.name), c.row) << c.name;
}

TEST(PadParams, PadReferences) {
    std::vector<PadDef> pads(2);
    pads[0].note = 36;
    pads[0].name = "Big One";
    pads[1].note = 38;
    pads[1].name = "SD 1";
    pads[1].group = "snares";
    // With pads on 36 and 38 only, "35" and "40" fall back to the other General MIDI number for
    // the same drum. "BD" works although no pad has that name, "one" matches part of "Big One",
    // and an empty reference gives the first pad.
    struct Case {
        const char* ref;
        std::optional<std::uint8_t> note;
    } cases[] = {{"36", 36}, {"35", 36}, {"40", 38}, {"37", std::nullopt}, {"+38", 38}, {"0036", 36}, {"+0038", 38},
                 {"0000000000000000000038", 38}, {"256", std::nullopt}, {"99999999999", std::nullopt}, {"Kick Drum", 36},
                 {"kick-drum", 36}, {"BD", 36}, {"snare", 38}, {"one", 36}, {"snares", 38}, {"sd 1", 38},
                 {"cowbell", std::nullopt}, {"", 36}};
    for (const Case& c : cases) EXPECT_EQ(normalize_pad_name(pads, c.ref), c.note) << c.ref;
    // With no pads there is no first one to fall back on.
    EXPECT_FALSE(normalize_pad_name({}, ""));
    // "kick drum" found note 36 above through its usual meaning; a pad that really bears the name
    // now wins, even on note 38.
    pads[1].name = "Kick_Drum";
    EXPECT_EQ(normalize_pad_name(pads, "kick drum"), 38);
}

TEST(PadParams, MixPassesAndClamps) {
    auto m = parse_kit_manifest_text(R"({"mics": ["close", "room"],
        "pads": [{"note": 36, "name": "Kick", "group": "kick", "settings": {"decay": 50000}},
                 {"note": 42, "name": "Closed", "group": "hats"},
                 {"note": 46, "name": "Open", "group": "hats"}],
        "mix": {"room": {"level_db": -8, "pan": 0.5}},
        "mixes": [{"name": "Loud", "pads": {"all": {"room": 0}, "group:HATS": {"room": 0.5}, "oh": {"room": 1}},
                   "mics": {"room": {"mute": 1}}, "bus": {"bus_low_db": 3}},
                  {"name": "Other"}]})",
                                     k_kit);
    ASSERT_TRUE(m) << m.error();
    KitState state;
    // The mix name matches regardless of case, and the result carries the kit's own spelling.
    state.mix = "LOUD";
    KitMixParams p = resolve_kit_pad_params(state, *m);
    EXPECT_EQ(p.mix, "Loud");
    // The kit's setting uses the alias "decay" and is clamped from 50000 to the row's maximum.
    EXPECT_EQ(p.pads.at(36)[pp_decay_ms], 10000.0);
    // The narrower target wins: "all" sets room to 0 for each pad, "group:HATS" raises 42 and 46
    // to 0.5, and "oh" raises 46 alone to 1.
    EXPECT_EQ(p.pads.at(36)[pp_room], 0.0);
    EXPECT_EQ(p.pads.at(42)[pp_room], 0.5);
    EXPECT_EQ(p.pads.at(46)[pp_room], 1.0);
    // The chosen mix is merged key by key: it mutes the room mic, but the -8 from the kit's own
    // mix stays.
    EXPECT_EQ(p.mics.at("room").level_db, -8.0);
    EXPECT_EQ(p.mics.at("room").mute, 1.0);
    EXPECT_EQ(p.bus.at("bus_low_db"), 3.0);
    EXPECT_EQ(muted_mics(*m, state, p), std::vector<std::string>{"room"});
    // The state's own mute beats the mix's. The parameters are not resolved again, so muted_mics
    // must read the state itself.
    state.mics["room"] = {{"mute", 0.0}};
    EXPECT_TRUE(muted_mics(*m, state, p).empty());

    // Raw switches the mix off although state.mix still names it: the bus is empty and the kick's
    // room goes from 0 back to 1.
    state.raw = true;
    KitMixParams raw = resolve_kit_pad_params(state, *m);
    EXPECT_FALSE(raw.mix);
    EXPECT_TRUE(raw.bus.empty());
    EXPECT_EQ(raw.pads.at(36)[pp_room], 1.0);

    // State overrides are exact keys and are not clamped.
    std::map<std::uint8_t, NumberMap> overrides{{36, {{"decay_ms", 50000.0}, {"Decay_ms", 1.0}, {"decay", 2.0}}}};
    // Only the exact key counts, so "Decay_ms" and "decay" are ignored. The limit is applied
    // later, when the settings are compiled.
    EXPECT_EQ(pad_params_for_note(overrides, 36, PadParams{})[pp_decay_ms], 50000.0);
    EXPECT_EQ(pad_params_for_note({{36, {{"decay", 20.0}}}}, 36, PadParams{})[pp_decay_ms], 10000.0);
}

TEST(PadSettingsCompile, DefaultsAndConversions) {
    const PadSettings d = compile_pad_settings(PadParams{});
    EXPECT_EQ(d.pitch_ratio, 1.0);
    EXPECT_EQ(d.gain, 1.0f);
    EXPECT_NEAR(d.pan_left, 1.0f, 1e-6f);
    EXPECT_NEAR(d.pan_right, 1.0f, 1e-6f);
    // The decay row's default, 10000 ms, stands for no decay at all. Below, 9999 still gives 9.999
    // s, while 9999.5 already counts as endless.
    EXPECT_TRUE(std::isinf(d.decay_s));
    EXPECT_FLOAT_EQ(d.release_s, 0.15f);
    EXPECT_FLOAT_EQ(d.damping, 1.414f);
    EXPECT_EQ(d.choke, -1);
    EXPECT_FALSE(d.comp_active || d.eq_active || d.gated || d.mute || d.solo || d.reverse);
    // Starts from the defaults and changes just the given rows, so each check below isolates one
    // conversion.
    auto with = [](std::initializer_list<std::pair<std::size_t, double>> values) {
        PadParams p;
        for (auto [i, v] : values) p[i] = v;
        return compile_pad_settings(p);
    };
    EXPECT_DOUBLE_EQ(with({{pp_tune_st, 12}}).pitch_ratio, 2.0);
    // Semitones and cents add up: -1 semitone plus 100 cents is no shift, a ratio of 1.
    EXPECT_DOUBLE_EQ(with({{pp_tune_st, -1}, {pp_cents, 100}}).pitch_ratio, 1.0);
    EXPECT_FLOAT_EQ(with({{pp_decay_ms, 9999}}).decay_s, 9.999f);
    EXPECT_TRUE(std::isinf(with({{pp_decay_ms, 9999.5}}).decay_s));
    // Choke is rounded, 2.5 to 3, but the hit number is cut, 8.6 to 8.
    EXPECT_EQ(with({{pp_choke, 2.5}}).choke, 3);
    EXPECT_EQ(with({{pp_hit, 8.6}}).hit, 8);
    EXPECT_EQ(with({{pp_sat_type, -0.4}}).sat_type, 0);
    // Compressor and EQ count as active only past a small threshold, so values next to neutral
    // leave them off.
    EXPECT_FALSE(with({{pp_comp_ratio, 1.001}}).comp_active);
    EXPECT_TRUE(with({{pp_comp_ratio, 1.002}}).comp_active);
    EXPECT_FALSE(with({{pp_eq_low_db, 0.01}}).eq_active);
    EXPECT_TRUE(with({{pp_eq_low_db, 0.02}}).eq_active);
    EXPECT_FALSE(with({{pp_gated, 0.5}}).gated);
    EXPECT_TRUE(with({{pp_gated, 0.51}}).gated);
    // The state's overrides are stored unclamped; what plays keeps to the rows' ranges.
    const auto table = pad_param_table();
    // Unclamped, 1e300 would overflow to infinity in the gain and the pitch ratio. The expected
    // values come from the table, so changing a range does not break the test.
    const PadSettings loud = with({{pp_level_db, 1e300}, {pp_tune_st, 1e300}, {pp_comp_makeup_db, 1e300}, {pp_start_ms, -1e300}});
    EXPECT_FLOAT_EQ(loud.gain, std::pow(10.0f, static_cast<float>(table[pp_level_db].max) / 20.0f));
    EXPECT_DOUBLE_EQ(loud.pitch_ratio, std::pow(2.0, table[pp_tune_st].max / 12.0));
    EXPECT_EQ(loud.comp_makeup_db, static_cast<float>(table[pp_comp_makeup_db].max));
    EXPECT_EQ(loud.start_s, table[pp_start_ms].min / 1000.0);
    // Pan keeps the power constant: the squares of left and right add up to 2, from 1 and 1 in the
    // centre to 1.414 and 0 at full left.
    const PadSettings left = with({{pp_pan, -1}});
    EXPECT_NEAR(left.pan_left, 1.41421f, 1e-4f);
    EXPECT_NEAR(left.pan_right, 0.0f, 1e-6f);
}

TEST(KitParams, MixShiftsStoredValues) {
    ResolvedKitParams r;
    r.bus = {{"bus_low_db", 3.0}};
    EXPECT_EQ(kit_param_value(r, {}, kp_bus_low_db), 3.0);
    // The mix's 3 is added to the stored 10, and the sum of 13 is clamped to 12.
    EXPECT_EQ(kit_param_value(r, {{"bus_low_db", 10.0}}, kp_bus_low_db), 12.0);
    EXPECT_EQ(kit_param_value(r, {{"glue", 7.0}}, kp_glue), 7.0);  // not set by the mix: as stored
    // The bus map still holds the 3, but raw makes the lookup ignore it and return the stored
    // value.
    r.raw = true;
    EXPECT_EQ(kit_param_value(r, {{"bus_low_db", 10.0}}, kp_bus_low_db), 10.0);
    // Nothing is stored and the mix does not apply, so this is the parameter's default.
    EXPECT_EQ(kit_param_value(r, {}, kp_level_db), -3.0);
}

}  // namespace
}  // namespace quelvor
