#pragma once
// The faceplate's pictures: our own stand-ins for the deck, knob, stick, well,
// pad and the six plates, drawn procedurally once per GUI context into
// textures and then fetched by name.
#include <optional>
#include <string_view>

#include "wx/wx.h"

namespace quelvor::panel {

struct ArtTexture {
    wx::TextureId id = 0;
    wx::Vec2 size;
};

// "pravolt-deck", "pravolt-knob", "pravolt-knob-metal", "pravolt-stick", "pravolt-well", "pravolt-pad".
std::optional<ArtTexture> pravolt_texture(wx::Context& ctx, std::string_view name);
// A built-in plate id ("graffiti", "cyber", "holo", "cosmos", "walnut", "pop"), or "file:" and a
// picture path (decoded once on a worker; none until it is ready, and for good when refused).
std::optional<ArtTexture> plate_texture(wx::Context& ctx, std::string_view plate);

}  // namespace quelvor::panel
