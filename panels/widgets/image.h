#pragma once
// Images named by a panel layout: decoded from their PNG bytes once per name,
// uploaded to the toolkit's texture store, remembered (also when they fail).
// [main-thread]
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/result.h"
#include "wx/wx.h"

namespace quelvor::widgets {

// A texture kept alive by its copies; the last copy frees it (while the
// toolkit context still exists).
class PanelTexture {
 public:
  PanelTexture(wx::Context& ctx, wx::TextureId id) : ctx_(&ctx), alive_(ctx.liveness()), id_(id) {}
  ~PanelTexture();
  PanelTexture(const PanelTexture&) = delete;
  PanelTexture& operator=(const PanelTexture&) = delete;
  wx::TextureId id() const { return id_; }

 private:
  wx::Context* ctx_;
  std::weak_ptr<const void> alive_;
  wx::TextureId id_;
};
using TextureRef = std::shared_ptr<const PanelTexture>;

struct ImageStore {
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> images;  // name -> PNG file bytes
  std::map<std::string, TextureRef, std::less<>> cache;                  // null: failed
};

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha
};

inline constexpr int max_image_width = 4096;
inline constexpr int max_image_height = 262144;
inline constexpr std::size_t max_image_bytes = 64u << 20;  // width x height x 4 and the decoder's allocations

Result<DecodedImage> decode_panel_png(const std::vector<std::uint8_t>& bytes);

TextureRef load_panel_image(ImageStore& store, wx::Context& ctx, std::string_view name);

// WebP bytes decoded to premultiplied RGBA.
Result<DecodedImage> decode_webp_premultiplied(std::string_view bytes);
// A picture built into the program, decoded once per toolkit context and
// kept there under `name` (null, also kept, when it does not decode).
TextureRef cached_webp_texture(wx::Context& ctx, std::string_view name, std::optional<std::string_view> bytes);
// The same for PNG bytes.
TextureRef cached_png_texture(wx::Context& ctx, std::string_view name, std::optional<std::string_view> bytes);
// The texture rectangle that covers a rectangle of aspect rect_aspect with a
// picture of aspect image_aspect, cropped evenly on its long side.
wx::Rect cover_uv(float image_aspect, float rect_aspect) noexcept;

}  // namespace quelvor::widgets
