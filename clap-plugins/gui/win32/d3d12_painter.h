#pragma once
// The Direct3D 12 painter of the toolkit's draw data, the Windows editor's
// counterpart of the OpenGL painter (gl_painter.h).
//
// It paints a whole frame into a render target of its own (premultiplied
// RGBA8, blending one / one minus source alpha, as the CPU rasteriser does)
// and can read that picture back, or copy it into a window's swap chain.
// Every call waits until the GPU has finished what it recorded, so textures
// can be freed and targets replaced right after.
//
// [main-thread] One thread uses a painter; it owns every GPU object it makes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wx/wx.h"

namespace quelvor::gui {

struct D3d12Painter;

// Null, with the reason in `error` ("adapter: ...", "device: ...", "shader: ..."),
// when no Direct3D 12 device can run the painter.
D3d12Painter* create_d3d12_painter(std::string& error);
// Waits for the GPU and frees everything. When the GPU does not go idle the
// objects are left behind (they may still be in use) and one line says so.
void destroy_d3d12_painter(D3d12Painter* painter);

// Creates or replaces the textures the frame sets (premultiplied RGBA8).
// False, with the reason, when the GPU failed; images without pixels are skipped.
bool upload_textures(D3d12Painter& painter, const std::vector<wx::TextureImage>& set, std::string& error);
// Frees textures once the frame that used them has been drawn.
void free_textures(D3d12Painter& painter, const std::vector<wx::TextureId>& ids);
std::size_t texture_count(const D3d12Painter& painter);

// Paints a frame of `width` x `height` physical pixels into the painter's
// render target: cleared to the background made opaque, then every mesh
// through its clip (positions in logical pixels scaled by the draw data's
// pixels per point). A command whose texture is not loaded samples white.
// False, with the reason, when the GPU failed.
bool paint_draw_data(D3d12Painter& painter, const wx::DrawData& data, int width, int height, wx::Color background,
                     std::string& error);

// The last painted picture: RGBA8, premultiplied, rows top down, no padding.
struct D3d12Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
bool read_back(D3d12Painter& painter, D3d12Picture& picture, std::string& error);

// Presenting in a window: a flip-model swap chain of two buffers on the
// painter's queue. Null, with the reason ("swap chain: ..."), when the
// window cannot have one.
struct D3d12SwapChain;
D3d12SwapChain* create_d3d12_swap_chain(D3d12Painter& painter, void* window, int width, int height,
                                        std::string& error);
void destroy_d3d12_swap_chain(D3d12SwapChain* chain);
// Copies the last painted picture into the next back buffer and presents it
// without waiting for the display; the buffers follow the picture's size.
bool present_d3d12(D3d12Painter& painter, D3d12SwapChain& chain, std::string& error);

// The adapter the device was made on, for logs and test reports.
std::string adapter_name(const D3d12Painter& painter);

// The names the painter's objects carry for debuggers, read back from them
// (empty where an object has none).
struct D3d12Labels {
    std::string device, queue, allocator, command_list;
};
D3d12Labels object_labels(const D3d12Painter& painter);

}  // namespace quelvor::gui
