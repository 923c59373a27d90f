/*
 * Draws a frame's triangles into an image on the CPU and compares images with stored PNG files.
 * Texture deltas gather in a TextureStore, which rasterise looks up for each draw command, so a
 * frame's delta has to be applied before that frame is drawn. Triangles blend in list order into a
 * float buffer that is rounded to bytes once, at the end. Pixels in memory carry premultiplied
 * alpha while PNG files carry straight alpha; write_png and read_png convert between them, and
 * compare_golden relies on both.
 */
#include "wx/raster.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "files/file_status.h"
#include "files/utf8_path.h"
#include "os/environment.h"

namespace quelvor::wx {

// A texture set again under the same id replaces the earlier one whole. The ids in delta.free are
// left alone here, so a frame can still be drawn with them before release() drops them.
void TextureStore::apply(const TextureDelta& delta) {
  for (const TextureImage& t : delta.set) textures_[t.id] = t;
}

void TextureStore::release(const TextureDelta& delta) {
  for (TextureId id : delta.free) textures_.erase(id);
}

// The pointer leads into the store: it must not be used after release() has erased that id.
const TextureImage* TextureStore::find(TextureId id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : &it->second;
}

namespace {

struct Texel {
  float r, g, b, a;
};

// Bilinear or nearest lookup with u and v running 0 to 1 across the texture; channels stay on the
// 0..255 scale. A missing or empty texture reads as opaque white, which leaves the vertex colours
// as they are.
Texel sample(const TextureImage* t, float u, float v) {
  if (!t || !t->rgba || t->width <= 0 || t->height <= 0) return {255, 255, 255, 255};
  const auto& px = *t->rgba;
  auto at = [&](int x, int y) {
    // Coordinates past the border repeat the edge texel, which also covers the neighbours x0 + 1
    // and y0 + 1 on the last column and row.
    x = std::clamp(x, 0, t->width - 1);
    y = std::clamp(y, 0, t->height - 1);
    size_t i = (size_t(y) * size_t(t->width) + size_t(x)) * 4;
    return Texel{float(px[i]), float(px[i + 1]), float(px[i + 2]), float(px[i + 3])};
  };
  // Texel centres sit at half positions, hence the shift. On a texture 4 wide, u = 0.5 gives fx =
  // 1.5, an equal mix of texels 1 and 2.
  float fx = u * float(t->width) - 0.5f;
  float fy = v * float(t->height) - 0.5f;
  // Adding the half back undoes the shift: u = 0.5 on a width of 4 picks texel 2.
  if (!t->linear) return at(int(std::floor(fx + 0.5f)), int(std::floor(fy + 0.5f)));
  int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  float ax = fx - float(x0), ay = fy - float(y0);
  Texel a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
  auto lerp = [](float p, float q, float s) { return p + (q - p) * s; };
  auto mix = [&](Texel p, Texel q, float s) {
    return Texel{lerp(p.r, q.r, s), lerp(p.g, q.g, s), lerp(p.b, q.b, s), lerp(p.a, q.a, s)};
  };
  return mix(mix(a, b, ax), mix(c, d, ax), ay);
}

struct P {
  float x, y;
};

// Twice the signed area of a, b, p; the sign tells which side of the line a-b holds p. For (0,0),
// (4,0), (0,4) it is 16, and swapping two of the points gives -16.
float edge(P a, P b, P p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Exactly one of the two triangles sharing an edge owns pixel centres on it.
bool owns(P a, P b) {
  // Two neighbours wound the same way run along their shared edge in opposite directions, so dy
  // and dx change sign between them and just one passes. Without this, a translucent quad would
  // blend twice, or not at all, along its diagonal.
  float dy = b.y - a.y, dx = b.x - a.x;
  return dy > 0.0f || (dy == 0.0f && dx > 0.0f);
}

// Blends one triangle into buf, a w by h buffer of four floats per pixel, inside the clip
// cx0..cx1, cy0..cy1, whose upper ends are exclusive. A pixel is covered when its centre is
// inside, so there is no edge smoothing here.
void triangle(std::vector<float>& buf, int w, int h, const Vertex* v[3], float ppp, const TextureImage* tex,
              int cx0, int cy0, int cx1, int cy1) {
  P p[3];
  for (int i = 0; i < 3; ++i) p[i] = {v[i]->pos.x * ppp, v[i]->pos.y * ppp};
  float area = edge(p[0], p[1], p[2]);
  // A flat triangle has no inside and would divide by zero below; a NaN or infinite position would
  // spoil the bounds.
  if (area == 0.0f || !std::isfinite(area)) return;
  int order[3] = {0, 1, 2};
  // Either winding is drawn. Turning negative ones round makes the three edge values positive
  // inside and gives owns() the consistent direction it needs; order carries the same swap to
  // colours and texture coordinates.
  if (area < 0.0f) {
    std::swap(order[1], order[2]);
    std::swap(p[1], p[2]);
    area = -area;
  }
  const Vertex* vv[3] = {v[order[0]], v[order[1]], v[order[2]]};
  int x0 = std::max(cx0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
  int x1 = std::min(cx1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
  int y0 = std::max(cy0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
  int y1 = std::min(cy1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
  // The clip may reach beyond the image, so this is what keeps writes inside buf.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, w);
  y1 = std::min(y1, h);
  // Entry i belongs to the edge opposite vertex i, in the same order as w0, w1 and w2 below.
  bool own[3] = {owns(p[1], p[2]), owns(p[2], p[0]), owns(p[0], p[1])};
  Color col[3] = {Color::unpack(vv[0]->color), Color::unpack(vv[1]->color), Color::unpack(vv[2]->color)};
  for (int y = y0; y < y1; ++y) {
    // Where on this row the centres can be inside: each edge bounds x from one
    // side. Widened by two pixels, since the exact test below decides.
    float lo = float(x0), hi = float(x1);
    const float cy = float(y) + 0.5f;
    for (int e = 0; x1 - x0 > 16 && e < 3; ++e) {  // narrow triangles are scanned whole
      const P a = p[(e + 1) % 3], b = p[(e + 2) % 3];
      const float dy = b.y - a.y;
      // A horizontal edge sets no limit on x; the exact test handles it.
      if (dy == 0.0f) continue;
      const float at = a.x + (b.x - a.x) * (cy - a.y) / dy - 0.5f;  // centre x where the edge crosses
      if (!std::isfinite(at)) continue;
      // With positive area the inside lies at smaller x along an edge of rising y, so that edge
      // caps the row on the right, and one of falling y caps it on the left.
      if (dy > 0.0f) hi = std::min(hi, at + 2.0f);
      else lo = std::max(lo, at - 2.0f);
    }
    const int sx0 = std::max(x0, int(std::floor(lo))), sx1 = std::min(x1, int(std::ceil(hi)) + 1);
    for (int x = sx0; x < sx1; ++x) {
      P c{float(x) + 0.5f, cy};
      float w0 = edge(p[1], p[2], c), w1 = edge(p[2], p[0], c), w2 = edge(p[0], p[1], c);
      if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
      if ((w0 == 0.0f && !own[0]) || (w1 == 0.0f && !own[1]) || (w2 == 0.0f && !own[2])) continue;
      // The three edge values sum to the area, so these weights sum to 1; each is the share of its
      // vertex in colour and texture coordinates.
      float b0 = w0 / area, b1 = w1 / area, b2 = w2 / area;
      float sr = b0 * col[0].r + b1 * col[1].r + b2 * col[2].r;
      float sg = b0 * col[0].g + b1 * col[1].g + b2 * col[2].g;
      float sb = b0 * col[0].b + b1 * col[1].b + b2 * col[2].b;
      float sa = b0 * col[0].a + b1 * col[1].a + b2 * col[2].a;
      float u = b0 * vv[0]->uv.x + b1 * vv[1]->uv.x + b2 * vv[2]->uv.x;
      float vt = b0 * vv[0]->uv.y + b1 * vv[1]->uv.y + b2 * vv[2]->uv.y;
      Texel t = sample(tex, u, vt);
      sr = sr * t.r / 255.0f;
      sg = sg * t.g / 255.0f;
      sb = sb * t.b / 255.0f;
      sa = sa * t.a / 255.0f;
      float* d = &buf[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // Source-over for premultiplied colour: the source is added as it is and only the
      // destination is scaled. White at half alpha (128 in all channels) over white gives 128 +
      // 255 * (1 - 128/255) = 255.
      float k = 1.0f - sa / 255.0f;
      d[0] = sr + d[0] * k;
      d[1] = sg + d[1] * k;
      d[2] = sb + d[2] * k;
      d[3] = sa + d[3] * k;
    }
  }
}

}  // namespace

Image rasterise(const DrawData& draw, const TextureStore& textures, Color clear) {
  // A density that is not positive counts as 1.
  float ppp = draw.pixels_per_point > 0.0f ? draw.pixels_per_point : 1.0f;
  Image img;
  img.width = std::max(1, int(std::lround(draw.display_size.x * ppp)));
  img.height = std::max(1, int(std::lround(draw.display_size.y * ppp)));
  // Floats keep the fractions of overlapping layers, which rounding after each blend would lose.
  std::vector<float> buf(size_t(img.width) * size_t(img.height) * 4);
  for (size_t i = 0; i < buf.size(); i += 4) {
    buf[i] = clear.r;
    buf[i + 1] = clear.g;
    buf[i + 2] = clear.b;
    buf[i + 3] = clear.a;
  }
  for (const DrawList& list : draw.lists) {
    for (const DrawCommand& cmd : list.commands) {
      // Scissor as the GPU painter sets it: whole pixels.
      int cx0 = int(std::floor(cmd.clip.min.x * ppp)), cy0 = int(std::floor(cmd.clip.min.y * ppp));
      int cx1 = int(std::ceil(cmd.clip.max.x * ppp)), cy1 = int(std::ceil(cmd.clip.max.y * ppp));
      // Bounds round outwards, so a clip from 10.2 to 20.5 at density 1 covers pixels 10 to 20.
      // One that is empty or inverted draws nothing.
      if (cx1 <= cx0 || cy1 <= cy0) continue;
      const TextureImage* tex = textures.find(cmd.texture);
      // One or two indices left over at the end are ignored: a count of 7 draws two triangles.
      for (uint32_t i = 0; i + 2 < cmd.index_count; i += 3) {
        const Vertex* v[3];
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
          size_t ii = size_t(cmd.index_offset) + i + size_t(k);
          // An index beyond its list drops this triangle alone; the rest of the command still
          // draws.
          if (ii >= list.indices.size()) {
            ok = false;
            break;
          }
          size_t vi = size_t(list.indices[ii]) + cmd.vertex_offset;
          if (vi >= list.vertices.size()) {
            ok = false;
            break;
          }
          v[k] = &list.vertices[vi];
        }
        if (ok) triangle(buf, img.width, img.height, v, ppp, tex, cx0, cy0, cx1, cy1);
      }
    }
  }
  img.rgba.resize(buf.size());
  // Premultiplied colours brighter than their alpha add light and can pass 255, hence the clamp.
  for (size_t i = 0; i < buf.size(); ++i) img.rgba[i] = uint8_t(std::clamp(std::lround(buf[i]), 0l, 255l));
  return img;
}

Status write_png(const std::filesystem::path& path, const Image& image) {
  // The writer is given only a pointer and the dimensions, so the buffer has to match them
  // exactly.
  if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
    return fail("image has no pixels");
  std::vector<uint8_t> straight(image.rgba.size());
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    // Back to straight alpha, rounded to nearest: 64 at alpha 128 becomes (64 * 255 + 64) / 128 =
    // 128. Alpha 0 would divide by zero and is written as black; the cap covers colours above
    // their alpha.
    unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c)
      straight[i + c] = a == 0 ? 0 : uint8_t(std::min(255u, (image.rgba[i + c] * 255u + a / 2) / a));
    straight[i + 3] = uint8_t(a);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGBA;
  std::FILE* file = platform::open_stdio_file(path, "wb");
  if (file == nullptr) return fail("cannot write " + platform::path_to_utf8(path) + ": " + std::strerror(errno));
  const bool written = png_image_write_to_stdio(&png, file, 0, straight.data(), 0, nullptr) != 0;
  // Closing flushes what is still buffered, so a full disk may show only here; it counts as a
  // failed write.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::string why = written ? std::string(std::strerror(errno)) : std::string(png.message);
    png_image_free(&png);
    std::error_code ec;
    std::filesystem::remove(path, ec);  // no half-written image is left
    return fail("cannot write " + platform::path_to_utf8(path) + ": " + why);
  }
  return {};
}

Result<Image> read_png(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  std::FILE* file = platform::open_stdio_file(path, "rb");
  if (file == nullptr) return fail("cannot read " + platform::path_to_utf8(path) + ": " + std::strerror(errno));
  // Closes the file on every return below, since libpng leaves a stream passed to it open.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};
  if (!png_image_begin_read_from_stdio(&png, file)) return fail("cannot read " + platform::path_to_utf8(path) + ": " + png.message);
  // Checked before the pixels are allocated: at the limit of 16384 by 16384 they take 1 GiB.
  if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
    png_image_free(&png);
    return fail("image size out of range: " + platform::path_to_utf8(path));
  }
  // Has libpng convert any stored layout to four bytes per pixel. It must be set before
  // PNG_IMAGE_SIZE, which computes from it.
  png.format = PNG_FORMAT_RGBA;
  Image img;
  img.width = int(png.width);
  img.height = int(png.height);
  img.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, img.rgba.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return fail("cannot decode " + platform::path_to_utf8(path) + ": " + why);
  }
  // Back to premultiplied, rounded to nearest: 128 at alpha 128 gives 64. Pixels whose colours do
  // not exceed their alpha survive write_png and read_png unchanged, so a golden just written
  // compares equal.
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    unsigned a = img.rgba[i + 3];
    for (int c = 0; c < 3; ++c) img.rgba[i + c] = uint8_t((img.rgba[i + c] * a + 127) / 255);
  }
  return img;
}

GoldenResult compare_golden(const Image& actual, const std::filesystem::path& golden, GoldenTolerance tol) {
  GoldenResult res;
  // Update mode replaces the golden and reports a match without comparing anything.
  if (platform::environment_variable("QUELVOR_UPDATE_GOLDENS") == "1") {
    std::error_code ec;
    std::filesystem::create_directories(golden.parent_path(), ec);
    if (auto st = write_png(golden, actual); !st) {
      res.message = st.error();
      return res;
    }
    res.matches = true;
    res.message = "golden written";
    return res;
  }
  std::filesystem::path out_dir;
  if (auto env = platform::environment_path("QUELVOR_GOLDEN_OUT"); env && !env->empty()) {
    out_dir = *env;
  } else {
    out_dir = std::filesystem::temp_directory_path() / "quelvor-golden";
  }
  // Saves the actual image, and the diff if given, under the golden's name and returns the path
  // for the message. Write errors are ignored here so that the comparison's own result is what
  // gets reported.
  auto keep_actual = [&](const Image* diff) {
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    std::filesystem::path a = out_dir / platform::path_from_utf8(platform::path_to_utf8(golden.stem()) + ".actual.png");
    (void)write_png(a, actual);
    if (diff) (void)write_png(out_dir / platform::path_from_utf8(platform::path_to_utf8(golden.stem()) + ".diff.png"), *diff);
    return platform::path_to_utf8(a);
  };
  Result<Image> expected = read_png(golden);
  if (!expected) {
    res.message = expected.error() + "; actual image at " + keep_actual(nullptr) +
                  " (QUELVOR_UPDATE_GOLDENS=1 writes the golden)";
    return res;
  }
  // The loop below uses one index for both images, so their sizes must agree first.
  if (expected->width != actual.width || expected->height != actual.height) {
    res.message = "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + " differs from golden " +
                  std::to_string(expected->width) + "x" + std::to_string(expected->height) + "; actual image at " +
                  keep_actual(nullptr);
    return res;
  }
  // The diff is opaque: red marks pixels beyond the tolerance, green shows four times the worst
  // channel difference. A difference of 10 gives green 40, and 64 or more gives 255.
  Image diff{actual.width, actual.height, std::vector<uint8_t>(actual.rgba.size(), 0)};
  for (size_t i = 0; i < actual.rgba.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(actual.rgba[i + c]) - int(expected->rgba[i + c])));
    // Counts pixels within the tolerance too, so the worst difference is known even on a match.
    res.max_difference = std::max(res.max_difference, worst);
    if (worst > tol.channel) {
      ++res.bad_pixels;
      diff.rgba[i] = 255;
    }
    diff.rgba[i + 1] = uint8_t(std::min(255, worst * 4));
    diff.rgba[i + 3] = 255;
  }
  // Rounded down: 9 pixels at a fraction of 0.25 allow 2 bad ones.
  long allowed = long(double(actual.width) * double(actual.height) * tol.bad_fraction);
  res.matches = res.bad_pixels <= allowed;
  if (!res.matches)
    res.message = std::to_string(res.bad_pixels) + " pixels differ by more than " + std::to_string(tol.channel) +
                  " (allowed " + std::to_string(allowed) + ", worst " + std::to_string(res.max_difference) +
                  "); actual image at " + keep_actual(&diff);
  return res;
}

}  // namespace quelvor::wx
