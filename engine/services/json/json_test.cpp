/*
 * Feeds short texts and values built in memory to the JSON layer and compares the resulting kinds,
 * written text and error messages. The earlier tests go through `parse` and `write`; the record
 * tests drive a `Reader` through `read_pad`, which hands each field to a typed read and then
 * requires that nothing follows. Tables of faults pin wording and place together, so a change to
 * either breaks them. The tests share no state and can run in any order.
 */
#include "services/json/json.h"

#include <limits>

#include <gtest/gtest.h>

namespace quelvor::json {
namespace {

TEST(Json, NumbersKeepTheirKind) {
    // The long numbers sit on the edges: 18446744073709551615 is the largest unsigned 64-bit value
    // and the next is one past it, while -9223372036854775809 is one below the smallest signed
    // value. Past either edge the number loses exactness and becomes a float instead of being
    // refused.
    auto v = parse(R"([3, -3, 3.0, 1e2, 18446744073709551615, 18446744073709551616, -9223372036854775809])");
    ASSERT_TRUE(v) << v.error();
    const Value& a = *v;
    EXPECT_TRUE(a[0].is_number_unsigned());
    EXPECT_TRUE(a[1].is_number_integer() && !a[1].is_number_unsigned());
    EXPECT_TRUE(a[2].is_number_float());
    EXPECT_TRUE(a[3].is_number_float());
    EXPECT_TRUE(a[4].is_number_unsigned());
    EXPECT_TRUE(a[5].is_number_float());  // too large for u64: a float
    EXPECT_TRUE(a[6].is_number_float());
    EXPECT_EQ(as_u64(a[0]), 3u);
    EXPECT_EQ(as_u64(a[2]), std::nullopt);  // 3.0 is not a non-negative integer
    EXPECT_EQ(as_u64(a[1]), std::nullopt);
    EXPECT_EQ(as_f64(a[0]), 3.0);
    EXPECT_EQ(as_f64(a[1]), -3.0);
    EXPECT_EQ(write(a[2]), "3.0");
}

TEST(Json, WholeNumbersBuiltInMemory) {
    // Built from signed types: the same readings as their written text.
    const Value built = Value::array({Value(60), Value(std::int64_t{0}), Value(-3), Value(60.0),
                                      Value(std::numeric_limits<std::int64_t>::max())});
    for (std::size_t i = 0; i < built.size(); ++i) {
        auto text = parse(write(built[i]));
        ASSERT_TRUE(text);
        // Compares readings, not kinds: 60 built from an int is of the signed kind, but its text
        // "60" parses as unsigned. Both must still give 60 from either accessor, so callers need
        // not know where a value came from.
        EXPECT_EQ(as_u64(built[i]), as_u64(*text)) << write(built[i]);
        EXPECT_EQ(as_i64(built[i]), as_i64(*text)) << write(built[i]);
    }
    EXPECT_EQ(as_u64(built[0]), 60u);
    EXPECT_EQ(as_u64(built[1]), 0u);
    EXPECT_EQ(as_u64(built[2]), std::nullopt);
    EXPECT_EQ(as_u64(built[3]), std::nullopt);
    EXPECT_EQ(as_u64(built[4]), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

TEST(Json, KeyOrderOfValuesAndRecords) {
    Value v = Value::object();
    v["stage"] = 1;
    v["progress"] = 0.5;
    v["Zeta"] = true;
    // Byte order puts "Zeta" first, since 'Z' (0x5A) is below 'p' (0x70), although it was added
    // last.
    EXPECT_EQ(write(v), R"({"Zeta":true,"progress":0.5,"stage":1})");
    Record r = Record::object();
    r["stage"] = 1;
    r["progress"] = 0.5;
    EXPECT_EQ(write(r), R"({"stage":1,"progress":0.5})");
    auto back = parse_record(R"({"b":1,"a":2})");
    ASSERT_TRUE(back);
    EXPECT_EQ(write(*back), R"({"b":1,"a":2})");
}

TEST(Json, NonFiniteWritesNull) {
    Value v = Value::array({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.5});
    EXPECT_EQ(write(v), "[null,null,1.5]");
}

TEST(Json, ShortestRoundTripFloats) {
    for (double d : {0.1, 1.0 / 3.0, 1e-300, 123456789.125, -0.0, 48000.0}) {
        auto back = parse(write(Value(d)));
        ASSERT_TRUE(back);
        // `get<double>` converts from any number kind, so this compares the value and not the kind
        // it was read as.
        EXPECT_EQ(back->get<double>(), d);
    }
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
    // The literal is split because a hex escape takes every hex digit after it; joined, `\xffb`
    // would be one escape. The byte 0xFF can't occur in UTF-8.
    Value v = std::string("a\xff" "b");
    EXPECT_NO_THROW({ std::string s = write(v); EXPECT_FALSE(s.empty()); });
}

// Shared by the syntax and record tables. The message is compared whole, including its place.
struct ErrorCase {
    const char* text;
    const char* message;
};

TEST(Json, SyntaxErrorsNameThePlace) {
    // Columns count from 1 and name the character at which reading stopped: in "{} x" the x is the
    // fourth. Column 0 means nothing has been read on that line yet, as for the empty text or
    // after the final line break in "[1,\n2,\n". A leading byte order mark is not skipped, so it
    // fails at column 1.
    const ErrorCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[\n  tru]", "expected ident at line 2 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"[1,\n2,\n", "EOF while parsing a value at line 3 column 0"},
        {"x", "expected value at line 1 column 1"},
        {"1e999", "number out of range at line 1 column 5"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error(), c.message) << c.text;
    }
}

TEST(Json, DepthLimit) {
    // One level past the default `max_depth` of 128; the 128 levels below must still parse, which
    // fixes the limit on both sides.
    std::string deep(129, '[');
    deep += std::string(129, ']');
    auto v = parse(deep);
    ASSERT_FALSE(v);
    EXPECT_NE(v.error().find("recursion limit exceeded"), std::string::npos);
    std::string ok(128, '[');
    ok += std::string(128, ']');
    EXPECT_TRUE(parse(ok));
}

TEST(Json, DuplicateKeys) {
    auto later = parse(R"({"a":1,"a":2})");
    ASSERT_TRUE(later);
    EXPECT_EQ((*later)["a"], 2);
    auto strict = parse(R"({"a":1,"a":2})", {.reject_duplicate_keys = true});
    ASSERT_FALSE(strict);
    // `rfind` with start 0 is a prefix test, so the place that follows the name is left unchecked.
    EXPECT_EQ(strict.error().rfind("duplicate field `a`", 0), 0u);
}

TEST(Json, EscapesAndSurrogates) {
    // The raw literal leaves the escapes for the parser to decode. The pair d83d, de00 joins to
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, written as the four bytes F0 9F 98 80.
    auto v = parse(R"("a\n\u00e9\ud83d\ude00\/")");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->get<std::string>(), "a\n\xC3\xA9\xF0\x9F\x98\x80/");
    // Half of a surrogate pair stands for no character, and a control byte must be escaped inside
    // a string; both texts are refused.
    EXPECT_FALSE(parse(R"("\ud83d")"));
    EXPECT_FALSE(parse("\"a\x01\""));
}

// A small record read the way every state and file reader reads its records.
struct Pad {
    std::uint8_t note = 0;
    std::string name;
    double level = 0.0;
};

Result<Pad> read_pad(std::string_view text) {
    Reader r(text);
    Pad pad;
    // The order here is both the order of the array form and the index passed to the callback, so
    // the switch below must change with it. Only `note` is required; the others keep the defaults
    // of `Pad` when absent.
    static constexpr Field fields[] = {{"note", true}, {"name", false}, {"level", false}};
    // Each case consumes exactly one value from the same reader that `read_record` is walking, and
    // passes a failed read back as false.
    bool ok = read_record(r, "struct Pad", fields, [&](std::size_t i) {
        switch (i) {
            case 0: return r.read_u8(pad.note);
            case 1: return r.read_string(pad.name);
            default: return r.read_f64(pad.level);
        }
    });
    // `finish` runs only after a good record, and the reader keeps its first error, so the message
    // describes the original fault.
    if (!ok || !r.finish()) return fail(r.error());
    return pad;
}

TEST(JsonRecord, ObjectAndArrayForms) {
    // The unknown "color" has to be skipped with its nested object, and the integer -3 is accepted
    // for a double field.
    auto a = read_pad(R"({"level": -3, "note": 36, "color": [1, {"x": 2}]})");
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->note, 36);
    EXPECT_EQ(a->level, -3.0);
    // The array form may stop early: `level` is left off and stays 0.0.
    auto b = read_pad(R"([38, "Snare"])");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->name, "Snare");
    EXPECT_EQ(b->level, 0.0);
}

TEST(JsonRecord, Faults) {
    // A bad value is reported at its last character: the 256 in the third text fills columns 10 to
    // 12. A missing field shows only at the closing brace, column 13 in the first text, and a
    // repeated key is caught at column 19, its colon, before its value is read.
    const ErrorCase cases[] = {
        {R"({"name": "x"})", "missing field `note` at line 1 column 13"},
        {R"({"note": 1, "note": 2})", "duplicate field `note` at line 1 column 19"},
        {R"({"note": 256})", "invalid value: integer `256`, expected u8 at line 1 column 12"},
        {R"({"note": -1})", "invalid value: integer `-1`, expected u8 at line 1 column 11"},
        {R"({"note": 36.5})", "invalid type: floating point `36.5`, expected u8 at line 1 column 13"},
        {R"({"note": "36"})", "invalid type: string \"36\", expected u8 at line 1 column 13"},
        {R"({"note": 1, "level": null})", "invalid type: null, expected f64 at line 1 column 25"},
        {R"([])", "invalid length 0, expected struct Pad with 3 elements at line 1 column 2"},
        {R"([1, "a", 2, 3])", "trailing characters at line 1 column 13"},
        {R"("pad")", "invalid type: string \"pad\", expected struct Pad at line 1 column 5"},
        {R"({"note": 1} {})", "trailing characters at line 1 column 13"},
    };
    for (const auto& c : cases) {
        auto p = read_pad(c.text);
        ASSERT_FALSE(p) << c.text;
        EXPECT_EQ(p.error(), c.message) << c.text;
    }
}

// A float field refuses what a float cannot hold, so a read value is always
// one a writer can write back; the largest float itself still reads.
TEST(JsonReader, SinglePrecisionKeepsToItsRange) {
    struct Case {
        const char* text;
        bool ok;
        float value;
        const char* message;
    };
    // The limit is judged after rounding to float. 3.4028235e38 is slightly above the largest
    // float but rounds down to it, while 3.4028235677973366e38 is the halfway point to 2^128 and
    // would round to infinity, so it is refused. 1e400 exceeds even a double and fails earlier,
    // with a different message.
    const Case cases[] = {
        {"3.5", true, 3.5f, ""},
        {"-1000", true, -1000.0f, ""},
        {"3.4028234663852886e38", true, std::numeric_limits<float>::max(), ""},
        {"3.4028235e38", true, std::numeric_limits<float>::max(), ""},
        {"3.4028235677973366e38", false, 0.0f, "invalid value: floating point `3.4028235677973366e+38`, expected f32 at line 1 column 21"},
        {"1e39", false, 0.0f, "invalid value: floating point `1e+39`, expected f32 at line 1 column 4"},
        {"-1e39", false, 0.0f, "invalid value: floating point `-1e+39`, expected f32 at line 1 column 5"},
        {"1e400", false, 0.0f, "number out of range at line 1 column 5"},
    };
    for (const Case& c : cases) {
        Reader r(c.text);
        float v = 0.0f;
        const bool ok = r.read_f32(v);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        } else {
            EXPECT_EQ(r.error(), c.message) << c.text;
        }
    }
}

// What a clamping reader keeps for a single-precision field is a float that a
// writer writes back as a number.
TEST(Json, ClampedSinglePrecision) {
    constexpr float most = std::numeric_limits<float>::max();
    struct Case {
        double in;
        float out;
    };
    // The halfway value and 1e39, which `read_f32` refuses, are held at the largest float here.
    // 1e-50 is too small for a float and becomes 0.
    const Case cases[] = {
        {0.15, 0.15f},          {-2.5, -2.5f},       {3.4028234663852886e38, most}, {3.4028235677973366e38, most},
        {1e39, most},           {-1e39, -most},      {1.7976931348623157e308, most},
        {std::numeric_limits<double>::infinity(), most}, {-std::numeric_limits<double>::infinity(), -most},
        {std::numeric_limits<double>::quiet_NaN(), 0.0f}, {1e-50, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamped_f32(c.in), c.out) << c.in;
        // A clamped value must pass through `writable_f32` unchanged, so reading and writing again
        // doesn't alter it.
        EXPECT_EQ(writable_f32(clamped_f32(c.in)), clamped_f32(c.in)) << c.in;
    }
}

}  // namespace
}  // namespace quelvor::json
