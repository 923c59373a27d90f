/*
 * Links a parameter control to the shared MIDI learn state, from reading it to drawing and
 * changing it. A frame takes a status snapshot by key, turns it into a list of menu items, draws
 * that list and gets back an action code, which the caller hands to the function that writes the
 * shared atomics. The item list is built apart from the drawing, so the menu's wording and order
 * can be checked without a user interface. While a parameter is armed, the caller also draws the
 * pulse.
 */
#include "param/midi_learn.h"

#include <algorithm>
#include <cmath>

namespace quelvor::panel {

// Gives a snapshot for display. The loads are relaxed because no other data is read on the
// strength of these values. The label stays absent when no slot holds the parameter, and the menu
// takes that as unbound.
std::optional<LearnStatus> learn_status_of(const ParamView& view, std::string_view key) {
    auto index = param_index_of(view, key);
    if (!index) return std::nullopt;
    const std::uint32_t one_based = *index + 1;
    const SharedParams& shared = *view.shared;
    LearnStatus status;
    for (std::size_t c = 0; c < k_midi_learn_slots; ++c) {
        if (shared.midi_learn[c].load(std::memory_order_relaxed) == one_based) {
            status.controller_label = "CC " + std::to_string(c);
            break;
        }
    }
    status.armed = shared.learn_armed.load(std::memory_order_relaxed) == one_based;
    return status;
}

void midi_learn_action(PanelContext& ctx, std::string_view key, std::uint8_t action) {
    auto index = param_index_of(ctx.view, key);
    if (!index) return;
    const std::uint32_t one_based = *index + 1;
    SharedParams& shared = *ctx.view.shared;
    switch (action) {
        // There is a single armed slot, so this replaces whichever parameter was waiting before.
        case learn: shared.learn_armed.store(one_based, std::memory_order_release); break;
        case cancel_learn: {
            std::uint32_t expected = one_based;
            // Another parameter armed meanwhile stays armed.
            shared.learn_armed.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
            break;
        }
        case forget: {
            for (auto& slot : shared.midi_learn) {
                // A failed exchange writes the slot's actual value into expected, so it must be
                // set afresh for each slot. Otherwise the next exchange would compare with another
                // parameter's index and could clear that binding. The exchange also spares a slot
                // that has just been given to another parameter.
                std::uint32_t expected = one_based;
                slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
            }
            // Marked once after the loop, however many slots were cleared, and also when none was.
            mark_host_state_dirty(ctx.view);
            break;
        }
        case reset_to_default: {
            // The descriptor's default comes first; the host's parameter info serves keys that
            // have no descriptor row.
            const ParamDescriptor* row = param_row(ctx.view, key);
            const double def = row != nullptr ? row->default_value : ctx.view.params->infos[*index].default_value;
            set_param(ctx, key, def);
            break;
        }
        default: break;
    }
}

// Without a status only the reset entry can appear. The separator is added only between a learn
// section and a reset entry, so the menu never starts or ends with one.
std::vector<LearnMenuItem> learn_menu_items(const std::optional<LearnStatus>& status, bool with_reset) {
    std::vector<LearnMenuItem> items;
    if (status) {
        if (status->armed) {
            items.push_back({LearnMenuItem::label, "Move a knob or fader on your controller\u2026", "", nothing});
            items.push_back({LearnMenuItem::button, "Cancel MIDI Learn", "", cancel_learn});
        } else {
            const bool bound = status->controller_label.has_value();
            items.push_back({LearnMenuItem::button, bound ? "MIDI Learn again" : "MIDI Learn",
                             "Then move a knob, fader or button on your MIDI controller", learn});
            if (bound) items.push_back({LearnMenuItem::button, "Forget MIDI (" + *status->controller_label + ")", "", forget});
        }
        if (with_reset) items.push_back({LearnMenuItem::separator, "", "", nothing});
    }
    if (with_reset) items.push_back({LearnMenuItem::button, "Reset to default", "", reset_to_default});
    return items;
}

std::uint8_t midi_learn_menu(const wx::Ui& menu, const std::optional<LearnStatus>& status, bool with_reset) {
    // The code 0 is a real action, learn, so "no choice" has to be compared with nothing and
    // cannot be tested as false.
    std::uint8_t chosen = nothing;
    for (const LearnMenuItem& item : learn_menu_items(status, with_reset)) {
        switch (item.kind) {
            case LearnMenuItem::label: menu.menu_label(item.text, wx::Color::hex(0x9aa0a9)); break;
            case LearnMenuItem::separator: menu.menu_separator(); break;
            case LearnMenuItem::button:
                // The button call stands before the test of chosen because it also draws the
                // button. The other way round, the buttons after a chosen one would be missing
                // from that frame. The first choice wins.
                if (menu.menu_button(item.text, item.hover) && chosen == nothing) chosen = item.action;
                break;
        }
    }
    if (chosen != nothing) menu.close_menu();
    return chosen;
}

void paint_learn_pulse(const wx::Ui& ui, const wx::Rect& control) {
    const std::uint8_t a = learn_pulse_alpha(ui.time());
    const wx::Color colour = wx::Color::from_unmultiplied(92, 214, 255, a);
    // The outline lies outside the control grown by 4 with its corners at 6;
    // the painter strokes inside an edge, so that edge is 1.5 further out.
    constexpr float width = 1.5f;
    ui.painter().rect_stroke(control.expand(4.0f + width), wx::CornerRadii::same(6.0f + width), wx::Stroke{width, colour});
    ui.request_repaint();
}

// The sine's absolute value repeats every pi / 4 seconds, about 0.79. At its zero the result is
// 0.45 * 255 = 114.75 and at its peak 0.85 * 255 = 216.75; the cast cuts both down to 114 and 216.
std::uint8_t learn_pulse_alpha(double t) noexcept {
    double a = (std::fabs(std::sin(4.0 * t)) * 0.4 + 0.45) * 255.0;
    return static_cast<std::uint8_t>(std::clamp(a, 0.0, 255.0));
}

}  // namespace quelvor::panel
