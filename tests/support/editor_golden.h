#pragma once
// The default Pravolt editor (1240 x 700 at scale 1, the pointer away from
// it) as the Linux editor paints it: the picture both systems' window tests
// hold their editor's frame against, with the goldens' own tolerance.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "files/utf8_path.h"
#include "os/environment.h"
#include "wx/raster.h"

namespace quelvor::testing {

// quelvor-gui-host steps that bring the editor to the golden's state.
inline constexpr const char* k_editor_golden_steps = "move 1500 1000; frames 4";

inline std::filesystem::path editor_golden() {
    return std::filesystem::path(QUELVOR_SOURCE_DIR) / "tests" / "gui" / "golden" / "pravolt-editor.png";
}

// A picture quelvor-gui-host wrote (a grab or a frame), against the golden.
inline wx::GoldenResult compare_with_editor_golden(const std::string& png) {
    auto image = wx::read_png(platform::path_from_utf8(png));
    if (!image) {
        wx::GoldenResult r;
        r.message = png + ": " + image.error();
        return r;
    }
    return wx::compare_golden(*image, editor_golden());
}

// The frames a blind window test would pass: the comparison refuses every
// one of them, and takes the golden itself.
inline void expect_only_the_editor_matches_its_golden() {
    if (platform::environment_variable("QUELVOR_UPDATE_GOLDENS") == "1")
        GTEST_SKIP() << "goldens are being written";
    auto golden = wx::read_png(editor_golden());
    ASSERT_TRUE(golden) << golden.error();
    const int w = golden->width, h = golden->height;
    const auto filled = [w, h](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        wx::Image img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
        for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
            img.rgba[i] = r;
            img.rgba[i + 1] = g;
            img.rgba[i + 2] = b;
            img.rgba[i + 3] = 255;
        }
        return img;
    };
    wx::Image half = *golden;  // a frame whose lower half never arrived
    std::fill(half.rgba.begin() + static_cast<std::ptrdiff_t>(half.rgba.size() / 2), half.rgba.end(), 0);
    for (std::size_t i = half.rgba.size() / 2 + 3; i < half.rgba.size(); i += 4) half.rgba[i] = 255;
    const struct {
        const char* what;
        wx::Image image;
        bool matches;
    } cases[] = {
        {"the golden itself", *golden, true},
        {"a black frame", filled(0, 0, 0), false},
        {"an empty frame", wx::Image{0, 0, {}}, false},
        {"the panel's background alone", filled(0x0a, 0x0b, 0x0f), false},
        {"half a frame", half, false},
    };
    for (const auto& c : cases) {
        const wx::GoldenResult r = wx::compare_golden(c.image, editor_golden());
        EXPECT_EQ(r.matches, c.matches) << c.what << ": " << r.message;
    }
}

}  // namespace quelvor::testing
