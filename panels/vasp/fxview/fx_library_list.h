#pragma once
// The add-effect popup's content: the whole effect library in its five
// coloured groups, one button per effect, the effects already in the chain
// ticked and unavailable. It only reports the pick; the rack adds it.
// [main-thread] Runs inside the rack's popup, once per frame while it is open.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "wx/wx.h"

namespace quelvor::panel {

// The button text of an effect: its name, ticked when the chain holds it.
std::string vasp_fx_library_label(std::size_t fx, std::span<const std::uint64_t> chain);

// Draws the list into the popup's region; a click on an available effect
// writes it into `picked` (which the rack empties before the popup runs).
void draw_vasp_fx_library_list(const wx::Ui& ui, std::span<const std::uint64_t> chain,
                               std::optional<std::uint64_t>& picked);

}  // namespace quelvor::panel
