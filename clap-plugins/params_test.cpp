// Host parameters built from parameter tables: ids, names, modules, kinds,
// labels, value texts, text parsing and MIDI controller mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "desc.h"
#include "params.h"
#include "test_support/fixture.h"

namespace quelvor::clap {
namespace {

using testing::effect_row;
using testing::instrument_row;

ParamSet one_param_set(std::string id, ParamDescriptor d, PluginKind kind = PluginKind::audio_effect) {
    // Growing the outer vector moves the inner ones without relocating their elements, so tables
    // from earlier calls stay where they are.
    static std::vector<std::vector<ParamDescriptor>> keep;  // descriptors hold views into these
    keep.push_back({d});
    PluginRow row{std::move(id), "Test", {}, "Fx", kind};
    return build_param_set(row, keep.back());
}

TEST(ParamIds, FnvOfKeyWithTopBitCleared) {
    // An empty key leaves the 32-bit FNV start value 2166136261 untouched; clearing the top bit
    // takes off 2147483648 and leaves 18652613.
    EXPECT_EQ(param_id(""), 18652613u);
    EXPECT_EQ(param_id("sc_external"), k_sc_external_id);
    // With the top bit clear, an id can never equal CLAP_INVALID_ID, which has all 32 bits set.
    for (std::string_view key : {"tone", "threshold_db", "osc1_table", "b24_gain"}) EXPECT_LT(param_id(key), 1u << 31);
}

TEST(ParamNames, FromKeys) {
    // The cases pin down the edges: a unit word is dropped only at the end ("ms_hz_mix" keeps both
    // of its own), a lone "db" is kept, a doubled underscore adds no blank, and a first letter
    // outside ASCII is raised as well.
    struct Case {
        const char* key;
        const char* name;
    } cases[] = {
        {"threshold_db", "Threshold"}, {"attack_ms", "Attack"},       {"release_s", "Release"},
        {"osc1_table", "OSC1 Table"},  {"fx_comp_ratio", "FX Comp Ratio"}, {"b1_freq", "B1 Freq"},
        {"tone", "Tone"},              {"ms_hz_mix", "Ms Hz Mix"},    {"db", "Db"},
        {"lfo2__rate", "LFO2 Rate"},   {"key_hpf_hz", "Key HPF"},     {"adsr_pct", "ADSR"},
        {"\xC3\xA9" "cho_mix", "\xC3\x89" "cho Mix"}, {"\xCE\xB1_x", "\xCE\x91 X"},
    };
    for (const Case& c : cases) EXPECT_EQ(param_display_name(c.key), c.name) << c.key;
}

TEST(ParamModules, OnlyForLargeTables) {
    // Tables of 41 and of 40 entries test the limit from both sides. After "fx_" the next word
    // names the group, and "fx_drive" shows the case with no further underscore, where the whole
    // rest is taken.
    EXPECT_EQ(param_module("osc1_table", 41), "osc1");
    EXPECT_EQ(param_module("fx_comp_ratio", 501), "fx/comp");
    EXPECT_EQ(param_module("fx_drive", 501), "fx/drive");
    EXPECT_EQ(param_module("voices", 41), "voices");
    EXPECT_EQ(param_module("osc1_table", 40), "");
}

TEST(ParamLabels, FromDescription) {
    auto eq = labels_from_description(
        "0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut, 5 notch, 6 band-pass, 7 tilt", 0, 7);
    ASSERT_TRUE(eq);
    EXPECT_EQ(*eq, (std::vector<std::string>{"bell", "low shelf", "high shelf", "low cut", "high cut", "notch",
                                             "band-pass", "tilt"}));
    // "Mode" has no leading digit and is passed over. The colon, the equals sign and the blanks
    // after a number are stripped, and "(quiet)" is cut off before the final trim.
    auto mixed = labels_from_description("Mode; 0: off (quiet); 1 = soft, 2 hard", 0, 2);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(*mixed, (std::vector<std::string>{"off", "soft", "hard"}));
    // A missing number makes later pieces skip; too few labels means none.
    EXPECT_FALSE(labels_from_description("0 off, 2 hard", 0, 2));
    // An empty label ends parsing with none.
    EXPECT_FALSE(labels_from_description("0 a, 1 (x), 2 c", 0, 2));
    // Only for ranges from 0 up to 1..64.
    EXPECT_FALSE(labels_from_description("0 a, 1 b", 1, 2));
    EXPECT_FALSE(labels_from_description("0 a", 0, 0));
}

TEST(ParamKinds, ByUnitAndRow) {
    struct Case {
        const char* row;
        const char* unit;
        ParamKind kind;
    } cases[] = {
        {"eq", "bool", ParamKind::boolean},       {"eq", "enum", ParamKind::enumerated},
        {"eq", "oct", ParamKind::stepped},        {"eq", "steps", ParamKind::stepped},
        {"eq", "st", ParamKind::continuous},      {"vintrel", "st", ParamKind::stepped},
        {"eq", "band", ParamKind::stepped},       {"vintrel", "band", ParamKind::continuous},
        {"eq", "voices", ParamKind::stepped},     {"vintrel", "voices", ParamKind::continuous},
        {"eq", "dB", ParamKind::continuous},      {"eq", "", ParamKind::continuous},
        {"vasp", "slot", ParamKind::stepped},     {"vasp", "band", ParamKind::continuous},
        {"vasp", "notes", ParamKind::continuous}, {"vasp", "st", ParamKind::continuous},
    };
    for (const Case& c : cases) {
        // The range 0 to 4 is valid for every kind. The enum case has an empty description and so
        // ends up without labels, which shows that the kind depends on row and unit alone.
        ParamSet set = one_param_set(c.row, {"p", c.unit, "", 0, 4, 1});
        EXPECT_EQ(set.infos[0].kind, c.kind) << c.row << " " << c.unit;
    }
}

TEST(ParamSets, SidechainSwitchAndRegeneration) {
    std::vector<ParamDescriptor> table = {{"threshold_db", "dB", "", -60, 0, -20}};
    // The gate row has a sidechain, so one table entry gives two records, with the switch at index
    // 1.
    ParamSet gate = build_param_set(effect_row("gate"), table);
    ASSERT_EQ(gate.infos.size(), 2u);
    const ParamInfo& sc = gate.infos.back();
    EXPECT_EQ(sc.key, "sc_external");
    EXPECT_EQ(sc.name, "External Sidechain");
    EXPECT_EQ(sc.id, 9333635u);
    EXPECT_EQ(sc.kind, ParamKind::boolean);
    EXPECT_FALSE(sc.descriptor);
    EXPECT_EQ(*gate.find_id(9333635u), 1u);
    // build_param_set leaves the vocoder out by its id, while fet gets no switch because its row
    // reports no sidechain. Both therefore keep just the one table record.
    EXPECT_EQ(build_param_set(effect_row("vocoder"), table).infos.size(), 1u);
    EXPECT_EQ(build_param_set(effect_row("fet"), table).infos.size(), 1u);
    EXPECT_TRUE(build_param_set(effect_row("fet"), table).snap_classic);
    EXPECT_FALSE(build_param_set(effect_row("gate"), table).snap_classic);

    // One key matches by its "_table" ending, one is in the list of regenerating keys, and the
    // reverb mix is in neither. The same table on the synth row gives false even for osc1_table,
    // because the flag is tied to vasp.
    std::vector<ParamDescriptor> synth = {{"osc1_table", "enum", "", 0, 159, 0},
                                          {"fx_reverb_size", "", "", 0, 1, 0.5},
                                          {"fx_reverb_mix", "", "", 0, 1, 0.5}};
    ParamSet vasp = build_param_set(instrument_row("vasp"), synth);
    EXPECT_TRUE(vasp.infos[0].regenerates);
    EXPECT_TRUE(vasp.infos[1].regenerates);
    EXPECT_FALSE(vasp.infos[2].regenerates);
    EXPECT_FALSE(build_param_set(instrument_row("synth"), synth).infos[0].regenerates);
}

TEST(ParamSets, DefaultIsClamped) {
    // The default of 40 lies above the range and is lowered to 12; unlike reversed bounds, it does
    // not stop the process.
    ParamSet set = one_param_set("eq", {"gain", "dB", "", -12, 12, 40});
    EXPECT_EQ(set.infos[0].default_value, 12);
}

TEST(ParamSetsDeathTest, BrokenTablesStop) {
    std::vector<ParamDescriptor> inverted = {{"a", "", "", 2, 1, 1}};
    // The statement runs in a child process, so the abort does not end the test run, and the
    // pattern is matched against what broken printed to stderr.
    EXPECT_DEATH(build_param_set(effect_row("eq"), inverted), "minimum above its maximum");
    std::vector<ParamDescriptor> twice = {{"a", "", "", 0, 1, 0}, {"a", "", "", 0, 1, 0}};
    EXPECT_DEATH(build_param_set(effect_row("eq"), twice), "eq: parameter id collision on 'a'");
}

TEST(ParamValues, Sanitize) {
    ParamSet stepped = one_param_set("synth", {"voices", "voices", "", 1, 16, 8});
    // A half rounds away from zero, so 2.5 gives 3 and not the even 2. NaN and infinity fall back
    // to the default 8, whereas the finite 99 is clamped to the maximum 16.
    EXPECT_EQ(sanitize_param_value(stepped, 0, 7.6), 8);
    EXPECT_EQ(sanitize_param_value(stepped, 0, 2.5), 3);
    EXPECT_EQ(sanitize_param_value(stepped, 0, NAN), 8);
    EXPECT_EQ(sanitize_param_value(stepped, 0, INFINITY), 8);
    EXPECT_EQ(sanitize_param_value(stepped, 0, 99), 16);
    ParamSet cont = one_param_set("eq", {"mix", "%", "", 0, 100, 50});
    // A continuous value keeps its fraction and is only clamped.
    EXPECT_EQ(sanitize_param_value(cont, 0, 33.3), 33.3);
    EXPECT_EQ(sanitize_param_value(cont, 0, -1), 0);
}

struct TextCase {
    ParamDescriptor desc;
    double value;
    const char* text;
};

TEST(ParamValues, Texts) {
    const char* bands = "0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut, 5 notch, 6 band-pass, 7 tilt";
    // Booleans switch at 0.5. Enumerated values are rounded and clamped before the label is looked
    // up, so 3.4 gives label 3 and 9 gives label 7; where the description yields no full label
    // list, the number is printed. Times change to seconds at 1000 ms and frequencies print in kHz
    // at 1500 Hz, and semitones carry a sign even at zero.
    TextCase cases[] = {
        {{"on", "bool", "", 0, 1, 0}, 0.5, "On"},
        {{"on", "bool", "", 0, 1, 0}, 0.49, "Off"},
        {{"b1_type", "enum", bands, 0, 7, 0}, 3.4, "low cut"},
        {{"b1_type", "enum", bands, 0, 7, 0}, 9, "tilt"},
        {{"mode", "enum", "0 off, 2 hard", 0, 2, 0}, 2, "2"},
        {{"voices", "voices", "", 1, 16, 8}, 7.6, "8 voices"},
        {{"band", "band", "", 0, 24, 1}, 3, "3"},
        {{"oct", "oct", "", -3, 3, 0}, 2, "2 oct"},
        {{"amount", "", "", 0, 1, 0}, 0.25, "0.250"},
        {{"mix", "%", "", 0, 100, 0}, 50, "50%"},
        {{"decay", "s", "", 0, 10, 0}, 1.234, "1.23 s"},
        {{"gain", "dB", "", -24, 24, 0}, -6, "-6.0 dB"},
        {{"time", "ms", "", 0, 5000, 0}, 999.94, "999.9 ms"},
        {{"time", "ms", "", 0, 5000, 0}, 1000, "1.00 s"},
        {{"time", "ms", "", 0, 5000, 0}, 1250, "1.25 s"},
        {{"freq", "Hz", "", 20, 20000, 20}, 440, "440.0 Hz"},
        {{"freq", "Hz", "", 20, 20000, 20}, 1500, "1.50 kHz"},
        {{"ratio", ":1", "", 1, 20, 1}, 4, "4.0:1"},
        {{"pitch", "st", "", -12, 12, 0}, 1.5, "+1.50 st"},
        {{"pitch", "st", "", -12, 12, 0}, 0, "+0.00 st"},
        {{"detune", "cents", "", -50, 50, 0}, 12, "12.00 cents"},
    };
    for (const TextCase& c : cases) {
        ParamSet set = one_param_set("eq", c.desc);
        EXPECT_EQ(param_value_text(set, 0, c.value), c.text) << c.desc.key << " " << c.value;
    }
}

struct ParseCase {
    ParamDescriptor desc;
    const char* text;
    std::optional<double> value;
};

TEST(ParamValues, Parsing) {
    const char* bands = "0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut, 5 notch, 6 band-pass, 7 tilt";
    // Units scale before clamping: "1.5 kHz" gives 1500 and "50 kHz" ends at 20000. A bare "k" and
    // "sec" are not scaled; the "k" case has a minimum of 0 so that clamping cannot hide its 2.5.
    // "1e999" gives the default 0, not the maximum 24. Labels match in any letter case and with
    // underscores for blanks, and Unicode blanks around the text are trimmed.
    ParseCase cases[] = {
        {{"freq", "Hz", "", 20, 20000, 20}, "1.5 kHz", 1500},
        {{"freq", "Hz", "", 20, 20000, 20}, "2.5 KHZ", 2500},
        {{"freq", "Hz", "", 0, 20000, 20}, "2.5 k", 2.5},
        {{"freq", "Hz", "", 20, 20000, 20}, "50 kHz", 20000},
        {{"time", "ms", "", 0, 5000, 0}, "2 s", 2000},
        {{"time", "ms", "", 0, 5000, 0}, "2 sec", 2},
        {{"gain", "dB", "", -24, 24, 0}, "-6 dB", -6},
        {{"gain", "dB", "", -24, 24, 0}, "+3", 3},
        {{"gain", "dB", "", -24, 24, 0}, ".5", 0.5},
        {{"gain", "dB", "", -24, 24, 0}, "1e1", 10},
        {{"gain", "dB", "", -24, 24, 0}, "abc", std::nullopt},
        {{"gain", "dB", "", -24, 24, 0}, "", std::nullopt},
        {{"gain", "dB", "", -24, 24, 0}, "1.2.3", std::nullopt},
        {{"gain", "dB", "", -24, 24, 0}, "1e999", 0},
        {{"on", "bool", "", 0, 1, 0}, "On", 1},
        {{"on", "bool", "", 0, 1, 0}, "  YES ", 1},
        {{"on", "bool", "", 0, 1, 0}, "false", 0},
        {{"on", "bool", "", 0, 1, 0}, "0.7", 1},
        {{"b1_type", "enum", bands, 0, 7, 0}, "low shelf", 1},
        {{"b1_type", "enum", bands, 0, 7, 0}, "LOW_SHELF", 1},
        {{"b1_type", "enum", bands, 0, 7, 0}, "3", 3},
        {{"pitch", "st", "", -12, 12, 0}, "\xE2\x80\x83" "2\xC2\xA0", 2},
    };
    for (const ParseCase& c : cases) {
        ParamSet set = one_param_set("eq", c.desc);
        auto v = param_text_value(set, 0, c.text);
        EXPECT_EQ(v.has_value(), c.value.has_value()) << c.text;
        // Values are compared only when both sides hold one, so a mismatch is reported above
        // without reading an empty optional.
        if (v && c.value) {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
        }
    }
    ParamSet set = one_param_set("eq", {"gain", "dB", "", -24, 24, 0});
    // The byte 0xFF never occurs in UTF-8, so the text is refused despite its digit. The literal
    // is split because "1" would otherwise be read as part of the hex escape.
    EXPECT_FALSE(param_text_value(set, 0, "\xFF" "1"));
}

TEST(ParamValues, MidiControllers) {
    ParamSet hz = one_param_set("eq", {"freq", "Hz", "", 20, 20000, 20});
    EXPECT_DOUBLE_EQ(midi_cc_to_value(hz, 0, 0), 20);
    // With a positive minimum the sweep is logarithmic: 20 * 1000^(64/127) is about 649.9, far
    // below the linear midpoint near 10000.
    EXPECT_NEAR(midi_cc_to_value(hz, 0, 64), 649.9, 0.05);
    EXPECT_DOUBLE_EQ(midi_cc_to_value(hz, 0, 127), 20000);
    // Controller values above 127 count as 127.
    EXPECT_DOUBLE_EQ(midi_cc_to_value(hz, 0, 200), 20000);
    ParamSet db = one_param_set("eq", {"gain", "dB", "", -60, 0, 0});
    EXPECT_DOUBLE_EQ(midi_cc_to_value(db, 0, 0), -60);
    // 127 / 2 is integer division and gives 63. A range with a negative minimum sweeps linearly,
    // so the expected value is about -30.24.
    EXPECT_NEAR(midi_cc_to_value(db, 0, 127 / 2), -60 + 60 * (63.0 / 127.0), 1e-12);
    // A range starting at zero cannot sweep logarithmically.
    ParamSet zero = one_param_set("eq", {"time", "ms", "", 0, 1000, 0});
    // Linear again: 1000 * 63 / 127 is about 496.06.
    EXPECT_NEAR(midi_cc_to_value(zero, 0, 127 / 2), 1000 * 63.0 / 127.0, 1e-9);
}

}  // namespace
}  // namespace quelvor::clap
