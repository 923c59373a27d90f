/*
 * Checks the embedded catalogue against expected rows, and the lookups against the catalogue
 * itself. The two case tables fix ids, names, order and list lengths; further tests count units,
 * bound the descriptions, check the rules each parameter list keeps and sample single defaults and
 * row numbers. Lookups are compared by address, since a built-in must be found as the one row in
 * the catalogue and not as a copy. The last tests run the quelvor-engine tool and compare its JSON
 * with the same rows, so a change to the catalogue data usually needs a matching change here.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "services/json/json.h"
#include "support/rt_check.h"
#include "support/run_tool.h"

namespace quelvor {
namespace {

// What a row must look like; `params` is the length of its parameter list.
struct RowCase {
    std::string_view id;
    std::string_view name;
    bool instrument;
    std::size_t params;
};

// Order counts: expect_rows compares entry i with row i, so a row inserted in the middle of the
// data must go to the same place here.
constexpr std::array<RowCase, 45> k_table = {{
    {"eq", "EQ", false, 244},
    {"compressor", "Compressor", false, 10},
    {"gate", "Gate", false, 5},
    {"deesser", "De-esser", false, 3},
    {"saturator", "Saturator", false, 10},
    {"limiter", "Limiter", false, 3},
    {"delay", "Delay", false, 14},
    {"reverb", "Reverb", false, 14},
    {"amp", "Amp", false, 8},
    {"hendrove", "Hendrove", false, 10},
    {"multiband", "Multiband Compressor", false, 13},
    {"imager", "Stereo Imager", false, 3},
    {"transient", "Transient Shaper", false, 2},
    {"chorus", "Chorus", false, 5},
    {"tune", "Vocal Tune", false, 37},
    {"synth", "Basic Synth", true, 8},
    {"vasp", "Vasp", true, 501},
    {"drums", "Drum Kit", true, 12},
    {"gurnick", "Gurnick", true, 16},
    {"fenlowe", "Fenlowe", false, 13},
    {"pelk", "Pelk", true, 30},
    {"thessow", "Thessow", true, 30},
    {"lurra", "Lurra", false, 10},
    {"sampled", "Ulvan", true, 12},
    {"vintrel", "Vintrel", true, 195},
    {"click", "Click", true, 5},
    {"fet", "FET Compressor", false, 7},
    {"opto", "Opto Compressor", false, 5},
    {"buscomp", "Bus Compressor", false, 8},
    {"clipper", "Clipper", false, 5},
    {"utility", "Utility", false, 4},
    {"mireth", "Mireth", false, 2},
    {"tubeeq", "Tube EQ", false, 10},
    {"retro", "Retro", false, 14},
    {"bassenh", "Bass Enhancer", false, 4},
    {"voice", "Voice Shifter", false, 13},
    {"resonance", "Resonance Suppressor", false, 11},
    {"rider", "Vocal Rider", false, 6},
    {"halftime", "Halftime / Stutter", false, 7},
    {"orvando", "Orvando", false, 9},
    {"pravolt", "Pravolt", true, 11},
    {"vocoder", "Talvey", false, 28},
    {"phaser", "Phaser", false, 8},
    {"flanger", "Flanger", false, 8},
    {"tremolo", "Tremolo / Auto-pan", false, 7},
}};

constexpr std::array<RowCase, 8> k_extra = {{
    {"shimmer", "Shimmer Reverb", false, 10},
    {"ott", "Multiband Squash", false, 5},
    {"distortion", "Distortion", false, 12},
    {"shifter", "Frequency Shifter", false, 5},
    {"gater", "Gater", false, 5},
    {"autowah", "Auto-Wah", false, 8},
    {"pump", "Pump", false, 6},
    {"bexlow", "Bexlow", false, 27},
}};

void expect_rows(std::span<const BuiltinDescriptor> rows, std::span<const RowCase> cases) {
    // A fatal check, because the loop below indexes `rows` by the positions of `cases`.
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].id));
        EXPECT_EQ(rows[i].id, cases[i].id);
        EXPECT_EQ(rows[i].name, cases[i].name);
        EXPECT_EQ(rows[i].instrument, cases[i].instrument);
        EXPECT_EQ(rows[i].params.size(), cases[i].params);
        // Compares addresses: the lookup must return this very row, which also fails if another
        // row with the same id were found first.
        EXPECT_EQ(find_builtin(cases[i].id), &rows[i]);
    }
}

TEST(Catalogue, TableRowsInOrder) { expect_rows(catalogue_table(), k_table); }

TEST(Catalogue, ExtraRows) { expect_rows(catalogue_extra(), k_extra); }

// Units counted once per distinct list.
std::map<std::string, int> unit_histogram(std::span<const BuiltinDescriptor> rows, std::size_t& lists,
                                          std::size_t& params) {
    // The address of the first element identifies a list. Rows that share a list have the same
    // address, and the loader refuses empty lists, so two different lists cannot be confused.
    std::set<const ParamDescriptor*> seen;
    std::map<std::string, int> units;
    // Both counts are outputs and are overwritten here, whatever the caller passed in.
    params = 0;
    for (const auto& row : rows) {
        // A shared list is counted with the first row that uses it and skipped for later ones.
        if (!seen.insert(row.params.data()).second) continue;
        params += row.params.size();
        for (const auto& p : row.params) ++units[std::string(p.unit)];
    }
    lists = seen.size();
    return units;
}

TEST(Catalogue, TableUnitVocabulary) {
    std::size_t lists = 0, params = 0;
    auto units = unit_histogram(catalogue_table(), lists, params);
    // One fewer than the 45 rows, because pelk and thessow share a list. The lengths in k_table
    // add up to 1380, and taking off the shared 30 once gives 1350.
    EXPECT_EQ(lists, 44u);
    EXPECT_EQ(params, 1350u);
    const std::map<std::string, int> expected = {
        {"", 366},     {"enum", 276}, {"bool", 210}, {"dB", 169},  {"Hz", 84},    {"ms", 77},   {"st", 35},
        {"Q", 26},     {"dB/oct", 24}, {"slot", 17}, {"cents", 12}, {"beats", 8},  {":1", 7},    {"steps", 7},
        {"oct", 6},    {"note", 5},   {"voices", 5}, {"s", 4},     {"deg", 3},    {"%", 2},     {"band", 1},
        {"vel", 1},    {"us", 1},     {"int", 1},    {"bits", 1},  {"bands", 1},  {"stages", 1},
    };
    // Comparing whole maps catches a new or misspelt unit as well as a wrong count.
    EXPECT_EQ(units, expected);
}

TEST(Catalogue, ExtraUnitVocabulary) {
    std::size_t lists = 0, params = 0;
    auto units = unit_histogram(catalogue_extra(), lists, params);
    EXPECT_EQ(lists, 8u);
    // No list is shared here, so this is the plain sum of the lengths in k_extra.
    EXPECT_EQ(params, 78u);
    const std::map<std::string, int> expected = {
        {"", 27}, {"enum", 23}, {"bool", 4}, {"dB", 4}, {"Hz", 7}, {"ms", 6},
        {"beats", 1}, {"note", 4}, {"s", 1}, {"oct.", 1},
    };
    EXPECT_EQ(units, expected);
}

// Lengths are in bytes. The shortest text must match exactly while the longest is only an upper
// limit, so a text may grow up to the limit, but changing the shortest one means changing the
// number in the test.
void expect_description_bounds(std::span<const BuiltinDescriptor> rows, std::size_t shortest,
                               std::size_t longest) {
    // Start values that the first row replaces, whatever its length.
    std::size_t lo = SIZE_MAX, hi = 0;
    for (const auto& row : rows) {
        lo = std::min(lo, row.description.size());
        hi = std::max(hi, row.description.size());
        EXPECT_EQ(row.description.find('\n'), std::string_view::npos) << row.id;
        EXPECT_NE(row.description.front(), ' ') << row.id;
        EXPECT_NE(row.description.back(), ' ') << row.id;
    }
    EXPECT_EQ(lo, shortest);
    EXPECT_LE(hi, longest);
}

TEST(Catalogue, DescriptionsAreOneParagraph) {
    // The longest texts name their built-in's commands, so the bound has room.
    expect_description_bounds(catalogue_table(), 69, 964);
    expect_description_bounds(catalogue_extra(), 114, 309);
}

// The loader holds only row ids to this alphabet and not parameter keys, so for keys the rule
// rests on this check.
bool plain_key(std::string_view key) {
    if (key.empty()) return false;
    for (char ch : key)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
    return true;
}

// Checks one row's list on its own, then against the two functions that read it, default_param_map
// and param_index.
void expect_list_invariants(const BuiltinDescriptor& row) {
    SCOPED_TRACE(std::string(row.id));
    ASSERT_FALSE(row.params.empty());
    std::set<std::string_view> keys;
    for (const auto& p : row.params) {
        EXPECT_TRUE(plain_key(p.key)) << p.key;
        EXPECT_TRUE(keys.insert(p.key).second) << "repeated key " << p.key;
        EXPECT_LE(p.min, p.default_value) << p.key;
        EXPECT_LE(p.default_value, p.max) << p.key;
        EXPECT_FALSE(p.description.empty()) << p.key;
        // A switch is stored as a number like other parameters, so its range has to be exactly 0
        // to 1.
        if (p.unit == "bool") {
            EXPECT_EQ(p.min, 0.0) << p.key;
            EXPECT_EQ(p.max, 1.0) << p.key;
        }
    }
    // Read back key by key, the default map holds exactly the list's defaults.
    ParamMap map = default_param_map(row.id);
    // Equal sizes together with each key being found below leave no room for a stray entry in the
    // map.
    EXPECT_EQ(map.size(), row.params.size());
    for (std::size_t i = 0; i < row.params.size(); ++i) {
        const auto& p = row.params[i];
        auto it = map.find(p.key);
        ASSERT_NE(it, map.end()) << p.key;
        EXPECT_EQ(it->second, p.default_value) << p.key;
        // Holds only while keys are unique: param_index returns the first match, so a repeated key
        // would give the earlier index.
        EXPECT_EQ(param_index(row, p.key), static_cast<int>(i));
    }
}

TEST(Catalogue, EveryListKeepsItsInvariants) {
    for (const auto& row : catalogue_table()) expect_list_invariants(row);
    for (const auto& row : catalogue_extra()) expect_list_invariants(row);
}

TEST(Catalogue, EnumeratedChoicesAreWholeNumbers) {
    for (auto rows : {catalogue_table(), catalogue_extra()})
        for (const auto& row : rows)
            for (const auto& p : row.params) {
                if (p.unit != "enum") continue;
                // The cast to long drops the fraction, so only whole numbers compare equal: 2.0
                // stays 2.0, but 2.5 becomes 2 and fails.
                EXPECT_EQ(p.min, static_cast<double>(static_cast<long>(p.min))) << row.id << "." << p.key;
                EXPECT_EQ(p.max, static_cast<double>(static_cast<long>(p.max))) << row.id << "." << p.key;
                EXPECT_EQ(p.default_value, static_cast<double>(static_cast<long>(p.default_value)))
                    << row.id << "." << p.key;
            }
}

TEST(Catalogue, FormerIdFindsTheAnalogSynth) {
    const BuiltinDescriptor* vintrel = find_builtin("vintrel");
    ASSERT_NE(vintrel, nullptr);
    // The letter case must not matter at any position, and the result must be the same row object
    // as for the current id.
    for (std::string_view former : {"quenrick", "QUENRICK", "QuenRick", "qUeNrIcK"})
        EXPECT_EQ(find_builtin(former), vintrel) << former;
    EXPECT_EQ(default_param_map("QuEnRiCk"), default_param_map("vintrel"));
    // Only the former id is folded; the lookup is otherwise exact.
    for (std::string_view miss : {"Vintrel", "VINTREL", "vintrel ", " vintrel", "quenrick ", "quenric", "qu\xc3\xa9nrick"})
        EXPECT_EQ(find_builtin(miss), nullptr) << miss;
}

TEST(Catalogue, LookupsWithoutARow) {
    const BuiltinDescriptor* bexlow = find_builtin("bexlow");
    ASSERT_NE(bexlow, nullptr);
    EXPECT_EQ(bexlow->params.size(), 27u);
    EXPECT_FALSE(bexlow->instrument);
    using namespace std::string_view_literals;
    // The sv suffix keeps the real length. "eq\0"sv has three bytes and must miss, while a plain
    // literal would end at the zero byte and find eq.
    for (std::string_view miss : {"Bexlow"sv, ""sv, "nope"sv, "eq2"sv, "eq\0"sv}) {
        EXPECT_EQ(find_builtin(miss), nullptr) << miss;
        EXPECT_TRUE(default_param_map(miss).empty()) << miss;
    }
    EXPECT_EQ(param_index(*bexlow, "Key"), -1);
    // Index 0 is a valid result, so callers have to compare with -1 and not treat 0 as missing.
    EXPECT_EQ(param_index(*bexlow, "key"), 0);
}

TEST(Catalogue, SlicerAndCrateSamplerShareOneList) {
    const BuiltinDescriptor* pelk = find_builtin("pelk");
    const BuiltinDescriptor* thessow = find_builtin("thessow");
    ASSERT_NE(pelk, nullptr);
    ASSERT_NE(thessow, nullptr);
    // Equal addresses mean one stored list, not two with equal contents. The rows still have their
    // own descriptions.
    EXPECT_EQ(pelk->params.data(), thessow->params.data());
    EXPECT_NE(pelk->description, thessow->description);
    ParamMap a = default_param_map("pelk");
    EXPECT_EQ(a.size(), 30u);
    EXPECT_EQ(a, default_param_map("thessow"));
}

TEST(Catalogue, WavetableSynthMapIsInByteOrder) {
    ParamMap map = default_param_map("vasp");
    ASSERT_EQ(map.size(), 501u);
    std::string previous;
    for (const auto& [key, value] : map) {
        // Strictly less, so the order is checked and a repeat excluded. `previous` starts empty,
        // which makes an empty first key fail too.
        EXPECT_LT(previous, key);
        previous = key;
    }
    // Position in the map's key order, which is not the row number that param_index gives.
    auto pos = [&](std::string_view key) {
        auto it = map.find(key);
        EXPECT_NE(it, map.end()) << key;
        return std::distance(map.begin(), it);
    };
    // Byte order compares character by character: '1' sorts before '2', so step 10 comes before
    // step 2.
    EXPECT_LT(pos("lfo1_s10"), pos("lfo1_s2"));
    EXPECT_LT(pos("osc1_level"), pos("osc1_octave"));
    // Row numbers the engine addresses directly.
    const BuiltinDescriptor* vasp = find_builtin("vasp");
    ASSERT_NE(vasp, nullptr);
    // These are positions in the list as loaded. Adding or removing a parameter further up shifts
    // all those after it, and 500 is the last of the 501.
    EXPECT_EQ(param_index(*vasp, "filter1_cutoff"), 88);
    EXPECT_EQ(param_index(*vasp, "env1_decay_ms"), 104);
    EXPECT_EQ(param_index(*vasp, "fx_dist_on"), 362);
    EXPECT_EQ(param_index(*vasp, "fx_pump_trigger"), 500);
    EXPECT_EQ(map.at("osc1_on"), 1.0);
    EXPECT_EQ(map.at("osc2_on"), 0.0);
    EXPECT_EQ(map.at("env1_sustain"), 1.0);
    EXPECT_EQ(map.at("env3_sustain"), 0.0);
    EXPECT_EQ(vasp->params[110].description, "modulation envelope 2: attack");
}

TEST(Catalogue, RepeatedBlocksCarryTheirOwnValues) {
    ParamMap eq = default_param_map("eq");
    // The first and last of the numbered blocks have different defaults, so filling all of them
    // from one block would show.
    EXPECT_EQ(eq.at("b1_freq"), 300.0);
    EXPECT_EQ(eq.at("b24_freq"), 100.0);
    const BuiltinDescriptor* eq_row = find_builtin("eq");
    ASSERT_NE(eq_row, nullptr);
    EXPECT_EQ(eq_row->params[static_cast<std::size_t>(param_index(*eq_row, "b7_on"))].description, "band 7 on/off");

    const BuiltinDescriptor* vintrel = find_builtin("vintrel");
    ASSERT_NE(vintrel, nullptr);
    EXPECT_EQ(param_index(*vintrel, "cutoff"), 39);
    // Rows 104 to 183 are 80 entries, which fits 16 steps of five parameters each.
    EXPECT_EQ(param_index(*vintrel, "seq_s1_note"), 104);
    EXPECT_EQ(param_index(*vintrel, "seq_s16_glide"), 183);
    // The last of the 195 rows, so a parameter added or lost anywhere before it changes this
    // number.
    EXPECT_EQ(param_index(*vintrel, "spring_tone"), 194);
    ParamMap v = default_param_map("vintrel");
    // Blocks of the same shape differ in single values, such as 6 and -5 here, and copying one
    // block's defaults to the next would lose that.
    EXPECT_EQ(v.at("osc2_fine"), 6.0);
    EXPECT_EQ(v.at("osc3_fine"), -5.0);
    EXPECT_EQ(v.at("osc3_wave"), 0.0);
    EXPECT_EQ(v.at("mod1_src"), 1.0);
    EXPECT_EQ(v.at("mod2_src"), 0.0);
    EXPECT_EQ(v.at("lfo2_rate"), 0.4);

    ParamMap tune = default_param_map("tune");
    for (std::string_view note : {"note_c", "note_cs", "note_fs", "note_b"}) EXPECT_EQ(tune.at(std::string(note)), 1.0);
    // The single-effect rows keep their own defaults where they differ from the rack.
    EXPECT_EQ(default_param_map("distortion").at("type"), 1.0);
    const BuiltinDescriptor* wah = find_builtin("autowah");
    ASSERT_NE(wah, nullptr);
    // Spelled with a full stop, unlike the "oct" used in the table rows; the unit counts above
    // treat them as two units.
    EXPECT_EQ(wah->params[static_cast<std::size_t>(param_index(*wah, "range"))].unit, "oct.");
}

TEST(Catalogue, LookupNeitherAllocatesNorLocks) {
    ASSERT_NE(find_builtin("eq"), nullptr);  // the first call builds the catalogue
    // Opened after the first lookup, because building the catalogue allocates and would be
    // counted.
    testing::RtScope scope;
    int found = 0;
    // Takes each way through the lookup: hits in the table and among the extra rows, the folded
    // former id, and misses, which scan both lists to the end.
    for (std::string_view id : {"eq", "tremolo", "bexlow", "QUENRICK", "vintrel", "nope", ""})
        found += find_builtin(id) != nullptr ? 1 : 0;
    EXPECT_TRUE(scope.counts().clean());
    // Five of the seven ids have a row; "nope" and the empty id do not.
    EXPECT_EQ(found, 5);
}

TEST(Catalogue, EveryFactoryIdHasARow) {
    for (const auto& c : k_table) EXPECT_NE(find_builtin(c.id), nullptr);
    for (const auto& c : k_extra) EXPECT_NE(find_builtin(c.id), nullptr);
    // The former id has no row of its own and is in neither case table, so it needs its own check.
    EXPECT_NE(find_builtin("quenrick"), nullptr);
}

// quelvor-engine's params verb prints the row as one JSON object.
testing::ToolRun run_params_verb(const std::string& id) { return testing::run_tool("quelvor-engine", {"params", id}); }

TEST(ParamsVerb, PrintsTheRowInFieldOrder) {
    // The last id is the former one in mixed case. The expected values come from the row found, so
    // the tool has to print "vintrel" as the id and not echo its argument.
    for (std::string_view id : {"compressor", "pravolt", "vasp", "bexlow", "QuenRick"}) {
        SCOPED_TRACE(std::string(id));
        testing::ToolRun r = run_params_verb(std::string(id));
        ASSERT_EQ(r.exit_code, 0);
        auto doc = json::parse_record(r.out);
        ASSERT_TRUE(doc.has_value()) << doc.error();
        const BuiltinDescriptor* row = find_builtin(id);
        ASSERT_NE(row, nullptr);
        std::vector<std::string> fields;
        for (const auto& [k, v] : doc->items()) fields.push_back(k);
        // The order is part of the check. These names are not in alphabetical order, so output
        // sorted by key would fail.
        EXPECT_EQ(fields, (std::vector<std::string>{"id", "name", "instrument", "description", "params"}));
        EXPECT_EQ((*doc)["id"].get<std::string>(), row->id);
        EXPECT_EQ((*doc)["name"].get<std::string>(), row->name);
        EXPECT_EQ((*doc)["instrument"].get<bool>(), row->instrument);
        EXPECT_EQ((*doc)["description"].get<std::string>(), row->description);
        const auto& params = (*doc)["params"];
        ASSERT_TRUE(params.is_array());
        // Fatal, because the loop uses the same index for the printed list and the row's own list.
        ASSERT_EQ(params.size(), row->params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            const auto& p = params[i];
            std::vector<std::string> pf;
            for (const auto& [k, v] : p.items()) pf.push_back(k);
            // The field is printed as "default", although the struct member is default_value.
            ASSERT_EQ(pf, (std::vector<std::string>{"key", "unit", "description", "min", "max", "default"}));
            EXPECT_EQ(p["key"].get<std::string>(), row->params[i].key);
            EXPECT_EQ(p["unit"].get<std::string>(), row->params[i].unit);
            EXPECT_EQ(p["description"].get<std::string>(), row->params[i].description);
            // Compared exactly, so the tool must print enough digits for a number to read back as
            // the same double.
            EXPECT_EQ(p["min"].get<double>(), row->params[i].min);
            EXPECT_EQ(p["max"].get<double>(), row->params[i].max);
            EXPECT_EQ(p["default"].get<double>(), row->params[i].default_value);
        }
    }
}

TEST(ParamsVerb, UnknownIdFails) {
    // The first id differs from a real one only by its capital letter, so the tool must not fold
    // case either.
    for (std::string_view id : {"Bexlow", "nope", ""}) {
        testing::ToolRun r = run_params_verb(std::string(id));
        EXPECT_EQ(r.exit_code, 1) << id;
        // A failed call must leave its standard result empty, so a caller that parses the output
        // never gets half an object.
        EXPECT_TRUE(r.out.empty()) << id;
    }
}

}  // namespace
}  // namespace quelvor
