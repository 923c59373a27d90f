/*
 * Loads the embedded user tables and turns a user table's packed text into a playable wavetable.
 * The embedded set is parsed once, on first use, and looked up by key from then on. Building goes
 * from base64 bytes to one spectrum per frame, then through normalisation to the finished
 * wavetable, and works the same for tables from elsewhere.
 */
#include "dsp/vasp/tables/user_tables.h"

#include <algorithm>
#include <map>

#include "dsp/vasp/tables/frames.h"
#include "services/embedded.h"
#include "services/json/json.h"

namespace quelvor {

namespace {

using UserTableMap = std::map<std::string, UserTable, std::less<>>;

// All five fields must be present and of the right type; a partly filled table is never returned.
std::optional<UserTable> read_user_table(const json::Value& v) {
    if (!v.is_object()) return std::nullopt;
    const json::Value *name = json::member(v, "name"), *about = json::member(v, "about"),
                      *frames = json::member(v, "frames"), *harm = json::member(v, "harm"),
                      *data = json::member(v, "data");
    if (!name || !about || !frames || !harm || !data) return std::nullopt;
    auto n = json::as_string(*name), a = json::as_string(*about), d = json::as_string(*data);
    auto f = json::as_u64(*frames), h = json::as_u64(*harm);
    if (!n || !a || !d || !f || !h) return std::nullopt;
    return UserTable{std::string(*n), std::string(*a), *f, *h, std::string(*d)};
}

// Any fault leaves the whole set empty.
UserTableMap load_builtin_user_tables() {
    auto text = embedded_file("vasp/user_tables.json");
    if (!text) return {};
    auto doc = json::parse(*text);
    if (!doc || !doc->is_object()) return {};
    UserTableMap out;
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        auto table = read_user_table(it.value());
        if (!table) return {};
        out.insert_or_assign(it.key(), std::move(*table));
    }
    return out;
}

// The static local is initialised once, even with several threads calling, and a failed load stays
// empty for the rest of the process.
const UserTableMap& builtin_user_tables() {
    static const UserTableMap tables = load_builtin_user_tables();
    return tables;
}

}  // namespace


std::vector<FrameSpectrum> decode_user_table(const UserTable& table) {
    // Text that isn't valid base64 counts as no data, so the frames come back with no harmonics
    // written.
    std::string data = base64_decode(table.data).value_or(std::string());
    // The counts come from the table itself, so they are bounded before they size or index
    // anything; 0 frames becomes 1.
    const std::size_t F = static_cast<std::size_t>(std::clamp<std::uint64_t>(table.frames, 1, 32));
    const std::size_t H = static_cast<std::size_t>(std::clamp<std::uint64_t>(table.harm, 1, 1023));
    auto u16 = [&data](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8);
    };
    std::vector<FrameSpectrum> frames(F);
    for (std::size_t f = 0; f < F; ++f) {
        for (std::size_t h = 1; h <= H; ++h) {
            // Harmonics start at 1 but are packed from offset 0: with H = 512, frame 1's first
            // harmonic sits at byte 2048.
            std::size_t at = (f * H + h - 1) * 4;
            // Short data ends the frame here, before u16 could read past the end; harmonics
            // already read are kept.
            if (at + 4 > data.size()) break;
            float a = static_cast<float>(u16(at)) / 65535.0f;
            // Phase divides by 65536 because a full turn wraps to 0, while amplitude divides by
            // 65535 so that the top value is exactly 1. A stored 0x4000 becomes a quarter turn.
            float p = static_cast<float>(u16(at + 2)) / 65536.0f * table_two_pi;
            frames[f].bins[h] = TableBin(a * std::cos(p), a * std::sin(p));
        }
    }
    return frames;
}

WavetablePtr build_user_wavetable(const UserTable& table) {
    std::vector<FrameSpectrum> frames = decode_user_table(table);
    for (FrameSpectrum& f : frames) f = normalize_table_frame(f.bins);
    return std::make_shared<const Wavetable>(build_wavetable(frames));
}

// Looks up the JSON object's key, not the table's name field, and returns a copy the caller may
// change.
std::optional<UserTable> find_builtin_user_table(std::string_view key) {
    const UserTableMap& tables = builtin_user_tables();
    auto it = tables.find(key);
    if (it == tables.end()) return std::nullopt;
    return it->second;
}

// The keys come out sorted, as the map holds them.
std::vector<std::string> builtin_user_table_keys() {
    std::vector<std::string> keys;
    for (const auto& [key, table] : builtin_user_tables()) keys.push_back(key);
    return keys;
}

}  // namespace quelvor
