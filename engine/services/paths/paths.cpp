#include "services/paths/paths.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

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

}  // namespace

std::string folder_id_for_name(const std::filesystem::path& library, std::string_view id_text,
                               std::string_view name, std::string_view fallback, const StoredNameReader& stored_name) {
    std::string id = ascii_slug(id_text);
    if (id.empty() && has_letter_or_digit(id_text)) id = fallback;
    if (id.empty()) return id;
    const std::string wanted = name_key_of(name);
    std::string candidate = id;
    for (int n = 2;; ++n) {
        std::error_code ec;
        // A folder that cannot be examined counts as free: making it then fails with its reason.
        if (!std::filesystem::exists(library / candidate, ec)) return candidate;
        const std::optional<std::string> held = stored_name(library / candidate);
        if (held && name_key_of(*held) == wanted) return candidate;
        candidate = id + "-" + std::to_string(n);
    }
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
        std::vector<std::filesystem::path> entries;
        std::filesystem::directory_iterator it(path, ec), end;
        for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
        bool all = !ec;
        for (const auto& e : entries) all = remove_tree_below(e, depth + 1) && all;
        if (!all) return false;
    }
    std::filesystem::remove(path, ec);
    return !ec;
}

}  // namespace

bool remove_folder_tree(const std::filesystem::path& folder) { return remove_tree_below(folder, 0); }

}  // namespace quelvor
