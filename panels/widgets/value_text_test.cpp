// Value texts, typed values and the step rule, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "widgets/value_text.h"

namespace quelvor::widgets {
namespace {

// Several rows sit beside a rule's limit. Db 0.04 is inside the zero window and 0.05 is not; Ms
// 99.96 still takes the one-decimal rule although it rounds to 100. For notes, 59.5 rounds up to
// 60, while -3 and 200 are clamped to 0 and 127.
TEST(ValueText, FormatParamValueByKind) {
  struct Case {
    ValueKind kind;
    double v;
    const char* text;
  } cases[] = {
      {ValueKind::Db, 0.04, "0.0 dB"},     {ValueKind::Db, -0.04, "0.0 dB"},   {ValueKind::Db, 0.06, "+0.1 dB"},
      {ValueKind::Db, -3, "-3.0 dB"},      {ValueKind::Db, 0.05, "+0.1 dB"},   {ValueKind::Cents, 0.49, "0 ct"},
      {ValueKind::Cents, 0.5, "+0 ct"},    {ValueKind::Cents, -12.4, "-12 ct"}, {ValueKind::Percent, 0.125, "12 %"},
      {ValueKind::Ms, 99.96, "100.0 ms"},  {ValueKind::Ms, 100, "100 ms"},     {ValueKind::Hz, 99.95, "100.0 Hz"},
      {ValueKind::Hz, 150, "150 Hz"},      {ValueKind::Hz, 1234.5, "1.23 kHz"}, {ValueKind::Hz, 12345, "12.3 kHz"},
      {ValueKind::Hz, 999.6, "1000 Hz"},   {ValueKind::Hz, 9999.9, "10.00 kHz"}, {ValueKind::Note, 59.5, "C4"},
      {ValueKind::Note, -3, "C-1"},        {ValueKind::Note, 200, "G9"},       {ValueKind::Note, 61, "C#4"},
      {ValueKind::Plain, 12.5, "12.50"},   {ValueKind::Ratio, 4, "4.0:1"},     {ValueKind::Semitones, 0.04, "0.0 st"},
      {ValueKind::Semitones, -7, "-7.0 st"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_param_value(c.kind, c.v), c.text) << c.v;
}

TEST(ValueText, FormatWithUnitAndTies) {
  // This rule set has no zero window, so zero carries a plus and -0.01 keeps its minus after
  // rounding.
  EXPECT_EQ(format_with_unit(0, "dB"), "+0.0 dB");
  EXPECT_EQ(format_with_unit(-0.01, "dB"), "-0.0 dB");
  EXPECT_EQ(format_with_unit(0.125, ""), "12%");
  EXPECT_EQ(format_with_unit(50, "Hz"), "50 Hz");
  EXPECT_EQ(format_with_unit(0, "beats"), "free");
  EXPECT_EQ(format_with_unit(-1, "beats"), "free");
  EXPECT_EQ(format_with_unit(0.25, "beats"), "0.25 bt");
  // A unit without a rule of its own gets two decimals, a space and its own text.
  EXPECT_EQ(format_with_unit(3, "st"), "3.00 st");
  EXPECT_EQ(format_with_unit(0.7, "Q"), "Q 0.70");
  // 12.5, 13.5 and 0.125 are exact in binary, so these are true ties and show the rounding to
  // even.
  EXPECT_EQ(fixed(12.5, 0), "12");
  EXPECT_EQ(fixed(13.5, 0), "14");
  EXPECT_EQ(fixed(0.125, 2), "0.12");
  EXPECT_EQ(value_text_for_unit(0.7, "Q"), "0.70") << "a Q knob shows two decimals without the prefix";
  EXPECT_EQ(ms_fine_text(5), "5.00 ms");
  // The same kind of tie goes up here, because the value is rounded away from zero before it is
  // formatted.
  EXPECT_EQ(whole_number_text(2.5), "3");
}

TEST(ValueText, KindOfUnitAndSnap) {
  EXPECT_EQ(value_kind_of_unit(""), ValueKind::Percent);
  EXPECT_EQ(value_kind_of_unit("Q"), ValueKind::Plain);
  EXPECT_EQ(value_kind_of_unit("hz"), ValueKind::Plain) << "case-sensitive";
  EXPECT_EQ(value_kind_of_unit(":1"), ValueKind::Ratio);
  // The step at 1234.5 is 10, and 123.45 rounds to 123 steps.
  EXPECT_DOUBLE_EQ(snap_value(ValueKind::Hz, 1234.5, 0, 20000), 1230);
  // The step comes from the value before snapping: 99.96 is below 100, so it moves by 0.1 and
  // lands on 100.
  EXPECT_NEAR(snap_value(ValueKind::Hz, 99.96, 0, 20000), 100.0, 1e-9);
  EXPECT_DOUBLE_EQ(snap_value(ValueKind::Ms, 0.04, 0, 10), 0);
  EXPECT_NEAR(snap_value(ValueKind::Percent, 0.333, 0, 1), 0.33, 1e-12);
  // 30 is already a multiple of the step; the upper bound brings it to 24.
  EXPECT_DOUBLE_EQ(snap_value(ValueKind::Db, 30, -24, 24), 24);
  EXPECT_DOUBLE_EQ(snap_value(ValueKind::Note, 60.4, 0, 127), 60);
  EXPECT_NEAR(snap_value(ValueKind::Semitones, 2.26, -24, 24), 2.3, 1e-12);
}

// An empty want means the text must be refused, not read as zero.
struct TypedCase {
  ValueKind kind;
  const char* text;
  std::optional<double> want;
};

void expect_reads(std::span<const TypedCase> cases) {
  for (const TypedCase& c : cases) {
    auto got = parse_typed_value(c.kind, c.text);
    // A failed ASSERT leaves this function, so the rows after it go unchecked. It also guards the
    // dereference of want below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-9) << c.text;
    }
  }
}

TEST(ValueText, ParseTypedValue) {
  // Refusals matter as much as readings here. "1.5s" fails because only "ms" is stripped and the s
  // remains, "k" has no number once its multiplier is removed, and "4C" has no name before the
  // octave. "C4" as 60 and "Bb-1" as 10 fix the octave numbering.
  const TypedCase cases[] = {
      {ValueKind::Hz, "1.2 kHz", 1200},  {ValueKind::Hz, "440hz", 440},      {ValueKind::Hz, "k", std::nullopt},
      {ValueKind::Hz, "2.5k", 2500},     {ValueKind::Db, "+3 dB", 3},        {ValueKind::Db, "-6db", -6},
      {ValueKind::Percent, "50%", 0.5},  {ValueKind::Percent, "50", 0.5},    {ValueKind::Ms, "12.5 ms", 12.5},
      {ValueKind::Ms, "1.5s", std::nullopt}, {ValueKind::Ratio, "4:1", 4},   {ValueKind::Ratio, ":4", std::nullopt},
      {ValueKind::Cents, "+12 ct", 12},  {ValueKind::Cents, "12 cents", 12}, {ValueKind::Cents, "12c", 12},
      {ValueKind::Semitones, "-7 st", -7}, {ValueKind::Note, "60", 60},      {ValueKind::Note, "C4", 60},
      {ValueKind::Note, "c#3", 49},      {ValueKind::Note, "Bb-1", 10},      {ValueKind::Note, "H4", std::nullopt},
      {ValueKind::Note, "E#4", std::nullopt}, {ValueKind::Note, "C", std::nullopt}, {ValueKind::Note, "4C", std::nullopt},
      {ValueKind::Plain, "++5", 5},      {ValueKind::Db, "++5", 5},          {ValueKind::Plain, "", std::nullopt},
      {ValueKind::Plain, ".5", 0.5},     {ValueKind::Plain, "5.", 5},        {ValueKind::Plain, "1e3", 1000},
      {ValueKind::Plain, "5 x", std::nullopt}, {ValueKind::Plain, "e3", std::nullopt},
  };
  expect_reads(cases);
  // Infinity stays out of the table because the difference of two infinities is NaN, which suits
  // no tolerance. isinf accepts either sign.
  EXPECT_TRUE(std::isinf(*parse_typed_value(ValueKind::Plain, "-Infinity")));
}

// Any Unicode white space is trimmed at both ends, and letters fold by Unicode rules.
TEST(ValueText, ParseTypedValueUnicodeSpaceAndCase) {
  // The spaces are written as escapes because they look alike in an editor. Some stand inside the
  // text: in the percent row one is left behind when the % is stripped, and read_number trims it.
  // The note rows test a separate path, since read_note_name trims the original text itself. The
  // last row trims to nothing and must be refused like empty input.
  const TypedCase cases[] = {
      {ValueKind::Plain, "5\u2003", 5},                 // em space
      {ValueKind::Db, "-6 dB\u3000", -6},               // ideographic space
      {ValueKind::Db, "\u3000-6 DB\u2003", -6},
      {ValueKind::Hz, "1.2\u2009KHZ\u1680", 1200},      // thin and ogham spaces
      {ValueKind::Hz, "2.5\u212a", 2500},               // the Kelvin sign lower-cases to k
      {ValueKind::Ms, "\u205f12.5 MS\u2028", 12.5},     // medium mathematical space, line separator
      {ValueKind::Cents, "12 CT\u0085", 12},            // next line
      {ValueKind::Percent, "50\u00a0%\u00a0", 0.5},
      {ValueKind::Note, "\u3000C4\u2003", 60},
      {ValueKind::Note, "\u2002Bb-1", 10},
      {ValueKind::Plain, "5\u200b", std::nullopt},      // a zero-width space is no white space
      {ValueKind::Plain, "\u2003\u3000", std::nullopt},
  };
  expect_reads(cases);
}

}  // namespace
}  // namespace quelvor::widgets
