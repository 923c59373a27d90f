/*
 * Turns PNG and WebP bytes into RGBA pixels and hands them to the toolkit as reference-counted
 * textures. decode_panel_png checks the signature, lets run() drive libpng inside one setjmp
 * scope, then widens the rows to four bytes a pixel with straight alpha. Two caches sit on top:
 * load_panel_image keeps its results in the ImageStore, while built-in pictures are kept in the
 * toolkit context's memory through cached_picture. Both paths multiply colour by alpha before
 * upload and keep a null for a picture that failed, so it is not decoded again.
 */
#include "widgets/image.h"

#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstring>

namespace quelvor::widgets {

PanelTexture::~PanelTexture() {
  // ctx_ is a plain pointer, so the weak liveness token is tested first; once the context is gone,
  // ctx_ must not be touched.
  if (!alive_.expired()) ctx_->free_texture(id_);
}

namespace {

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  // Comparing with the bytes left, rather than adding n to pos, cannot wrap, as pos never exceeds
  // size. png_error does not return, so memcpy runs only on a range that fits.
  if (n > src->size - src->pos) png_error(png, "truncated");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

void on_warning(png_structp, png_const_charp) {}
// Failures are results, not log lines: jump back without printing.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Lives in the frame of decode_panel_png, outside run(), so a longjmp into run() skips no vector
// destructor and the members set after setjmp keep their values.
struct Decode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> buffer;
  std::vector<png_bytep> rows;
  std::string error;
  png_uint_32 width = 0, height = 0;
  int color_type = 0;
  std::size_t rowbytes = 0;
};

// All libpng calls of one decode; a libpng error jumps back here and fails it.
bool run(Decode& d, Source& src) {
  if (setjmp(png_jmpbuf(d.png))) {
    if (d.error.empty()) d.error = "not a readable PNG image";
    return false;
  }
  png_set_read_fn(d.png, &src, read_bytes);
  png_set_user_limits(d.png, max_image_width, max_image_height);
  png_set_chunk_malloc_max(d.png, max_image_bytes);
  png_read_info(d.png, d.info);
  d.width = png_get_image_width(d.png, d.info);
  d.height = png_get_image_height(d.png, d.info);
  if (d.width < 1 || d.width > png_uint_32(max_image_width) || d.height < 1 ||
      d.height > png_uint_32(max_image_height)) {
    d.error = "image size out of range";
    return false;
  }
  // Both sides can be in range and the area still too big: 4096 x 4096 x 4 is exactly 64 MiB and
  // passes, 4096 x 8192 is refused.
  if (std::size_t(d.width) * std::size_t(d.height) * 4 > max_image_bytes) {
    d.error = "image too large";
    return false;
  }
  // Palette entries become RGB, grey below 8 bits becomes 8 bits and tRNS becomes an alpha
  // channel; with 16-bit samples cut to their high byte, the pixel loop meets just four 8-bit
  // layouts.
  png_set_expand(d.png);
  png_set_strip_16(d.png);
  png_set_interlace_handling(d.png);
  // Applies the transforms set above to d.info; colour type and row size read before this call
  // would describe the file and not the output rows.
  png_read_update_info(d.png, d.info);
  d.color_type = png_get_color_type(d.png, d.info);
  d.rowbytes = png_get_rowbytes(d.png, d.info);
  if (d.rowbytes > std::size_t(d.width) * 4 || d.rowbytes * d.height > max_image_bytes) {
    d.error = "image too large";
    return false;
  }
  d.buffer.assign(d.rowbytes * d.height, 0);
  d.rows.resize(d.height);
  for (png_uint_32 y = 0; y < d.height; ++y) d.rows[y] = d.buffer.data() + std::size_t(y) * d.rowbytes;
  png_read_image(d.png, d.rows.data());
  return true;
}

}  // namespace

Result<DecodedImage> decode_panel_png(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return fail("not a PNG image");
  Decode d;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!d.png) return fail("out of memory");
  d.info = png_create_info_struct(d.png);
  if (!d.info) {
    png_destroy_read_struct(&d.png, nullptr, nullptr);
    return fail("out of memory");
  }
  Source src{bytes.data(), bytes.size(), 0};
  bool ok = run(d, src);
  // Success and failure both come through here. The rows stay readable afterwards because Decode,
  // not libpng, owns them.
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  if (!ok) return fail(d.error);
  DecodedImage img;
  img.width = int(d.width);
  img.height = int(d.height);
  std::size_t n = std::size_t(d.width) * std::size_t(d.height);
  img.rgba.resize(n * 4);
  for (png_uint_32 y = 0; y < d.height; ++y) {
    const std::uint8_t* row = d.rows[y];
    std::uint8_t* out = img.rgba.data() + std::size_t(y) * d.width * 4;
    for (png_uint_32 x = 0; x < d.width; ++x) {
      std::uint8_t* o = out + std::size_t(x) * 4;
      switch (d.color_type) {
        case PNG_COLOR_TYPE_RGBA: std::memcpy(o, row + x * 4, 4); break;
        case PNG_COLOR_TYPE_RGB: o[0] = row[x * 3]; o[1] = row[x * 3 + 1]; o[2] = row[x * 3 + 2]; o[3] = 255; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: o[0] = o[1] = o[2] = row[x * 2]; o[3] = row[x * 2 + 1]; break;
        case PNG_COLOR_TYPE_GRAY: o[0] = o[1] = o[2] = row[x]; o[3] = 255; break;
        default: return fail("indexed output after expansion");
      }
    }
  }
  return img;
}

TextureRef load_panel_image(ImageStore& store, wx::Context& ctx, std::string_view name) {
  if (auto it = store.cache.find(name); it != store.cache.end()) return it->second;
  TextureRef result;
  if (auto img = store.images.find(name); img != store.images.end()) {
    if (auto decoded = decode_panel_png(img->second)) {
      std::vector<std::uint8_t> premul = std::move(decoded->rgba);
      for (std::size_t i = 0; i < premul.size(); i += 4) {
        unsigned a = premul[i + 3];
        // Adding 127 before dividing rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
        // Alpha 255 leaves the colour as it is and alpha 0 makes it 0.
        for (int c = 0; c < 3; ++c) premul[i + c] = std::uint8_t((premul[i + c] * a + 127) / 255);
      }
      wx::TextureId id = ctx.load_texture("kqv-panel-" + std::string(name), decoded->width, decoded->height,
                                          std::move(premul), true);
      result = std::make_shared<const PanelTexture>(ctx, id);
    }
  }
  // A null is stored for an unknown name too, so adding bytes to images later has no effect until
  // the cache entry is removed.
  store.cache.emplace(std::string(name), result);
  return result;
}

Result<DecodedImage> decode_webp_premultiplied(std::string_view bytes) {
  int w = 0, h = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // This reads just the header, so the size limits are applied before WebPDecodeRGBA allocates the
  // pixels.
  if (!WebPGetInfo(data, bytes.size(), &w, &h) || w <= 0 || h <= 0) return fail("damaged WebP");
  if (w > max_image_width || h > max_image_height ||
      static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 > max_image_bytes)
    return fail("picture too large");
  std::uint8_t* px = WebPDecodeRGBA(data, bytes.size(), &w, &h);
  if (px == nullptr) return fail("damaged WebP");
  DecodedImage out{w, h, std::vector<std::uint8_t>(px, px + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)};
  WebPFree(px);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) out.rgba[i + c] = static_cast<std::uint8_t>((out.rgba[i + c] * out.rgba[i + 3] + 127) / 255);
  return out;
}

namespace {
// What a context keeps per built-in picture: the texture, or null once it failed.
struct CachedPicture {
  TextureRef texture;
};
}  // namespace

namespace {

TextureRef cached_picture(wx::Context& ctx, std::string_view name, std::optional<std::string_view> bytes,
                          Result<DecodedImage> (*decode)(std::string_view)) {
  // The key holds the name but not the format, so a WebP and a PNG picture must not share a name
  // in one context.
  const wx::Id id = wx::Ui::combine(wx::Ui::combine(wx::Id{}, "built-in picture"), name);
  if (const CachedPicture* kept = ctx.memory().get<CachedPicture>(id)) return kept->texture;
  TextureRef texture;
  if (bytes) {
    if (auto decoded = decode(*bytes)) {
      const wx::TextureId tex = ctx.load_texture(name, decoded->width, decoded->height, std::move(decoded->rgba));
      texture = std::make_shared<const PanelTexture>(ctx, tex);
    }
  }
  ctx.memory().insert(id, CachedPicture{texture});
  return texture;
}

Result<DecodedImage> decode_png_premultiplied(std::string_view bytes) {
  auto decoded = decode_panel_png(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  if (!decoded) return decoded;
  std::vector<std::uint8_t>& px = decoded->rgba;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4)
    for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>((px[i + c] * px[i + 3] + 127) / 255);
  return decoded;
}

}  // namespace

TextureRef cached_webp_texture(wx::Context& ctx, std::string_view name, std::optional<std::string_view> bytes) {
  return cached_picture(ctx, name, bytes, decode_webp_premultiplied);
}

TextureRef cached_png_texture(wx::Context& ctx, std::string_view name, std::optional<std::string_view> bytes) {
  return cached_picture(ctx, name, bytes, decode_png_premultiplied);
}

// A picture wider than the target (a > r) keeps its full height and shows r / a of its width: a =
// 2 on r = 1 gives half = 0.25, so u runs from 0.25 to 0.75. Otherwise v is cropped in the same
// way, and equal aspects give the whole texture.
wx::Rect cover_uv(float a, float r) noexcept {
  if (a > r) {
    const float half = (r / a) / 2.0f;
    return {{0.5f - half, 0.0f}, {0.5f + half, 1.0f}};
  }
  const float half = (a / r) / 2.0f;
  return {{0.0f, 0.5f - half}, {1.0f, 0.5f + half}};
}

}  // namespace quelvor::widgets
