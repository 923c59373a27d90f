#pragma once
// The top of every frame's panel: chooses the panel of the plug-in's built-in
// from its PanelMemory kind, lends it the cached command snapshot, and draws
// the footer with the status line and the maker's link under it.
//
// Kinds (fixed for an editor's life, chosen from the built-in id):
//   0 "vocoder" and any id without a panel    7 "sampled"     13 every effect id
//   1 "gurnick"   2 "hendrove"   3 "pelk"      8 "fenlowe"     14 a community id
//   4 "vasp"      5 "vintrel"    6 "bexlow"    9 "lurra"  10 "mireth"
//   11 "orvando"  12 "pravolt"
// A kind whose own panel is not part of this build draws the generic
// parameter panel of its built-in, so every built-in gets at least that.
// [main-thread] UI thread only, inside the frame.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "bexlow/bexlow_panel.h"
#include "fx/dispatch.h"
#include "fx/effect_memory.h"
#include "fenlowe/fenlowe_panel.h"
#include "gurnick/gurnick_panel.h"
#include "hendrove/hendrove_panel.h"
#include "lurra/lurra_panel.h"
#include "mireth/mireth_panel.h"
#include "orvando/orvando_panel.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "pelk/pelk_panel.h"
#include "pravolt/pravolt_panel.h"
#include "sampled/sampled_panel.h"
#include "talvey/talvey_panel.h"
#include "theme/spec_render.h"
#include "vasp/vasp_panel.h"
#include "vintrel/vintrel_frame.h"
#include "wx/wx.h"

namespace quelvor::panel {

enum class PanelKind : std::uint8_t {
    talvey = 0, gurnick = 1, hendrove = 2, pelk = 3, vasp = 4, vintrel = 5, bexlow = 6, ulvan = 7,
    fenlowe = 8, lurra = 9, mireth = 10, orvando = 11, pravolt = 12, effects = 13, community = 14,
};

// The kind an editor for this built-in id gets (a community id with a layout: 14).
PanelKind panel_kind_of(std::string_view builtin_id) noexcept;

// What the switch hands the built-in's panel across frames.
struct PanelMemory {
    PanelKind kind = PanelKind::talvey;
    // The effect panels' memory; the generic fallback of the other kinds uses it too.
    std::unique_ptr<EffectPanelMemory> effects = std::make_unique<EffectPanelMemory>();
    float vintrel_level = 0.0f;  // the analog synth frame's smoothed output level
    VintrelPanelMemory vintrel;
    std::unique_ptr<PravoltPanelMemory> pravolt;  // the product panel's, for kind 12
    std::unique_ptr<FenlowePanelMemory> fenlowe;  // the stem splitter's, for kind 8
    std::unique_ptr<MirethPanelMemory> mireth;    // the mix reference's, for kind 10
    std::unique_ptr<OrvandoPanelMemory> orvando;  // the performance effect's, for kind 11
    std::unique_ptr<theme::SpecPanel> community;  // the community layout, for kind 14
    std::unique_ptr<LurraPanelState> lurra;       // the audio-to-MIDI panel's, for kind 9
    std::unique_ptr<PelkPanelState> pelk;         // the slicer's, for kind 3
    TalveyPanelMemory talvey;                     // the vocoder's, for kind 0 with "vocoder"
    std::unique_ptr<BexlowPanelState> bexlow;     // the chord panel's, for kind 6
    std::unique_ptr<UlvanPanelState> ulvan;       // the sampled player's, for kind 7
    std::unique_ptr<HendrovePanelMemory> hendrove;  // the amp rig panel's, for kind 2
    std::unique_ptr<GurnickPanelMemory> gurnick;  // the drum-kit panel's, for kind 1
    std::array<float, 2> gurnick_meter{};         // the drum-kit panel's output meter (left, right)
    std::unique_ptr<VaspPanelMemory> vasp;        // the wavetable synth panel's, for kind 4
    std::array<float, 2> vasp_peak{};             // its output peak hold (left, right)
};
PanelMemory make_panel_memory(std::string_view builtin_id);

struct PanelColours {
    wx::Color background = wx::Color::hex(0x191b1e);
    wx::Color divider = wx::Color::hex(0x2a2e33);
    wx::Color text = wx::Color::hex(0x9aa0a9);
    wx::Color hover = wx::Color::hex(0xd9dce1);
};

inline constexpr float k_footer_height = 22.0f;
inline constexpr std::string_view k_footer_link_text = "made by Quelvor, the free DAW";
inline constexpr wx::Color k_status_error = wx::Color::hex(0xe06a5e);

// The panel rectangle of an area: the footer strip taken off the bottom.
Rect panel_rect_of(const Rect& area) noexcept;
// The product panel's scale for a panel rectangle: 1 when it fits 960 x 540,
// else at least 0.2.
float product_panel_scale(float width, float height) noexcept;
// Whether the status line shows at `now`.
bool status_visible(const PanelJobs& jobs, double now) noexcept;

// One frame of the panel and its footer into the region.
void draw_panel_switch(const wx::Ui& region, PanelMemory& memory, PanelContext& ctx, const PanelColours& colours,
                       double now);

}  // namespace quelvor::panel
