/*
 * Builds small containers by pulling elements from a streaming reader. Each function returns false
 * once the reader has recorded an error, and what was read before that stays in the output.
 */
#include "services/json/field_readers.h"

namespace quelvor::json {

namespace {

// Shared by both pairs; the callback fixes the integer type and its range.
template <class T, class Read>
bool read_pair(Reader& r, std::array<T, 2>& out, Read&& read) {
    if (!r.begin_array("an array of length 2")) return false;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!r.next_element()) {
            // next_element returns false both at `]` and on an error. Only the former is a length
            // problem: `[7]` reports invalid length 1.
            if (!r.ok()) return false;
            return r.fail("invalid length " + std::to_string(i) + ", expected an array of length 2");
        }
        if (!read(out[i])) return false;
    }
    // Refuses a third element.
    return r.end_array_exact();
}

}  // namespace

// Appends to out without clearing it first.
bool read_string_list(Reader& r, std::vector<std::string>& out) {
    if (!r.begin_array("a sequence")) return false;
    while (r.next_element()) {
        std::string s;
        if (!r.read_string(s)) return false;
        out.push_back(std::move(s));
    }
    return r.ok();
}

bool read_text_map(Reader& r, std::map<std::string, std::string>& out) {
    if (!r.begin_object("a map")) return false;
    std::string key;
    while (r.next_key(key)) {
        std::string v;
        if (!r.read_string(v)) return false;
        out.insert_or_assign(key, std::move(v));
    }
    return r.ok();
}

bool read_u8_pair(Reader& r, std::array<std::uint8_t, 2>& out) {
    return read_pair(r, out, [&](std::uint8_t& v) { return r.read_u8(v); });
}

bool read_u64_pair(Reader& r, std::array<std::uint64_t, 2>& out) {
    return read_pair(r, out, [&](std::uint64_t& v) { return r.read_u64(v); });
}

}  // namespace quelvor::json
