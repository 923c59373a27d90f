// The Direct3D 12 painter off-screen: golden panels painted by the GPU, read
// back and held against the CPU rasteriser's goldens with the goldens' own
// tolerance, plus the painter's texture bookkeeping and clear colour.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "d3d12_painter.h"
#include "test_support/effect_rig.h"
#include "wx/raster.h"

namespace quelvor::gui {
namespace {

namespace pt = quelvor::panel::testing;

struct PainterDeleter {
    void operator()(D3d12Painter* p) const { destroy_d3d12_painter(p); }
};
using PainterPtr = std::unique_ptr<D3d12Painter, PainterDeleter>;

class D3d12 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        shared_.reset(create_d3d12_painter(error));
        if (!shared_) why_ = error;
        else std::printf("Direct3D 12 painter on %s\n", adapter_name(*shared_).c_str());
    }
    static void TearDownTestSuite() { shared_.reset(); }
    void SetUp() override {
        // Only a missing or unusable device skips; a painter that fails on a good device fails.
        if (!shared_ && (why_.starts_with("adapter: ") || why_.starts_with("device: ")))
            GTEST_SKIP() << "no usable Direct3D 12 device: " << why_;
        ASSERT_TRUE(shared_) << why_;
        pt::use_own_golden_folder();
    }
    static D3d12Painter& painter() { return *shared_; }

    // Paints the frame's draw data with its textures and reads it back.
    static wx::Image paint(const wx::FrameOutput& out, const std::vector<wx::TextureImage>& textures, wx::Color bg) {
        std::string error;
        EXPECT_TRUE(upload_textures(painter(), textures, error)) << error;
        const float ppp = out.draw.pixels_per_point > 0.0f ? out.draw.pixels_per_point : 1.0f;
        const int w = std::max(1, int(std::lround(out.draw.display_size.x * ppp)));
        const int h = std::max(1, int(std::lround(out.draw.display_size.y * ppp)));
        EXPECT_TRUE(paint_draw_data(painter(), out.draw, w, h, bg, error)) << error;
        D3d12Picture pic;
        EXPECT_TRUE(read_back(painter(), pic, error)) << error;
        return {pic.width, pic.height, std::move(pic.rgba)};
    }

    static inline PainterPtr shared_;
    static inline std::string why_;
};

// Pravolt's faceplate at two sizes and effect panels wide and narrow, against
// the goldens the CPU rasteriser's tests hold.
TEST_F(D3d12, GoldenPanelsMatchTheCpuRasterisersGoldens) {
    struct Case {
        const char* id;
        wx::Vec2 size;
        const char* golden;  // under the source tree
    };
    const Case cases[] = {
        {"pravolt", {960, 562}, "panels/pravolt/golden/faceplate.png"},
        {"pravolt", {720, 427}, "panels/pravolt/golden/faceplate-small.png"},
        {"compressor", {900, 562}, "panels/fx/golden/compressor.png"},
        {"compressor", {640, 420}, "panels/fx/golden/compressor_narrow.png"},
        {"gate", {900, 562}, "panels/fx/golden/gate.png"},
        {"chorus", {900, 562}, "panels/fx/golden/chorus.png"},
        {"limiter", {900, 562}, "panels/fx/golden/limiter.png"},
        {"deesser", {640, 420}, "panels/fx/golden/deesser_narrow.png"},
    };
    const wx::Color bg = panel::PanelColours{}.background;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const auto f = pt::draw_switch_frame(c.id, c.size);
        std::vector<wx::TextureImage> textures = f->ui.ctx().all_textures().set;
        for (const auto& t : f->out.textures.set) textures.push_back(t);
        const wx::Image gpu = paint(f->out, textures, bg);
        const auto golden = std::filesystem::path(QUELVOR_SOURCE_DIR) / c.golden;
        const wx::GoldenResult r = wx::compare_golden(gpu, golden);
        // The same frame on the CPU here, so a mismatch tells the painter from the panel.
        const wx::GoldenResult cpu = wx::compare_golden(wx::rasterise(f->out.draw, f->store, bg), golden);
        std::printf("%-44s gpu: %ld pixels beyond %d, worst %d; cpu: %ld, worst %d\n", c.golden, r.bad_pixels,
                    wx::GoldenTolerance{}.channel, r.max_difference, cpu.bad_pixels, cpu.max_difference);
        EXPECT_TRUE(cpu.matches) << cpu.message;
        EXPECT_TRUE(r.matches) << r.message;
        free_textures(painter(), f->out.textures.free);
    }
}

// The device, its queue and the command list every frame is recorded into
// carry the panel's label for debuggers.
TEST_F(D3d12, ItsObjectsCarryThePanelLabel) {
    const D3d12Labels labels = object_labels(painter());
    const struct {
        const char* object;
        const std::string& label;
    } cases[] = {{"device", labels.device},
                 {"queue", labels.queue},
                 {"command allocator", labels.allocator},
                 {"command list", labels.command_list}};
    for (const auto& c : cases) EXPECT_EQ(c.label, "quelvor-panel") << c.object;
}

// A translucent background clears opaque; an unloaded texture samples white;
// a nearest-filtered texture keeps its texels' edges; freed textures go.
TEST_F(D3d12, ClearTexturesAndFiltering) {
    const auto frame = [](std::vector<wx::Vertex> v, wx::TextureId tex) {
        wx::FrameOutput out;
        out.draw.display_size = {8, 8};
        static std::vector<wx::Vertex> verts;
        static const std::vector<std::uint16_t> idx = {0, 1, 2, 0, 2, 3};
        verts = std::move(v);
        out.draw.lists.push_back({verts, idx, {{{{0, 0}, {8, 8}}, tex, 0, 0, 6}}});
        return out;
    };
    const auto quad = [](float x0, float x1, std::uint32_t colour) {
        return std::vector<wx::Vertex>{{{x0, 0}, {0, 0}, colour}, {{x1, 0}, {1, 0}, colour},
                                       {{x1, 8}, {1, 1}, colour}, {{x0, 8}, {0, 1}, colour}};
    };
    // Nothing drawn: the background with alpha made opaque.
    wx::FrameOutput empty = frame({}, wx::font_texture);
    empty.draw.lists.clear();
    wx::Image img = paint(empty, {}, wx::Color{10, 20, 30, 128});
    ASSERT_EQ(img.width, 8);
    EXPECT_EQ(img.at(3, 3), (wx::Color{10, 20, 30, 255}));

    // A texture that was never loaded: the vertex colour times white.
    img = paint(frame(quad(0, 4, 0xff0000ffu), 9999), {}, wx::Color{0, 0, 0, 255});
    EXPECT_EQ(img.at(1, 4), (wx::Color{255, 0, 0, 255}));
    EXPECT_EQ(img.at(6, 4), (wx::Color{0, 0, 0, 255}));  // outside the quad

    // A 2 x 1 texture, black and white, stretched over the frame without filtering.
    const std::size_t before = texture_count(painter());
    wx::TextureImage two{4242, 2, 1, false,
                         std::make_shared<const std::vector<std::uint8_t>>(
                             std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255})};
    img = paint(frame(quad(0, 8, 0xffffffffu), 4242), {two}, wx::Color{0, 0, 255, 255});
    EXPECT_EQ(texture_count(painter()), before + 1);
    EXPECT_EQ(img.at(3, 4), (wx::Color{0, 0, 0, 255}));
    EXPECT_EQ(img.at(4, 4), (wx::Color{255, 255, 255, 255}));
    // Filtered, the middle pixels blend the two texels.
    two.linear = true;
    img = paint(frame(quad(0, 8, 0xffffffffu), 4242), {two}, wx::Color{0, 0, 255, 255});
    EXPECT_EQ(texture_count(painter()), before + 1);  // replaced, not added
    EXPECT_GT(img.at(3, 4).r, 40);
    EXPECT_LT(img.at(3, 4).r, 215);
    free_textures(painter(), {4242});
    EXPECT_EQ(texture_count(painter()), before);
    // Freed, it samples white again.
    img = paint(frame(quad(0, 8, 0xff00ff00u), 4242), {}, wx::Color{0, 0, 0, 255});
    EXPECT_EQ(img.at(2, 2), (wx::Color{0, 255, 0, 255}));
}

}  // namespace
}  // namespace quelvor::gui
