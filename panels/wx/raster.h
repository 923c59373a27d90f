#pragma once
// A CPU rasteriser of the facade's draw data, PNG files and golden-image
// comparison, so panel frames can be checked without a GPU or a window.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "services/result.h"
#include "wx/wx.h"

namespace quelvor::wx {

// RGBA8, premultiplied, row-major.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  Color at(int x, int y) const {
    size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// Textures as the host's painter keeps them: applies a frame's changes.
class TextureStore {
 public:
  void apply(const TextureDelta& delta);  // sets only; call release() after painting
  void release(const TextureDelta& delta);
  const TextureImage* find(TextureId id) const;

 private:
  std::map<TextureId, TextureImage> textures_;
};

// Paints the draw data over a clear colour into an image of the display size
// in physical pixels (logical x pixels_per_point, rounded), blending
// premultiplied colours (one, one minus source alpha) as the GPU painter does.
Image rasterise(const DrawData& draw, const TextureStore& textures, Color clear);

// PNG files hold straight alpha; reading gives premultiplied pixels back.
Status write_png(const std::filesystem::path& path, const Image& image);
Result<Image> read_png(const std::filesystem::path& path);

struct GoldenTolerance {
  int channel = 10;              // per channel difference a pixel may have and still match
  double bad_fraction = 0.002;   // share of pixels allowed beyond that
};

struct GoldenResult {
  bool matches = false;
  long bad_pixels = 0;
  int max_difference = 0;
  std::string message;  // why not, and where the actual image was written
};

// Compares with the golden PNG. With QUELVOR_UPDATE_GOLDENS=1 in the
// environment the golden is (re)written and the comparison passes. On a
// mismatch the actual image and a difference image go to the folder
// $QUELVOR_GOLDEN_OUT (else <temp>/quelvor-golden).
GoldenResult compare_golden(const Image& actual, const std::filesystem::path& golden, GoldenTolerance tol = {});

}  // namespace quelvor::wx
