#pragma once
// Pictures of the sampled-instrument panel: the five built-in art sets chosen
// by an instrument's family, the key and source of a thumbnail, and the
// slots that "sampler-art" threads fill.
//
// A loader thread reads and decodes one picture, scales it to its width
// limit and leaves the pixels in its slot; the UI thread turns them into a
// texture the next time it reads the slot (the toolkit context belongs to
// the UI thread alone). Slots are shared by reference count between the
// panel's artwork map and the thread that fills them; the lock guards only
// the swap of the state.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/result.h"
#include "widgets/image.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct BuiltinArtSet {
    std::string_view name;
    std::string_view hero_file;   // embedded data path of the 1280 x 426 picture
    std::string_view thumb_file;  // embedded data path of the 160 x 160 picture
    std::string_view accent;      // "#rrggbb"
    std::string_view backdrop;    // "#rrggbb"
};

// The set of the family (ASCII letters lower-cased, whole text compared); generic otherwise.
const BuiltinArtSet& builtin_art_for_family(std::string_view family);
// Built-in art keys start with this word, so no file path can be taken for one.
inline constexpr std::string_view k_builtin_art_prefix = "builtin:";

// A picture file, or the embedded data path of a built-in picture.
struct ArtSource {
    std::variant<std::filesystem::path, std::string_view> from;
};
struct ArtKeySource {
    std::string key;
    ArtSource source;
};
// The thumbnail rule: a thumbnail file when given, else the family's built-in one.
ArtKeySource artwork_source(const std::optional<std::string>& thumb, std::string_view family);

struct DecodedArt {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // premultiplied
};

struct ArtSlot {
    enum class State : std::uint8_t { loading, decoded, ready, failed };
    std::mutex lock;
    State state = State::loading;
    DecodedArt pixels;                  // decoded, not yet a texture
    widgets::TextureRef texture;        // ready
    wx::Vec2 size;                      // ready: the picture's size in pixels
};
using ArtSlotPtr = std::shared_ptr<ArtSlot>;
using ArtworkMap = std::map<std::string, ArtSlotPtr, std::less<>>;

// [any thread] Reads, decodes (PNG, JPEG or WebP by content) and scales down to width_limit.
Result<DecodedArt> load_art_pixels(const ArtSource& source, std::uint32_t width_limit);
// [worker thread] The "sampler-art" body: fills the slot, decoded or failed.
void load_instrument_artwork(const ArtSource& source, const ArtSlotPtr& slot, std::uint32_t width_limit);

struct ArtView {
    wx::TextureId texture = 0;
    wx::Vec2 size;
};
// [main-thread] The slot's texture once ready (uploading decoded pixels first);
// a key without a slot gets one and its loader thread. None while loading or failed.
std::optional<ArtView> artwork_texture(wx::Context& ctx, ArtworkMap& map, std::string_view key, const ArtSource& source,
                                       std::uint32_t width_limit);
// Whether any slot still waits for its thread (the panel keeps repainting meanwhile).
bool artwork_pending(const ArtworkMap& map);

// The header title's serif face: its font name in the GUI context's fonts.
inline constexpr std::string_view k_serif_font = "sampler-serif";
// [worker thread] The "sampler-font" body: reads the system's serif face
// (wx::read_serif_font) and, unless the fonts hold "sampler-serif" already,
// adds it under that name first in family; then asks for a repaint. Nothing
// when no serif face can be read.
void load_serif_font(wx::Family family, const std::shared_ptr<wx::SharedFonts>& fonts);
// [main-thread] Starts a "sampler-font" thread running load_serif_font; not
// joined. A thread that cannot start is ignored (the title keeps its fallback).
void start_serif_font_load(wx::Family family, std::shared_ptr<wx::SharedFonts> fonts);

// ---- small routines of the panel

// A path whose extension is one of wav, aif, aiff, flac, mp3, ogg, m4a (any ASCII case).
bool is_audio_file(std::string_view path);
// Four corner colours, top-left, top-right, bottom-right, bottom-left, blended across the rectangle.
void paint_gradient_rect(const wx::Painter& p, wx::Rect r, wx::Color tl, wx::Color tr, wx::Color br, wx::Color bl);

}  // namespace quelvor::panel
