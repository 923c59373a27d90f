#include "services/text/unicode_case.h"

#include <cstdint>
#include <vector>

#include "services/text/unicode_tables.h"
#include "services/text/utf8.h"

namespace quelvor {

namespace {

std::uint32_t lower(std::uint32_t cp) { return unicode_case_info(cp).lower; }

// Whether the code point is a letter with case, for the final-sigma rule.
bool cased(std::uint32_t cp) { return unicode_case_info(cp).cased; }

}  // namespace

std::string unicode_lowercase(std::string_view s) {
    // Code points, with invalid bytes kept as negative markers.
    struct Unit {
        std::int64_t cp;  // −1 − byte for a byte that is not UTF-8
    };
    std::vector<Unit> units;
    units.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (auto d = decode_utf8_at(s, i)) {
            units.push_back({d->code_point});
            i += d->length;
        } else {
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
        if (cp == 0x130) {  // capital I with dot above
            out += "i\xCC\x87";
            continue;
        }
        if (cp == 0x3A3) {  // capital sigma: final form after a letter and before none
            bool before = false, after = false;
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

struct SpecialUpper {
    std::uint32_t from;
    const char* to;  // UTF-8
};

// Unconditional upper-case expansions (letters without a single capital).
constexpr SpecialUpper special_upper[] = {
    {0x00DF, "SS"},           {0x0149, "\u02BCN"},      {0x01F0, "J\u030C"},      {0x0390, "\u0399\u0308\u0301"},
    {0x03B0, "\u03A5\u0308\u0301"}, {0x0587, "\u0535\u0552"}, {0x1E96, "H\u0331"},      {0x1E97, "T\u0308"},
    {0x1E98, "W\u030A"},      {0x1E99, "Y\u030A"},      {0x1E9A, "A\u02BE"},      {0xFB00, "FF"},
    {0xFB01, "FI"},           {0xFB02, "FL"},           {0xFB03, "FFI"},          {0xFB04, "FFL"},
    {0xFB05, "ST"},           {0xFB06, "ST"},           {0xFB13, "\u0544\u0546"}, {0xFB14, "\u0544\u0535"},
    {0xFB15, "\u0544\u053B"}, {0xFB16, "\u054E\u0546"}, {0xFB17, "\u0544\u053D"},
};

}  // namespace

std::string unicode_uppercase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = decode_utf8_at(s, i);
        if (!c) {
            out.push_back(s[i++]);
            continue;
        }
        i += c->length;
        std::uint32_t cp = c->code_point;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp));
            continue;
        }
        const SpecialUpper* special = nullptr;
        for (const SpecialUpper& e : special_upper) {
            if (e.from == cp) special = &e;
        }
        if (special) {
            out += special->to;
            continue;
        }
        append_utf8(out, unicode_case_info(cp).upper);
    }
    return out;
}

std::string uppercase_first(std::string_view s) {
    const auto c = decode_utf8_at(s, 0);
    if (!c) return std::string(s);
    std::uint32_t cp = c->code_point;
    if (cp < 0x80) {
        if (cp >= 'a' && cp <= 'z') cp -= 32;
    } else {
        cp = unicode_case_info(cp).upper;
    }
    std::string out;
    append_utf8(out, cp);
    out.append(s.substr(c->length));
    return out;
}

}  // namespace quelvor
