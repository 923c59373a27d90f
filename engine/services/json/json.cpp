/*
 * Parses JSON text, writes it back and gives typed access to the result. Reader walks the text
 * with one position and keeps the first error. Callers either take a whole value, which read_any
 * builds by recursion, or step through containers with the begin and next calls, which share the
 * depth count and a stack of first-member flags. Once an error is set, the reading calls return
 * false, so a loop that ends must be followed by a check of ok(). The free functions at the end
 * build whole-text parsing and struct-like records on top of Reader.
 */
#include "services/json/json.h"

#include "text/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "services/text/utf8.h"

namespace quelvor::json {

namespace {

// Just the four characters JSON allows between tokens; a form feed, for example, is an error.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Quotes a text for an error message. Quote, backslash and newline are escaped; other bytes go
// through as they are.
std::string debug_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\n') { out += "\\n"; continue; }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

// to_chars gives the shortest text that reads back to the same double, which fits the buffer
// easily. A result without a point or exponent gets ".0", so 3 prints as "3.0" and cannot be taken
// for an integer, while "1e+30" stays.
std::string format_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// Names a value by kind, with its content for scalars, for the "invalid type" and "invalid value"
// messages.
std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        // The library stores unsigned and signed integers as separate kinds, so each is fetched in
        // its own type. Reading a large unsigned value as signed would print it negative.
        case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Value::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
        case Value::value_t::string: return "string " + debug_string(v.get_ref<const std::string&>());
        case Value::value_t::array: return "sequence";
        case Value::value_t::object: return "map";
        default: return "value";
    }
}

// JSON has no text for NaN or infinities. NaN is handled first because clamp would return it
// unchanged; infinities become the largest finite float of their sign.
float writable_f32(float v) {
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
}

double writable_f64(double v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
}

// Clamps while still a double, since casting a double beyond the float range is undefined. 1e300
// becomes the largest float.
float clamped_f32(double v) {
    if (std::isnan(v)) return 0.0f;
    constexpr double most = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(v, -most, most));
}

// ---- Reader ---------------------------------------------------------------------

Reader::Reader(std::string_view text, int max_depth) : text_(text), max_depth_(max_depth) {}

void Reader::skip_ws() {
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Skips whitespace but leaves pos_ on the character it returns. That is why errors about this
// character pass pos_ + 1: it counts as consumed.
bool Reader::peek_char(char& c) {
    skip_ws();
    if (pos_ >= text_.size()) return false;
    c = text_[pos_];
    return true;
}

bool Reader::error_at(std::string_view message, std::size_t consumed) {
    if (!error_.empty()) return false;
    // pos_ + 1 can lie past the end when the text stops early.
    if (consumed > text_.size()) consumed = text_.size();
    // Lines are counted only when an error occurs, which keeps normal reading free of that work.
    // The column is in bytes and is 0 right after a newline.
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < consumed; ++i)
        if (text_[i] == '\n') { ++line; line_start = i + 1; }
    error_ = std::string(message) + " at line " + std::to_string(line) + " column " +
             std::to_string(consumed - line_start);
    return false;
}

bool Reader::fail(std::string_view message) { return error_at(message, pos_); }

// Looks at the first character only and consumes nothing but whitespace. A number or literal may
// still turn out malformed when it is read. invalid stands for both a failed reader and an unknown
// character, so callers check ok() to tell them apart.
Kind Reader::peek() {
    if (!ok()) return Kind::invalid;
    char c;
    if (!peek_char(c)) return Kind::end;
    switch (c) {
        case 'n': return Kind::null;
        case 't': case 'f': return Kind::boolean;
        case '"': return Kind::string;
        case '[': return Kind::array;
        case '{': return Kind::object;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) return Kind::number;
            return Kind::invalid;
    }
}

// Parses the whole value to be able to name it, which moves pos_ past it.
std::string Reader::describe_next() {
    Value v;
    std::size_t save = pos_;
    if (!read_any(&v, nullptr, false, depth_)) return {};
    (void)save;
    return describe(v);
}

bool Reader::fail_invalid_type(std::string_view expected) {
    if (!ok()) return false;
    std::string found = describe_next();
    // If the value was itself malformed, or the text ended, that error is already recorded and
    // stands.
    if (!ok()) return false;
    return fail("invalid type: " + found + ", expected " + std::string(expected));
}

bool Reader::parse_string_raw(std::string& out) {
    // pos_ is at the opening quote.
    out.clear();
    // Steps over the opening quote without checking it, so callers must have seen it there.
    ++pos_;
    for (;;) {
        if (pos_ >= text_.size()) return error_at("EOF while parsing a string", pos_);
        char c = text_[pos_++];
        if (c == '"') return true;
        // The cast matters where char is signed: bytes of 0x80 and above would be negative and be
        // refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return error_at("control character (\\u0000-\\u001F) found while parsing a string", pos_);
        if (c != '\\') { out.push_back(c); continue; }
        if (pos_ >= text_.size()) return error_at("EOF while parsing a string", pos_);
        char e = text_[pos_++];
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                // Reads four hex digits of either case, so "00e9" gives 0xE9. It returns false
                // with the error already recorded.
                auto hex4 = [&](std::uint32_t& v) {
                    // Moves to the end first, so a cut-off escape is reported at the end of the
                    // text.
                    if (pos_ + 4 > text_.size()) { pos_ = text_.size(); return error_at("EOF while parsing a string", pos_); }
                    v = 0;
                    for (int i = 0; i < 4; ++i) {
                        char h = text_[pos_++];
                        v <<= 4;
                        if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
                        else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
                        else return error_at("invalid escape", pos_);
                    }
                    return true;
                };
                std::uint32_t cp = 0;
                if (!hex4(cp)) return false;
                // Code points above 0xFFFF are written as two escapes, a leading surrogate and a
                // trailing one. Half a pair has no meaning and is refused.
                if (cp >= 0xD800 && cp < 0xDC00) {
                    // The length test comes first, so the two index reads stay inside the text.
                    if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                        return error_at("lone leading surrogate in hex escape", pos_);
                    pos_ += 2;
                    std::uint32_t lo = 0;
                    if (!hex4(lo)) return false;
                    if (lo < 0xDC00 || lo >= 0xE000) return error_at("lone leading surrogate in hex escape", pos_);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    // A trailing surrogate with no leading one before it.
                    return error_at("invalid unicode code point", pos_);
                }
                append_utf8(out, cp);
                break;
            }
            default: return error_at("invalid escape", pos_);
        }
    }
}

// Checks the grammar and returns the literal as a view into the text; number_value converts it
// later. pos_ must be on a minus sign or digit. A fraction or an exponent makes it a float, so
// `1e2` is 100.0 and not the integer 100.
bool Reader::scan_number(std::string_view& num, bool& is_float, bool& negative) {
    std::size_t start = pos_;
    is_float = false;
    negative = false;
    auto digit = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
    if (text_[pos_] == '-') { negative = true; ++pos_; }
    // A lone minus sign at the end of the text is reported as an early end, and one before another
    // character as a bad number.
    if (!digit(pos_)) return error_at(pos_ >= text_.size() ? "EOF while parsing a value" : "invalid number", pos_ + 1);
    // A leading zero ends the integer part. In `012` the number is 0, and the 1 is left for the
    // caller to reject.
    if (text_[pos_] == '0') {
        ++pos_;
    } else {
        while (digit(pos_)) ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (!digit(pos_)) return error_at(pos_ >= text_.size() ? "EOF while parsing a value" : "invalid number", pos_ + 1);
        while (digit(pos_)) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digit(pos_)) return error_at(pos_ >= text_.size() ? "EOF while parsing a value" : "invalid number", pos_ + 1);
        while (digit(pos_)) ++pos_;
    }
    num = text_.substr(start, pos_ - start);
    return true;
}

namespace {
// The value of a scanned number literal in its kind.
bool number_value(std::string_view num, bool is_float, bool negative, Value& out) {
    // Non-negative integers are stored unsigned and those with a minus sign signed, and the
    // readers below rely on that split. An integer too wide for 64 bits falls through to the
    // double: 18446744073709551616 becomes about 1.8e19.
    if (!is_float) {
        if (!negative) {
            std::uint64_t u;
            auto r = std::from_chars(num.data(), num.data() + num.size(), u);
            if (r.ec == std::errc() && r.ptr == num.data() + num.size()) { out = u; return true; }
        } else {
            std::int64_t s;
            auto r = std::from_chars(num.data(), num.data() + num.size(), s);
            if (r.ec == std::errc() && r.ptr == num.data() + num.size()) { out = s; return true; }
        }
    }
    double d;
    auto r = std::from_chars(num.data(), num.data() + num.size(), d);
    // A literal such as 1e999 has no finite double and is refused instead of turning into
    // infinity.
    if (r.ec != std::errc() || !std::isfinite(d)) return false;
    out = d;
    return true;
}
}  // namespace

// Reads one value of any kind. Callers give one target, a Value or a Record, or neither, in which
// case the text is still checked but nothing is kept. depth is the number of containers already
// open around the value.
bool Reader::read_any(Value* out_value, Record* out_record, bool reject_dups, int depth) {
    if (!ok()) return false;
    char c;
    if (!peek_char(c)) return error_at("EOF while parsing a value", pos_);
    // Compares byte by byte, so the error points at the first wrong letter: `nux` fails at column
    // 3. What follows the word is left to the caller.
    auto literal = [&](std::string_view word) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (pos_ >= text_.size()) return error_at("EOF while parsing a value", pos_);
            if (text_[pos_] != word[i]) return error_at("expected ident", pos_ + 1);
            ++pos_;
        }
        return true;
    };
    switch (c) {
        case 'n':
            if (!literal("null")) return false;
            if (out_value) *out_value = nullptr;
            if (out_record) *out_record = nullptr;
            return true;
        case 't':
        case 'f': {
            bool b = c == 't';
            if (!literal(b ? "true" : "false")) return false;
            if (out_value) *out_value = b;
            if (out_record) *out_record = b;
            return true;
        }
        case '"': {
            std::string s;
            if (!parse_string_raw(s)) return false;
            if (out_value) *out_value = std::move(s);
            else if (out_record) *out_record = std::move(s);
            return true;
        }
        case '[': {
            // Checked before recursing, so hostile or broken nesting cannot exhaust the stack.
            // With a limit of 2, `[[1]]` reads and a third bracket fails.
            if (depth + 1 > max_depth_) return error_at("recursion limit exceeded", pos_ + 1);
            ++pos_;
            if (out_value) *out_value = Value::array();
            if (out_record) *out_record = Record::array();
            bool first = true;
            for (;;) {
                char d;
                if (!peek_char(d)) return error_at("EOF while parsing a list", pos_);
                // Accepts `[]` and the end after an element. A bracket straight after a comma does
                // not get here; the check below reports it as a trailing comma.
                if (d == ']') { ++pos_; return true; }
                if (!first) {
                    if (d != ',') return error_at("expected `,` or `]`", pos_ + 1);
                    ++pos_;
                    if (!peek_char(d)) return error_at("EOF while parsing a value", pos_);
                    if (d == ']') return error_at("trailing comma", pos_ + 1);
                }
                first = false;
                // The item is built on its own and moved in once complete, so a failed element is
                // not added to the array.
                if (out_value) {
                    Value item;
                    if (!read_any(&item, nullptr, reject_dups, depth + 1)) return false;
                    out_value->push_back(std::move(item));
                } else if (out_record) {
                    Record item;
                    if (!read_any(nullptr, &item, reject_dups, depth + 1)) return false;
                    out_record->push_back(std::move(item));
                } else if (!read_any(nullptr, nullptr, false, depth + 1)) {
                    return false;
                }
            }
        }
        case '{': {
            if (depth + 1 > max_depth_) return error_at("recursion limit exceeded", pos_ + 1);
            ++pos_;
            if (out_value) *out_value = Value::object();
            if (out_record) *out_record = Record::object();
            bool first = true;
            std::string key;
            for (;;) {
                char d;
                if (!peek_char(d)) return error_at("EOF while parsing an object", pos_);
                if (d == '}') { ++pos_; return true; }
                if (!first) {
                    if (d != ',') return error_at("expected `,` or `}`", pos_ + 1);
                    ++pos_;
                    if (!peek_char(d)) return error_at("EOF while parsing a value", pos_);
                    if (d == '}') return error_at("trailing comma", pos_ + 1);
                }
                first = false;
                if (d != '"') return error_at("key must be a string", pos_ + 1);
                if (!parse_string_raw(key)) return false;
                if (!peek_char(d)) return error_at("EOF while parsing an object", pos_);
                if (d != ':') return error_at("expected `:`", pos_ + 1);
                ++pos_;
                if (out_value) {
                    // Tested before the value is read, so the error points just after the colon.
                    // When duplicates are allowed, the later value replaces the earlier:
                    // `{"a":1,"a":2}` keeps 2.
                    if (reject_dups && out_value->contains(key)) return error_at("duplicate field `" + key + "`", pos_);
                    Value item;
                    if (!read_any(&item, nullptr, reject_dups, depth + 1)) return false;
                    (*out_value)[key] = std::move(item);
                } else if (out_record) {
                    if (reject_dups && out_record->contains(key)) return error_at("duplicate field `" + key + "`", pos_);
                    Record item;
                    if (!read_any(nullptr, &item, reject_dups, depth + 1)) return false;
                    (*out_record)[key] = std::move(item);
                } else if (!read_any(nullptr, nullptr, false, depth + 1)) {
                    return false;
                }
            }
        }
        default: {
            if (c == '-' || (c >= '0' && c <= '9')) {
                std::string_view num;
                bool is_float, negative;
                if (!scan_number(num, is_float, negative)) return false;
                Value v;
                // pos_ is already past the literal, so the column is that of its last character.
                if (!number_value(num, is_float, negative, v)) return error_at("number out of range", pos_);
                if (out_value) *out_value = std::move(v);
                // The number is converted once, as a Value, and a Record gets the same kind from
                // it.
                if (out_record) *out_record = Record(v);
                return true;
            }
            return error_at("expected value", pos_ + 1);
        }
    }
}

// On any other kind it returns false without recording an error of its own, so a caller can try
// null first and then read the real type from the same position.
bool Reader::read_null() {
    if (peek() != Kind::null) return false;
    return read_any(nullptr, nullptr, false, depth_);
}

bool Reader::read_bool(bool& out) {
    if (peek() != Kind::boolean) return fail_invalid_type("a boolean");
    Value v;
    if (!read_any(&v, nullptr, false, depth_)) return false;
    out = v.get<bool>();
    return true;
}

// Integers are accepted too, so `3` reads as 3.0. Those beyond 2^53 may be rounded to the nearest
// double.
bool Reader::read_f64(double& out, std::string_view expected) {
    if (peek() != Kind::number) return fail_invalid_type(expected);
    Value v;
    if (!read_any(&v, nullptr, false, depth_)) return false;
    out = v.get<double>();
    return true;
}

bool Reader::read_f32(float& out) {
    double d;
    if (!read_f64(d, "f32")) return false;
    // From halfway past the largest float on, the value would round to
    // infinity, which no writer can write back: refuse it like an integer out
    // of its range. (The shortest text of the largest float lies just above
    // it and still reads.)
    if (std::fabs(d) >= 0x1.ffffffp+127)
        return fail("invalid value: " + describe(Value(d)) + ", expected f32");
    // Rounds to the nearest float. The bound above is what keeps the result finite.
    out = static_cast<float>(d);
    return true;
}

// Tells a wrong type from a wrong value. `5.0` is an invalid type even though it is whole; `-1`,
// or 256 with a max of 255, is an invalid value. out is written only on success.
bool Reader::read_u64(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
    if (peek() != Kind::number) return fail_invalid_type(expected);
    Value v;
    if (!read_any(&v, nullptr, false, depth_)) return false;
    if (v.is_number_float()) return fail("invalid type: " + describe(v) + ", expected " + std::string(expected));
    // is_number_integer is also true for unsigned values, so the second test is needed to single
    // out those written with a minus sign.
    if (v.is_number_integer() && !v.is_number_unsigned())
        return fail("invalid value: " + describe(v) + ", expected " + std::string(expected));
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > max) return fail("invalid value: " + describe(v) + ", expected " + std::string(expected));
    out = u;
    return true;
}

bool Reader::read_i64(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) {
    if (peek() != Kind::number) return fail_invalid_type(expected);
    Value v;
    if (!read_any(&v, nullptr, false, depth_)) return false;
    if (v.is_number_float()) return fail("invalid type: " + describe(v) + ", expected " + std::string(expected));
    if (v.is_number_unsigned()) {
        std::uint64_t u = v.get<std::uint64_t>();
        // Compared as unsigned before the cast. 9223372036854775808 would turn negative if cast
        // first and could then pass as a small number.
        if (u > static_cast<std::uint64_t>(max) || (max >= 0 && static_cast<std::int64_t>(u) < min))
            return fail("invalid value: " + describe(v) + ", expected " + std::string(expected));
        out = static_cast<std::int64_t>(u);
        return true;
    }
    // Only literals with a minus sign get here, as the others were stored unsigned.
    std::int64_t s = v.get<std::int64_t>();
    if (s < min || s > max) return fail("invalid value: " + describe(v) + ", expected " + std::string(expected));
    out = s;
    return true;
}

// peek skips the whitespace and leaves pos_ on the quote, which parse_string_raw depends on.
bool Reader::read_string(std::string& out, std::string_view expected) {
    if (peek() != Kind::string) return fail_invalid_type(expected);
    return parse_string_raw(out);
}

// Passing depth_ makes containers opened by the begin calls count towards the nesting limit as
// well.
bool Reader::read_value(Value& out, bool reject_duplicate_keys) {
    return read_any(&out, nullptr, reject_duplicate_keys, depth_);
}

bool Reader::read_record_value(Record& out, bool reject_duplicate_keys) {
    return read_any(nullptr, &out, reject_duplicate_keys, depth_);
}

// Still checks the syntax of what it skips, but not duplicate keys, as no keys are kept.
bool Reader::skip_value() { return read_any(nullptr, nullptr, false, depth_); }

// On success depth_ and first_stack_ grow together, and the closing brace met by next_key undoes
// both. The pushed 1 means that no member has been read yet.
bool Reader::begin_object(std::string_view expected) {
    Kind k = peek();
    if (!ok()) return false;
    if (k == Kind::end) return error_at("EOF while parsing a value", pos_);
    if (k != Kind::object) return fail_invalid_type(expected);
    if (depth_ + 1 > max_depth_) return error_at("recursion limit exceeded", pos_ + 1);
    ++pos_;
    ++depth_;
    first_stack_.push_back(1);
    return true;
}

// After true the caller must read or skip the value before calling again, or the value is met
// where a comma is expected. False means either the closing brace or an error, and ok() tells
// which.
bool Reader::next_key(std::string& key) {
    if (!ok() || first_stack_.empty()) return false;
    char d;
    if (!peek_char(d)) return error_at("EOF while parsing an object", pos_);
    if (d == '}') {
        ++pos_;
        --depth_;
        first_stack_.pop_back();
        return false;
    }
    // A comma is required only from the second member on; before the first it falls through to the
    // key check and fails there.
    if (!first_stack_.back()) {
        if (d != ',') return error_at("expected `,` or `}`", pos_ + 1);
        ++pos_;
        if (!peek_char(d)) return error_at("EOF while parsing a value", pos_);
        if (d == '}') return error_at("trailing comma", pos_ + 1);
    }
    // Cleared before the key is read, so the next call asks for a comma.
    first_stack_.back() = 0;
    if (d != '"') return error_at("key must be a string", pos_ + 1);
    if (!parse_string_raw(key)) return false;
    if (!peek_char(d)) return error_at("EOF while parsing an object", pos_);
    if (d != ':') return error_at("expected `:`", pos_ + 1);
    ++pos_;
    return true;
}

// Array counterpart of begin_object; here next_element closes what this opens.
bool Reader::begin_array(std::string_view expected) {
    Kind k = peek();
    if (!ok()) return false;
    if (k == Kind::end) return error_at("EOF while parsing a value", pos_);
    if (k != Kind::array) return fail_invalid_type(expected);
    if (depth_ + 1 > max_depth_) return error_at("recursion limit exceeded", pos_ + 1);
    ++pos_;
    ++depth_;
    first_stack_.push_back(1);
    return true;
}

// Works as next_key does, but stops on the first character of the element, which the caller must
// then read.
bool Reader::next_element() {
    if (!ok() || first_stack_.empty()) return false;
    char d;
    if (!peek_char(d)) return error_at("EOF while parsing a list", pos_);
    if (d == ']') {
        ++pos_;
        --depth_;
        first_stack_.pop_back();
        return false;
    }
    if (!first_stack_.back()) {
        if (d != ',') return error_at("expected `,` or `]`", pos_ + 1);
        ++pos_;
        if (!peek_char(d)) return error_at("EOF while parsing a value", pos_);
        if (d == ']') return error_at("trailing comma", pos_ + 1);
    }
    first_stack_.back() = 0;
    return true;
}

bool Reader::end_array_exact() {
    if (!ok()) return false;
    // Here a further element is the error, and finding `]` is the success that also closes the
    // array.
    if (next_element()) return error_at("trailing characters", pos_ + 1);
    return ok();
}

// Whitespace may follow the value and nothing else. For `1 2` the value reads well, and this
// reports trailing characters at column 3.
bool Reader::finish() {
    if (!ok()) return false;
    skip_ws();
    if (pos_ < text_.size()) return error_at("trailing characters", pos_ + 1);
    return true;
}

// ---- whole texts ----------------------------------------------------------------

Result<Value> parse(std::string_view text, ParseOptions options) {
    Reader r(text, options.max_depth);
    Value v;
    // finish runs only if the value was read, so the error passed on is the first one met.
    if (!r.read_value(v, options.reject_duplicate_keys) || !r.finish()) return fail(r.error());
    return v;
}

Result<Record> parse_record(std::string_view text, ParseOptions options) {
    Reader r(text, options.max_depth);
    Record v;
    if (!r.read_record_value(v, options.reject_duplicate_keys) || !r.finish()) return fail(r.error());
    return v;
}

// -1 puts everything on one line. Text beyond ASCII is kept as UTF-8, and invalid UTF-8 is written
// as the replacement character where the library's default would throw.
std::string write(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }
std::string write(const Record& value) { return value.dump(-1, ' ', false, Record::error_handler_t::replace); }
// The same rules with an indent of two spaces.
std::string write_pretty(const Value& value) { return value.dump(2, ' ', false, Value::error_handler_t::replace); }
std::string write_pretty(const Record& value) { return value.dump(2, ' ', false, Record::error_handler_t::replace); }

// ---- checked access ---------------------------------------------------------------

const Value* member(const Value& object, std::string_view key) {
    // A non-object is treated like an object without the key, so lookups can be made without
    // checking the type first.
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // Null means the key is absent; a member holding JSON null gives a pointer to that null. The
    // pointer leads into object and is good only while object lives and keeps the member.
    return it == object.end() ? nullptr : &*it;
}

const Record* member(const Record& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> as_u64(const Value& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // A value built in memory from a signed type (an `int` 60) is the same
    // non-negative integer its text "60" parses to.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::int64_t> as_i64(const Value& v) {
    if (v.is_number_unsigned()) {
        std::uint64_t u = v.get<std::uint64_t>();
        // Larger values have no signed counterpart, so they give nothing instead of wrapping to a
        // negative.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// Takes integers as well as floats; large integers may be rounded.
std::optional<double> as_f64(const Value& v) {
    if (v.is_number()) return v.get<double>();
    return std::nullopt;
}

std::optional<double> as_f64(const Record& v) {
    if (v.is_number()) return v.get<double>();
    return std::nullopt;
}

std::optional<bool> as_bool(const Value& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::nullopt;
}

// The view refers to the text inside v and must not outlive it or a change to it.
std::optional<std::string_view> as_string(const Value& v) {
    if (v.is_string()) return std::string_view(v.get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<std::string_view> as_string(const Record& v) {
    if (v.is_string()) return std::string_view(v.get_ref<const std::string&>());
    return std::nullopt;
}

// ---- records --------------------------------------------------------------------

bool read_record(Reader& reader, std::string_view struct_name, std::span<const Field> fields,
                 const std::function<bool(std::size_t)>& read_field) {
    // A record comes in two forms: an object matched by field name, or an array matched by
    // position, so `{"a":1,"b":2}` and `[1,2]` can mean the same. read_field(i) has to consume
    // exactly one value from this same reader.
    Kind k = reader.peek();
    if (!reader.ok()) return false;
    std::string expected(struct_name);
    if (k == Kind::object) {
        if (!reader.begin_object(expected)) return false;
        // One flag per field, used for duplicates while reading and for missing fields afterwards.
        std::vector<bool> seen(fields.size(), false);
        std::string key;
        while (reader.next_key(key)) {
            std::size_t i = 0;
            while (i < fields.size() && fields[i].name != key) ++i;
            // No field has this name. The value must still be consumed, or next_key would find it
            // in place of a comma.
            if (i == fields.size()) {
                if (!reader.skip_value()) return false;
                continue;
            }
            // Reported before the second value is read. Unknown keys may repeat, since they are
            // skipped above.
            if (seen[i]) return reader.fail("duplicate field `" + key + "`");
            seen[i] = true;
            if (!read_field(i)) return false;
        }
        // The loop also ends on a syntax error, which must not be reported as a missing field.
        if (!reader.ok()) return false;
        // Goes in the order of fields, so the first missing required one is named. Optional ones
        // are left as the caller set them.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !seen[i]) return reader.fail("missing field `" + std::string(fields[i].name) + "`");
        return true;
    }
    if (k == Kind::array) {
        if (!reader.begin_array(expected)) return false;
        std::size_t i = 0;
        bool closed = false;
        for (; i < fields.size(); ++i) {
            if (!reader.next_element()) {
                if (!reader.ok()) return false;
                // Marks an array that ended early. If the loop runs out of fields instead, the
                // closing bracket is still to be read.
                closed = true;
                break;
            }
            if (!read_field(i)) return false;
        }
        if (closed) {
            // i is the number of elements read. With three fields, `[1]` passes if the last two
            // are optional and otherwise reports invalid length 1.
            for (std::size_t j = i; j < fields.size(); ++j)
                if (fields[j].required)
                    return reader.fail("invalid length " + std::to_string(i) + ", expected " + expected + " with " +
                                       std::to_string(fields.size()) + " elements");
            return true;
        }
        // Each field has its value, so anything but the closing bracket is an error.
        return reader.end_array_exact();
    }
    if (k == Kind::end) return reader.fail("EOF while parsing a value");
    return reader.fail_invalid_type(expected);
}

}  // namespace quelvor::json
