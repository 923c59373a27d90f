#include "services/paths/paths.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "files/folder_entries.h"
#include "files/utf8_path.h"
#include "os/known_folders.h"
#include "os/random.h"
#include "services/text/unicode_text.h"

namespace quelvor {

std::string expand_home_path(std::string_view text) {
    if (text.size() < 2 || text[0] != '~' || text[1] != '/') return std::string(text);
    auto home = platform::profile_dir();
    if (!home) return std::string(text);
    // Appending an empty rest leaves a trailing separator; an absolute rest replaces the folder.
    return path_text(*home / platform::path_from_utf8(text.substr(2)));
}

std::string ascii_slug(std::string_view text) {
    std::string lowered = unicode_lowercase(trim_unicode(text));
    std::string out;
    for (unsigned char c : lowered) {
        // Every byte of a multi-byte character is >= 0x80 and so separates.
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            out.push_back(static_cast<char>(c));
        } else if (!out.empty() && out.back() != '-') {
            out.push_back('-');
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

namespace {

// Letters and digits by the text service's own classes (the Alphabetic
// property and the number categories) rather than a guess by code block: a
// name of any script counts, one of punctuation, symbols or marks alone does
// not.
bool has_letter_or_digit(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();)
        if (is_unicode_alnum(next_code_point(text, pos))) return true;
    return false;
}

std::string name_key_of(std::string_view name) { return unicode_lowercase(trim_unicode(name)); }

// The bytes of the device word that `name` starts with, 0 when it names no
// device. Windows ignores what follows the first dot and spaces before it.
std::size_t device_word_bytes(std::string_view name) {
    std::string_view head = name.substr(0, name.find('.'));
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    for (std::string_view word : {"con", "prn", "aux", "nul"})
        if (equals_ignore_ascii_case(head, word)) return head.size();
    if (head.size() < 4) return 0;
    const std::string_view word = head.substr(0, 3), number = head.substr(3);
    if (!equals_ignore_ascii_case(word, "com") && !equals_ignore_ascii_case(word, "lpt")) return 0;
    const bool digit = number.size() == 1 && number[0] >= '1' && number[0] <= '9';
    const bool superscript = number == "\u00b9" || number == "\u00b2" || number == "\u00b3";
    return digit || superscript ? head.size() : 0;
}

std::string with_mark_after_device_word(std::string_view name, std::string_view mark) {
    const std::size_t word = device_word_bytes(name);
    std::string out(name);
    if (word > 0) out.insert(word, mark);
    return out;
}

std::size_t room_before(std::size_t reserve) { return reserve < k_max_name_bytes ? k_max_name_bytes - reserve : 0; }

// The names base, base-2, base-3, ... of one folder, each cut so that it fits
// `room` bytes with its number.
struct NameSeries {
    std::string base;
    std::size_t room = 0;
    bool id = false;  // a cut id loses the hyphens it then ends with

    std::string member(int n) const {
        const std::string tail = n == 1 ? std::string() : "-" + std::to_string(n);
        std::string head(cut_at_char_boundary(base, room > tail.size() ? room - tail.size() : 0));
        if (id && head.size() < base.size())
            while (!head.empty() && head.back() == '-') head.pop_back();
        return head + tail;
    }

    // The member's number when `entry` is one.
    std::optional<int> number_of(std::string_view entry) const {
        if (entry == member(1)) return 1;
        const std::size_t dash = entry.rfind('-');
        if (dash == std::string_view::npos) return std::nullopt;
        const std::string_view digits = entry.substr(dash + 1);
        if (digits.empty() || digits.size() > 9 || digits[0] == '0') return std::nullopt;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n < 2 || entry != member(n)) return std::nullopt;
        return n;
    }
};

// The member of the series that holds an item of `name` (the lowest of them,
// gaps in the series and all), else the first that does not exist; never one
// whose id another item holds. The other entries of the folder that hold an
// item of `name` are the save's to replace: those of the series or of
// `earlier` (the series an earlier build gave the name), or, without
// `earlier`, all of them.
NamedSave take_in_series(const std::filesystem::path& folder, const NameSeries& series, std::string_view suffix,
                         std::string_view name, const StoredNameReader& stored_name, const HeldId& held,
                         const NameSeries* earlier) {
    const std::string wanted = name_key_of(name);
    const auto entry_path = [&](std::string_view member) {
        return folder / platform::path_from_utf8(std::string(member) + std::string(suffix));
    };
    const auto holds_name = [&](const std::filesystem::path& entry) {
        const std::optional<std::string> item = stored_name(entry);
        return item && name_key_of(*item) == wanted;
    };
    const auto free_of_others = [&](const std::string& member) { return !held || !held(member); };
    std::vector<std::pair<int, std::string>> members;
    std::vector<std::filesystem::path> same;  // every entry of this name
    if (const auto entries = platform::folder_entries(folder))
        for (const auto& listed : *entries) {
            std::string entry = platform::path_to_utf8(listed);
            if (entry.size() <= suffix.size() || !entry.ends_with(suffix)) continue;
            if (series.id && entry.starts_with('.')) continue;  // a save's own temporary folder
            entry.resize(entry.size() - suffix.size());
            const auto n = series.number_of(entry);
            if (!n && earlier && !earlier->number_of(entry)) continue;  // not a name a save gave it
            if (!holds_name(folder / listed)) continue;
            same.push_back(folder / listed);
            if (n) members.emplace_back(*n, std::move(entry));
        }
    std::sort(members.begin(), members.end());
    NamedSave out;
    for (const auto& [n, member] : members)
        if (free_of_others(member)) {
            out.member = member;
            break;
        }
    for (int n = 1; out.member.empty(); ++n) {
        std::string candidate = series.member(n);
        if (!free_of_others(candidate)) continue;
        std::error_code exists_ec;
        // An entry that cannot be examined counts as free: making it then fails with its reason.
        // (where file names ignore letter case, a member in other case than the listing's may hold it)
        if (!std::filesystem::exists(entry_path(candidate), exists_ec) || holds_name(entry_path(candidate)))
            out.member = std::move(candidate);
    }
    const std::filesystem::path target = entry_path(out.member);
    for (auto& entry : same) {
        std::error_code same_ec;
        if (entry.filename() == target.filename() || std::filesystem::equivalent(entry, target, same_ec)) continue;
        out.replaced.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

bool is_windows_device_name(std::string_view name) { return device_word_bytes(name) > 0; }

std::string device_safe_stem(std::string_view stem) { return with_mark_after_device_word(stem, "_"); }

std::string device_safe_id(std::string_view id) { return with_mark_after_device_word(id, "-1"); }

std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool same_item_name(std::string_view a, std::string_view b) { return name_key_of(a) == name_key_of(b); }

NamedSave folder_id_for_name(const std::filesystem::path& library, std::string_view id_text, std::string_view name,
                             std::string_view fallback, std::size_t reserve, const StoredNameReader& stored_name,
                             const HeldId& held) {
    std::string id = ascii_slug(id_text);
    if (id.empty() && has_letter_or_digit(id_text)) id = fallback;
    if (id.empty()) return {};
    const NameSeries series{device_safe_id(id), room_before(reserve), true};
    // Earlier builds gave the slug itself, device word and whole length and all.
    const NameSeries earlier{id, k_max_name_bytes, true};
    return take_in_series(library, series, "", name, stored_name, held, &earlier);
}

NamedSave file_stem_for_name(const std::filesystem::path& folder, std::string_view stem, std::string_view suffix,
                             std::size_t reserve, std::string_view name, const StoredNameReader& stored_name) {
    const NameSeries series{device_safe_stem(stem), room_before(std::max(reserve, suffix.size())), false};
    return take_in_series(folder, series, suffix, name, stored_name, {}, nullptr);
}

namespace {

__extension__ typedef unsigned __int128 u128;

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 with an all-zero key.
std::uint64_t siphash13(const unsigned char* data, std::size_t len) {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL, v3 = 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    std::size_t full = len / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) {
        std::uint64_t m = 0;
        for (int k = 0; k < 8; ++k) m |= std::uint64_t(data[i + k]) << (8 * k);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    std::uint64_t last = std::uint64_t(len & 0xFF) << 56;
    for (std::size_t k = 0; k < len - full; ++k) last |= std::uint64_t(data[full + k]) << (8 * k);
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xFF;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

struct Wyrand {
    std::uint64_t state;
    std::uint64_t next() {
        state += 0x2d358dccaa6c78a5ULL;
        u128 t = static_cast<u128>(state) * (state ^ 0x8bb84b93962eacc9ULL);
        return static_cast<std::uint64_t>(t >> 64) ^ static_cast<std::uint64_t>(t);
    }
};

Wyrand& thread_generator() {
    thread_local Wyrand gen = [] {
        // Seeded by the system's generator; the clock and the thread stand in
        // when it has nothing to give.
        std::uint64_t seed = 0;
        if (platform::system_random_bytes(&seed, sizeof seed)) return Wyrand{seed};
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
        std::uint64_t parts[3] = {static_cast<std::uint64_t>(whole.count()), static_cast<std::uint64_t>(nanos.count()),
                                  std::hash<std::thread::id>{}(std::this_thread::get_id())};
        unsigned char bytes[sizeof parts];
        for (std::size_t i = 0; i < 3; ++i)
            for (int k = 0; k < 8; ++k) bytes[i * 8 + k] = static_cast<unsigned char>(parts[i] >> (8 * k));
        return Wyrand{siphash13(bytes, sizeof bytes)};
    }();
    return gen;
}

}  // namespace

std::string random_id() {
    static constexpr std::string_view alphabet = "abcdefghjkmnpqrstuvwxyz23456789";
    Wyrand& gen = thread_generator();
    std::string out;
    for (int i = 0; i < 6; ++i) {
        for (;;) {
            u128 m = static_cast<u128>(gen.next()) * alphabet.size();
            // Drop the few values that would favour the low indexes.
            if (static_cast<std::uint64_t>(m) < 16) continue;
            out.push_back(alphabet[static_cast<std::size_t>(m >> 64)]);
            break;
        }
    }
    return out;
}

bool is_random_id(std::string_view text) {
    return text.size() == 6 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '2' && c <= '9'); });
}

std::string with_random_suffix(std::string_view text) {
    std::string out(text);
    out.push_back('_');
    out += random_id();
    return out;
}

std::filesystem::path path_from_stored_text(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\\') c = '/';
    // Back in the system's own separators (Windows shows them in messages).
    return platform::path_from_utf8(s).make_preferred();
}

namespace {

std::vector<std::string_view> key_components(std::string_view p, bool& absolute) {
    absolute = !p.empty() && (p[0] == '/' || p[0] == '\\');
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < p.size()) {
        std::size_t j = p.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view part = p.substr(i, j - i);
        if (!part.empty() && part != ".") parts.push_back(part);
        i = j + 1;
    }
    return parts;
}

}  // namespace

bool same_path_key(std::string_view a, std::string_view b) {
    bool abs_a = false, abs_b = false;
    auto pa = key_components(a, abs_a);
    auto pb = key_components(b, abs_b);
    return abs_a == abs_b && pa == pb;
}

std::string path_text(const std::filesystem::path& path) {
    const std::string raw = platform::path_to_utf8(path);
    std::string out;
    out.reserve(raw.size());
    std::size_t pos = 0;
    while (pos < raw.size()) append_utf8(out, next_code_point(raw, pos));
    return out;
}

namespace {

bool remove_tree_below(const std::filesystem::path& path, int depth) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec) return status.type() == std::filesystem::file_type::not_found;
    if (std::filesystem::is_directory(status)) {
        if (depth > 64) return false;  // deeper than any folder we make
        // (listed by the platform: std::filesystem lists no folder past
        // MAX_PATH under mingw, and a long kit name puts one there)
        const auto entries = platform::folder_entries(path);
        bool all = entries.has_value();
        if (entries)
            for (const auto& name : *entries) all = remove_tree_below(path / name, depth + 1) && all;
        if (!all) return false;
    }
    std::filesystem::remove(path, ec);
    return !ec;
}

}  // namespace

bool remove_folder_tree(const std::filesystem::path& folder) { return remove_tree_below(folder, 0); }

}  // namespace quelvor
