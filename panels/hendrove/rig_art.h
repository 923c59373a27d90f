#pragma once
// The rig's pictures: amp heads, cabinets, pedals, rack units, knob caps, the
// stage and two plates, compiled in as WebP files. Each decodes at most once
// per editor into a texture kept in the toolkit's per-id memory; which
// picture and title stand for the rig's amp, cabinet and units.
// [main-thread] UI thread only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "widgets/image.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct RigSummary;

struct ArtEntry {
    std::string_view name;
    std::string_view bytes;  // the WebP file
};
// The 31 pictures in name order.
std::span<const ArtEntry> hendrove_art_table();
std::optional<std::string_view> hendrove_art_bytes(std::string_view name);
// The brand mark, a 256 x 256 PNG.
std::string_view hendrove_mark_png();

// Null when the name is not in the table or the picture does not decode;
// either answer is remembered for the context's life.
widgets::TextureRef hendrove_art_texture(wx::Context& ctx, std::string_view name);

// Stretched over rect and tinted; a dark placeholder when the picture is missing.
void paint_art(const wx::Painter& p, wx::Context& ctx, std::string_view name, wx::Rect rect, wx::Color tint);
// Covers rect, cropped evenly on the overflowing sides; nothing when missing.
void paint_art_cover(const wx::Painter& p, wx::Context& ctx, std::string_view name, wx::Rect rect, wx::Color tint);
// Width / height; 1 when missing.
float art_aspect(wx::Context& ctx, std::string_view name);

struct AmpCard {
    std::string title;
    std::string_view picture;
    bool captured = false;
};
struct CabCard {
    std::string key;  // a cabinet model key, or "own"
    std::string title;
    std::string_view picture;
};

struct AmpChoice {
    std::uint8_t family;  // 0 guitar, 1 bass
    std::string_view id;
    std::string_view title;
    std::string_view picture;
};
// The amps a rig of this family (1 bass, anything else guitar) can be built on.
std::span<const AmpChoice> amp_choices(std::uint8_t instrument);

AmpCard amp_card_art(const RigSummary& rig);
CabCard cab_card_art(const RigSummary& rig);
std::string_view cab_art_name(std::string_view cab_key);
std::string_view unit_art_name(std::string_view kind);
// The voicing's stock cabinet key for the family (1 bass).
std::string_view stock_cab_key(std::string_view voicing, std::uint8_t instrument);

}  // namespace quelvor::panel
