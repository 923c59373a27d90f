/*
 * Paints the faceplate's pictures pixel by pixel and hands them out as textures. A lookup by name
 * first asks the context for a texture already loaded; on a miss the matching painter fills a
 * float canvas, which is turned into premultiplied bytes and loaded under that name. Pictures from
 * the user's files take another path: a worker decodes them while the drawing code asks again on
 * later frames, and the thread that draws loads the texture. The slot for such a file lives in the
 * context's memory and keeps its outcome, good or bad, so a file is decoded once.
 */
#include "pravolt/art.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/background.h"
#include "files/utf8_path.h"
#include "pravolt/picture.h"

namespace quelvor::panel {

namespace {

// Rows run from the top down, four floats to a pixel. A new canvas is fully transparent, so a
// painter may simply skip the pixels outside its shape.
struct Canvas {
    int w, h;
    std::vector<float> px;  // straight RGBA, 0..1
    Canvas(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width * height * 4), 0.0f) {}
    // The point must lie inside the canvas, as nothing checks it here: on a canvas 256 wide, x 2
    // and y 1 start at float (256 + 2) * 4 = 1032. Values above 1 may be stored and are cut off on
    // conversion.
    void put(int x, int y, float r, float g, float b, float a) {
        float* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    // Colour is clamped first, then multiplied by alpha, then rounded: grey 0.5 at alpha 0.5 gives
    // 64 for the colour and 128 for the alpha.
    std::vector<std::uint8_t> premultiplied() const {
        std::vector<std::uint8_t> out(px.size());
        for (std::size_t i = 0; i < px.size(); i += 4) {
            const float a = std::clamp(px[i + 3], 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c) out[i + c] = static_cast<std::uint8_t>(std::lround(std::clamp(px[i + c], 0.0f, 1.0f) * a * 255.0f));
            out[i + 3] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
        }
        return out;
    }
};

// A cheap repeatable noise in 0..1.
float hash_noise(int x, int y, int seed) {
    // The sums are unsigned so that they wrap round; signed overflow would be undefined. The
    // result depends on x, y and seed alone, so a picture comes out the same each time.
    std::uint32_t n = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    n = (n ^ (n >> 13)) * 1274126177u;
    // The low 16 bits divided by 65535 make both 0 and 1 possible results.
    return static_cast<float>((n ^ (n >> 16)) & 0xffff) / 65535.0f;
}

// Gives 1 well inside radius r, 0 well outside and one half exactly on it, with a ramp soft wide.
// With r 0.96 and soft 0.02 the ramp runs from 0.95 to 0.97, and d 0.955 gives 0.75.
float smooth_edge(float d, float r, float soft) { return std::clamp((r - d) / soft + 0.5f, 0.0f, 1.0f); }

// Brushed, slightly grained light-grey panel: tinted by the deck colour when drawn.
Canvas deck_art() {
    Canvas c(1152, 768);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            // Integer division makes neighbouring pixels share a noise value: blocks of 2 by 2 for
            // the grain and of 6 by 2 for the sideways brushing.
            const float grain = hash_noise(x / 2, y / 2, 1) * 0.06f + hash_noise(x / 6, y / 2, 2) * 0.05f;
            // Darkens towards the edges: the centre keeps its full value, and a corner, 0.707
            // away, falls to about 0.77 of it.
            const float vignette = 1.0f - 0.18f * std::pow(std::hypot((x - c.w / 2.0f) / c.w, (y - c.h / 2.0f) / c.h) * 1.6f, 2.0f);
            const float v = std::clamp((0.78f + grain) * vignette, 0.0f, 1.0f);
            c.put(x, y, v, v, v, 1.0f);
        }
    return c;
}

// A round knob cap with a soft top light; metal adds concentric brushing.
Canvas knob_art(bool metal) {
    Canvas c(256, 256);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            // The half moves to the middle of the pixel, so the cap is symmetrical about the
            // centre and runs from just above -1 to just below 1.
            const float dx = (x + 0.5f - 128.0f) / 128.0f, dy = (y + 0.5f - 128.0f) / 128.0f;
            const float d = std::hypot(dx, dy);
            const float a = smooth_edge(d, 0.96f, 0.02f);
            if (a <= 0.0f) continue;
            // y grows downwards, so subtracting dy lights the top: about 0.94 at the upper edge
            // against 0.51 at the lower.
            float v = 0.72f - 0.22f * dy + 0.12f * (1.0f - d);
            // Both metal terms depend on the distance alone, so they form rings round the centre.
            if (metal) v += 0.05f * std::sin(d * 90.0f) + 0.04f * hash_noise(static_cast<int>(d * 300), 0, 3);
            else v += 0.03f * hash_noise(x, y, 4);
            const float rim = d > 0.86f ? 0.75f : 1.0f;
            v = std::clamp(v * rim, 0.0f, 1.0f);
            c.put(x, y, v, v, v, a);
        }
    return c;
}

Canvas stick_art() {
    Canvas c(384, 384);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float dx = (x + 0.5f - 192.0f) / 192.0f, dy = (y + 0.5f - 192.0f) / 192.0f;
            const float d = std::hypot(dx, dy);
            const float a = smooth_edge(d, 0.95f, 0.03f);
            if (a <= 0.0f) continue;
            // The highlight sits up and to the left of the centre and fades with the squared
            // distance: 0.3 away from it, about 0.58 is left.
            const float spot = std::exp(-((dx + 0.3f) * (dx + 0.3f) + (dy + 0.35f) * (dy + 0.35f)) * 6.0f);
            // A ring between 0.59 and 0.65 is 15 percent darker and reads as a groove.
            const float ring = std::fabs(d - 0.62f) < 0.03f ? 0.85f : 1.0f;
            const float v = std::clamp((0.7f + 0.3f * spot - 0.15f * dy) * ring, 0.0f, 1.0f);
            c.put(x, y, v, v, v, a);
        }
    return c;
}

Canvas well_art() {
    Canvas c(512, 512);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float dx = (x + 0.5f - 256.0f) / 256.0f, dy = (y + 0.5f - 256.0f) / 256.0f;
            const float d = std::hypot(dx, dy);
            const float a = smooth_edge(d, 0.98f, 0.02f);
            if (a <= 0.0f) continue;
            // Beyond 0.8 lies the lighter wall, brightest at the top, and inside it the nearly
            // black floor. The next line lays a thin bright lip over the border between them, so
            // it must come after this one.
            float v = d > 0.8f ? 0.2f - 0.08f * dy : 0.035f + 0.04f * d;
            if (std::fabs(d - 0.8f) < 0.012f) v = 0.32f;
            c.put(x, y, v, v, v * 1.08f, a);
        }
    return c;
}

Canvas pad_art() {
    Canvas c(384, 384);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float fx = (x + 0.5f) / c.w, fy = (y + 0.5f) / c.h;
            // Distance is measured from an inner square reaching 0.38 from the centre. Adding the
            // radius 0.1 puts the straight sides at 0.48, and since both distances are above 0
            // just at the corners, those come out round.
            const float ex = std::max(std::fabs(fx - 0.5f) - 0.38f, 0.0f), ey = std::max(std::fabs(fy - 0.5f) - 0.38f, 0.0f);
            const float a = smooth_edge(std::hypot(ex, ey), 0.1f, 0.01f);
            if (a <= 0.0f) continue;
            const float v = std::clamp(0.55f + 0.2f * (1.0f - fy) + 0.04f * hash_noise(x / 2, y / 2, 5), 0.0f, 1.0f);
            c.put(x, y, v, v, v, a);
        }
    return c;
}

// Wide artwork for the plates, each a pattern of its own in its own colours.
Canvas plate_art(std::string_view plate) {
    Canvas c(1536, 640);
    // The name must not be empty, because its first character goes into the seed. Walnut gives 6 *
    // 31 + 119 = 305.
    const int seed = static_cast<int>(plate.size() * 31 + plate.front());
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float fx = static_cast<float>(x) / c.w, fy = static_cast<float>(y) / c.h;
            float r, g, b;
            if (plate == "pop") {
                // 60 cells across 1536 and 25 down 640 are both 25.6 pixels, so the dots are
                // round. Their radius grows from 0.3 to 0.45 of a cell towards the right and stays
                // below the half at which they would touch.
                const float dots = std::fmod(fx * 60.0f, 1.0f) - 0.5f, doty = std::fmod(fy * 25.0f, 1.0f) - 0.5f;
                const bool in = std::hypot(dots, doty) < 0.3f + 0.15f * fx;
                r = in ? 0.95f : 0.98f, g = in ? 0.2f : 0.85f, b = in ? 0.25f : 0.2f;
            } else if (plate == "holo") {
                // The phase runs from 0 to 4.5 across the diagonal, so the colours repeat four and
                // a half times. Offsets of 2.1 and 4.2 set the channels about a third of a turn
                // apart.
                const float t = fx * 3.0f + fy * 1.5f;
                r = 0.75f + 0.2f * std::sin(t * 6.28f), g = 0.75f + 0.2f * std::sin(t * 6.28f + 2.1f),
                b = 0.85f + 0.15f * std::sin(t * 6.28f + 4.2f);
            } else if (plate == "graffiti") {
                // One noise value holds for a block of 80 by 80 and shifts the stripes inside it,
                // so they break at the block edges.
                const float n = hash_noise(x / 80, y / 80, seed);
                const float stripe = std::sin((fx * 9.0f + fy * 3.0f + n) * 6.28f);
                r = 0.2f + 0.7f * (stripe > 0.6f), g = 0.2f + 0.6f * (n > 0.7f), b = 0.25f + 0.6f * (stripe < -0.7f);
            } else if (plate == "cyber") {
                // 48 by 20 cells are 32 pixels square, and both limits let the first two pixels of
                // a cell through, so lines are 2 pixels wide either way.
                const bool line = std::fmod(fx * 48.0f, 1.0f) < 0.04f || std::fmod(fy * 20.0f, 1.0f) < 0.05f;
                r = 0.03f, g = line ? 0.8f : 0.07f, b = line ? 0.9f : 0.1f;
            } else if (plate == "cosmos") {
                // About 0.4 percent of the 2 by 2 blocks become stars. Adding 1 lifts the channels
                // past full, and the conversion cuts them to white.
                const float star = hash_noise(x / 2, y / 2, seed) > 0.996f ? 1.0f : 0.0f;
                r = 0.07f + 0.25f * fy + star, g = 0.05f + star, b = 0.18f + 0.2f * (1.0f - fx) + star;
            } else {  // walnut
                const float grain = std::sin((fy * 40.0f + 3.0f * std::sin(fx * 7.0f) + hash_noise(x / 16, y / 6, seed)) * 3.1f);
                r = 0.36f + 0.08f * grain, g = 0.22f + 0.05f * grain, b = 0.13f + 0.03f * grain;
            }
            c.put(x, y, r, g, b, 1.0f);
        }
    return c;
}

std::optional<ArtTexture> cached(wx::Context& ctx, const std::string& name, Canvas (*make)(std::string_view),
                                 std::string_view arg) {
    // The search comes before the painting, so the costly pixel loops run on the first request for
    // a name and later calls just fetch the texture and its size.
    if (auto id = ctx.find_texture(name)) return ArtTexture{*id, *ctx.texture_size(*id)};
    Canvas c = make(arg);
    const wx::TextureId id = ctx.load_texture(name, c.w, c.h, c.premultiplied(), true);
    return ArtTexture{id, {static_cast<float>(c.w), static_cast<float>(c.h)}};
}

}  // namespace

std::optional<ArtTexture> pravolt_texture(wx::Context& ctx, std::string_view name) {
    using Maker = Canvas (*)(std::string_view);
    // The lambdas capture nothing and so convert to plain function pointers, which lets painters
    // with different parameters share one table.
    static constexpr std::pair<std::string_view, Maker> k_art[] = {
        {"pravolt-deck", [](std::string_view) { return deck_art(); }},
        {"pravolt-knob", [](std::string_view) { return knob_art(false); }},
        {"pravolt-knob-metal", [](std::string_view) { return knob_art(true); }},
        {"pravolt-stick", [](std::string_view) { return stick_art(); }},
        {"pravolt-well", [](std::string_view) { return well_art(); }},
        {"pravolt-pad", [](std::string_view) { return pad_art(); }},
    };
    for (const auto& [n, make] : k_art)
        if (n == name) return cached(ctx, std::string(name), make, name);
    return std::nullopt;
}

namespace {

// A user picture being decoded on a worker: the worker fills it and then sets `done`.
struct PictureJob {
    // The flag also guards the picture: the worker writes the picture first, and the drawing side
    // must not look at it before it has seen the flag set.
    std::atomic<bool> done{false};
    std::optional<DecodedPicture> picture;  // absent when the file was refused
};
// A slot starts empty, holds a job while the file is being decoded, and ends with either a texture
// or the failed mark.
struct PictureSlot {
    std::shared_ptr<PictureJob> job;
    std::optional<ArtTexture> texture;
    bool failed = false;
};

// Meant to be called again on later frames: it does not wait for the decoder and returns nothing
// until a texture exists. The path is part of the slot's key, so every file has its own slot.
std::optional<ArtTexture> file_plate(wx::Context& ctx, std::string_view path) {
    const wx::Id id = wx::Ui::combine(wx::Ui::combine(wx::Id{1}, "pravolt-plate-file"), path);
    PictureSlot& slot = ctx.memory().get_or<PictureSlot>(id);
    if (slot.texture || slot.failed) return slot.texture;
    if (!slot.job) {
        slot.job = std::make_shared<PictureJob>();
        // The worker holds its own share of the job and its own copy of the path, so it can finish
        // even if the slot is gone, and the caller's view need not outlive this call.
        auto job = slot.job;
        std::string file(path);
        auto started = start_panel_thread([job, file] {
            auto decoded = decode_picture_file(platform::path_from_utf8(file));
            if (decoded) job->picture = std::move(*decoded);
            // The release here pairs with the acquire in the check below, which makes the finished
            // picture visible to the drawing thread.
            job->done.store(true, std::memory_order_release);
        });
        // A thread that could not be started counts as a failure for good, so later frames do not
        // try again.
        if (!started) slot.failed = true;
        return std::nullopt;
    }
    if (!slot.job->done.load(std::memory_order_acquire)) return std::nullopt;
    if (slot.job->picture) {
        DecodedPicture& pic = *slot.job->picture;
        // The texture is loaded here, on the thread that draws, and not by the worker. The pixels
        // are moved out, and the width and height stay readable afterwards.
        const wx::TextureId tex = ctx.load_texture("pravolt-plate-" + std::string(path), pic.width, pic.height, std::move(pic.rgba));
        slot.texture = ArtTexture{tex, {static_cast<float>(pic.width), static_cast<float>(pic.height)}};
    } else {
        slot.failed = true;
    }
    // The job is no longer needed, as the texture or the failed mark now answers every later call.
    slot.job.reset();
    return slot.texture;
}

}  // namespace

std::optional<ArtTexture> plate_texture(wx::Context& ctx, std::string_view plate) {
    // The painter gets a name taken from this list, so it is never empty and always one it can
    // draw.
    for (std::string_view id : {"graffiti", "cyber", "holo", "cosmos", "walnut", "pop"})
        if (id == plate) return cached(ctx, "pravolt-plate-" + std::string(id), plate_art, id);
    // The prefix is five characters long, so a longer name is sure to leave a path: file:/a.png
    // passes on /a.png, while the bare prefix gives nothing.
    if (plate.size() > 5 && plate.starts_with("file:")) return file_plate(ctx, plate.substr(5));
    return std::nullopt;
}

}  // namespace quelvor::panel
