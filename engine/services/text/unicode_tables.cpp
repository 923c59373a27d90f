/*
 * Answers case and letter-class questions for one code point. ASCII is worked out directly, while
 * the rest is found by binary search in a table of runs, each giving a span of code points the
 * same offsets and flags. The table is parsed from an embedded text on the first non-ASCII lookup
 * and then never changes. Without that text it is empty, and every non-ASCII code point maps to
 * itself with both flags false.
 */
#include "services/text/unicode_tables.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "services/embedded.h"

namespace quelvor {

namespace {

struct Run {
    std::uint32_t first;
    std::uint32_t last;
    std::int32_t upper;  // offsets added to the code point
    std::int32_t lower;
    bool cased;
    bool alnum;
};

template <class T>
bool read_number(std::string_view& line, T& out, int base) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const auto r = std::from_chars(line.data(), line.data() + line.size(), out, base);
    if (r.ec != std::errc()) return false;
    line.remove_prefix(static_cast<std::size_t>(r.ptr - line.data()));
    return true;
}

std::vector<Run> read_runs() {
    std::vector<Run> runs;
    const auto text = embedded_file("text/unicode_case.txt");
    if (!text) return runs;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        Run r{};
        if (!read_number(line, r.first, 16) || !read_number(line, r.last, 16) || !read_number(line, r.upper, 10) ||
            !read_number(line, r.lower, 10))
            continue;
        // The four numbers have already been cut off the line, so a hex digit a or c in them
        // cannot be taken for a flag.
        r.cased = line.find('c') != std::string_view::npos;
        r.alnum = line.find('a') != std::string_view::npos;
        runs.push_back(r);
    }
    // The binary search in unicode_case_info needs this order.
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    return runs;
}

const std::vector<Run>& runs() {
    static const std::vector<Run> table = read_runs();
    return table;
}

}  // namespace

CaseInfo unicode_case_info(std::uint32_t cp) {
    if (cp < 0x80) {
        const bool up = cp >= 'A' && cp <= 'Z', low = cp >= 'a' && cp <= 'z';
        return {low ? cp - 32 : cp, up ? cp + 32 : cp, up || low, up || low || (cp >= '0' && cp <= '9')};
    }
    const std::vector<Run>& table = runs();
    // Finds the first run that starts after cp, so only the run before it can hold cp.
    auto it = std::upper_bound(table.begin(), table.end(), cp, [](std::uint32_t c, const Run& r) { return c < r.first; });
    // The decrement happens only when a run lies before, and the return below relies on it.
    if (it == table.begin() || (--it)->last < cp) return {cp, cp, false, false};
    // The sum is signed and 64 bits wide so that negative offsets work: 0xE4 with an offset of -32
    // gives 0xC4.
    return {static_cast<std::uint32_t>(static_cast<std::int64_t>(cp) + it->upper),
            static_cast<std::uint32_t>(static_cast<std::int64_t>(cp) + it->lower), it->cased, it->alnum};
}

}  // namespace quelvor
