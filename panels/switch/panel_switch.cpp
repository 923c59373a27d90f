/*
 * Picks the panel for a built-in's id and draws it each frame above a footer strip that carries
 * the status text and, where the link widget exists, a link. An id is first turned into a kind,
 * the kind decides which state is allocated, and the per-frame switch hands that state to the
 * matching draw function. Most panels also borrow the cached command snapshot from the context for
 * the length of their draw call and give it back afterwards. Ids without a panel of their own end
 * in the generic panel. Link failures are gathered after the panel and footer are drawn, so they
 * appear on the status line from the next frame.
 */
#include "switch/panel_switch.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "fx/eq_panel.h"
#include "fx/generic_panel.h"
#include "param/panel_jobs.h"
#include "theme/panel_layout.h"

#if __has_include("widgets/link.h")
#include "widgets/link.h"
// Without the link header the footer has no link, and the link failure handling in
// draw_panel_switch is left out as well.
#define QUELVOR_HAS_LINK 1
#endif

namespace quelvor::panel {

namespace {

// Maps an id to the kind that draws it. The two names can differ, as with "vocoder" and talvey or
// "sampled" and ulvan, so one must not be derived from the other.
struct NamedKind {
    std::string_view id;
    PanelKind kind;
};
constexpr NamedKind k_named[] = {
    {"vocoder", PanelKind::talvey}, {"gurnick", PanelKind::gurnick}, {"hendrove", PanelKind::hendrove},
    {"pelk", PanelKind::pelk},       {"vasp", PanelKind::vasp},       {"vintrel", PanelKind::vintrel},
    {"bexlow", PanelKind::bexlow},   {"sampled", PanelKind::ulvan},   {"fenlowe", PanelKind::fenlowe},
    {"lurra", PanelKind::lurra},     {"mireth", PanelKind::mireth},   {"orvando", PanelKind::orvando},
    {"pravolt", PanelKind::pravolt},
};

// Lends the cached snapshot to a panel and takes it back unless a command run
// inside the panel left a fresh one.
template <class Draw>
void with_lent_snapshot(PanelContext& ctx, Draw&& draw) {
    // The refresh must come first, because the next line dereferences the context without a check.
    refresh_param_snapshot(ctx.view, ctx.jobs.snapshot);
    CommandContext lent = std::move(*ctx.jobs.snapshot.context);
    const std::uint64_t revision = ctx.jobs.snapshot.revision;
    // A moved-from optional still holds a value. Without this reset the check after the draw would
    // take the emptied context for a fresh one and never put the lent one back.
    ctx.jobs.snapshot.context.reset();
    draw(lent);
    // A context found here was stored during the draw and is newer than the lent one, so the lent
    // one is dropped. Otherwise it returns together with the revision it was lent under, keeping
    // the two in step.
    if (!ctx.jobs.snapshot.context) {
        ctx.jobs.snapshot.context = std::move(lent);
        ctx.jobs.snapshot.revision = revision;
    }
}

// Whether a widget holds the keyboard focus (the facade's query, once it has one).
template <class Ui>
bool keyboard_taken(const Ui& ui) {
    // The test works only because Ui is a template parameter: a missing member then makes the
    // requires expression false instead of stopping the build.
    if constexpr (requires { ui.wants_keyboard(); }) return ui.wants_keyboard();
    else return false;
}

// Relaxed order is enough for a single number that is read on its own and orders no other data.
double song_position(const PanelContext& ctx) { return ctx.view.shared->song_seconds.load(std::memory_order_relaxed); }

// Kind 13, and the fallback of kinds whose own panel is not in this build.
void draw_effect_kind(const wx::Ui& region, const Rect& rect, PanelMemory& memory, PanelContext& ctx) {
    EffectPanelMemory& fx = *memory.effects;
    with_lent_snapshot(ctx, [&](CommandContext& command) {
        const double tempo = ctx.view.shared->tempo.load(std::memory_order_relaxed);
        // The shared pointer keeps this record alive to the end of the draw, even if the cache
        // moves on to another one meanwhile.
        std::shared_ptr<SongRecord> song = cached_song(fx.song, tempo, ctx.view.sample_rate);
        fx.taps = ctx.taps;
        if (memory.kind == PanelKind::effects) {
            draw_effect_panel(ctx, region, rect, command, fx, song_position(ctx), song);
            const bool key = region.key_pressed(wx::Key::del) || region.key_pressed(wx::Key::backspace);
            // A press the window took because the last frame wanted it is acted
            // on, though the 0.25 s have run out since: it reached no one else.
            const bool asked = region.asked_key_pressed(wx::Key::del) || region.asked_key_pressed(wx::Key::backspace);
            // While a widget has the keyboard, delete and backspace belong to its text and must
            // not reach the EQ.
            if (command.builtin == "eq" && key && !keyboard_taken(region))
                on_eq_delete_key(ctx, fx, command.builtin, asked);
            // Asked after the press has been handled, so the answer reflects what that press
            // changed. The keys are requested anew in each frame in which they still have a use.
            if (!keyboard_taken(region) && eq_delete_key_live(ctx, fx, command.builtin)) {
                region.want_key(wx::Key::del);
                region.want_key(wx::Key::backspace);
            }
        } else {
            // Reached by any other kind sent here, such as talvey for an id that has no panel of
            // its own.
            EffectPanelContext fxc{ctx.time, ctx, song, fx, song_position(ctx), true};
            draw_generic_panel(fxc, region, rect, command);
        }
    });
}

void draw_footer(const wx::Ui& region, const Rect& area, PanelContext& ctx, const PanelColours& colours, double now) {
    const wx::Painter p = region.painter();
    const float top = area.bottom - k_footer_height;
    p.rect_filled(to_wx(Rect{area.left, top, area.right, area.bottom}), {}, colours.background);
    // The half-pixel offset centres the one-pixel stroke on a pixel row when the strip's top is a
    // whole number, so the divider stays sharp.
    p.line_segment({area.left + 16.0f, top + 0.5f}, {area.right - 16.0f, top + 0.5f}, wx::Stroke{1.0f, colours.divider});
    if (status_visible(ctx.jobs, now)) {
        const PanelStatus& s = *ctx.jobs.status;
        p.text({area.left + 16.0f, area.bottom - 11.0f}, wx::Align2::left_center(), s.text,
               wx::FontId{11.0f, wx::Family::proportional}, s.error ? k_status_error : colours.text);
        // Keeps frames coming while the text shows. Without it an idle window would draw no frame
        // after the time runs out, and the old message would stay on screen.
        region.request_repaint();
    }
#ifdef QUELVOR_HAS_LINK
    widgets::panel_link(const_cast<wx::Ui&>(region), area.right - 16.0f, area.bottom - 11.0f, wx::HAlign::right,
                        k_footer_link_text, widgets::maker_url(), "footer", colours.text, colours.hover);
#endif
}

}  // namespace

// The order of the tests decides. The community prefix wins over everything, a named panel wins
// over the effect panel, and an unknown id becomes talvey, which draw_panel_switch sends to the
// generic panel unless the row is the vocoder's.
PanelKind panel_kind_of(std::string_view id) noexcept {
    if (id.size() >= 4 && id.starts_with("kqv:")) return PanelKind::community;
    for (const auto& n : k_named)
        if (n.id == id) return n.kind;
    if (is_effect_panel_id(id)) return PanelKind::effects;
    return PanelKind::talvey;
}

// Allocates state for the chosen kind only. Kinds not allocated here, such as vasp, lurra and
// pelk, get theirs at their first draw.
PanelMemory make_panel_memory(std::string_view builtin_id) {
    PanelMemory m;
    m.kind = panel_kind_of(builtin_id);
    if (m.kind == PanelKind::pravolt) m.pravolt = std::make_unique<PravoltPanelMemory>();
    if (m.kind == PanelKind::bexlow) m.bexlow = std::make_unique<BexlowPanelState>();
    if (m.kind == PanelKind::ulvan) m.ulvan = std::make_unique<UlvanPanelState>();
    if (m.kind == PanelKind::hendrove) m.hendrove = std::make_unique<HendrovePanelMemory>();
    if (m.kind == PanelKind::gurnick) m.gurnick = std::make_unique<GurnickPanelMemory>();
    if (m.kind == PanelKind::fenlowe) m.fenlowe = std::make_unique<FenlowePanelMemory>();
    if (m.kind == PanelKind::mireth) m.mireth = std::make_unique<MirethPanelMemory>();
    if (m.kind == PanelKind::orvando) m.orvando = std::make_unique<OrvandoPanelMemory>();
    if (m.kind == PanelKind::community) {
        // A spec that does not load turns the kind into talvey, so the plugin still gets the
        // generic panel instead of a bare background.
        if (auto spec = theme::load_panel_spec(builtin_id)) m.community = std::make_unique<theme::SpecPanel>(std::move(*spec));
        else m.kind = PanelKind::talvey;
    }
    return m;
}

Rect panel_rect_of(const Rect& area) noexcept {
    // In an area lower than the footer the panel gets height zero, never a negative one.
    return {area.left, area.top, area.right, std::max(area.top, area.bottom - k_footer_height)};
}

// Panels are laid out for 960 by 540 and only ever shrink. A 480 by 540 area gives min(0.5, 1) =
// 0.5, 1920 by 1080 gives 2 and so returns 1, and 96 by 540 gives 0.1, which is raised to 0.2.
float product_panel_scale(float w, float h) noexcept {
    float s = std::min(w / 960.0f, h / 540.0f);
    // std::min returns its first argument when the comparison is false, so a NaN width would hide
    // a usable height. The height then decides alone; if both are NaN the scale is 1.
    if (std::isnan(s)) s = std::isnan(w / 960.0f) ? h / 540.0f : w / 960.0f;
    // The margin below 1 keeps a rounding error from switching on the transform for a panel that
    // is really full size.
    if (std::isnan(s) || s >= 0.999f) return 1.0f;
    return std::max(s, 0.2f);
}

// The limit is exclusive: a status stamped 10.0 shows at 15.9 and is gone at 16.0. The caller's
// time must come from the same clock as the stamp.
bool status_visible(const PanelJobs& jobs, double now) noexcept {
    return jobs.status.has_value() && now - jobs.status->time < 6.0;
}

void draw_panel_switch(const wx::Ui& region, PanelMemory& memory, PanelContext& ctx, const PanelColours& colours,
                       double now) {
    const Rect area = from_wx(region.max_rect());
    const Rect rect = panel_rect_of(area);
#ifdef QUELVOR_HAS_LINK
    // Only this frame's clicks speak here.
    (void)widgets::take_open_url_failure();
    (void)widgets::take_started_url_handlers();
#endif
    // Most cases create missing state before dereferencing it, so a memory that carries only a
    // kind can be drawn as well.
    switch (memory.kind) {
        case PanelKind::gurnick:
            if (!memory.gurnick) memory.gurnick = std::make_unique<GurnickPanelMemory>();
            with_lent_snapshot(ctx, [&](CommandContext& command) {
                draw_gurnick_panel(ctx, const_cast<wx::Ui&>(region), to_wx(rect), command, memory.gurnick_meter, *memory.gurnick);
            });
            break;
        case PanelKind::pravolt: {
            const float s = product_panel_scale(rect.width(), rect.height());
            if (!memory.pravolt) memory.pravolt = std::make_unique<PravoltPanelMemory>();
            with_lent_snapshot(ctx, [&](CommandContext& command) {
                if (s >= 1.0f) {
                    draw_pravolt_panel(ctx, region, rect, "", command, *memory.pravolt);
                } else {
                    // Shrunk by a transform about the top-left corner, laid out at 1/s the size.
                    const wx::Ui scaled = region.with_transform(
                        wx::Transform{{rect.left * (1.0f - s), rect.top * (1.0f - s)}, s});
                    // With a 480 by 270 rect at left 100 the scale is 0.5 and the shift 50. The
                    // layout runs from 100 to 1060, and its right edge lands on 1060 * 0.5 + 50 =
                    // 580, the rect's own right edge.
                    const Rect big{rect.left, rect.top, rect.left + rect.width() / s, rect.top + rect.height() / s};
                    draw_pravolt_panel(ctx, scaled.child(to_wx(big), region.make_id("pv_miniwheels")), big, "", command,
                                       *memory.pravolt);
                }
            });
            break;
        }
        case PanelKind::hendrove: {
            if (!memory.hendrove) memory.hendrove = std::make_unique<HendrovePanelMemory>();
            with_lent_snapshot(ctx, [&](CommandContext& command) {
                // The revision can be read during the loan because only the context is taken out
                // of the snapshot.
                draw_hendrove_panel(ctx, region, rect, command, *memory.hendrove, ctx.jobs.snapshot.revision);
            });
            break;
        }
        case PanelKind::fenlowe:
            if (!memory.fenlowe) memory.fenlowe = std::make_unique<FenlowePanelMemory>();
            with_lent_snapshot(ctx, [&](CommandContext& command) { draw_fenlowe_panel(ctx, region, rect, command, *memory.fenlowe); });
            break;
        case PanelKind::mireth:
            if (!memory.mireth) memory.mireth = std::make_unique<MirethPanelMemory>();
            with_lent_snapshot(ctx, [&](CommandContext& command) { draw_mireth_panel(ctx, region, rect, command, *memory.mireth); });
            break;
        case PanelKind::orvando:
            if (!memory.orvando) memory.orvando = std::make_unique<OrvandoPanelMemory>();
            with_lent_snapshot(ctx, [&](CommandContext& command) { draw_orvando_panel(ctx, region, rect, command, *memory.orvando); });
            break;
        case PanelKind::vasp:
            if (!memory.vasp) memory.vasp = new_vasp_panel_memory();
            with_lent_snapshot(ctx, [&](CommandContext& command) {
                draw_vasp_panel(ctx, region, to_wx(rect), command, memory.vasp_peak, *memory.vasp);
            });
            break;
        case PanelKind::vintrel:
            with_lent_snapshot(ctx, [&](CommandContext& command) {
                draw_vintrel_frame(ctx, region, rect, command, memory.vintrel, memory.vintrel_level);
            });
            break;
        case PanelKind::bexlow:
            if (!memory.bexlow) memory.bexlow = std::make_unique<BexlowPanelState>();
            with_lent_snapshot(ctx, [&](CommandContext& command) {
                draw_bexlow_panel(ctx, const_cast<wx::Ui&>(region), rect, command, *memory.bexlow);
            });
            break;
        case PanelKind::ulvan:
            if (!memory.ulvan) memory.ulvan = std::make_unique<UlvanPanelState>();
            with_lent_snapshot(ctx, [&](CommandContext& command) {
                draw_ulvan_panel(ctx, const_cast<wx::Ui&>(region), rect, command, *memory.ulvan);
            });
            break;
        case PanelKind::community: {
            // The conditional yields a temporary copy whose life the reference extends to the end
            // of the case, so the string view taken from it below stays valid.
            const auto& colour = memory.community ? memory.community->spec.color : std::optional<std::string>();
            region.painter().rect_filled(
                to_wx(rect), {},
                theme::parse_hex_colour(colour ? std::optional<std::string_view>(*colour) : std::nullopt, wx::Color::hex(0x070a12)));
            // No snapshot is lent here; the spec panel works from the context itself. Without a
            // loaded spec only the background is drawn.
            if (memory.community) theme::draw_panel_spec(*memory.community, ctx, const_cast<wx::Ui&>(region), to_wx(rect));
            break;
        }
        case PanelKind::lurra:
            if (!memory.lurra) memory.lurra = std::make_unique<LurraPanelState>();
            with_lent_snapshot(ctx, [&](CommandContext& command) { draw_lurra_panel(ctx, region, rect, command, *memory.lurra); });
            break;
        case PanelKind::pelk:
            if (!memory.pelk) memory.pelk = std::make_unique<PelkPanelState>();
            with_lent_snapshot(ctx, [&](CommandContext& command) { draw_pelk_panel(ctx, region, rect, command, *memory.pelk); });
            break;
        // Unknown ids share this kind with the vocoder, so the row's id decides between its panel
        // and the generic one. A null row takes the generic one.
        case PanelKind::talvey:
            // The vocoder's panel runs no commands; the snapshot is still kept fresh for the editor.
            if (ctx.view.row != nullptr && ctx.view.row->id == "vocoder")
                with_lent_snapshot(ctx, [&](CommandContext&) { draw_talvey_panel(ctx, region, rect, memory.talvey); });
            else draw_effect_kind(region, rect, memory, ctx);
            break;
        default: draw_effect_kind(region, rect, memory, ctx); break;
    }
    // Drawn after the panel, so the strip's background covers whatever the panel painted below its
    // rect.
    draw_footer(region, area, ctx, colours, now);
#ifdef QUELVOR_HAS_LINK
    // A link or link button that opened nothing says why: one whose handler
    // failed soon after it started, then one of this frame that did not start.
    std::optional<std::string> why = widgets::check_url_handlers(ctx.jobs.url_handlers);
    // The status line holds one message, so a failure from this frame replaces one from a handler
    // started earlier.
    if (std::optional<std::string> now_why = widgets::take_open_url_failure()) why = std::move(now_why);
    if (why) {
        set_status(ctx, std::move(*why), true);
        // The footer is already drawn, so the message needs another frame to be seen.
        region.request_repaint();
    }
    // Added after the check above, so a handler started in this frame is first looked at in the
    // next one.
    for (platform::UrlHandlerWatch& started : widgets::take_started_url_handlers())
        ctx.jobs.url_handlers.push_back(std::move(started));
#endif
}

}  // namespace quelvor::panel
