#pragma once
// The modulation section of a wavetable-synth knob's right-click menu: the
// routes aimed at the knob's parameter with a slider and a remove button each,
// and the source picker that adds one. It only appends edit requests to the
// caller's list; the knob sends them as one command after the menu.
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/vasp/presets/mod_routes.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct ModEdit {
    std::uint64_t source = 0;
    double amount = 0.0;  // 0 removes the route; otherwise sets or creates it
    bool operator==(const ModEdit&) const = default;
};

using RoutePair = std::pair<std::uint64_t, double>;  // source id, amount

// The routes aimed at `row`, in route-list order.
std::vector<RoutePair> route_pairs(std::span<const ModRow> routes, std::size_t row);
// The edit a slider moved from `before` to `after` asks for: never removes a route.
double slider_edit_amount(double before, double after) noexcept;
// The amount a new route from the picker starts with.
double new_route_amount(std::uint64_t source) noexcept;

struct SourceGroup {
    std::string_view title;
    std::span<const std::uint64_t> sources;
};
std::span<const SourceGroup> vasp_mod_source_groups();

// Draws into the open menu; nothing when the row is not a modulation destination.
void modulation_popup(const wx::Ui& menu, std::span<const ModRow> routes, std::size_t row, std::vector<ModEdit>& edits);
// `index` tells apart two routes from one source (their widget ids).
void draw_mod_route_row(const wx::Ui& menu, std::uint64_t source, double amount, std::size_t row,
                        std::vector<ModEdit>& edits, std::size_t index = 0);
void vasp_mod_source_picker(const wx::Ui& menu, std::span<const RoutePair> pairs, std::vector<ModEdit>& edits);

}  // namespace quelvor::panel
