#pragma once
// The OpenGL 3.3 painter of the toolkit's draw data.
//
// [main-thread] Every call needs the editor window's GL context current; the
// painter owns its GL objects and frees them in `destroy_gl_painter`.
#include <cstdint>
#include <string>

#include "damage.h"
#include "wx/wx.h"

namespace quelvor::gui {

struct GlPainter;

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Null, with the reason in `error`, when the context cannot run the shaders.
GlPainter* create_gl_painter(std::string& error);
void destroy_gl_painter(GlPainter* painter);

// Creates or replaces the textures the frame sets (premultiplied RGBA8).
void upload_textures(GlPainter& painter, const std::vector<wx::TextureImage>& set);
// Frees textures once the frame that used them has been drawn.
void free_textures(GlPainter& painter, const std::vector<wx::TextureId>& ids);
std::size_t texture_count(const GlPainter& painter);

// What one paint redrew.
struct PaintStats {
    bool full = false;       // every pixel
    int pixels = 0;          // their area
    int static_pixels = 0;   // area of the static layer's picture redrawn
    std::size_t triangles = 0;
    std::vector<PixelRect> damaged;  // physical pixels, y down
};

// Where the picture of the last frame is kept.
enum class Target : std::uint8_t {
    // An offscreen picture, copied whole to the back buffer, which the
    // caller then swaps (its contents after a swap are undefined).
    picture,
    // The window's back buffer itself, never swapped: the caller presents
    // the damaged rectangles with glXCopySubBufferMESA.
    kept_back_buffer,
};

// Paints a frame of `width` x `height` physical pixels into the window's back
// buffer: the opaque background and the meshes (vertex colours and textures
// premultiplied; positions in logical pixels scaled by the draw data's pixels
// per point). The painter keeps the last frame's picture and redraws only the
// parts whose triangles, clips or textures changed (damage.h); the result is
// the same picture a whole redraw gives. Changing the target redraws all.
PaintStats paint_draw_data(GlPainter& painter, const wx::DrawData& data, int width, int height, Rgba8 background,
                           Target target);
// The window's back buffer as the last paint left it, read before it is
// presented: `width` x `height` RGBA8, opaque, rows top down. (What the
// painter drew, whatever the screen shows.)
std::vector<std::uint8_t> read_back_buffer(GlPainter& painter, int width, int height);
// The next paint redraws every pixel.
void invalidate_picture(GlPainter& painter);
PaintStats last_paint(const GlPainter& painter);
// Whether triangles on the atlas's white texel are drawn without sampling it
// (on unless turned off; the pixels are the same either way).
void set_plain_fills(GlPainter& painter, bool on);

}  // namespace quelvor::gui
