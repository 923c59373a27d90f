#include "frame.h"

#include <array>

#include "editor_link.h"
#include "wx/fonts.h"
#include "gl_painter.h"
#include "placeholder_panel.h"

#include <GL/glx.h>  // after the tree's headers: Xlib's macros clash with their names

namespace quelvor::gui {

namespace {

constexpr double k_drop_lifetime = 0.5;  // seconds a drop stays visible to panels

wx::Color c(std::uint32_t rgb) { return wx::Color::hex(rgb); }

int panel_kind_for(const clap::PluginInstance& inst) {
    const std::string& id = inst.row->id;
    if (id == "pravolt") return 12;
    if (is_effect_panel_id(id)) return 13;
    return 0;
}

}  // namespace

PanelColours panel_colours(int kind) {
    static const std::array<PanelColours, 15> table = {{
        {c(0x070a12), c(0x1a2233), c(0x8c97ab), c(0xe6eaf2)},  // vocoder and the fallback
        {c(0x191b1e), c(0x2c3035), c(0x6e757f), c(0xd9dce1)},  // drum kit
        {c(0x08090b), c(0x1a1d22), c(0x585f69), c(0xe4e9ee)},  // amp rig
        {c(0x0b0d10), c(0x20252d), c(0x5a626e), c(0xeceff2)},  // vocal slicer
        {c(0x061116), c(0x152c35), c(0x517077), c(0xddeeef)},  // wavetable synth
        {c(0x0f0c0b), c(0x302721), c(0x6f6359), c(0xf1e7dc)},  // analog synth
        {c(0x191b1e), c(0x2c3035), c(0x6e757f), c(0xd9dce1)},  // chords
        {c(0x0e0d0c), c(0x2a2522), c(0x746a63), c(0xf2ece6)},  // sampled instrument
        {c(0x0d0e10), c(0x24272c), c(0x5f6670), c(0xeeeff1)},  // stem splitter
        {c(0x0b0d13), c(0x212733), c(0x5d6678), c(0xeceef3)},  // audio-to-MIDI
        {c(0x090e12), c(0x1b272e), c(0x5d6e73), c(0xe4ebe8)},  // mix reference
        {c(0x0d0e11), c(0x24272d), c(0x636366), c(0xece9e4)},  // performance effect
        {c(0x0a0b0f), c(0x252a3c), c(0x626880), c(0xeeecf4)},  // product
        {c(0x191b1e), c(0x2c3035), c(0x6e757f), c(0xd9dce1)},  // effects
        {c(0x070a12), c(0x1a2233), c(0x8c97ab), c(0xe6eaf2)},  // community layout (its own colour replaces the first)
    }};
    if (kind < 0 || kind >= static_cast<int>(table.size())) kind = 0;
    return table[static_cast<std::size_t>(kind)];
}

void setup_toolkit(EditorState& st, clap::PluginInstance& inst) {
    // Missing font files leave the toolkit's own font in place; creation never fails on them.
    st.toolkit.set_fonts(wx::load_system_fonts());
    const PanelColours colours = panel_colours(panel_kind_for(inst));
    st.panel = [colours](wx::Ui& root, EditorState& state, clap::PluginInstance& in) {
        return draw_placeholder_panel(root, state, in, colours.background, colours.text);
    };
}

PointerShape cursor_shape(wx::CursorIcon icon) {
    switch (icon) {
    case wx::CursorIcon::pointing_hand: return PointerShape::hand;
    case wx::CursorIcon::text: return PointerShape::text;
    case wx::CursorIcon::resize_all:
    case wx::CursorIcon::grab:
    case wx::CursorIcon::grabbing: return PointerShape::move;
    case wx::CursorIcon::not_allowed: return PointerShape::not_allowed;
    case wx::CursorIcon::resize_ew: return PointerShape::resize_ew;
    case wx::CursorIcon::resize_ns: return PointerShape::resize_ns;
    default: return PointerShape::arrow;  // a request for no cursor shows the arrow
    }
}

void run_frame(Editor& ed, float width, float height, float scale) {
    X11Window* w = ed.window;
    if (w == nullptr || w->painter == nullptr) return;
    EditorState& st = *ed.state;
    clap::PluginInstance& inst = *ed.inst;

    wx::FrameInput input;
    input.screen_size = {width, height};
    input.pixels_per_point = scale;
    input.time = st.clock();
    input.events = std::move(st.input);
    st.input.clear();
    const double t = st.clock();

    bool dirty = clap::retry_deferred_events(inst);
    clap::rebuild_engine_throttled(inst, false);
    if (st.inbox.dropped && t - st.inbox.dropped->time > k_drop_lifetime) st.inbox.dropped.reset();

    const PanelColours colours = panel_colours(panel_kind_for(inst));
    st.toolkit.begin_frame(std::move(input));
    if (!st.panel_failed) {
        try {
            wx::Ui root = st.toolkit.root();
            if (st.panel) dirty = st.panel(root, st, inst) || dirty;
        } catch (...) {
            (void)st.toolkit.end_frame();  // the toolkit's frame still closes
            throw;  // logged once at the frame boundary, which stops this panel
        }
    }
    wx::FrameOutput out = st.toolkit.end_frame();

    // Every drag ends at the host once no pointer button is down.
    if (!out.any_button_down && !st.touched.empty()) {
        dirty = true;
        while (!st.touched.empty()) {
            clap::push_or_defer(inst, clap::ParamEvent{clap::ParamEvent::end_gesture, 0, 0, st.touched.back(), 0.0});
            st.touched.pop_back();
        }
    }
    if (dirty && inst.host_params != nullptr && inst.host_params->request_flush != nullptr)
        inst.host_params->request_flush(inst.host);
    st.cursor = out.cursor;
    st.wants_keyboard = out.wants_keyboard;

    GlScope scope(*w);
    if (!scope.ok()) return;
    GlPainter& painter = *w->painter;
    if (!st.uploaded_all) {
        // A new window: its painter needs every texture the toolkit still holds.
        upload_textures(painter, st.toolkit.all_textures().set);
        st.uploaded_all = true;
    }
    upload_textures(painter, out.textures.set);
    const Rgba8 bg{colours.background.r, colours.background.g, colours.background.b, colours.background.a};
    paint_draw_data(painter, out.draw, w->width, w->height, bg);
    glXSwapBuffers(w->display, w->window);
    free_textures(painter, out.textures.free);
}

}  // namespace quelvor::gui
