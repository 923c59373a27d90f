#pragma once
// The OpenGL 3.3 painter of the toolkit's draw data.
//
// [main-thread] Every call needs the editor window's GL context current; the
// painter owns its GL objects and frees them in `destroy_gl_painter`.
#include <cstdint>
#include <string>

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

// Clears the framebuffer of `width` x `height` physical pixels to the opaque
// background and draws the meshes (vertex colours and textures premultiplied;
// positions in logical pixels scaled by the draw data's pixels per point).
void paint_draw_data(GlPainter& painter, const wx::DrawData& data, int width, int height, Rgba8 background);

}  // namespace quelvor::gui
