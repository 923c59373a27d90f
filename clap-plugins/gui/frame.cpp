#include "frame.h"

#include <array>
#include <utility>
#include <vector>

#include "editor_link.h"
#include "theme/panel_layout.h"
#include "wx/editor_look.h"

namespace quelvor::gui {

namespace {

constexpr double k_drop_lifetime = 0.5;  // seconds a drop stays visible to panels

wx::Color c(std::uint32_t rgb) { return wx::Color::hex(rgb); }

}  // namespace

panel::PanelColours panel_colours(panel::PanelKind kind) {
    static const std::array<panel::PanelColours, 15> table = {{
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
    const auto i = static_cast<std::size_t>(kind);
    return i < table.size() ? table[i] : table[0];
}

panel::PanelColours panel_colours_for(std::string_view builtin_id, panel::PanelKind kind) {
    panel::PanelColours c = panel_colours(kind);
    if (kind == panel::PanelKind::community) {
        auto layout = theme::load_panel_spec(builtin_id);
        const std::optional<std::string_view> text =
            layout && layout->spec.color ? std::optional<std::string_view>(*layout->spec.color) : std::nullopt;
        c.background = theme::parse_hex_colour(text, wx::Color::hex(0x070a12));
    }
    return c;
}

void setup_toolkit(EditorState& st, clap::PluginInstance& inst) {
    // Missing font files leave the toolkit's own font in place; creation never fails on them.
    wx::apply_editor_look(st.toolkit);
    st.memory = panel::make_panel_memory(inst.row->id);
    const panel::PanelColours colours = panel_colours_for(inst.row->id, st.memory.kind);
    st.colours = colours;
    panel::PanelMemory& memory = st.memory;  // lives as long as the state, which owns the function
    st.panel = [&memory, colours](const wx::Ui& root, panel::PanelContext& ctx) {
        panel::draw_panel_switch(root, memory, ctx, colours, ctx.time);
    };
}

void run_frame(Editor& ed, float width, float height, float scale) {
    if (!window_can_paint(ed)) return;
    EditorState& st = *ed.state;
    clap::PluginInstance& inst = *ed.inst;

    wx::FrameInput input;
    input.screen_size = {width, height};
    input.pixels_per_point = scale;
    input.time = st.clock();
    input.events = std::move(st.input);
    input.has_keyboard = st.has_keyboard;
    st.input.clear();
    const double t = st.clock();

    const bool resent = clap::retry_deferred_events(inst);
    clap::rebuild_engine_throttled(inst, false);
    panel::PanelContext ctx{inst, st.touched, st.jobs, inst.shared->taps.load(), t, false};
    panel::receive_panel_replies(ctx);
    const bool committed = ctx.dirty;
    panel::release_held_notes(ctx, t);
    ctx.dirty = committed || resent;  // note-offs alone do not ask the host to flush
    if (st.jobs.inbox.dropped && t - st.jobs.inbox.dropped->time > k_drop_lifetime) st.jobs.inbox.dropped.reset();

    const panel::PanelColours& colours = st.colours;
    st.toolkit.begin_frame(std::move(input));
    if (!st.panel_failed && st.panel) {
        try {
            st.panel(st.toolkit.root(), ctx);
        } catch (...) {
            (void)st.toolkit.end_frame();  // the toolkit's frame still closes
            throw;  // logged once at the frame boundary, which stops this panel
        }
    }
    wx::FrameOutput out = st.toolkit.end_frame();

    // Every drag ends at the host once no pointer button is down.
    if (!out.any_button_down && !st.touched.empty()) panel::end_open_gestures(ctx);
    if (ctx.dirty && inst.host_params != nullptr && inst.host_params->request_flush != nullptr)
        inst.host_params->request_flush(inst.host);
    st.cursor = out.cursor;
    st.wants_keyboard = out.wants_keyboard;
    st.wanted_keys = out.wanted_keys;

    present_frame(ed, out, colours);
}

void forget_unshown_keys(std::vector<wx::InputEvent>& input) {
    std::erase_if(input, [](const wx::InputEvent& e) {
        return e.kind == wx::InputEvent::Kind::text || (e.kind == wx::InputEvent::Kind::key && e.pressed);
    });
}

}  // namespace quelvor::gui
