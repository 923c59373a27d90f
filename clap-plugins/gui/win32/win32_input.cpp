/*
 * Turns the raw numbers of window messages into toolkit keys, points, scroll deltas, text and
 * cursor ids. Each function works from its arguments alone, except that char_message_text carries
 * half a character from one call to the next in the caller's `high`. Characters must therefore be
 * passed in the order they arrive, with the same `high` each time.
 */
#include "win32_input.h"

#include <utility>

#include "../typed_text.h"

namespace quelvor::gui {

namespace {

// The system's cursor resource numbers (IDC_ARROW and its kin).
constexpr unsigned k_idc_arrow = 32512, k_idc_ibeam = 32513, k_idc_sizewe = 32644, k_idc_sizens = 32645,
                   k_idc_sizeall = 32646, k_idc_no = 32648, k_idc_hand = 32649;

}  // namespace

wx::Key map_virtual_key(unsigned vk) {
    switch (vk) {
    case 0x08: return wx::Key::backspace;
    case 0x09: return wx::Key::tab;
    case 0x0d: return wx::Key::enter;
    case 0x1b: return wx::Key::escape;
    // VK_PRIOR and VK_NEXT: the preset browser pages its list while its search field is edited.
    case 0x21: return wx::Key::page_up;
    case 0x22: return wx::Key::page_down;
    case 0x23: return wx::Key::end;
    case 0x24: return wx::Key::home;
    case 0x25: return wx::Key::left;
    case 0x26: return wx::Key::up;
    case 0x27: return wx::Key::right;
    case 0x28: return wx::Key::down;
    case 0x2e: return wx::Key::del;
    case 0x41: return wx::Key::a;
    case 0x43: return wx::Key::c;
    case 0x56: return wx::Key::v;
    case 0x58: return wx::Key::x;
    case 0x5a: return wx::Key::z;
    // Space and the other letters land here too; what they type comes through char_message_text
    // instead.
    default: return wx::Key::none;
    }
}

wx::Vec2 message_point(std::intptr_t lparam, double scale) {
    // Negated so that NaN, like zero and negative scales, falls back to 1.
    if (!(scale > 0.0)) scale = 1.0;
    const auto bits = static_cast<std::uint32_t>(lparam);
    // The signed 16-bit cast keeps points left of the window negative: 0xfffb is -5, which at
    // scale 2 gives -2.5.
    const auto x = static_cast<std::int16_t>(bits & 0xffff);
    const auto y = static_cast<std::int16_t>(bits >> 16);
    return {static_cast<float>(x / scale), static_cast<float>(y / scale)};
}

wx::Vec2 wheel_lines(std::uintptr_t wparam, bool horizontal) {
    // Signed as well: a high word of 0xff10 is -240, so -2 lines.
    const auto delta = static_cast<std::int16_t>((static_cast<std::uint32_t>(wparam) >> 16) & 0xffff);
    const float lines = static_cast<float>(delta) / 120.0f;
    if (horizontal) return {-lines, 0.0f};
    return {0.0f, lines};
}

std::string char_message_text(std::uintptr_t wparam, std::uint16_t& high) {
    // Cleared before any return, so a kept half pairs only with the very next unit.
    const std::uint32_t pending = std::exchange(high, std::uint16_t{0});
    // Tested before the narrowing below, which could cut a larger value down to a valid one.
    if (wparam >= 0x110000) return {};
    const auto unit = static_cast<std::uint32_t>(wparam);
    if (unit >= 0xd800 && unit <= 0xdbff) {
        high = static_cast<std::uint16_t>(unit);
        return {};
    }
    if (unit >= 0xdc00 && unit <= 0xdfff) {
        if (pending == 0) return {};
        // 0xd83d then 0xde00: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
        return typed_text(0x10000 + ((pending - 0xd800) << 10) + (unit - 0xdc00));
    }
    // Control characters are not filtered here; dropping them is left to typed_text.
    return typed_text(unit);
}

unsigned cursor_resource(wx::CursorIcon icon) {
    switch (icon) {
    case wx::CursorIcon::pointing_hand: return k_idc_hand;
    case wx::CursorIcon::text: return k_idc_ibeam;
    case wx::CursorIcon::resize_all:
    case wx::CursorIcon::grab:
    case wx::CursorIcon::grabbing: return k_idc_sizeall;
    case wx::CursorIcon::not_allowed: return k_idc_no;
    case wx::CursorIcon::resize_ew: return k_idc_sizewe;
    case wx::CursorIcon::resize_ns: return k_idc_sizens;
    default: return k_idc_arrow;  // a request for no cursor shows the arrow: it is never hidden
    }
}

}  // namespace quelvor::gui
