#pragma once
// The one JSON reader and writer of the engine.
//
// Values built in memory (`Value`: command arguments and replies, parameter
// maps) keep object keys in byte order; records written field by field
// (`Record`: plug-in state, presets, state texts) keep the order the writer
// used. Numbers keep their kind: unsigned, signed or float. A number that is
// not finite is written as null.
//
// Reading goes through `Reader`, a pull parser that record readers drive
// directly, so that every fault carries its place (" at line L column C") and
// reads like the messages users already know ("invalid type: string \"36\",
// expected u8", "duplicate field `name`", "trailing characters").
//
// [thread-safe] Everything here is plain data; no global state.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/result.h"

namespace quelvor::json {

using Value = nlohmann::json;           // objects ordered by key bytes
using Record = nlohmann::ordered_json;  // objects in insertion order

struct ParseOptions {
    bool reject_duplicate_keys = false;  // Values: a repeated key keeps the later value unless set
    int max_depth = 128;
};

// Parses exactly one JSON value; white space may surround it.
Result<Value> parse(std::string_view text, ParseOptions options = {});
Result<Record> parse_record(std::string_view text, ParseOptions options = {});

// Compact text. Invalid UTF-8 inside strings is replaced, never thrown.
std::string write(const Value& value);
std::string write(const Record& value);
// Two-space indented text, "key": value.
std::string write_pretty(const Value& value);
std::string write_pretty(const Record& value);

// Float text that reads back to the same double; integral values keep ".0".
std::string format_float(double v);

// What a file writer puts in a number field, so that every file it writes
// reads back: NaN becomes 0 and an infinity the largest finite value of its
// sign (of float for the single-precision fields).
float writable_f32(float v);
double writable_f64(double v);
// What a reader keeps of a number for a single-precision field: beyond the
// float range the largest finite float of its sign (NaN, which no text holds,
// 0), so the record it fills can always be written back as numbers.
float clamped_f32(double v);

// ---- checked access on values (never throws) --------------------------------
const Value* member(const Value& object, std::string_view key);
const Record* member(const Record& object, std::string_view key);
// Non-negative integer: the unsigned kind, or the signed kind at 0 or above
// (only values built in memory; parsed text gives those the unsigned kind).
// A float, even 3.0, is not one.
std::optional<std::uint64_t> as_u64(const Value& v);
std::optional<std::int64_t> as_i64(const Value& v);  // unsigned or signed kinds in range
// Number as float: any of the three kinds.
std::optional<double> as_f64(const Value& v);
std::optional<bool> as_bool(const Value& v);
std::optional<std::string_view> as_string(const Value& v);
std::optional<double> as_f64(const Record& v);
std::optional<std::string_view> as_string(const Record& v);

// How serde-style messages name a value that was found ("integer `5`",
// "floating point `1.5`", "string \"x\"", "boolean `true`", "null",
// "sequence", "map").
std::string describe(const Value& v);

// ---- the pull parser ----------------------------------------------------------
enum class Kind { null, boolean, number, string, array, object, end, invalid };

class Reader {
public:
    explicit Reader(std::string_view text, int max_depth = 128);

    // Kind of the next value after white space (does not consume it).
    Kind peek();

    // Each read consumes one value. On a fault they return false and the reader
    // keeps the first error; later calls then fail at once.
    bool read_null();                          // consumes null when it is next; false otherwise (no error)
    bool read_bool(bool& out);
    bool read_f64(double& out, std::string_view expected = "f64");
    bool read_f32(float& out);
    // Integers only; a fraction or exponent is "invalid type: floating point".
    bool read_u64(std::uint64_t& out, std::uint64_t max = UINT64_MAX, std::string_view expected = "u64");
    bool read_i64(std::int64_t& out, std::int64_t min = INT64_MIN, std::int64_t max = INT64_MAX,
                  std::string_view expected = "i64");
    bool read_u8(std::uint8_t& out) { std::uint64_t v; if (!read_u64(v, 255, "u8")) return false; out = static_cast<std::uint8_t>(v); return true; }
    bool read_u32(std::uint32_t& out) { std::uint64_t v; if (!read_u64(v, UINT32_MAX, "u32")) return false; out = static_cast<std::uint32_t>(v); return true; }
    bool read_i32(std::int32_t& out) { std::int64_t v; if (!read_i64(v, INT32_MIN, INT32_MAX, "i32")) return false; out = static_cast<std::int32_t>(v); return true; }
    bool read_string(std::string& out, std::string_view expected = "a string");
    bool read_value(Value& out, bool reject_duplicate_keys = false);
    bool read_record_value(Record& out, bool reject_duplicate_keys = false);
    bool skip_value();

    // Containers. begin_* fails with "invalid type: ..., expected {expected}".
    bool begin_object(std::string_view expected = "a map");
    // Next key of the open object; false at its end (or on a fault: check ok()).
    bool next_key(std::string& key);
    bool begin_array(std::string_view expected = "a sequence");
    // Whether another element of the open array follows; false at its end.
    bool next_element();
    // Fails with "trailing characters" when the open array still has elements.
    bool end_array_exact();

    // Checks that only white space follows the value.
    bool finish();

    // Records a fault at the current place; always returns false.
    bool fail(std::string_view message);
    // A fault with an invalid-type message about the value that is next.
    bool fail_invalid_type(std::string_view expected);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::size_t position() const { return pos_; }

private:
    bool peek_char(char& c);
    void skip_ws();
    bool error_at(std::string_view message, std::size_t consumed);
    bool parse_string_raw(std::string& out);
    bool scan_number(std::string_view& text, bool& is_float, bool& negative);
    bool read_any(Value* out_value, Record* out_record, bool reject_dups, int depth);
    std::string describe_next();
    bool after_value_in_container();

    std::string_view text_;
    std::size_t pos_ = 0;
    int max_depth_;
    int depth_ = 0;
    std::string error_;
    // One flag per open container: whether its first element is still to come.
    std::vector<std::uint8_t> first_stack_;
};

// ---- records ------------------------------------------------------------------
// A record read from JSON is an object (members in any order, unknown members
// skipped, a member given twice rejects the text, a missing required member
// rejects it) or an array of its fields in declaration order (trailing fields
// may be left off; more values than fields are "trailing characters").
struct Field {
    std::string_view name;
    bool required = false;
};

// `read_field(i)` reads the value of field i from the reader and returns false
// on a fault. `struct_name` names the record in messages ("struct PadDef").
bool read_record(Reader& reader, std::string_view struct_name, std::span<const Field> fields,
                 const std::function<bool(std::size_t)>& read_field);

}  // namespace quelvor::json
