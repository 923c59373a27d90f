#include "dsp/tuning/tune_scale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace quelvor {
namespace {

struct NameCase {
    std::string_view text;
    std::optional<std::uint32_t> want;
};

TEST(TuneScale, KeyNames) {
    const NameCase cases[] = {
        {"C", 0},     {"c#", 1},    {"Db", 1},   {"  F#  ", 6}, {"bb", 10},        {"BB", 10},
        {"b", 11},    {"Ab", 8},    {"\tE\n", 4}, {"Fb", {}},   {"E#", {}},        {"B#", {}},
        {"Cb", {}},   {"", {}},     {"   ", {}}, {"C4", {}},    {"F##", {}},       {"F \xE2\x99\xAF", {}},
        {"F #", {}},  {"0", {}},    {"Bbb", {}},
        {"\u00a0Eb\u3000", 3}, {"\u00a0\u2003", {}},  // white space of any script
    };
    for (const auto& c : cases) EXPECT_EQ(parse_key_name(c.text), c.want) << '"' << c.text << '"';
}

TEST(TuneScale, ScaleNames) {
    const NameCase cases[] = {
        {"Natural Minor", 1}, {"Pentatonic", 8},       {"pentatonic-minor", 9}, {"minor blues", 10},
        {"Custom", 13},       {"aeolian mode", {}},    {"Harmonic-Minor", 11},  {"  harmonic minor ", 11},
        {"ionian", 0},        {"", {}},                {"3", {}},               {"major__pentatonic", {}},
        {"\u3000Dorian\u00a0", 3}, {"\u00a0", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_scale_name(c.text), c.want) << '"' << c.text << '"';
}

TEST(TuneScale, EveryRowReadsBackByNameAndDisplayName) {
    auto rows = tune_scales();
    ASSERT_EQ(rows.size(), tune_scale_count);
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(parse_scale_name(rows[i].name), i);
        EXPECT_EQ(parse_scale_name(rows[i].display_name), i);
        for (std::size_t k = 1; k < rows[i].pitch_classes.size(); ++k)
            EXPECT_LT(rows[i].pitch_classes[k - 1], rows[i].pitch_classes[k]);
    }
    EXPECT_TRUE(rows[tune_scale_custom].pitch_classes.empty());
}

TEST(TuneScale, MaskRotatesByKey) {
    auto a_minor = scale_mask(9, 1);
    const bool want[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
    for (int pc = 0; pc < 12; ++pc) EXPECT_EQ(a_minor[pc], want[pc]) << pc;
    auto none = scale_mask(0, 13);
    for (bool b : none) EXPECT_FALSE(b);
}

}  // namespace
}  // namespace quelvor
