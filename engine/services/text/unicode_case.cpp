/*
 * Changes the case of UTF-8 text by decoding a code point at a time, mapping it and encoding it
 * again. Single-letter mappings come from unicode_case_info, while letters that expand to several,
 * and the sigma whose form depends on its neighbours, are handled here before that lookup. Bytes
 * that fail to decode are copied as they are, so damaged text survives the conversion.
 */
#include "services/text/unicode_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "services/text/unicode_tables.h"
#include "services/text/utf8.h"

namespace quelvor {

namespace {

std::uint32_t lower(std::uint32_t cp) { return unicode_case_info(cp).lower; }

// Whether the code point is a letter with case, for the final-sigma rule.
bool cased(std::uint32_t cp) { return unicode_case_info(cp).cased; }

}  // namespace

// Decodes the whole text first, because a sigma needs to see the units on both sides of it, then
// writes the result in a second pass.
std::string unicode_lowercase(std::string_view s) {
    // Code points, with invalid bytes kept as negative markers.
    struct Unit {
        std::int64_t cp;  // −1 − byte for a byte that is not UTF-8
    };
    std::vector<Unit> units;
    // A unit takes at least one byte, so the byte count is an upper bound.
    units.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (auto d = decode_utf8_at(s, i)) {
            units.push_back({d->code_point});
            i += d->length;
        } else {
            // The offset of one keeps byte 0 from colliding with code point 0: 0xFF is stored as
            // -256, and the second pass computes -1 - u to get the byte back.
            units.push_back({-1 - static_cast<std::int64_t>(static_cast<unsigned char>(s[i]))});
            ++i;
        }
    }
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::int64_t u = units[i].cp;
        if (u < 0) {
            out += static_cast<char>(-1 - u);
            continue;
        }
        const auto cp = static_cast<std::uint32_t>(u);
        // Becomes two code points, a plain i and the combining dot U+0307, which a single-value
        // lookup cannot return.
        if (cp == 0x130) {  // capital I with dot above
            out += "i\xCC\x87";
            continue;
        }
        if (cp == 0x3A3) {  // capital sigma: final form after a letter and before none
            bool before = false, after = false;
            // The search back skips invalid bytes and stops at the nearest code point, cased or
            // not. The look ahead takes only the adjacent unit, so an invalid byte there counts as
            // no letter. In "ΟΣ" the sigma has a letter before and none after and becomes U+03C2;
            // in "ΣΟ", or standing alone, it becomes U+03C3. The k-- > 0 form lets the unsigned
            // index stop at zero without wrapping.
            for (std::size_t k = i; k-- > 0;)
                if (units[k].cp >= 0) {
                    before = cased(static_cast<std::uint32_t>(units[k].cp));
                    break;
                }
            if (i + 1 < units.size() && units[i + 1].cp >= 0) after = cased(static_cast<std::uint32_t>(units[i + 1].cp));
            append_utf8(out, before && !after ? 0x3C2 : 0x3C3);
            continue;
        }
        append_utf8(out, lower(cp));
    }
    return out;
}

namespace {

// One letter and the complete text that replaces it, which may be two or three code points long.
struct SpecialUpper {
    std::uint32_t from;
    const char* to;  // UTF-8
};

// Unconditional upper-case expansions (letters without a single capital), by
// code point so a lookup can halve the table.
constexpr SpecialUpper special_upper[] = {
    {0x00DF, "SS"}, {0x0149, "\u02BCN"}, {0x01F0, "J\u030C"}, {0x0390, "\u0399\u0308\u0301"},
    {0x03B0, "\u03A5\u0308\u0301"}, {0x0587, "\u0535\u0552"}, {0x1E96, "H\u0331"}, {0x1E97, "T\u0308"},
    {0x1E98, "W\u030A"}, {0x1E99, "Y\u030A"}, {0x1E9A, "A\u02BE"}, {0x1F50, "\u03A5\u0313"},
    {0x1F52, "\u03A5\u0313\u0300"}, {0x1F54, "\u03A5\u0313\u0301"}, {0x1F56, "\u03A5\u0313\u0342"},
    {0x1F80, "\u1F08\u0399"}, {0x1F81, "\u1F09\u0399"}, {0x1F82, "\u1F0A\u0399"}, {0x1F83, "\u1F0B\u0399"},
    {0x1F84, "\u1F0C\u0399"}, {0x1F85, "\u1F0D\u0399"}, {0x1F86, "\u1F0E\u0399"}, {0x1F87, "\u1F0F\u0399"},
    {0x1F88, "\u1F08\u0399"}, {0x1F89, "\u1F09\u0399"}, {0x1F8A, "\u1F0A\u0399"}, {0x1F8B, "\u1F0B\u0399"},
    {0x1F8C, "\u1F0C\u0399"}, {0x1F8D, "\u1F0D\u0399"}, {0x1F8E, "\u1F0E\u0399"}, {0x1F8F, "\u1F0F\u0399"},
    {0x1F90, "\u1F28\u0399"}, {0x1F91, "\u1F29\u0399"}, {0x1F92, "\u1F2A\u0399"}, {0x1F93, "\u1F2B\u0399"},
    {0x1F94, "\u1F2C\u0399"}, {0x1F95, "\u1F2D\u0399"}, {0x1F96, "\u1F2E\u0399"}, {0x1F97, "\u1F2F\u0399"},
    {0x1F98, "\u1F28\u0399"}, {0x1F99, "\u1F29\u0399"}, {0x1F9A, "\u1F2A\u0399"}, {0x1F9B, "\u1F2B\u0399"},
    {0x1F9C, "\u1F2C\u0399"}, {0x1F9D, "\u1F2D\u0399"}, {0x1F9E, "\u1F2E\u0399"}, {0x1F9F, "\u1F2F\u0399"},
    {0x1FA0, "\u1F68\u0399"}, {0x1FA1, "\u1F69\u0399"}, {0x1FA2, "\u1F6A\u0399"}, {0x1FA3, "\u1F6B\u0399"},
    {0x1FA4, "\u1F6C\u0399"}, {0x1FA5, "\u1F6D\u0399"}, {0x1FA6, "\u1F6E\u0399"}, {0x1FA7, "\u1F6F\u0399"},
    {0x1FA8, "\u1F68\u0399"}, {0x1FA9, "\u1F69\u0399"}, {0x1FAA, "\u1F6A\u0399"}, {0x1FAB, "\u1F6B\u0399"},
    {0x1FAC, "\u1F6C\u0399"}, {0x1FAD, "\u1F6D\u0399"}, {0x1FAE, "\u1F6E\u0399"}, {0x1FAF, "\u1F6F\u0399"},
    {0x1FB2, "\u1FBA\u0399"}, {0x1FB3, "\u0391\u0399"}, {0x1FB4, "\u0386\u0399"}, {0x1FB6, "\u0391\u0342"},
    {0x1FB7, "\u0391\u0342\u0399"}, {0x1FBC, "\u0391\u0399"}, {0x1FC2, "\u1FCA\u0399"}, {0x1FC3, "\u0397\u0399"},
    {0x1FC4, "\u0389\u0399"}, {0x1FC6, "\u0397\u0342"}, {0x1FC7, "\u0397\u0342\u0399"}, {0x1FCC, "\u0397\u0399"},
    {0x1FD2, "\u0399\u0308\u0300"}, {0x1FD3, "\u0399\u0308\u0301"}, {0x1FD6, "\u0399\u0342"},
    {0x1FD7, "\u0399\u0308\u0342"}, {0x1FE2, "\u03A5\u0308\u0300"}, {0x1FE3, "\u03A5\u0308\u0301"},
    {0x1FE4, "\u03A1\u0313"}, {0x1FE6, "\u03A5\u0342"}, {0x1FE7, "\u03A5\u0308\u0342"}, {0x1FF2, "\u1FFA\u0399"},
    {0x1FF3, "\u03A9\u0399"}, {0x1FF4, "\u038F\u0399"}, {0x1FF6, "\u03A9\u0342"}, {0x1FF7, "\u03A9\u0342\u0399"},
    {0x1FFC, "\u03A9\u0399"}, {0xFB00, "FF"}, {0xFB01, "FI"}, {0xFB02, "FL"}, {0xFB03, "FFI"}, {0xFB04, "FFL"},
    {0xFB05, "ST"}, {0xFB06, "ST"}, {0xFB13, "\u0544\u0546"}, {0xFB14, "\u0544\u0535"}, {0xFB15, "\u0544\u053B"},
    {0xFB16, "\u054E\u0546"}, {0xFB17, "\u0544\u053D"},
};
// The binary search in unicode_uppercase relies on this order. An entry out of place could be
// missed without any error, and its letter would fall through to the single-letter mapping, so the
// build stops instead.
static_assert(std::is_sorted(std::begin(special_upper), std::end(special_upper),
                             [](const SpecialUpper& a, const SpecialUpper& b) { return a.from < b.from; }));

}  // namespace

// One pass is enough, since no upper-case mapping here depends on the neighbouring letters.
std::string unicode_uppercase(std::string_view s) {
    std::string out;
    // Only a starting size, as expansions can outgrow the input: U+0390 takes 2 bytes and its
    // replacement 6.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = decode_utf8_at(s, i);
        if (!c) {
            // Advances by a single byte, so decoding resumes at the very next one and valid text
            // after the damage is still converted.
            out.push_back(s[i++]);
            continue;
        }
        i += c->length;
        std::uint32_t cp = c->code_point;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp));
            continue;
        }
        // Tried before the single-letter mapping, which could not give "SS" for "ß". The search
        // returns the first entry not below cp, so both tests that follow are needed: U+1F51 lands
        // on the entry for U+1F52, and a code point above U+FB17 lands on the end, which must not
        // be read.
        const auto* special = std::lower_bound(std::begin(special_upper), std::end(special_upper), cp,
                                               [](const SpecialUpper& e, std::uint32_t want) { return e.from < want; });
        if (special != std::end(special_upper) && special->from == cp) {
            out += special->to;
            continue;
        }
        append_utf8(out, unicode_case_info(cp).upper);
    }
    return out;
}

std::string uppercase_first(std::string_view s) {
    const auto c = decode_utf8_at(s, 0);
    // With no valid character at the front there is nothing to convert, and the whole text is
    // returned unchanged.
    if (!c) return std::string(s);
    std::uint32_t cp = c->code_point;
    if (cp < 0x80) {
        if (cp >= 'a' && cp <= 'z') cp -= 32;
    } else {
        // The expansion table is not consulted, so the first character stays one code point and a
        // leading "ß" does not turn into "SS".
        cp = unicode_case_info(cp).upper;
    }
    std::string out;
    append_utf8(out, cp);
    // Skips the original length of the first character, as its capital may encode to a different
    // number of bytes. The rest is copied without decoding.
    out.append(s.substr(c->length));
    return out;
}

}  // namespace quelvor
