// The Windows editor window through the CLAP GUI extension: the API answers,
// set_parent in a real top-level window (OpenGL under wine, where Direct3D
// 12 cannot run the painter), the window procedure's messages turned into
// queued toolkit input, frames on the window's own timer (with or without
// the host's timer support), the dialog and drag-out call sites, the
// panels' drag-outs through the system's drag loop into a drop target of the
// host's own window, and teardown that leaves no window or timer behind.
// Plus the pure message mapping.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gui/editor.h"
#include "com_counted.h"
#include "ole_drag_drop.h"
#include "shell_hooks.h"
#include "gui/test_support/editor_test_host.h"
#include "support/win32_messages.h"
#include "win32_input.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/fenlowe/session.h"
#include "dsp/lurra/state.h"
#include "files/utf8_path.h"
#include "gurnick/gurnick_panel.h"
#include "hendrove/hendrove_panel.h"
#include "lurra/lurra_panel.h"
#include "lurra/transcription.h"
#include "switch/panel_switch.h"
#include "vasp/vasp_panel.h"
#include "widgets/link.h"
#include "services/settings/settings.h"
#include "support/test_env.h"
#include "test_support/file_data_object.h"
#include "test_support/kit_shelf.h"

namespace quelvor::gui {
// The drag-out's data-object stand-in lives in gui::testing; the rest of the
// test helpers stay reachable as testing:: beside it.
namespace testing {
using namespace ::quelvor::testing;
}
namespace {

TEST(Win32Input, VirtualKeysMapAsTheTableSaysAndOthersGiveNoKey) {
    const struct {
        unsigned vk;
        wx::Key key;
    } cases[] = {{0x08, wx::Key::backspace}, {0x09, wx::Key::tab},   {0x0d, wx::Key::enter}, {0x1b, wx::Key::escape},
                 {0x21, wx::Key::page_up},   {0x22, wx::Key::page_down},
                 {0x23, wx::Key::end},       {0x24, wx::Key::home},  {0x25, wx::Key::left},  {0x26, wx::Key::up},
                 {0x27, wx::Key::right},     {0x28, wx::Key::down},  {0x2e, wx::Key::del},   {0x41, wx::Key::a},
                 {0x43, wx::Key::c},         {0x56, wx::Key::v},     {0x58, wx::Key::x},     {0x5a, wx::Key::z},
                 {0x10, wx::Key::none},      {0x20, wx::Key::none},  {0x42, wx::Key::none},  {0x59, wx::Key::none},
                 {0x70, wx::Key::none}};
    for (const auto& c : cases) EXPECT_EQ(map_virtual_key(c.vk), c.key) << c.vk;
}

TEST(Win32Input, PositionsWheelsAndCharactersConvertAsTheWindowNeeds) {
    // Client (100, 50) at scale 2 is (50, 25); a captured drag left of the window stays negative.
    const wx::Vec2 p = message_point(MAKELPARAM(100, 50), 2.0);
    EXPECT_EQ(p.x, 50.0f);
    EXPECT_EQ(p.y, 25.0f);
    const wx::Vec2 left = message_point(MAKELPARAM(-5, 7), 2.0);
    EXPECT_EQ(left.x, -2.5f);
    EXPECT_EQ(left.y, 3.5f);
    EXPECT_EQ(message_point(MAKELPARAM(30, 40), 0.0).x, 30.0f);  // no scale: 1
    const struct {
        int delta;
        bool horizontal;
        float x, y;
    } wheels[] = {{120, false, 0.0f, 1.0f}, {-240, false, 0.0f, -2.0f}, {60, false, 0.0f, 0.5f}, {120, true, -1.0f, 0.0f},
                  {-120, true, 1.0f, 0.0f}};
    for (const auto& w : wheels) {
        const wx::Vec2 d = wheel_lines(MAKEWPARAM(0, static_cast<WORD>(static_cast<SHORT>(w.delta))), w.horizontal);
        EXPECT_EQ(d.x, w.x) << w.delta;
        EXPECT_EQ(d.y, w.y) << w.delta;
    }
    // WM_CHAR messages in turn: what each types. A character beyond U+FFFF
    // comes as its two surrogate halves, the first typing nothing.
    const struct {
        WPARAM unit;
        const char* text;
    } chars[] = {{0xe9, "\xc3\xa9"},  // é as its two UTF-8 bytes
                 {'a', "a"},
                 {0xd83d, ""}, {0xde00, "\xf0\x9f\x98\x80"},  // U+1F600
                 {0xd83c, ""}, {0xdfb9, "\xf0\x9f\x8e\xb9"},  // U+1F3B9
                 {0xdbff, ""}, {0xdfff, "\xf4\x8f\xbf\xbf"},  // U+10FFFF
                 {0xde00, ""},  // a second half alone
                 {0xd83d, ""}, {'b', "b"}, {0xde00, ""},  // a first half the next character ends
                 {0xd83d, ""}, {0xd83c, ""}, {0xdfb9, "\xf0\x9f\x8e\xb9"},  // the last first half counts
                 {0x09, ""},  // Tab comes as a key
                 {0x0d, ""}, {0x85, ""}, {0x110000, ""}};
    std::uint16_t high = 0;
    for (std::size_t i = 0; i < std::size(chars); ++i) EXPECT_EQ(char_message_text(chars[i].unit, high), chars[i].text) << i;
}

TEST(Win32Input, CursorsMapToTheSystemsOwnAndOtherKindsShowTheArrow) {
    const struct {
        wx::CursorIcon icon;
        unsigned id;
    } cases[] = {{wx::CursorIcon::pointing_hand, 32649}, {wx::CursorIcon::text, 32513},  {wx::CursorIcon::resize_all, 32646},
                 {wx::CursorIcon::grab, 32646},          {wx::CursorIcon::grabbing, 32646}, {wx::CursorIcon::not_allowed, 32648},
                 {wx::CursorIcon::resize_ew, 32644},     {wx::CursorIcon::resize_ns, 32645}, {wx::CursorIcon::arrow, 32512},
                 {wx::CursorIcon::crosshair, 32512},     {wx::CursorIcon::none, 32512}};
    for (const auto& c : cases) EXPECT_EQ(cursor_resource(c.icon), c.id) << static_cast<int>(c.icon);
}

// A top-level window to parent editors in, with its messages pumped.
class Win32Editor : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QuelvorWindowTestTop";
        RegisterClassExW(&wc);
        top = CreateWindowExW(0, wc.lpszClassName, L"test", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              1400, 900, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(top, nullptr);
        pump();
    }
    void TearDown() override {
        if (top != nullptr) DestroyWindow(top);
        pump();
    }
    static void pump() { testing::pump_messages_for(0); }
    int children() const { return testing::child_window_count(top); }
    bool attach(Plugin& p) {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_WIN32;
        w.win32 = top;
        return p.gui->set_parent(p.plugin, &w);
    }
    static HWND child_of(Plugin& p) { return editor_of(*p.inst)->window->hwnd; }
    // One tick of the editor window's frame timer, as the system delivers it.
    static void tick(Plugin& p) { SendMessageW(child_of(p), WM_TIMER, k_frame_timer, 0); }
    // Whether real timer messages paint a frame within `ms` (the capture is kept).
    static bool frame_painted_within(Plugin& p, int ms) {
        EditorState& st = *editor_of(*p.inst)->state;
        st.capture = {};
        st.capture.wanted = true;
        testing::pump_messages_for(ms);
        return !st.capture.wanted && !st.capture.rgba.empty();
    }
    // `n` frames, the window's messages handled before each.
    static void frames(Plugin& p, int n) {
        for (int i = 0; i < n; ++i) {
            pump();
            tick(p);
        }
    }
    // Frames (at most 200, with 2 ms of messages before each) until `cond`
    // holds; whether it does.
    template <typename Cond>
    static bool frames_until(Plugin& p, Cond cond) {
        for (int i = 0; i < 200 && !cond(); ++i) {
            testing::pump_messages_for(2);
            tick(p);
        }
        return cond();
    }
    // A left click at `at` in the editor's window, the system's pointer there
    // too, so that its own moves do not take the press away.
    static void click(Plugin& p, POINT at) {
        const HWND child = child_of(p);
        POINT screen = at;
        ClientToScreen(child, &screen);
        SetCursorPos(screen.x, screen.y);
        SendMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        frames(p, 2);
        SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        frames(p, 1);
        SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        frames(p, 3);
    }
    static constexpr WPARAM k_frame_timer = 41169;
    HWND top = nullptr;
};

TEST_F(Win32Editor, TheApiIsWin32EmbeddedOnlyAndTheWindowNeedsAnEditorAndAParent) {
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_NE(p.gui, nullptr);
    EXPECT_TRUE(p.gui->is_api_supported(p.plugin, "win32", false));
    EXPECT_FALSE(p.gui->is_api_supported(p.plugin, "win32", true));
    EXPECT_FALSE(p.gui->is_api_supported(p.plugin, "x11", false));
    EXPECT_FALSE(p.gui->is_api_supported(p.plugin, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(p.gui->get_preferred_api(p.plugin, &api, &floating));
    EXPECT_STREQ(api, "win32");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(p.gui->create(p.plugin, "x11", false));
    EXPECT_FALSE(attach(p));  // no editor yet
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    EXPECT_FALSE(p.gui->show(p.plugin));  // no window yet
    EXPECT_FALSE(p.gui->hide(p.plugin));
    clap_window_t null_parent{};
    null_parent.api = CLAP_WINDOW_API_WIN32;
    EXPECT_FALSE(p.gui->set_parent(p.plugin, &null_parent));
    EXPECT_FALSE(p.gui->set_parent(p.plugin, nullptr));
    EXPECT_EQ(children(), 0);
    EXPECT_TRUE(h.timers.empty());
    p.gui->destroy(p.plugin);
}

// The window's own timer draws the frames: the host's timer support is not
// asked for a timer, and a host without it gets the same editor.
TEST_F(Win32Editor, FramesComeFromTheWindowsOwnTimerWithOrWithoutHostTimers) {
    for (const bool with_timer : {false, true}) {
        SCOPED_TRACE(with_timer ? "host offers timers" : "host offers no timers");
        TestHost h;
        h.with_timer = with_timer;
        Plugin p("pravolt", h);
        ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
        ASSERT_TRUE(attach(p));
        EXPECT_EQ(children(), 1);
        EXPECT_TRUE(h.timers.empty());
        EXPECT_TRUE(frame_painted_within(p, 400));
        const auto& frame = editor_of(*p.inst)->state->capture;
        EXPECT_EQ(frame.width, 1240);
        EXPECT_EQ(frame.height, 700);
        // Another timer on the window is the system's: it draws nothing.
        EditorState& st = *editor_of(*p.inst)->state;
        st.capture = {};
        st.capture.wanted = true;
        SendMessageW(child_of(p), WM_TIMER, k_frame_timer + 1, 0);
        EXPECT_TRUE(st.capture.wanted);
        tick(p);
        EXPECT_FALSE(st.capture.wanted);
        // A hidden window draws nothing on its ticks.
        ASSERT_TRUE(p.gui->hide(p.plugin));
        EXPECT_FALSE(frame_painted_within(p, 120));
        ASSERT_TRUE(p.gui->show(p.plugin));
        const HWND child = child_of(p);
        p.gui->destroy(p.plugin);
        EXPECT_EQ(children(), 0);
        EXPECT_FALSE(IsWindow(child));
    }
}

TEST_F(Win32Editor, TheChildWindowOpensAtThePhysicalSizeAndASecondParentReplacesIt) {
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(p.gui->set_scale(p.plugin, 0.5));
    ASSERT_TRUE(attach(p));
    EXPECT_EQ(children(), 1);
    EXPECT_TRUE(h.timers.empty());  // the window's own timer drives the frames
    RECT r{};
    GetClientRect(child_of(p), &r);
    EXPECT_EQ(r.right, 620);  // 1240 x 0.5
    EXPECT_EQ(r.bottom, 350);
    EXPECT_EQ(GetParent(child_of(p)), top);
    EXPECT_NE(editor_of(*p.inst)->window->drop_target, nullptr);  // OLE drops, with their hover marks
    wchar_t name[64] = {};
    GetClassNameW(child_of(p), name, 64);
    EXPECT_EQ(std::wstring(name).rfind(L"QuelvorPanelView_0x", 0), 0u);
    // A frame paints (the window has a painter) and the size follows set_size.
    tick(p);
    EXPECT_TRUE(p.gui->set_size(p.plugin, 700, 400));  // logical 1400 x 800
    GetClientRect(child_of(p), &r);
    EXPECT_EQ(r.right, 700);
    EXPECT_EQ(r.bottom, 400);
    const HWND first = child_of(p);
    ASSERT_TRUE(attach(p));
    EXPECT_EQ(children(), 1);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(frame_painted_within(p, 400));  // the second window ticks on a timer of its own
    ASSERT_TRUE(p.gui->hide(p.plugin));
    EXPECT_FALSE(IsWindowVisible(child_of(p)));
    ASSERT_TRUE(p.gui->show(p.plugin));
    EXPECT_TRUE(IsWindowVisible(child_of(p)));
    p.gui->destroy(p.plugin);
    EXPECT_EQ(children(), 0);
    EXPECT_TRUE(h.timers.empty());
}

TEST_F(Win32Editor, MouseMessagesQueueInputAtLogicalPositionsWithCapture) {
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(p.gui->set_scale(p.plugin, 2.0));
    ASSERT_TRUE(attach(p));
    EditorState& st = *editor_of(*p.inst)->state;
    const HWND child = child_of(p);
    st.input.clear();
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50));
    ASSERT_EQ(st.input.size(), 2u);  // moved, then the press
    EXPECT_EQ(st.input[0].kind, wx::InputEvent::Kind::pointer_moved);
    EXPECT_EQ(st.input[1].kind, wx::InputEvent::Kind::pointer_button);
    EXPECT_EQ(st.input[1].pos.x, 50.0f);
    EXPECT_EQ(st.input[1].pos.y, 25.0f);
    EXPECT_TRUE(st.input[1].pressed);
    EXPECT_EQ(st.input[1].button, wx::Button::primary);
    EXPECT_EQ(GetCapture(), child);
    SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(-10, 50));
    EXPECT_NE(GetCapture(), child);
    ASSERT_EQ(st.input.size(), 4u);
    EXPECT_EQ(st.input[3].pos.x, -5.0f);
    EXPECT_FALSE(st.input[3].pressed);
    st.input.clear();
    SendMessageW(child, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(2, 2));
    EXPECT_NE(GetCapture(), child);  // only the left button captures
    ASSERT_EQ(st.input.size(), 2u);
    EXPECT_EQ(st.input[1].button, wx::Button::secondary);
    st.input.clear();
    SendMessageW(child, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(500, 500));
    SendMessageW(child, WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(500, 500));
    ASSERT_EQ(st.input.size(), 2u);
    EXPECT_EQ(st.input[0].kind, wx::InputEvent::Kind::scroll);
    EXPECT_EQ(st.input[0].delta.y, 1.0f);
    EXPECT_EQ(st.input[1].delta.x, -1.0f);
    st.input.clear();
    SendMessageW(child, WM_MOUSELEAVE, 0, 0);
    ASSERT_EQ(st.input.size(), 1u);
    EXPECT_EQ(st.input[0].kind, wx::InputEvent::Kind::pointer_gone);
    // Paint and erase are answered without drawing; other timers are the system's.
    EXPECT_EQ(SendMessageW(child, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(SendMessageW(child, WM_MOUSEACTIVATE, 0, 0), MA_ACTIVATE);
    p.gui->destroy(p.plugin);
}

TEST_F(Win32Editor, KeysAndCharactersReachTheToolkitOnlyWhileATextFieldWantsThem) {
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(attach(p));
    Editor& ed = *editor_of(*p.inst);
    EditorState& st = *ed.state;
    const HWND child = child_of(p);
    st.input.clear();
    st.wants_keyboard = false;
    SendMessageW(child, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageW(child, WM_KEYDOWN, VK_NEXT, 0);
    SendMessageW(child, WM_CHAR, 'a', 0);
    EXPECT_TRUE(st.input.empty());
    st.wants_keyboard = true;
    SendMessageW(child, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageW(child, WM_KEYUP, VK_LEFT, 0);
    // Shift held (the thread's key state, which GetKeyState reads): its own press
    // maps to no key, yet queues the modifier set.
    BYTE keys[256] = {};
    ASSERT_TRUE(GetKeyboardState(keys));
    BYTE held[256];
    std::memcpy(held, keys, sizeof keys);
    held[VK_SHIFT] = 0x80;
    ASSERT_TRUE(SetKeyboardState(held));
    SendMessageW(child, WM_KEYDOWN, VK_SHIFT, 0);
    SendMessageW(child, WM_KEYDOWN, VK_DELETE, 0);
    ASSERT_TRUE(SetKeyboardState(keys));
    SendMessageW(child, WM_KEYUP, VK_SHIFT, 0);
    SendMessageW(child, WM_KEYDOWN, VK_NEXT, 0);  // the preset browser's page keys, with its search field edited
    SendMessageW(child, WM_KEYUP, VK_PRIOR, 0);
    SendMessageW(child, WM_CHAR, 0xe9, 0);
    SendMessageW(child, WM_CHAR, 0xd83d, 0);  // the two halves of U+1F600
    SendMessageW(child, WM_CHAR, 0xde00, 0);
    SendMessageW(child, WM_CHAR, '\t', 0);
    using Kind = wx::InputEvent::Kind;
    const struct {
        Kind kind;
        wx::Key key;
        bool pressed, shift;
    } want[] = {{Kind::modifiers, wx::Key::none, false, false}, {Kind::key, wx::Key::left, true, false},
                {Kind::modifiers, wx::Key::none, false, false}, {Kind::key, wx::Key::left, false, false},
                {Kind::modifiers, wx::Key::none, false, true},  {Kind::modifiers, wx::Key::none, false, true},
                {Kind::key, wx::Key::del, true, true},          {Kind::modifiers, wx::Key::none, false, false},
                {Kind::modifiers, wx::Key::none, false, false}, {Kind::key, wx::Key::page_down, true, false},
                {Kind::modifiers, wx::Key::none, false, false}, {Kind::key, wx::Key::page_up, false, false},
                {Kind::text, wx::Key::none, false, false},      {Kind::text, wx::Key::none, false, false}};
    ASSERT_EQ(st.input.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(st.input[i].kind, want[i].kind);
        EXPECT_EQ(st.input[i].modifiers.shift, want[i].shift);
        if (want[i].kind != Kind::key) continue;
        EXPECT_EQ(st.input[i].key, want[i].key);
        EXPECT_EQ(st.input[i].pressed, want[i].pressed);
    }
    EXPECT_EQ(st.input[st.input.size() - 2].text, "\xc3\xa9");
    EXPECT_EQ(st.input.back().text, "\xf0\x9f\x98\x80");
    p.gui->destroy(p.plugin);
}

// A key pressed or a character typed just before the host hides the editor
// is not acted on when it is shown again, maybe long after; a release stays,
// since the key is up whatever the editor showed.
TEST_F(Win32Editor, KeysReadJustBeforeAHideDoNotActWhenShownAgain) {
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(attach(p));
    EditorState& st = *editor_of(*p.inst)->state;
    const HWND child = child_of(p);
    st.input.clear();
    st.wants_keyboard = true;
    SendMessageW(child, WM_KEYDOWN, VK_DELETE, 0);
    SendMessageW(child, WM_CHAR, 'h', 0);
    SendMessageW(child, WM_KEYUP, VK_LEFT, 0);
    ASSERT_TRUE(p.gui->hide(p.plugin));
    tick(p);
    using Kind = wx::InputEvent::Kind;
    const auto count = [&](auto&& pred) { return std::count_if(st.input.begin(), st.input.end(), pred); };
    EXPECT_EQ(count([](const wx::InputEvent& e) { return e.kind == Kind::key && e.pressed; }), 0);
    EXPECT_EQ(count([](const wx::InputEvent& e) { return e.kind == Kind::text; }), 0);
    EXPECT_EQ(count([](const wx::InputEvent& e) { return e.kind == Kind::key && !e.pressed; }), 1);
    ASSERT_TRUE(p.gui->show(p.plugin));
    p.gui->destroy(p.plugin);
}

// Key presses the host's window got, as the system delivers keys to the focus.
std::vector<WPARAM> g_host_keys;
LRESULT CALLBACK host_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_KEYDOWN) g_host_keys.push_back(wparam);
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A field gives the keyboard up when the user goes to the host's window (a
// click there sets the focus to it): the field ends its edit with what was
// typed, the editor does not take the focus back in the ticks after, and
// Space reaches the host. The same with the wavetable synth's preset
// browser, whose search field takes the keyboard when it opens: the host
// keeps the keyboard while the browser stays open.
TEST_F(Win32Editor, AFieldGivesTheKeyboardUpWhenTheHostTakesTheFocus) {
    for (const bool browser : {false, true}) {
        SCOPED_TRACE(browser ? "preset browser's search field" : "text field");
        TestHost h;
        Plugin p(browser ? "vasp" : "pravolt", h);
        ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
        ASSERT_TRUE(attach(p));
        Editor& ed = *editor_of(*p.inst);
        EditorState& st = *ed.state;
        const HWND child = child_of(p);
        std::string text;
        bool open_now = false;
        const PanelFunction inner = st.panel;
        st.panel = [&](const wx::Ui& root, panel::PanelContext& ctx) {
            if (!browser) {
                root.text_edit(root.make_id("name"), {{100.0f, 100.0f}, {400.0f, 130.0f}}, text, {13.0f}, false);
                return;
            }
            inner(root, ctx);
            if (!std::exchange(open_now, false)) return;
            panel::VaspPanelMemory& m = *st.memory.vasp;
            m.view = panel::VaspView::presets;
            panel::build_vasp_preset_entries(m);  // the search field asks for the keyboard
            m.audition_off = true;
        };
        SetFocus(top);
        for (int i = 0; i < 3; ++i) tick(p);
        if (browser) {
            open_now = true;
        } else {
            SendMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(200, 115));
            tick(p);
            SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 115));
            tick(p);
            SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(200, 115));
        }
        for (int i = 0; i < 3; ++i) tick(p);
        ASSERT_TRUE(st.wants_keyboard);
        ASSERT_EQ(GetFocus(), child);
        SendMessageW(child, WM_CHAR, 'h', 0);
        SendMessageW(child, WM_CHAR, 'i', 0);
        for (int i = 0; i < 2; ++i) tick(p);
        std::string& typed = browser ? st.memory.vasp->search : text;
        ASSERT_EQ(typed, "hi");
        SetFocus(top);  // the host's main window, as a click on it does
        for (int i = 0; i < 6; ++i) tick(p);
        EXPECT_FALSE(st.wants_keyboard);
        EXPECT_EQ(GetFocus(), top) << "the editor took the focus back";
        EXPECT_EQ(typed, "hi");
        if (browser) {
            EXPECT_EQ(st.memory.vasp->view, panel::VaspView::presets) << "the browser stays open";
        }
        // Space goes where the system puts keys: the host's window.
        const WNDPROC was = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&host_window_proc)));
        g_host_keys.clear();
        if (HWND focus = GetFocus()) SendMessageW(focus, WM_KEYDOWN, VK_SPACE, 0);
        SendMessageW(child, WM_CHAR, ' ', 0);  // what a Space given to the editor would type
        for (int i = 0; i < 2; ++i) tick(p);
        SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(was));
        EXPECT_EQ(g_host_keys, std::vector<WPARAM>{VK_SPACE});
        EXPECT_EQ(typed, "hi") << "Space reached the field";
        p.gui->destroy(p.plugin);
    }
}

// Typed through the system's input (SendInput), as input methods and the
// touch keyboard type: each UTF-16 unit as a key of its own, which the
// message loop turns into WM_CHAR.
void type_units(std::u16string_view units) {
    std::vector<INPUT> in;
    for (char16_t u : units)
        for (const DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wScan = static_cast<WORD>(u);
            i.ki.dwFlags = KEYEVENTF_UNICODE | up;
            in.push_back(i);
        }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

void press_with_ctrl(WORD vk) {
    INPUT in[4] = {};
    const WORD keys[4] = {VK_CONTROL, vk, vk, VK_CONTROL};
    for (int i = 0; i < 4; ++i) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = keys[i];
        in[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(4, in, sizeof(INPUT));
}

// The system's clipboard holds `text` (as other programs put it there).
bool put_on_clipboard(HWND owner, std::u16string_view text) {
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    bool ok = g != nullptr;
    if (ok) {
        auto* p = static_cast<char16_t*>(GlobalLock(g));
        std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
        p[text.size()] = 0;
        GlobalUnlock(g);
        ok = SetClipboardData(CF_UNICODETEXT, g) != nullptr;
        if (!ok) GlobalFree(g);
    }
    CloseClipboard();
    return ok;
}

// Characters beyond U+FFFF typed into a name and saved keep their own
// presets: in the wavetable synth's SAVE THIS SOUND and the analog synth's
// "Name your sound", "Pad 🎹" and then "Pad 🥁" typed through the system's
// input (each emoji as its two surrogate halves) and saved give two presets
// of those names; an emoji pasted from the system's clipboard after other
// letters is kept too.
TEST_F(Win32Editor, EmojiTypedOrPastedIntoANameSaveAsPresetsOfTheirOwn) {
    const std::string piano = "Pad \U0001F3B9", drum = "Pad \U0001F941", kit = "Kit \U0001F941";
    struct Panel {
        const char* id;     // the built-in
        const char* store;  // its presets' type
        int width, height;  // the editor's size, and its name field and save button
        POINT (*field)(int w, int h);
        POINT (*save)(int w, int h);
        std::string& (*name)(Editor&);
    };
    const Panel panels[] = {
        {"vasp", "vasp", 1200, 700, [](int w, int h) { return POINT{w - 214, h - 22 - 49}; },
         [](int w, int h) { return POINT{w - 57, h - 22 - 49}; },
         [](Editor& e) -> std::string& { return e.state->memory.vasp->save_name; }},
        {"vintrel", "vintrel", 1280, 780, [](int w, int) { return POINT{w - 449, 66}; },
         [](int w, int) { return POINT{w - 327, 66}; },
         [](Editor& e) -> std::string& { return e.state->memory.vintrel.browser_save_name; }},
    };
    for (const Panel& panel : panels) {
        SCOPED_TRACE(panel.id);
        testing::TempSettings settings;
        TestHost h;
        Plugin p(panel.id, h);
        ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
        ASSERT_TRUE(p.gui->set_size(p.plugin, static_cast<std::uint32_t>(panel.width), static_cast<std::uint32_t>(panel.height)));
        ASSERT_TRUE(attach(p));
        Editor& ed = *editor_of(*p.inst);
        EditorState& st = *ed.state;
        const HWND child = child_of(p);
        bool open_now = true;
        const PanelFunction inner = st.panel;
        st.panel = [&](const wx::Ui& root, panel::PanelContext& ctx) {
            inner(root, ctx);
            if (!std::exchange(open_now, false)) return;
            if (st.memory.vasp) {
                st.memory.vasp->view = panel::VaspView::presets;
                panel::build_vasp_preset_entries(*st.memory.vasp);
                st.memory.vasp->audition_off = true;
            } else {
                st.memory.vintrel.browser_open = true;
                st.memory.vintrel.audition = 0;
            }
        };
        SetForegroundWindow(top);
        for (int i = 0; i < 4; ++i) tick(p);
        RECT client{};
        GetClientRect(child, &client);  // (the size as the editor's bounds let it be)
        const int w = client.right, hgt = client.bottom;
        std::string& name = panel.name(ed);
        auto saved = [&] {
            std::set<std::string> names;
            for (const UserPreset& u : list_user_presets(panel.store)) names.insert(u.name);
            return names;
        };
        auto type_name = [&](std::u16string_view units, const std::string& want) {
            click(p, panel.field(w, hgt));
            ASSERT_TRUE(frames_until(p, [&] { return st.wants_keyboard && GetFocus() == child; }))
                << "the name field did not take the keyboard";
            type_units(units);
            EXPECT_TRUE(frames_until(p, [&] { return name == want; })) << name;
        };
        type_name(u"Pad \U0001F3B9", piano);
        click(p, panel.save(w, hgt));
        EXPECT_TRUE(frames_until(p, [&] { return saved() == std::set<std::string>{piano}; }));
        type_name(u"Pad \U0001F941", drum);
        click(p, panel.save(w, hgt));
        EXPECT_TRUE(frames_until(p, [&] { return saved() == std::set<std::string>{piano, drum}; }))
            << "the second name replaced the first";
        ASSERT_TRUE(put_on_clipboard(top, u"\U0001F941"));
        type_name(u"Kit ", "Kit ");
        press_with_ctrl('V');
        EXPECT_TRUE(frames_until(p, [&] { return name == kit; })) << name;
        click(p, panel.save(w, hgt));
        EXPECT_TRUE(frames_until(p, [&] { return saved() == std::set<std::string>{piano, drum, kit}; }));
        p.gui->destroy(p.plugin);
    }
}

// The amp rig's header names the rig in its name box, and its Save chip is the
// naming's own button: Save clicked, a name typed, Save clicked again saves the
// rig under the name typed. Escape, or a click elsewhere in the header, ends
// the naming and saves nothing.
TEST_F(Win32Editor, TheAmpRigsSaveChipSavesTheNameTypedAfterIt) {
    testing::TempSettings settings;
    TestHost h;
    Plugin p("hendrove", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(p.gui->set_size(p.plugin, 900, 562));
    ASSERT_TRUE(attach(p));
    Editor& ed = *editor_of(*p.inst);
    EditorState& st = *ed.state;
    const HWND child = child_of(p);
    SetForegroundWindow(top);
    for (int i = 0; i < 4; ++i) tick(p);
    ASSERT_TRUE(st.memory.hendrove);
    panel::HendrovePanelMemory& rig = *st.memory.hendrove;
    // The header's Save chip, and a spot with nothing on it 300 px right of the name box.
    RECT client{};
    GetClientRect(child, &client);
    const double s = ed.window_scale, pw = client.right / s, ph = client.bottom / s;
    const RigHeaderPlaces header = rig_header_places(pw, ph);
    const double N = header.name_x, cy = header.middle_y;
    auto at = [s](double x, double y) { return POINT{static_cast<LONG>(std::lround(x * s)), static_cast<LONG>(std::lround(y * s))}; };
    const POINT chip = at(N + 62.0, cy), elsewhere = at(N + 300.0, cy);
    auto saved = [] {
        std::set<std::string> names;
        for (const UserPreset& u : list_user_presets("hendrove")) names.insert(u.name);
        return names;
    };
    auto start_naming = [&](std::u16string_view units, const std::string& typed) {
        click(p, chip);
        ASSERT_TRUE(frames_until(p, [&] { return rig.naming && st.wants_keyboard && GetFocus() == child; }))
            << "the name field did not take the keyboard";
        type_units(units);  // over the suggestion, which the field selects
        ASSERT_TRUE(frames_until(p, [&] { return rig.save_name == typed; })) << rig.save_name;
    };
    const std::set<std::string> want{"Crunch for the bridge"};
    start_naming(u"Crunch for the bridge", "Crunch for the bridge");
    click(p, chip);
    EXPECT_TRUE(frames_until(p, [&] { return saved() == want; }));
    EXPECT_FALSE(rig.naming);
    EXPECT_EQ(rig.save_name, "Crunch for the bridge");

    start_naming(u"Not this one", "Not this one");
    SendMessageW(child, WM_KEYDOWN, VK_ESCAPE, 0);
    frames(p, 1);
    SendMessageW(child, WM_KEYUP, VK_ESCAPE, 0);
    EXPECT_TRUE(frames_until(p, [&] { return !rig.naming; })) << "Escape";
    start_naming(u"Not this one", "Not this one");
    click(p, elsewhere);
    EXPECT_TRUE(frames_until(p, [&] { return !rig.naming; })) << "a click elsewhere";
    frames(p, 3);
    EXPECT_EQ(saved(), want);
    p.gui->destroy(p.plugin);
}

// A rig saved with the amp rig header's Save is listed under YOUR RIGS when
// "Capture from a song" opens next, in the same editor.
TEST_F(Win32Editor, ARigSavedFromTheAmpRigHeaderIsListedOnTheCapturePage) {
    testing::TempSettings settings;
    TestHost h;
    Plugin p("hendrove", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(p.gui->set_size(p.plugin, 900, 562));
    ASSERT_TRUE(attach(p));
    Editor& ed = *editor_of(*p.inst);
    EditorState& st = *ed.state;
    const HWND child = child_of(p);
    // Where the panel's second tab is, measured as the panel measures it.
    double tab_x = 0.0;
    const PanelFunction inner = st.panel;
    st.panel = [&tab_x, inner](const wx::Ui& root, panel::PanelContext& ctx) {
        inner(root, ctx);
        const wx::FontId font{11.5f, wx::Family::proportional};
        const float rig = root.painter().text_size("Rig", font).x + 22.0f;
        const float capture = root.painter().text_size("Capture from a song", font).x + 22.0f;
        tab_x = root.max_rect().min.x + panel::header_tab_inset(root.max_rect().width()) + rig + 4.0f + capture / 2.0f;
    };
    SetForegroundWindow(top);
    for (int i = 0; i < 4; ++i) tick(p);
    ASSERT_TRUE(st.memory.hendrove);
    panel::HendrovePanelMemory& rig = *st.memory.hendrove;
    ASSERT_TRUE(frames_until(p, [&] { return rig.rig_list.has_value(); }));  // read while the rig page shows
    RECT client{};
    GetClientRect(child, &client);
    const double s = ed.window_scale, pw = client.right / s, ph = client.bottom / s;
    const RigHeaderPlaces header = rig_header_places(pw, ph);
    const double N = header.name_x, cy = header.middle_y;
    auto at = [s](double x, double y) { return POINT{static_cast<LONG>(std::lround(x * s)), static_cast<LONG>(std::lround(y * s))}; };
    const POINT chip = at(N + 62.0, cy);
    const std::string name = "Crunch for the bridge";
    auto listed = [&] {
        return rig.rig_list && std::any_of(rig.rig_list->begin(), rig.rig_list->end(),
                                           [&](const panel::RigListEntry& e) { return e.user && e.name == name; });
    };
    ASSERT_FALSE(listed());
    click(p, chip);
    ASSERT_TRUE(frames_until(p, [&] { return rig.naming && st.wants_keyboard && GetFocus() == child; }))
        << "the name field did not take the keyboard";
    type_units(u"Crunch for the bridge");
    ASSERT_TRUE(frames_until(p, [&] { return rig.save_name == name; })) << rig.save_name;
    click(p, chip);
    ASSERT_TRUE(frames_until(p, [&] {
        const std::vector<UserPreset> saved = list_user_presets("hendrove");
        return saved.size() == 1 && saved.front().name == name;
    }));
    click(p, at(tab_x, 16.0));
    ASSERT_TRUE(frames_until(p, [&] { return rig.page == 1; })) << "the tab at " << tab_x;
    EXPECT_TRUE(frames_until(p, listed)) << "YOUR RIGS lists " << (rig.rig_list ? rig.rig_list->size() : 0) << " rigs";
    p.gui->destroy(p.plugin);
}

// A kit that lands while the drum-kit editor is open (as the first run's
// starter kit does) is reached with the header's Next arrow; the kit browser
// is never opened.
TEST_F(Win32Editor, AKitThatLandsWhileTheDrumKitEditorIsOpenIsReachedWithTheNextArrow) {
    testing::TempSettings settings;
    testing::TempDir library{"quelvor-landing"};
    panel::testing::write_one_pad_kit(library.path() / "first-kit", "first-kit");
    testing::EnvVar kits{"QUELVOR_KITS_DIR", library.path()};
    testing::EnvVar factory{"QUELVOR_FACTORY_DIR", ""};  // this library alone
    panel::testing::PackShelf shelf{"landed-kit"};
    shelf.put("landed-kit");
    TestHost h;
    Plugin p("gurnick", h);
    auto kit_id = [&] { return parse_kit_state(p.inst->state_text).kit_id.value_or(""); };
    ASSERT_EQ(kit_id(), "first-kit");
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(p.gui->set_size(p.plugin, 900, 562));
    ASSERT_TRUE(attach(p));
    Editor& ed = *editor_of(*p.inst);
    EditorState& st = *ed.state;
    SetForegroundWindow(top);
    for (int i = 0; i < 4; ++i) tick(p);
    ASSERT_TRUE(st.memory.gurnick);
    panel::GurnickPanelMemory& m = *st.memory.gurnick;
    auto listed = [&](std::string_view id) {
        if (!m.kit_list || !m.kit_list->is_object()) return false;
        auto it = m.kit_list->find("installed");
        return it != m.kit_list->end() && it->is_array() && std::any_of(it->begin(), it->end(), [&](const json::Value& e) {
                   auto v = e.find("id");
                   return v != e.end() && v->is_string() && v->get<std::string>() == id;
               });
    };
    // Frames until `cond`, for up to 10 s: the list is read on a worker thread.
    auto until = [&](auto cond) {
        for (int i = 0; i < 10 && !cond(); ++i) frames_until(p, cond);
        return cond();
    };
    ASSERT_TRUE(until([&] { return listed("first-kit") && !m.kit_list_pending; }));
    ASSERT_FALSE(listed("landed-kit"));
    auto_install_missing_kit("landed-kit");
    ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
    EXPECT_TRUE(until([&] { return listed("landed-kit"); }));
    // The header's Next arrow: 22 x 24 from (66, 11) of the panel.
    const double s = ed.window_scale;
    click(p, POINT{static_cast<LONG>(std::lround(77.0 * s)), static_cast<LONG>(std::lround(23.0 * s))});
    EXPECT_TRUE(frames_until(p, [&] { return kit_id() == "landed-kit"; })) << kit_id();
    EXPECT_FALSE(m.browser_open);
    p.gui->destroy(p.plugin);
}

TEST_F(Win32Editor, DroppedFilesReachTheInboxAndThePointerMovesToTheDrop) {
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(attach(p));
    EditorState& st = *editor_of(*p.inst)->state;
    // A DROPFILES block as the shell makes it: wide names, two zeros at the end.
    const std::wstring names = std::wstring(L"C:\\kits\\kick.wav") + L'\0' + L"C:\\kits\\caf\u00e9.wav" + L'\0' + L'\0';
    HGLOBAL mem = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    ASSERT_NE(mem, nullptr);
    auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
    df->pFiles = sizeof(DROPFILES);
    df->pt = {40, 30};
    df->fNC = FALSE;
    df->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    GlobalUnlock(mem);
    st.input.clear();
    SendMessageW(child_of(p), WM_DROPFILES, reinterpret_cast<WPARAM>(mem), 0);  // the window frees the drop
    ASSERT_TRUE(st.jobs.inbox.dropped);
    ASSERT_EQ(st.jobs.inbox.dropped->paths.size(), 2u);
    EXPECT_EQ(st.jobs.inbox.dropped->paths[0], "C:\\kits\\kick.wav");
    EXPECT_EQ(st.jobs.inbox.dropped->paths[1], "C:\\kits\\caf\xc3\xa9.wav");
    ASSERT_EQ(st.input.size(), 1u);
    EXPECT_EQ(st.input[0].pos.x, 40.0f);
    EXPECT_EQ(st.input[0].pos.y, 30.0f);
    p.gui->destroy(p.plugin);
}

// What the shell hooks were called with.
struct HookLog {
    int dialogs = 0, drags = 0;
    HWND window = nullptr;
    std::vector<std::string> dragged;
    std::string dialog_title;
    // A timer tick that arrives while the dialog runs, and whether it ran a frame.
    Plugin* plugin = nullptr;
    bool frame_in_dialog = false;
};
HookLog g_log;

TEST_F(Win32Editor, TheShellHooksRunAtTheirPointsAndTheirAnswersReachThePanels) {
    g_log = {};
    ShellHooks hooks;
    hooks.pick_file = [](HWND__* w, const panel::FileDialogRequest& r) -> DialogAnswer {
        ++g_log.dialogs;
        g_log.window = w;
        g_log.dialog_title = r.title;
        // The dialog's own message loop delivers the window's timer: no frame runs inside it.
        EditorState& st = *editor_of(*g_log.plugin->inst)->state;
        st.input.push_back(wx::InputEvent{});
        SendMessageW(w, WM_TIMER, 41169, 0);
        g_log.frame_in_dialog = st.input.empty();
        return std::string("C:\\picked.wav");
    };
    hooks.drag_out = [](HWND__*, const std::vector<std::string>& paths) {
        ++g_log.drags;
        g_log.dragged = paths;
    };
    set_shell_hooks(hooks);
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(attach(p));
    Editor& ed = *editor_of(*p.inst);
    EditorState& st = *ed.state;
    // A dialog request is served after the next frame.
    g_log.plugin = &p;
    st.jobs.file_dialog = panel::FileDialogRequest{"load-kit", "Open a kit", "", {"json"}, std::nullopt};
    tick(p);
    EXPECT_EQ(g_log.dialogs, 1);
    EXPECT_EQ(g_log.window, child_of(p));
    EXPECT_FALSE(g_log.frame_in_dialog);
    tick(p);  // after it, frames run again and take the queued input
    EXPECT_TRUE(st.input.empty());
    EXPECT_EQ(g_log.dialog_title, "Open a kit");
    EXPECT_FALSE(st.jobs.file_dialog);
    auto reply = st.jobs.inbox.replies.find("load-kit");
    ASSERT_NE(reply, st.jobs.inbox.replies.end());
    EXPECT_FALSE(reply->second.is_error());
    // A drag out starts on the next move; the toolkit then sees the release
    // where the pointer is (over the window).
    POINT at{10, 20};
    ClientToScreen(child_of(p), &at);
    SetCursorPos(at.x, at.y);
    st.jobs.drag_out = std::vector<std::string>{"C:\\out.wav"};
    st.input.clear();
    SendMessageW(child_of(p), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 20));
    EXPECT_EQ(g_log.drags, 1);
    ASSERT_EQ(g_log.dragged.size(), 1u);
    ASSERT_EQ(st.input.size(), 2u);
    EXPECT_EQ(st.input[1].kind, wx::InputEvent::Kind::pointer_button);
    EXPECT_FALSE(st.input[1].pressed);
    // A release before any move withdraws the offer.
    st.jobs.drag_out = std::vector<std::string>{"C:\\out.wav"};
    SendMessageW(child_of(p), WM_LBUTTONUP, 0, MAKELPARAM(10, 20));
    SendMessageW(child_of(p), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(11, 20));
    EXPECT_EQ(g_log.drags, 1);
    // So does a move with the button up, its release unheard (another
    // window took the capture): a drag then would drop at once.
    st.jobs.drag_out = std::vector<std::string>{"C:\\out.wav"};
    SendMessageW(child_of(p), WM_MOUSEMOVE, 0, MAKELPARAM(11, 20));
    EXPECT_FALSE(st.jobs.drag_out);
    SendMessageW(child_of(p), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(12, 20));
    EXPECT_EQ(g_log.drags, 1);
    // Let go over the host's window: the toolkit hears the pointer left too.
    RECT host{};
    GetClientRect(top, &host);
    POINT away{host.right - 20, host.bottom - 20};
    ClientToScreen(top, &away);
    SetCursorPos(away.x, away.y);
    ASSERT_EQ(WindowFromPoint(away), top);
    st.jobs.drag_out = std::vector<std::string>{"C:\\out.wav"};
    st.input.clear();
    SendMessageW(child_of(p), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 20));
    EXPECT_EQ(g_log.drags, 2);
    ASSERT_EQ(st.input.size(), 3u);
    EXPECT_EQ(st.input[1].kind, wx::InputEvent::Kind::pointer_button);
    EXPECT_FALSE(st.input[1].pressed);
    EXPECT_EQ(st.input[2].kind, wx::InputEvent::Kind::pointer_gone);
    p.gui->destroy(p.plugin);
    set_shell_hooks(system_shell_hooks());
}

TEST_F(Win32Editor, WithoutADialogHookARequestIsAnsweredCancelled) {
    set_shell_hooks({});
    EXPECT_NE(system_shell_hooks().pick_file, nullptr);  // the system's are the default
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(attach(p));
    EditorState& st = *editor_of(*p.inst)->state;
    st.jobs.file_dialog = panel::FileDialogRequest{"save-it", "Save", "", {}, std::string("x.json")};
    tick(p);
    auto reply = st.jobs.inbox.replies.find("save-it");
    ASSERT_NE(reply, st.jobs.inbox.replies.end());
    ASSERT_TRUE(reply->second.is_error());
    EXPECT_EQ(reply->second.error_text(), "cancelled");
    p.gui->destroy(p.plugin);
    set_shell_hooks(system_shell_hooks());
}

// A dialog that cannot be shown says why on the status line of the next
// frame, in the error colour; a cancelled one says nothing.
TEST_F(Win32Editor, ADialogThatCannotBeShownSaysWhyOnTheStatusLine) {
    ShellHooks hooks;
    static bool fails = true;
    hooks.pick_file = [](HWND__*, const panel::FileDialogRequest&) -> DialogAnswer {
        if (fails) return fail("cannot open a file dialog: Class not registered");
        return std::optional<std::string>();
    };
    set_shell_hooks(hooks);
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(attach(p));
    EditorState& st = *editor_of(*p.inst)->state;
    fails = false;
    panel::pick_file(st.jobs, "pv_plate", "A picture", "Picture", {"png"});
    tick(p);
    tick(p);
    EXPECT_FALSE(st.jobs.status) << st.jobs.status->text;
    fails = true;
    panel::pick_file(st.jobs, "pv_plate", "A picture", "Picture", {"png"});
    tick(p);
    tick(p);
    ASSERT_TRUE(st.jobs.status);
    EXPECT_EQ(st.jobs.status->text, "cannot open a file dialog: Class not registered");
    EXPECT_TRUE(st.jobs.status->error);
    p.gui->destroy(p.plugin);
    set_shell_hooks(system_shell_hooks());
}

// The mix reference on an activated instance that has played no block: its
// LOUDNESS card shows the dash forms, as the Linux window does, not a
// full-scale "0.0 LUFS" and a red "0.0 dBTP".
TEST_F(Win32Editor, TheMixReferenceShowsNoReadingBeforeItsFirstBlock) {
    TestHost h;
    Plugin p("mireth", h);
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000.0, 32, 1024));
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(attach(p));
    frames(p, 3);
    ASSERT_TRUE(frame_painted_within(p, 400));
    const FrameCapture& frame = editor_of(*p.inst)->state->capture;
    ASSERT_EQ(frame.rgba.size(), static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4u);
    const LoudnessCardPixels card = loudness_card_pixels(frame.width, frame.height, [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(x)) * 4u;
        return std::array<int, 3>{frame.rgba[i], frame.rgba[i + 1], frame.rgba[i + 2]};
    });
    EXPECT_EQ(card.over_red, 0) << "a red true peak";
    EXPECT_EQ(card.light, 0) << "a light integrated figure";
    EXPECT_GT(card.dim, 8) << "the dash";
    p.gui->destroy(p.plugin);
    p.plugin->deactivate(p.plugin);
}

// A click on the footer's link that opens nothing says why on the status
// line; one that opens says nothing.
TEST_F(Win32Editor, ALinkThatOpensNothingSaysWhyOnTheStatusLine) {
    static std::vector<std::string> asked;
    static bool fails = false;
    asked.clear();
    widgets::set_url_observer([](std::string_view url) -> Status {
        asked.emplace_back(url);
        if (fails) return std::unexpected(std::string("rundll32.exe could not be started: Access is denied"));
        return {};
    });
    TestHost h;
    Plugin p("compressor", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(attach(p));
    Editor& ed = *editor_of(*p.inst);
    EditorState& st = *ed.state;
    // The link's middle, measured as the footer places it.
    wx::Vec2 link{};
    const PanelFunction inner = st.panel;
    st.panel = [&link, inner](const wx::Ui& root, panel::PanelContext& ctx) {
        inner(root, ctx);
        const float w = root.painter().text_size("made by Quelvor, the free DAW", wx::FontId{11, wx::Family::proportional}).x;
        link = {root.max_rect().max.x - 16.0f - w / 2.0f, root.max_rect().max.y - 11.0f};
    };
    SetForegroundWindow(top);
    frames(p, 4);
    const double s = ed.window_scale;
    const POINT at{static_cast<LONG>(std::lround(link.x * s)), static_cast<LONG>(std::lround(link.y * s))};
    click(p, at);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(st.jobs.status) << st.jobs.status->text;
    fails = true;
    click(p, at);
    ASSERT_EQ(asked.size(), 2u);
    ASSERT_TRUE(st.jobs.status);
    EXPECT_EQ(st.jobs.status->text, "cannot open the link: rundll32.exe could not be started: Access is denied");
    EXPECT_TRUE(st.jobs.status->error);
    p.gui->destroy(p.plugin);
    widgets::set_url_observer(nullptr);
    fails = false;
}

// The host's own drop target on its top-level window, on the thread that
// runs the editor: what the drag told it, in order, and what it dropped.
class HostDropTarget final : public Counted<IDropTarget> {
public:
    HostDropTarget() : Counted(IID_IDropTarget) {}
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        calls.push_back('E');
        FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        files_offered = data != nullptr && data->QueryGetData(&f) == S_OK;
        return answer(effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        calls.push_back('O');
        hovered = true;
        return answer(effect);
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        calls.push_back('L');
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        calls.push_back('D');
        FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (data != nullptr && SUCCEEDED(data->GetData(&f, &medium))) {
            if (medium.tymed == TYMED_HGLOBAL) dropped = paths_of_drop(static_cast<HDROP>(medium.hGlobal));
            ReleaseStgMedium(&medium);
        }
        return answer(effect);
    }

    std::string calls;  // E enter, O over, L leave, D drop
    bool files_offered = false;
    std::vector<std::string> dropped;
    std::atomic<bool> hovered{false};  // read by the hand's thread

private:
    ~HostDropTarget() override = default;
    HRESULT answer(DWORD* effect) {
        if (effect == nullptr) return E_INVALIDARG;
        *effect = files_offered ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
        return S_OK;
    }
};

// The pointer and keys as the system's input, from the thread of the user's hand.
void move_pointer_to(POINT screen) {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = MulDiv(screen.x, 65536, w) + 1;  // the middle of the pixel, not its edge
    in.mi.dy = MulDiv(screen.y, 65536, h) + 1;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}
void press_left(bool down) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
}
void tap_escape() {
    INPUT in[2] = {};
    for (int i = 0; i < 2; ++i) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = VK_ESCAPE;
        in[i].ki.dwFlags = i == 0 ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(2, in, sizeof(INPUT));
}
template <typename Cond>
bool wait_for(Cond cond, int ms) {
    for (int i = 0; i < ms / 5 && !cond(); ++i) Sleep(5);
    return cond();
}

// The drag-out as the editor runs it, with the system's drag loop: what it
// carried, how it ended and what the thread saw meanwhile.
struct DragRun {
    std::atomic<bool> started{false}, ended{false};
    std::vector<std::string> offered;
    DragOutResult result = DragOutResult::failed;
    std::atomic<int>* frames = nullptr;
    int frames_at_start = 0, frames_at_end = 0;
    MakeDataObject make = shell_data_object;
};
DragRun* g_drag_run = nullptr;

// The audio-to-MIDI panel's "Drag MIDI to your DAW" handle, in logical
// pixels of an editor of logical size w x h, as the panel lays its bar out.
wx::Rect lurra_midi_handle(float w, float h) {
    const panel::Rect rect = panel::panel_rect_of({0.0f, 0.0f, w, h});
    const bool wide = rect.width() >= 980.0f;
    const panel::Rect inner = rect.inset(wide ? 16.0f : 12.0f);
    const float bar_top = inner.bottom - (wide ? 124.0f : 116.0f);
    const float rx = inner.right - 14.0f, ty = bar_top + 10.0f, cw = wide ? 230.0f : 200.0f;
    return {{rx - cw, ty + 2.0f}, {rx, ty + 42.0f}};
}

// The stem splitter's handles, as its panel and stem mixer lay them out:
// "Drag all four" in the header, and the "Drag WAV" of stem row `row`.
panel::Rect fenlowe_panel_inner(float w, float h) {
    const panel::Rect r = panel::panel_rect_of({0.0f, 0.0f, w, h});
    return r.inset(r.width() >= 1100.0f ? 20.0f : 14.0f);
}
wx::Rect fenlowe_all_stems_handle(float w, float h) {
    const panel::Rect in = fenlowe_panel_inner(w, h);
    const float yc = in.top + 22.0f;
    return {{in.right - 150.0f, yc - 15.0f}, {in.right, yc + 15.0f}};
}
wx::Rect fenlowe_stem_handle(float w, float h, int row) {
    const panel::Rect in = fenlowe_panel_inner(w, h);
    const float x0 = in.left, y0 = in.top + 58.0f, y1 = in.bottom;
    const float rh = std::max(40.0f, (y1 - y0 - 88.0f) / 4.0f);
    const float top = y0 + 20.0f + static_cast<float>(row) * (rh + 8.0f);
    const float name_y = top + std::clamp(0.3f * rh, 16.0f, 26.0f);
    const float fader = name_y + std::clamp(0.28f * rh, 18.0f, 30.0f);
    const float d = fader + std::clamp(0.26f * rh, 16.0f, 28.0f);
    return {{x0 + 16.0f, d - 11.0f}, {x0 + 112.0f, d + 11.0f}};
}

// The host closing the editor from its own timer, as a message the drag
// loop dispatches.
std::atomic<bool> g_close_now{false}, g_closed{false};
Plugin* g_close_plugin = nullptr;
void CALLBACK close_editor_on_cue(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_close_now || g_close_plugin == nullptr) return;
    g_close_plugin->gui->destroy(g_close_plugin->plugin);
    g_close_plugin = nullptr;
    g_closed = true;
}

// Each of the editor's drag-out handles (the audio-to-MIDI built-in's MIDI
// handle, the stem splitter's "Drag all four" and its stem mixer's handle
// of one stem), pressed, dragged off the editor onto the host's own window
// and let go there, by the system's input from another thread while the
// editor's thread runs the system's drag loop: the host's drop target,
// registered on that thread, is entered and hovered and gets the handle's
// files as CF_HDROP; no frame runs inside the loop, the toolkit sees the
// button up afterwards and no capture is left. Escape during the drag
// instead: the target is left, nothing dropped, and the toolkit lets go of
// the button the hand still holds. The host closing the editor during the
// drag: the drop still lands, nothing is left.
TEST_F(Win32Editor, EachDragOutHandleDropsItsFilesIntoTheHostsOwnWindowOnTheSameThread) {
    testing::TempDir folder{"quelvor-drag-out"};
    testing::EnvVar lurra_dir{"QUELVOR_LURRA_DIR", folder.path()};
    lurra::LurraState take;
    take.kind = "file";
    take.name = "Riff";
    for (int i = 0; i < 8; ++i) take.notes.push_back({0.25 * i, 0.25 * i + 0.2, static_cast<std::uint8_t>(60 + i), 90});
    const std::string midi =
        platform::path_to_utf8(folder.path() / "MIDI" / platform::path_from_utf8(panel::lurra_midi_file_name(take)));
    fenlowe::StemSession split;
    split.id = "win32-drag-out";
    split.name = "Late Train";
    for (const char* stem : {"Vocals", "Drums", "Bass", "Other"}) {
        const std::filesystem::path file = folder.path() / (std::string("Late Train - ") + stem + ".wav");
        std::ofstream(file, std::ios::binary) << "RIFF";
        split.files.push_back(platform::path_to_utf8(file));
    }
    split.sr = 48000.0;
    split.frames = 480'000;
    // The splitter's live record, as its processor keeps it: stems loaded.
    const fenlowe::LiveRef live = fenlowe::live_stem_session(split.id);
    live->current.store(std::make_shared<const fenlowe::StemSet>());
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ShellHooks hooks;
    hooks.drag_out = [](HWND__*, const std::vector<std::string>& paths) {
        DragRun& run = *g_drag_run;
        run.offered = paths;
        run.frames_at_start = run.frames->load();
        run.started = true;
        run.result = drag_files_out(paths, run.make);
        run.frames_at_end = run.frames->load();
        run.ended = true;
    };
    set_shell_hooks(hooks);
    const UINT_PTR host_timer = SetTimer(nullptr, 0, 10, close_editor_on_cue);
    struct Restore {
        UINT_PTR timer;
        ~Restore() {
            KillTimer(nullptr, timer);
            set_shell_hooks(system_shell_hooks());
            g_drag_run = nullptr;
            g_close_plugin = nullptr;
            OleUninitialize();
        }
    } restore{host_timer};
    // The shell's data object where it takes the files; wine's refuses them
    // (no drag would start there), so there one that takes them as it does.
    const bool shell_takes_files = [&] {
        IDataObject* shell = drag_out_data_object({midi});
        if (shell != nullptr) shell->Release();
        return shell != nullptr;
    }();
    enum class End { dropped, escape, closed };
    using Place = wx::Rect (*)(float w, float h);
    const struct {
        const char* what;
        const char* plugin;
        std::optional<std::string> state;
        Place handle;
        std::vector<std::string> files;
        End how;
    } cases[] = {
        {"the MIDI handle, let go over the host's window", "lurra", lurra::write_lurra_state_json(take), lurra_midi_handle,
         {midi}, End::dropped},
        {"the MIDI handle, Escape during the drag", "lurra", lurra::write_lurra_state_json(take), lurra_midi_handle, {midi},
         End::escape},
        {"the MIDI handle, the host closes the editor during the drag", "lurra", lurra::write_lurra_state_json(take),
         lurra_midi_handle, {midi}, End::closed},
        {"the stem splitter's Drag all four", "fenlowe", fenlowe::stem_session_json(split), fenlowe_all_stems_handle,
         split.files, End::dropped},
        {"the stem mixer's handle of the drums", "fenlowe", fenlowe::stem_session_json(split),
         [](float w, float h) { return fenlowe_stem_handle(w, h, 1); }, {split.files[1]}, End::dropped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const End how = c.how;
        TestHost h;
        Plugin p(c.plugin, h);
        p.inst->state_text = c.state;
        ++p.inst->state_revision;
        ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
        ASSERT_TRUE(p.gui->set_size(p.plugin, 1100, 640));
        ASSERT_TRUE(attach(p));
        Editor& ed = *editor_of(*p.inst);
        EditorState& st = *ed.state;
        const HWND child = child_of(p);
        // Each frame: whether the toolkit held the left button, and whether
        // it had the pointer over the editor.
        std::atomic<int> frames{0};
        std::atomic<bool> held{false}, pointer_here{false};
        const PanelFunction inner = st.panel;
        st.panel = [&frames, &held, &pointer_here, inner](const wx::Ui& root, panel::PanelContext& ctx) {
            inner(root, ctx);
            held = root.button_down(wx::Button::primary);
            pointer_here = root.pointer().has_value();
            ++frames;
        };
        DragRun run;
        run.frames = &frames;
        run.make = shell_takes_files ? shell_data_object : testing::make_shell_stand_in;
        g_drag_run = &run;
        g_close_now = false;
        g_closed = false;
        g_close_plugin = &p;
        HostDropTarget* target = new HostDropTarget();
        struct Registered {
            HWND window;
            HostDropTarget* target;
            ~Registered() {
                RevokeDragDrop(window);
                target->Release();
            }
        } registered{top, target};
        ASSERT_EQ(RegisterDragDrop(top, target), S_OK);
        SetForegroundWindow(top);
        frames_until(p, [&] { return frames.load() >= 3; });
        RECT client{}, host{};
        GetClientRect(child, &client);
        GetClientRect(top, &host);
        const double s = ed.window_scale;
        const wx::Rect handle = c.handle(static_cast<float>(client.right / s), static_cast<float>(client.bottom / s));
        POINT grip{static_cast<LONG>(std::lround((handle.min.x + 30.0f) * s)), static_cast<LONG>(std::lround(handle.center().y * s))};
        ClientToScreen(child, &grip);
        POINT drop{host.right - 40, host.bottom - 40};  // the host's window beside the editor
        ClientToScreen(top, &drop);
        if (!SetCursorPos(grip.x, grip.y)) GTEST_SKIP() << "this desktop has no pointer to move";
        ASSERT_EQ(WindowFromPoint(drop), top);
        ASSERT_EQ(WindowFromPoint(grip), child);

        std::atomic<bool> done{false};
        bool held_after_cancel = true;
        std::string hand_failed;
        std::thread hand([&] {
            const auto frames_later = [&](int n) {
                const int from = frames.load();
                return wait_for([&] { return frames.load() >= from + n; }, 3000);
            };
            move_pointer_to(grip);
            frames_later(3);
            press_left(true);
            if (!wait_for([&] { return held.load(); }, 3000)) hand_failed = "the toolkit never saw the press";
            // Past the toolkit's drag threshold: the handle offers its file,
            // and the next move starts the drag.
            for (int i = 1; i <= 20 && hand_failed.empty() && !run.started; ++i) {
                move_pointer_to({grip.x + 2 * i, grip.y});
                wait_for([&] { return run.started.load(); }, 100);
            }
            if (hand_failed.empty() && !run.started) hand_failed = "no drag started";
            for (int i = 1; i <= 10 && run.started; ++i) {
                move_pointer_to({grip.x + (drop.x - grip.x) * i / 10, grip.y + (drop.y - grip.y) * i / 10});
                Sleep(30);
            }
            if (run.started && !wait_for([&] { return target->hovered.load(); }, 3000))
                hand_failed = "the host's target was never hovered";
            if (how == End::escape) {
                tap_escape();
                // The button is still down: the editor's toolkit hears of a release all the same.
                if (!wait_for([&] { return run.ended.load(); }, 3000)) hand_failed = "Escape did not end the drag";
                else if (!frames_later(3)) hand_failed = "no frames after the drag";
                held_after_cancel = held.load();
            } else if (how == End::closed) {
                g_close_now = true;
                if (!wait_for([&] { return g_closed.load(); }, 3000)) hand_failed = "the host's timer did not run in the drag";
                move_pointer_to({drop.x - 5, drop.y});
                Sleep(30);
            }
            press_left(false);
            // Whatever went wrong, the drag loop is not left waiting.
            if (!wait_for([&] { return run.ended.load() || !run.started; }, 3000)) {
                tap_escape();
                wait_for([&] { return run.ended.load(); }, 3000);
            }
            done = true;
        });
        while (!done) testing::pump_messages_for(5);
        hand.join();
        ASSERT_EQ(hand_failed, "");
        EXPECT_EQ(run.offered, c.files);
        for (const std::string& f : c.files) EXPECT_TRUE(std::filesystem::is_regular_file(platform::path_from_utf8(f))) << f;
        EXPECT_EQ(run.frames_at_end, run.frames_at_start) << "a frame ran inside the drag loop";
        EXPECT_TRUE(target->files_offered);
        ASSERT_GE(target->calls.size(), 2u);
        EXPECT_EQ(target->calls.substr(0, 2), "EO") << target->calls;
        if (how == End::escape) {
            EXPECT_EQ(run.result, DragOutResult::cancelled);
            EXPECT_EQ(target->calls.back(), 'L') << target->calls;
            EXPECT_EQ(target->calls.find('D'), std::string::npos) << target->calls;
            EXPECT_TRUE(target->dropped.empty());
            EXPECT_FALSE(held_after_cancel) << "the toolkit held the button after the drag, as the hand did";
        } else {
            EXPECT_EQ(run.result, DragOutResult::dropped);
            EXPECT_EQ(target->calls.back(), 'D') << target->calls;
            EXPECT_EQ(target->calls.find('L'), std::string::npos) << target->calls;
            EXPECT_EQ(target->dropped, c.files);
        }
        EXPECT_EQ(GetCapture(), nullptr);
        if (how == End::closed) {
            EXPECT_TRUE(g_closed);
            EXPECT_EQ(editor_of(*p.inst), nullptr);
            EXPECT_EQ(children(), 0);
            testing::pump_messages_for(50);  // what the closed window left queued reaches no one
            continue;
        }
        ASSERT_TRUE(frames_until(p, [&, from = frames.load()] { return frames.load() >= from + 3; }))
            << "frames stopped after the drag";
        EXPECT_FALSE(held) << "the toolkit still holds the button";
        EXPECT_FALSE(pointer_here) << "the toolkit has the pointer over the editor, which the hand left";
        EXPECT_FALSE(st.jobs.drag_out);
        EXPECT_FALSE(st.jobs.inbox.drag_hover) << "the editor's own drop marks stayed after the drag";
        EXPECT_FALSE(st.jobs.inbox.dropped) << "the editor took its own file";
        p.gui->destroy(p.plugin);
    }
}

// A drag-out that starts and ends inside a file dialog's loop (the move of
// another editor window on the thread, its offer made before the dialog
// opened) leaves the dialog's loop modal: no frame runs in it afterwards.
TEST_F(Win32Editor, ADragOutThatEndsInsideADialogsLoopLeavesItModal) {
    static Plugin* plugin = nullptr;
    static int drags = 0;
    static bool frame_after_drag = true;
    drags = 0;
    ShellHooks hooks;
    hooks.pick_file = [](HWND__* w, const panel::FileDialogRequest&) -> DialogAnswer {
        EditorState& st = *editor_of(*plugin->inst)->state;
        st.jobs.drag_out = std::vector<std::string>{"C:\\out.wav"};
        SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 20));  // the drag runs and ends here
        st.input.clear();
        st.input.push_back(wx::InputEvent{});
        SendMessageW(w, WM_TIMER, 41169, 0);
        frame_after_drag = st.input.empty();
        return std::optional<std::string>();
    };
    hooks.drag_out = [](HWND__*, const std::vector<std::string>&) { ++drags; };
    set_shell_hooks(hooks);
    TestHost h;
    Plugin p("pravolt", h);
    plugin = &p;
    ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
    ASSERT_TRUE(attach(p));
    EditorState& st = *editor_of(*p.inst)->state;
    st.jobs.file_dialog = panel::FileDialogRequest{"load-kit", "Open a kit", "", {"json"}, std::nullopt};
    tick(p);
    EXPECT_EQ(drags, 1);
    EXPECT_FALSE(frame_after_drag) << "a frame ran inside the dialog's loop after the drag";
    tick(p);  // after the dialog, frames run again
    EXPECT_TRUE(st.input.empty());
    p.gui->destroy(p.plugin);
    set_shell_hooks(system_shell_hooks());
}

TEST_F(Win32Editor, OpenAndCloseCyclesLeaveNoWindowOrTimer) {
    TestHost h;
    Plugin p("pravolt", h);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(p.gui->create(p.plugin, "win32", false));
        ASSERT_TRUE(attach(p));
        EXPECT_TRUE(frame_painted_within(p, 400));
        EXPECT_EQ(children(), 1);
        p.gui->destroy(p.plugin);
        EXPECT_EQ(children(), 0);
        EXPECT_TRUE(h.timers.empty());
    }
}

}  // namespace
}  // namespace quelvor::gui
