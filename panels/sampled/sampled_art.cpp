/*
 * Takes pictures from an instrument's thumbnail path or family name to a texture in stages, so
 * that file reading and decoding stay off the UI thread. artwork_source picks a key and a source;
 * artwork_texture looks the key up in the map and, on the first miss, adds a slot and starts a
 * thread that runs load_instrument_artwork. That thread leaves pixels or a failure in the slot
 * under its lock, and a later artwork_texture call uploads the pixels and keeps the texture. The
 * serif font loader works in the same background style, while the audio file test and the gradient
 * painter stand alone and share no state.
 */
#include "sampled/sampled_art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>

#include "commands/background.h"
#include "files/utf8_path.h"
#include "pravolt/picture.h"
#include "services/embedded.h"
#include "wx/fonts.h"

namespace quelvor::panel {

namespace {

// Order matters: k_families refers to these rows by index, and builtin_art_for_family falls back
// to row 4. A new row or a reordering has to be matched in both places.
constexpr std::array<BuiltinArtSet, 5> k_sets = {{
    {"bass", "sampled/bass-hero.jpg", "sampled/bass-thumb.jpg", "#5e8ab2", "#2f1114"},
    {"guitar", "sampled/guitar-hero.jpg", "sampled/guitar-thumb.jpg", "#ba7740", "#362014"},
    {"piano", "sampled/piano-hero.jpg", "sampled/piano-thumb.jpg", "#a77b50", "#2e2215"},
    {"keys", "sampled/keys-hero.jpg", "sampled/keys-thumb.jpg", "#ba7738", "#351a0c"},
    {"generic", "sampled/generic-hero.jpg", "sampled/generic-thumb.jpg", "#b6834d", "#302b27"},
}};

struct FamilyWord {
    std::string_view word;
    std::size_t set;
};
constexpr FamilyWord k_families[] = {
    {"bass", 0},  {"upright bass", 0},  {"electric bass", 0}, {"guitar", 1}, {"electric guitar", 1},
    {"acoustic guitar", 1}, {"piano", 2}, {"grand piano", 2}, {"upright piano", 2}, {"keys", 3},
    {"organ", 3}, {"epiano", 3}, {"keyboard", 3}, {"electric piano", 3},
};

// The files a panel reads come from instrument folders (outside input): a cap keeps a huge file out.
constexpr std::uintmax_t k_max_art_bytes = 32u << 20;

// The size is checked before any byte is read, so an oversized file costs no memory. Empty files
// are refused here rather than handed to the decoder.
Result<std::string> read_art_file(const std::filesystem::path& path) {
    std::error_code ec;
    // With an error_code this returns false for a missing or unreadable path instead of throwing,
    // so one message covers those cases and directories alike.
    if (!std::filesystem::is_regular_file(path, ec)) return fail("not a picture file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > k_max_art_bytes) return fail("picture file too large or empty");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open the picture");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Triangle-filtered resample of premultiplied RGBA along one axis.
std::vector<float> resample(const std::vector<float>& src, int w, int h, int nw, int nh) {
    std::vector<float> out(static_cast<std::size_t>(nw) * nh * 4, 0.0f);
    // One call changes one axis. When nw differs from w the pass is horizontal and takes the row
    // count from h, so the caller must pass nh equal to h. With both sizes unchanged it runs as a
    // vertical pass that copies the pixels.
    const bool horizontal = nw != w;
    const int n_src = horizontal ? w : h, n_dst = horizontal ? nw : nh;
    const double scale = static_cast<double>(n_src) / n_dst;
    // Shrinking widens the triangle so that each source pixel counts; enlarging keeps it at 1.
    // From 400 to 100 pixels, scale and support are 4: output 0 has its centre at 1.5 and takes
    // sources -2 to 5 with weights 0.125, 0.375, 0.625, 0.875 and back down.
    const double support = std::max(1.0, scale);
    for (int d = 0; d < n_dst; ++d) {
        const double centre = (d + 0.5) * scale - 0.5;
        const int lo = static_cast<int>(std::floor(centre - support)), hi = static_cast<int>(std::ceil(centre + support));
        std::vector<std::pair<int, float>> taps;
        double total = 0;
        for (int s = lo; s <= hi; ++s) {
            const double wgt = 1.0 - std::fabs(s - centre) / support;
            if (wgt <= 0) continue;
            // Taps beyond the edge reuse the edge pixel, so borders don't fade towards
            // transparent.
            taps.emplace_back(std::clamp(s, 0, n_src - 1), static_cast<float>(wgt));
            total += wgt;
        }
        // Weights are divided by their sum (4 in the case of scale 4 above) so that a flat colour
        // keeps its value.
        for (auto& t : taps) t.second = static_cast<float>(t.second / total);
        const int others = horizontal ? h : w;
        for (int o = 0; o < others; ++o)
            for (const auto& [s, wgt] : taps) {
                const std::size_t from = horizontal ? (static_cast<std::size_t>(o) * w + s) * 4
                                                    : (static_cast<std::size_t>(s) * w + o) * 4;
                const std::size_t to = horizontal ? (static_cast<std::size_t>(o) * nw + d) * 4
                                                  : (static_cast<std::size_t>(d) * nw + o) * 4;
                for (int c = 0; c < 4; ++c) out[to + c] += src[from + c] * wgt;
            }
    }
    return out;
}

void start_art_load(ArtworkMap& map, std::string_view key, const ArtSource& source, std::uint32_t width_limit) {
    // The map and the thread each hold a reference, so the slot outlives whichever lets go first.
    // The source is copied into the thread's closure, so the caller's object may go away at once.
    auto slot = std::make_shared<ArtSlot>();
    map.emplace(std::string(key), slot);
    // A thread that cannot start leaves the slot loading for good, as a failure would.
    (void)start_named_thread("sampler-art", [source, slot, width_limit] { load_instrument_artwork(source, slot, width_limit); });
}

}  // namespace

const BuiltinArtSet& builtin_art_for_family(std::string_view family) {
    std::string lower(family);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const FamilyWord& f : k_families)
        if (f.word == lower) return k_sets[f.set];
    return k_sets[4];
}

ArtKeySource artwork_source(const std::optional<std::string>& thumb, std::string_view family) {
    // An empty thumbnail string counts as none. The path text itself is the key, so instruments
    // naming the same file share one slot.
    if (thumb && !thumb->empty()) return {*thumb, {platform::path_from_utf8(*thumb)}};
    const BuiltinArtSet& set = builtin_art_for_family(family);
    return {std::string(k_builtin_art_prefix) + std::string(set.name) + "-thumb", {set.thumb_file}};
}

Result<DecodedArt> load_art_pixels(const ArtSource& source, std::uint32_t width_limit) {
    std::string bytes;
    if (const auto* path = std::get_if<std::filesystem::path>(&source.from)) {
        auto read = read_art_file(*path);
        if (!read) return fail(read.error());
        bytes = std::move(*read);
    } else {
        auto data = embedded_file(std::get<std::string_view>(source.from));
        if (!data) return fail("no built-in picture");
        bytes.assign(data->begin(), data->end());
    }
    auto pic = decode_picture_bytes(bytes);
    if (!pic) return fail(pic.error());
    DecodedArt art{pic->width, pic->height, std::move(pic->rgba)};
    // Only the width is limited: a limit of 0 turns scaling off, and a narrower picture keeps its
    // size.
    if (width_limit > 0 && art.width > static_cast<int>(width_limit)) {
        const int nw = static_cast<int>(width_limit);
        // The height follows the width's ratio: 1280 x 426 at a limit of 640 gives 213. Very flat
        // pictures could round to 0, so at least one row is kept.
        const int nh = std::max(1, static_cast<int>(std::lround(static_cast<double>(art.height) * nw / art.width)));
        std::vector<float> f(art.rgba.begin(), art.rgba.end());
        // Width first, then height, since resample handles one axis per call; the second pass also
        // has fewer columns to process.
        f = resample(f, art.width, art.height, nw, art.height);
        f = resample(f, nw, art.height, nw, nh);
        art.rgba.resize(f.size());
        for (std::size_t i = 0; i < f.size(); ++i) art.rgba[i] = static_cast<std::uint8_t>(std::clamp(std::lround(f[i]), 0L, 255L));
        art.width = nw;
        art.height = nh;
    }
    return art;
}

void load_instrument_artwork(const ArtSource& source, const ArtSlotPtr& slot, std::uint32_t width_limit) {
    // Loading runs before the lock is taken, so the UI thread can look at the slot without waiting
    // for a decode. The error text is dropped; only the failed state is kept.
    auto art = load_art_pixels(source, width_limit);
    std::lock_guard lock(slot->lock);
    if (art) {
        slot->pixels = std::move(*art);
        slot->state = ArtSlot::State::decoded;
    } else {
        slot->state = ArtSlot::State::failed;
    }
}

std::optional<ArtView> artwork_texture(wx::Context& ctx, ArtworkMap& map, std::string_view key, const ArtSource& source,
                                       std::uint32_t width_limit) {
    // The source and width limit count only on the first call for a key. After that the slot
    // answers, and a failed one stays failed without a second try while it remains in the map.
    auto it = map.find(key);
    if (it == map.end()) {
        start_art_load(map, key, source, width_limit);
        return std::nullopt;
    }
    ArtSlot& slot = *it->second;
    std::lock_guard lock(slot.lock);
    if (slot.state == ArtSlot::State::decoded) {
        // Only the pixel bytes are moved out here, so width and height can still be read for the
        // size below. Clearing the pixels has to come after that.
        const wx::TextureId id = ctx.load_texture(key, slot.pixels.width, slot.pixels.height, std::move(slot.pixels.rgba));
        slot.texture = std::make_shared<const widgets::PanelTexture>(ctx, id);
        slot.size = {static_cast<float>(slot.pixels.width), static_cast<float>(slot.pixels.height)};
        slot.pixels = {};
        slot.state = ArtSlot::State::ready;
    }
    if (slot.state != ArtSlot::State::ready) return std::nullopt;
    return ArtView{slot.texture->id(), slot.size};
}

// A decoded slot counts as pending too, because its upload happens only when artwork_texture is
// next called, which takes another repaint. Ready and failed are final.
bool artwork_pending(const ArtworkMap& map) {
    for (const auto& [key, slot] : map) {
        std::lock_guard lock(slot->lock);
        if (slot->state == ArtSlot::State::loading || slot->state == ArtSlot::State::decoded) return true;
    }
    return false;
}

void load_serif_font(wx::Family family, const std::shared_ptr<wx::SharedFonts>& fonts) {
    std::vector<std::uint8_t> bytes = wx::read_serif_font();
    if (bytes.empty()) return;
    // Once per context: a second loader finds the name taken and adds nothing.
    (void)fonts->add_font(std::string(k_serif_font), std::move(bytes), family);
    fonts->request_repaint();
}

void start_serif_font_load(wx::Family family, std::shared_ptr<wx::SharedFonts> fonts) {
    (void)start_named_thread("sampler-font", [family, fonts = std::move(fonts)] { load_serif_font(family, fonts); });
}

bool is_audio_file(std::string_view path) {
    // The last named component: trailing separators and "." components skipped.
    while (true) {
        while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
        const std::size_t cut = path.find_last_of("/\\");
        const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
        // A "." component is cut off and the loop looks again: "kit/take.wav/./" loses its slash,
        // then its ".", and ends with "take.wav".
        if (last == ".") {
            path = cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut);
            continue;
        }
        // A root, ".." or a drive such as "C:" names no file.
        if (last.empty() || last == ".." || (last.size() == 2 && last[1] == ':')) return false;
        const std::size_t dot = last.rfind('.');
        // A leading dot marks a hidden name, not an extension, so ".wav" is refused.
        if (dot == std::string_view::npos || dot == 0) return false;
        const std::string_view ext = last.substr(dot + 1);
        for (std::string_view want : {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"}) {
            if (want.size() != ext.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < ext.size() && same; ++i) {
                char c = ext[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                same = c == want[i];
            }
            if (same) return true;
        }
        return false;
    }
}

void paint_gradient_rect(const wx::Painter& p, wx::Rect r, wx::Color tl, wx::Color tr, wx::Color br, wx::Color bl) {
    // Corners run clockwise from the top left, and the two triangles share the diagonal from top
    // left to bottom right. Colours therefore blend within each triangle, not across all four
    // corners at once.
    const wx::MeshVertex v[4] = {{r.min, tl}, {{r.max.x, r.min.y}, tr}, {r.max, br}, {{r.min.x, r.max.y}, bl}};
    static constexpr std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    p.mesh(v, idx);
}

}  // namespace quelvor::panel
