// The editor host through its CLAP extensions: size answers and bounds, the
// editor's lifetime, the window on a real X display (skipped without one),
// and the pure pieces (typed text, drops, dialog arguments, kept events).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <limits>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "desc.h"
#include "test_support/editor_test_host.h"
#include "editor.h"
#include "editor_link.h"
#include "file_dialog.h"
#include "frame.h"
#include "gl_painter.h"
#include "theme/panel_layout.h"
#include "theme/spec.h"
#include "mod.h"
#include "os/process.h"
#include "x11_input.h"
#include "xdnd.h"

#include "widgets/field.h"
#include "test_support/frame_text.h"
#include "test_support/handle_cases.h"
#include "wx/headless.h"
#include "fx/effect_memory.h"
#include "param/param_view.h"
#include "switch/panel_switch.h"
#include "gurnick/gurnick_panel.h"
#include "hendrove/hendrove_panel.h"
#include "vasp/vasp_panel.h"
#include "commands/command_context.h"
#include "commands/vintrel/vintrel_patch.h"
#include "dsp/vintrel/presets.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/vasp/params.h"
#include "param/panel_jobs.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "services/settings/settings.h"
#include "support/test_env.h"
#include "test_support/kit_shelf.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <GL/gl.h>

namespace quelvor::gui {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

TEST(GuiExtension, OfferedForBuiltInsWithAPanelAndOnlyForEmbeddedX11) {
    TestHost h;
    EXPECT_NE(Plugin("pravolt", h).gui, nullptr);
    EXPECT_NE(Plugin("compressor", h).gui, nullptr);
    for (const auto& row : clap::plugin_rows()) EXPECT_TRUE(has_editor_panel(row.id)) << row.id;
    EXPECT_FALSE(has_editor_panel("utility"));
    EXPECT_FALSE(has_editor_panel("click"));
    EXPECT_TRUE(has_editor_panel("kqv:x"));
    EXPECT_FALSE(has_editor_panel("kqv"));

    Plugin p("pravolt", h);
    EXPECT_TRUE(p.gui->is_api_supported(p.plugin, "x11", false));
    EXPECT_FALSE(p.gui->is_api_supported(p.plugin, "x11", true));
    EXPECT_FALSE(p.gui->is_api_supported(p.plugin, "win32", false));
    EXPECT_FALSE(p.gui->is_api_supported(p.plugin, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    EXPECT_FALSE(p.gui->get_preferred_api(p.plugin, nullptr, &floating));
    ASSERT_TRUE(p.gui->get_preferred_api(p.plugin, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(p.gui->create(p.plugin, "x11", true));
    EXPECT_FALSE(p.gui->create(p.plugin, "cocoa", false));
    EXPECT_EQ(editor_of(*p.inst), nullptr);
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(p.gui->get_resize_hints(p.plugin, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);
    EXPECT_TRUE(p.gui->can_resize(p.plugin));
    EXPECT_FALSE(p.gui->set_transient(p.plugin, nullptr));
}

TEST(GuiExtension, SizesScaleRoundAndClampAsTheHostSeesThem) {
    TestHost h;
    Plugin p("pravolt", h);
    std::uint32_t w = 500, ht = 300;
    ASSERT_TRUE(p.gui->adjust_size(p.plugin, &w, &ht));  // no editor: the raw values clamped
    EXPECT_EQ(Size(w, ht), Size(1040, 600));
    EXPECT_FALSE(p.gui->adjust_size(p.plugin, nullptr, &ht));
    EXPECT_FALSE(p.gui->set_size(p.plugin, 1200, 700));
    EXPECT_FALSE(p.gui->set_scale(p.plugin, 2.0));
    EXPECT_FALSE(p.gui->show(p.plugin));

    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    EXPECT_EQ(p.size(), Size(1240, 700));
    EXPECT_FALSE(p.gui->get_size(p.plugin, nullptr, &ht));
    EXPECT_TRUE(p.gui->set_scale(p.plugin, 1.5));
    EXPECT_EQ(p.size(), Size(1860, 1050));
    EXPECT_FALSE(p.gui->set_scale(p.plugin, 0.0));
    EXPECT_FALSE(p.gui->set_scale(p.plugin, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(p.size(), Size(1860, 1050));

    EXPECT_TRUE(p.gui->set_scale(p.plugin, 2.0));
    w = 500, ht = 300;
    ASSERT_TRUE(p.gui->adjust_size(p.plugin, &w, &ht));
    EXPECT_EQ(Size(w, ht), Size(2080, 1200));
    EXPECT_TRUE(p.gui->set_scale(p.plugin, 1.0));
    w = 6000, ht = 4000;
    ASSERT_TRUE(p.gui->adjust_size(p.plugin, &w, &ht));
    EXPECT_EQ(Size(w, ht), Size(2400, 1500));
    EXPECT_EQ(p.size(), Size(1240, 700));  // adjusting changes nothing stored

    // Halves round away from zero.
    EXPECT_TRUE(p.gui->set_scale(p.plugin, 1.25));
    ASSERT_TRUE(p.gui->set_size(p.plugin, 1301, 875));  // 1041 x 700 logical
    EXPECT_EQ(p.size(), Size(1301, 875));
    ASSERT_TRUE(p.gui->set_size(p.plugin, 1303, 875));  // 1302.4 -> 1042 logical -> 1302.5
    EXPECT_EQ(p.size(), Size(1303, 875));
    EXPECT_TRUE(p.gui->create(p.plugin, "x11", false));  // a second create keeps the editor
    EXPECT_EQ(p.size(), Size(1303, 875));
    EXPECT_FALSE(p.gui->show(p.plugin));  // no window yet
    EXPECT_FALSE(p.gui->hide(p.plugin));
    p.gui->destroy(p.plugin);
    p.gui->destroy(p.plugin);
    EXPECT_EQ(editor_of(*p.inst), nullptr);

    EXPECT_EQ(saturate_u32(-3.0), 0u);
    EXPECT_EQ(saturate_u32(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(saturate_u32(1e12), 4294967295u);
    EXPECT_EQ(saturate_i32(1e12), 2147483647);
}

TEST(GuiExtension, TheLastSizeOfABuiltInOpensItsNextEditorInAnyInstance) {
    TestHost h;
    Plugin a("vocoder", h), b("vocoder", h);
    ASSERT_TRUE(a.gui->create(a.plugin, "x11", false));
    EXPECT_EQ(a.size(), Size(1040, 640));
    ASSERT_TRUE(a.gui->set_size(a.plugin, 1600, 900));
    ASSERT_TRUE(b.gui->create(b.plugin, "x11", false));
    EXPECT_EQ(b.size(), Size(1600, 900));
    EXPECT_EQ(editor_size_bounds("gate").min_width, 720u);
    // A community layout sizes itself: 688 x 508 opens at 720 x 554, at least 720 x 480.
    const SizeBounds c = community_size_bounds(688.0f, 508.0f);
    EXPECT_EQ(Size(c.default_width, c.default_height), Size(720, 554));
    EXPECT_EQ(Size(c.min_width, c.min_height), Size(720, 480));
    EXPECT_EQ(community_size_bounds(5000.0f, 100.0f).default_height, 480u);  // 1200 x 120 / 2400 + 22, raised
    EXPECT_EQ(editor_size_bounds("synth").default_width, 1280u);
    EXPECT_EQ(editor_size_bounds("resonance").min_height, 480u);
}

TEST(PanelColours, ACommunityLayoutsColourClearsTheWindowOpaque) {
    EXPECT_EQ(panel_colours(panel::PanelKind::pravolt).background, wx::Color::hex(0x0a0b0f));
    EXPECT_EQ(panel_colours(panel::PanelKind::effects).divider, wx::Color::hex(0x2c3035));
    // A community editor is cleared with its layout's colour (the generated layout's here).
    auto layout = theme::load_panel_spec("kqv:none");
    ASSERT_TRUE(layout.has_value() && layout->spec.color.has_value());
    EXPECT_EQ(panel_colours_for("kqv:none", panel::PanelKind::community).background,
              theme::parse_hex_colour(std::string_view(*layout->spec.color), wx::Color::hex(0)));
    EXPECT_EQ(panel_colours_for("kqv:none", panel::PanelKind::community).divider, wx::Color::hex(0x1a2233));
    EXPECT_EQ(theme::parse_hex_colour(std::string_view("#ff000080"), wx::Color::hex(0x070a12)),
              wx::Color::premultiplied(128, 0, 0, 128));
}

TEST(KeptEvents, AGestureEndThatFindsTheRingFullWaitsAndIsNeverDropped) {
    TestHost h;
    Plugin p("pravolt", h);
    clap::PluginInstance& inst = *p.inst;
    std::size_t filled = 0;
    while (inst.param_event_tx.push(clap::ParamEvent{clap::ParamEvent::set_value, 0, 0, 0, 0.5})) ++filled;
    EXPECT_EQ(filled, clap::k_param_event_slots);
    clap::push_or_defer(inst, clap::ParamEvent{clap::ParamEvent::end_gesture, 0, 0, 3, 0.0});
    clap::push_or_defer(inst, clap::ParamEvent{clap::ParamEvent::note_off, 60, 0, 0, 0.0});
    ASSERT_EQ(inst.deferred_events.size(), 2u);
    EXPECT_FALSE(clap::retry_deferred_events(inst));

    clap::ParamEvent ev;
    ASSERT_TRUE(inst.param_event_rx.pop(ev));  // the audio side takes one
    EXPECT_TRUE(clap::retry_deferred_events(inst));
    EXPECT_EQ(inst.deferred_events.size(), 1u);  // still in order: the note-off waits behind
    EXPECT_EQ(inst.deferred_events.front().kind, clap::ParamEvent::note_off);
    while (inst.param_event_rx.pop(ev)) {
    }
    clap::on_main_thread(inst);
    EXPECT_TRUE(inst.deferred_events.empty());
    std::vector<clap::ParamEvent> got;
    while (inst.param_event_rx.pop(ev)) got.push_back(ev);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, clap::ParamEvent::note_off);
    EXPECT_EQ(got[0].note, 60);
}

TEST(Input, TypedTextIsOneScalarValueAndKeysMapToTheEditingSet) {
    EXPECT_EQ(typed_text(0xe9), "\xc3\xa9");
    EXPECT_EQ(typed_text(0x1f600), "\xf0\x9f\x98\x80");
    EXPECT_EQ(typed_text(0xd83d), "");
    EXPECT_EQ(typed_text(0x110000), "");
    EXPECT_EQ(typed_text(0x09), "");
    EXPECT_EQ(typed_text(0x85), "");
    EXPECT_EQ(typed_text('a'), "a");
    EXPECT_EQ(keysym_code_point(XK_eacute), 0xe9u);
    EXPECT_EQ(keysym_code_point(0x01000000 + 0x20ac), 0x20acu);
    EXPECT_EQ(keysym_code_point(XK_Cyrillic_ya), 0x044fu);  // the older keysyms of other scripts
    EXPECT_EQ(keysym_code_point(XK_Greek_OMEGA), 0x03a9u);
    EXPECT_EQ(keysym_code_point(XK_Lstroke), 0x0141u);
    EXPECT_EQ(keysym_code_point(XK_EuroSign), 0x20acu);
    EXPECT_EQ(keysym_code_point(XK_Tab), 0u);  // Tab and Enter are keys, not text
    EXPECT_EQ(keysym_code_point(XK_Shift_L), 0u);
    EXPECT_EQ(map_keysym(XK_Tab), wx::Key::tab);
    EXPECT_EQ(map_keysym(XK_Return), wx::Key::enter);
    EXPECT_EQ(map_keysym(XK_BackSpace), wx::Key::backspace);
    EXPECT_EQ(map_keysym(XK_Z), wx::Key::z);
    EXPECT_EQ(map_keysym(XK_Shift_L), wx::Key::none);
    EXPECT_EQ(map_keysym(XK_b), wx::Key::b);
    EXPECT_EQ(map_keysym(XK_B), wx::Key::b);
    EXPECT_EQ(map_keysym(XK_q), wx::Key::none);
    EXPECT_EQ(map_keysym(XK_Page_Up), wx::Key::page_up);  // the preset browser's page keys
    EXPECT_EQ(map_keysym(XK_KP_Page_Down), wx::Key::page_down);
    // An input method's composed string keeps its characters and loses control ones.
    EXPECT_EQ(typed_text(std::string_view("\xc3\xa9")), "\xc3\xa9");
    EXPECT_EQ(typed_text(std::string_view("a\tb\x7f\r\xc2\x85\xd0\xb6")), "ab\xd0\xb6");
    EXPECT_EQ(typed_text(std::string_view("\xff\xc3x")), "x");  // bytes that are not UTF-8
}

TEST(Input, PointerEventsAreInLogicalPixelsAndWheelNotchesAreLines) {
    X11Window w;
    std::vector<wx::InputEvent> out;
    XEvent ev{};
    ev.type = ButtonPress;
    ev.xbutton.x = 100;
    ev.xbutton.y = 50;
    ev.xbutton.button = 1;
    ev.xbutton.state = ControlMask;
    translate_x_event(w, ev, 2.0, false, {}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, wx::InputEvent::Kind::pointer_moved);
    EXPECT_EQ(out[1].kind, wx::InputEvent::Kind::pointer_button);
    EXPECT_EQ(out[1].pos, (wx::Vec2{50.0f, 25.0f}));
    EXPECT_TRUE(out[1].pressed);
    EXPECT_TRUE(out[1].modifiers.ctrl);

    out.clear();
    ev = {};
    ev.type = MotionNotify;
    ev.xmotion.x = -5;
    translate_x_event(w, ev, 2.0, false, {}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].pos.x, -2.5f);

    out.clear();
    for (unsigned b : {4u, 7u}) {
        ev = {};
        ev.type = ButtonPress;
        ev.xbutton.button = b;
        translate_x_event(w, ev, 1.0, false, {}, out);
        ev.type = ButtonRelease;
        translate_x_event(w, ev, 1.0, false, {}, out);
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].delta, (wx::Vec2{0.0f, 1.0f}));
    EXPECT_EQ(out[1].delta, (wx::Vec2{-1.0f, 0.0f}));

}

// The pointer leaving the window is gone for the panels unless a button is
// held (a drag, which X keeps the editor's); a wheel notch under way is no
// held button.
TEST(Input, ThePointerLeavingIsGoneUnlessAButtonIsHeld) {
    const struct {
        const char* what;
        unsigned state;
        bool gone;
    } cases[] = {
        {"no button", 0, true},
        {"button 1 held", Button1Mask, false},
        {"button 3 held", Button3Mask, false},
        {"a wheel notch up", Button4Mask, true},
        {"a wheel notch down, Shift held", Button5Mask | ShiftMask, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        X11Window w;
        std::vector<wx::InputEvent> out;
        XEvent ev{};
        ev.type = LeaveNotify;
        ev.xcrossing.mode = NotifyNormal;
        ev.xcrossing.state = c.state;
        translate_x_event(w, ev, 1.0, false, {}, out);
        EXPECT_EQ(out.size(), c.gone ? 1u : 0u);
        for (const wx::InputEvent& e : out) EXPECT_EQ(e.kind, wx::InputEvent::Kind::pointer_gone);
    }
}

TEST(Drops, UriListsGiveLocalPathsDecoded) {
    const std::string astral = "/tmp/\xf0\x9f\x8e\xb5 take.wav";
    const auto paths = paths_from_uri_list("# comment\r\nfile:///tmp/a%20b.wav\r\nfile://localhost/x/y.mid\r\n" +
                                           file_uri(astral) + "\r\nhttp://example.com/z.wav\r\nfile://other/z.wav\r\n"
                                           "file:///bad%zz\r\nfile:///nul%00x\n");
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/tmp/a b.wav");
    EXPECT_EQ(paths[1], "/x/y.mid");
    EXPECT_EQ(paths[2], astral);
    EXPECT_EQ(file_uri("/a b/%.wav"), "file:///a%20b/%25.wav");
}

TEST(FileDialog, ArgumentListsNeverGoThroughAShell) {
    FileDialogRequest open{"k", "Load audio", "Audio", {"wav", "mp3"}, std::nullopt};
    EXPECT_EQ(dialog_arguments(DialogTool::zenity, open, "/home/u"),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Load audio",
                                        "--file-filter=Audio | *.wav *.mp3"}));
    EXPECT_EQ(dialog_arguments(DialogTool::kdialog, open, "/home/u"),
              (std::vector<std::string>{"kdialog", "--title", "Load audio", "--getopenfilename", "/home/u",
                                        "*.wav *.mp3|Audio"}));
    FileDialogRequest folder{"k", "Pick", "folder", {"wav"}, std::nullopt};
    EXPECT_EQ(dialog_arguments(DialogTool::zenity, folder, ""),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Pick", "--directory"}));
    FileDialogRequest save{"k", "Save MIDI", "", {"mid"}, std::string("-rf take.mid")};
    EXPECT_EQ(dialog_arguments(DialogTool::zenity, save, ""),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Save MIDI", "--save",
                                        "--filename=-rf take.mid", "--file-filter=mid | *.mid"}));
    const auto k = dialog_arguments(DialogTool::kdialog, save, "/home/u");
    EXPECT_EQ(k[4], "/home/u/-rf take.mid");  // absolute: never read as an option
    FileDialogRequest bare{"k", "Save", "", {}, std::string("x")};
    EXPECT_EQ(dialog_arguments(DialogTool::zenity, bare, "").back(), "--file-filter=file | *");

    EXPECT_EQ(dialog_answer(save, "/tmp/take\n"), std::optional<std::string>("/tmp/take.mid"));
    EXPECT_EQ(dialog_answer(save, "/tmp/take.mid\n"), std::optional<std::string>("/tmp/take.mid"));
    EXPECT_EQ(dialog_answer(open, "/tmp/a.wav\n"), std::optional<std::string>("/tmp/a.wav"));
    EXPECT_EQ(dialog_answer(open, "\n"), std::nullopt);
}

// A stand-in zenity on PATH: records its arguments one a line and answers
// with a path (exit 0) or cancels (exit 1).
struct FakeDialog {
    explicit FakeDialog(int exit_code) : FakeDialog("exit " + std::to_string(exit_code)) {}
    // `ending`: the script's last line, how it ends.
    explicit FakeDialog(const std::string& ending) {
        dir = ::testing::TempDir() + "quelvor-fake-dialog-" + std::to_string(::getpid()) + "/";
        std::string cmd = "mkdir -p '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::FILE* f = std::fopen((dir + "zenity").c_str(), "w");
        std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%sargs'\necho /tmp/picked.wav\n%s\n", dir.c_str(),
                     ending.c_str());
        std::fclose(f);
        cmd = "chmod +x '" + dir + "zenity'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const char* old = std::getenv("PATH");
        keep = old != nullptr ? old : "";
        setenv("PATH", (dir + ":" + keep).c_str(), 1);
    }
    ~FakeDialog() {
        setenv("PATH", keep.c_str(), 1);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
    std::string args() const {
        std::FILE* f = std::fopen((dir + "args").c_str(), "r");
        if (f == nullptr) return {};
        std::string out;
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }
    std::string dir, keep;
};

std::optional<CommandOutcome> wait_reply(EditorState& st, const std::string& key) {
    for (int i = 0; i < 500 && st.jobs.inbox.replies.count(key) == 0; ++i) {
        finish_file_dialog(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto it = st.jobs.inbox.replies.find(key);
    if (it == st.jobs.inbox.replies.end()) return std::nullopt;
    return it->second;
}

TEST(FileDialog, TheDialogRunsAsAChildProcessAndItsAnswerIsFiledByKey) {
    const std::string pwned = ::testing::TempDir() + "quelvor-pwned";
    std::remove(pwned.c_str());
    {
        FakeDialog fake(0);
        EditorState st;
        const std::string title = "Load $(touch " + pwned + ")";
        st.jobs.file_dialog = FileDialogRequest{"load", title, "Audio", {"wav"}, std::nullopt};
        start_file_dialog(st);
        EXPECT_TRUE(file_dialog_running(st));
        auto reply = wait_reply(st, "load");
        ASSERT_TRUE(reply.has_value());
        ASSERT_FALSE(reply->is_error()) << reply->error_text();
        EXPECT_EQ(reply->value(), json::Value("/tmp/picked.wav"));
        EXPECT_FALSE(file_dialog_running(st));
        EXPECT_EQ(fake.args(), "--file-selection\n--title=" + title + "\n--file-filter=Audio | *.wav\n");
    }
    EXPECT_FALSE(std::filesystem::exists(pwned));  // the title never reached a shell
    {
        FakeDialog fake(1);
        EditorState st;
        st.jobs.file_dialog = FileDialogRequest{"save", "Save", "", {"mid"}, std::string("take")};
        start_file_dialog(st);
        auto reply = wait_reply(st, "save");
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->is_error());
        EXPECT_EQ(reply->error_text(), "cancelled");
    }
}

TEST(FileDialog, WithNoDialogProgramTheRequestIsAnsweredWithWhy) {
    const char* old = std::getenv("PATH");
    std::string keep = old != nullptr ? old : "";
    setenv("PATH", "/nonexistent", 1);
    EditorState st;
    st.jobs.file_dialog = FileDialogRequest{"load", "Load", "Audio", {"wav"}, std::nullopt};
    start_file_dialog(st);
    setenv("PATH", keep.c_str(), 1);
    EXPECT_FALSE(st.jobs.file_dialog.has_value());
    EXPECT_FALSE(file_dialog_running(st));
    ASSERT_EQ(st.jobs.inbox.replies.count("load"), 1u);
    ASSERT_TRUE(st.jobs.inbox.replies.at("load").is_error());
    EXPECT_EQ(st.jobs.inbox.replies.at("load").error_text(),
              "choosing a file needs zenity or kdialog (neither is installed)");
    EXPECT_EQ(st.jobs.inbox.failed_dialog, std::optional<std::string>("load")) << "for the status line";
}

// How the tool ended decides the answer: a path, a silent cancel, or why it failed.
TEST(FileDialog, TheToolsEndingIsAPathACancelOrWhyItFailed) {
    const FileDialogRequest save{"save", "Save MIDI", "", {"mid"}, std::string("take.mid")};
    const struct {
        DialogEnd end;
        std::optional<std::string> picked;
        std::string error;  // empty: no failure
    } cases[] = {
        {{0, 0, "/tmp/take\n"}, "/tmp/take.mid", ""},
        {{0, 0, ""}, std::nullopt, ""},
        {{1, 0, "/tmp/ignored\n"}, std::nullopt, ""},
        {{255, 0, ""}, std::nullopt, "zenity failed (exit status 255)"},
        {{5, 0, "/tmp/take\n"}, std::nullopt, "zenity failed (exit status 5)"},
        {{0, 11, "/tmp/take\n"}, std::nullopt, "zenity ended unexpectedly (signal 11)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end.exit_code * 100 + c.end.signal);
        const DialogAnswer a = dialog_outcome("zenity", save, c.end);
        if (c.error.empty()) {
            ASSERT_TRUE(a) << a.error();
            EXPECT_EQ(*a, c.picked);
        } else {
            ASSERT_FALSE(a);
            EXPECT_EQ(a.error(), c.error);
        }
    }
}

TEST(FileDialog, AToolThatCrashesOrFailsSaysSoAndACancelSaysNothing) {
    const struct {
        std::string ending;
        std::string error;  // empty: a silent cancel
    } cases[] = {
        {"kill -SEGV $$", "zenity ended unexpectedly (signal 11)"},
        {"exit 3", "zenity failed (exit status 3)"},
        {"exit 1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        FakeDialog fake(c.ending);
        EditorState st;
        st.jobs.file_dialog = FileDialogRequest{"load", "Load", "Audio", {"wav"}, std::nullopt};
        start_file_dialog(st);
        auto reply = wait_reply(st, "load");
        ASSERT_TRUE(reply.has_value());
        ASSERT_TRUE(reply->is_error());
        EXPECT_EQ(reply->error_text(), c.error.empty() ? std::string("cancelled") : c.error);
        EXPECT_EQ(st.jobs.inbox.failed_dialog.has_value(), !c.error.empty());
    }
}

// A tool on PATH that cannot be run is named with the system's reason.
TEST(FileDialog, AToolThatCannotStartIsNamedWithTheReason) {
    FakeDialog fake(0);
    // Executable, so it is found, but its interpreter is missing: the start fails.
    ASSERT_EQ(std::system(("printf '#!/nonexistent/interpreter\\n' > '" + fake.dir + "zenity'").c_str()), 0);
    setenv("PATH", fake.dir.c_str(), 1);
    EditorState st;
    st.jobs.file_dialog = FileDialogRequest{"load", "Load", "Audio", {"wav"}, std::nullopt};
    start_file_dialog(st);
    EXPECT_FALSE(file_dialog_running(st));
    auto reply = wait_reply(st, "load");
    ASSERT_TRUE(reply.has_value());
    ASSERT_TRUE(reply->is_error());
    EXPECT_EQ(reply->error_text().rfind("cannot start zenity: ", 0), 0u) << reply->error_text();
    EXPECT_GT(reply->error_text().size(), std::string("cannot start zenity: ").size());
    EXPECT_TRUE(st.jobs.inbox.failed_dialog);
}

// ---- on a real X display ------------------------------------------------------------

struct SavePanel;

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) GTEST_SKIP() << "no X display";
        top = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1300, 800, 0, 0, 0);
        XMapWindow(display, top);
        XSync(display, False);
    }
    void TearDown() override {
        if (display == nullptr) return;
        XDestroyWindow(display, top);
        XCloseDisplay(display);
    }
    clap_window_t parent() const {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = top;
        return w;
    }
    void ticks(Plugin& p, TestHost& h, int n) {
        for (int i = 0; i < n; ++i)
            for (clap_id id : std::vector(h.timers)) p.timer->on_timer(p.plugin, id);
    }
    // The row's editor embedded in the test's window; null when it does not open.
    Editor* embed(Plugin& p) {
        const clap_window_t w = parent();
        if (!p.gui->create(p.plugin, "x11", false) || !p.gui->set_parent(p.plugin, &w)) return nullptr;
        return editor_of(*p.inst);
    }
    bool has_xtest() const {
        int ev = 0, er = 0, major = 0, minor = 0;
        return XTestQueryExtension(display, &ev, &er, &major, &minor) != 0;
    }
    // Ticks until the condition holds (events from another connection take a moment to arrive).
    template <class Cond>
    bool ticks_until(Plugin& p, TestHost& h, Cond cond, int most = 100) {
        for (int i = 0; i < most && !cond(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ticks(p, h, 1);
        }
        return cond();
    }
    // The frames a user leaves between a click and the next step.
    void pause(Plugin& p, TestHost& h) {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ticks(p, h, 1);
        }
    }
    // A left click at `at` on the screen, with the frames a user leaves
    // before and after it.
    void click_at(Plugin& p, TestHost& h, std::pair<int, int> at) {
        XTestFakeMotionEvent(display, DefaultScreen(display), at.first, at.second, CurrentTime);
        XSync(display, False);
        pause(p, h);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        pause(p, h);
    }
    // A click at `at` with PATH leading nowhere, so that no helper program
    // (zenity, kdialog, xdg-open) is found; whether the status line then
    // shows. PATH comes back either way.
    // The same with PATH set to `path` (by default one that holds no program).
    bool status_after_click_with_no_programs(Plugin& p, TestHost& h, Editor& ed, std::pair<int, int> at,
                                             const std::string& path = "/nonexistent") {
        const char* old = std::getenv("PATH");
        const std::string keep = old != nullptr ? old : "";
        setenv("PATH", path.c_str(), 1);
        click_at(p, h, at);
        const bool shown = ticks_until(p, h, [&] { return ed.state->jobs.status.has_value(); }, 1000);
        setenv("PATH", keep.c_str(), 1);
        return shown;
    }
    // A save panel's editor embedded at its size, its preset browser opened
    // in a frame after it drew (`open_now`, which that frame reads, outlives
    // the editor); its size in `w` and `hgt`. Null where it does not open.
    Editor* open_save_panel(Plugin& p, TestHost& h, const SavePanel& panel, bool& open_now, int& w, int& hgt);
    // One more frame draws nothing and the window shows `shown`.
    void expect_still(Plugin& p, TestHost& h, X11Window& win, const std::vector<std::uint32_t>& shown);
    // The editor opened at 900 x 562 in `parent`, `open` run in a frame once
    // it has drawn, then the pointer resting at (x, y); null where it does not open.
    Editor* open_panel_under_pointer(Plugin& p, TestHost& h, const clap_window_t& parent,
                                     std::function<void(panel::PanelMemory&, panel::PanelContext&)> open, int x, int y);
    // The host's window holds the focus and reads keys, as a host that plays
    // its transport from the keyboard does.
    void host_reads_keys() {
        XSelectInput(display, top, KeyPressMask | KeyReleaseMask);
        XSetInputFocus(display, top, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    // The key events the host's window got since the last call.
    std::vector<XKeyEvent> host_keys() {
        XSync(display, False);
        std::vector<XKeyEvent> got;
        XEvent ev;
        while (XCheckWindowEvent(display, top, KeyPressMask | KeyReleaseMask, &ev)) got.push_back(ev.xkey);
        return got;
    }
    // Ticks until the host's window has `n` more key events; returns them all.
    std::vector<XKeyEvent> host_keys_after(Plugin& p, TestHost& h, std::size_t n) {
        std::vector<XKeyEvent> got;
        ticks_until(p, h, [&] {
            for (const XKeyEvent& k : host_keys()) got.push_back(k);
            return got.size() >= n;
        });
        ticks(p, h, 3);
        for (const XKeyEvent& k : host_keys()) got.push_back(k);
        return got;
    }
    void tap(KeySym ks) {
        const KeyCode code = XKeysymToKeycode(display, ks);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }
    // What the host's window got, less the releases of the panel's key `ks`:
    // the editor ends a grab as soon as it read the press it took, so X gives
    // that key's release where it would without the editor.
    std::vector<XKeyEvent> less_releases_of(std::vector<XKeyEvent> got, KeySym ks) const {
        const KeyCode code = XKeysymToKeycode(display, ks);
        std::erase_if(got, [code](const XKeyEvent& k) { return k.type == KeyRelease && k.keycode == code; });
        return got;
    }
    // The host's window got exactly a press and a release of `ks`, as X
    // delivers keys pressed over a child window that selects none: the
    // server's own events, none sent by a client.
    void expect_host_got(const std::vector<XKeyEvent>& got, KeySym ks, ::Window editor_window, int x, int y) {
        ASSERT_EQ(got.size(), 2u) << XKeysymToString(ks);
        for (std::size_t i = 0; i < 2; ++i) {
            const XKeyEvent& k = got[i];
            EXPECT_EQ(k.type, i == 0 ? KeyPress : KeyRelease);
            EXPECT_FALSE(k.send_event) << "sent on by a client";
            EXPECT_EQ(k.keycode, XKeysymToKeycode(display, ks)) << XKeysymToString(ks);
            EXPECT_EQ(k.window, top);
            EXPECT_EQ(k.subwindow, editor_window);
            EXPECT_EQ(k.x, x);
            EXPECT_EQ(k.y, y);
        }
    }
    Display* display = nullptr;
    ::Window top = 0;
};

TEST_F(Window, OpensDrawsAndSurvivesCyclesHidingAndReparenting) {
    TestHost h;
    Plugin p("pravolt", h);
    const clap_window_t w = parent();
    EXPECT_FALSE(p.gui->set_parent(p.plugin, &w));  // before create
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    EXPECT_FALSE(p.gui->set_parent(p.plugin, nullptr));
    clap_window_t null_handle{CLAP_WINDOW_API_X11, {}};
    EXPECT_FALSE(p.gui->set_parent(p.plugin, &null_handle));
    for (int cycle = 0; cycle < 3; ++cycle) {
        if (cycle > 0) {
            ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
        }
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));  // a second parent replaces the first window
        EXPECT_EQ(h.timers.size(), 1u);
        EXPECT_EQ(h.fds.size(), 1u);
        ticks(p, h, 3);
        EXPECT_TRUE(p.gui->hide(p.plugin));
        ticks(p, h, 2);
        EXPECT_TRUE(p.gui->show(p.plugin));
        ASSERT_TRUE(p.gui->set_size(p.plugin, 1100, 650));
        ticks(p, h, 3);
        Editor* ed = editor_of(*p.inst);
        ASSERT_NE(ed, nullptr);
        EXPECT_FALSE(ed->state->panel_failed);
        p.gui->destroy(p.plugin);
        EXPECT_TRUE(h.timers.empty());
        EXPECT_TRUE(h.fds.empty());
    }
}

TEST_F(Window, AnErrorInAFrameIsLoggedOnceAndStopsOnlyThatPanel) {
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    Editor* ed = editor_of(*p.inst);
    int calls = 0;
    ed->state->panel = [&calls](const wx::Ui&, panel::PanelContext&) {
        ++calls;
        throw std::runtime_error("the panel broke");
    };
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ::testing::internal::CaptureStderr();
    ticks(p, h, 4);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "quelvor: plugin window: the panel broke\n");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ed->state->panel_failed);
    EXPECT_EQ(h.timers.size(), 1u);  // the window lives on
    p.gui->destroy(p.plugin);
}

TEST_F(Window, ADragWithRealButtonsIsOneGestureThatEndsOnRelease) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    Editor* ed = editor_of(*p.inst);
    ed->state->panel = [](const wx::Ui& root, panel::PanelContext& ctx) {
        wx::Ui ui = root;
        wx::Rect r{{100.0f, 100.0f}, {400.0f, 130.0f}};
        widgets::draw_param_field(ctx, ui, r, "tone", "", widgets::ValueKind::Plain);
    };
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ticks(p, h, 4);
    auto at = [&](int x, int y) {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
        ticks(p, h, 2);
    };
    at(140, 112);
    at(150, 115);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    ticks(p, h, 2);
    for (int x = 150; x <= 350; x += 25) at(x, 90 - (x - 150) / 2);
    EXPECT_TRUE(ticks_until(p, h, [&] { return ed->state->touched.size() == 1; }));
    ticks(p, h, 3);
    const int flushes_while_held = h.flushes;
    EXPECT_EQ(ed->state->touched.size(), 1u);  // the gesture stays open while the button is held
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(ticks_until(p, h, [&] { return ed->state->touched.empty(); }));
    EXPECT_GT(h.flushes, flushes_while_held);

    std::vector<clap::ParamEvent> got;
    clap::ParamEvent e;
    while (p.inst->param_event_rx.pop(e)) got.push_back(e);
    ASSERT_GE(got.size(), 3u);
    const auto tone = p.inst->params->find_key("tone");
    ASSERT_TRUE(tone.has_value());
    EXPECT_EQ(got.front().kind, clap::ParamEvent::begin_gesture);
    EXPECT_EQ(got.back().kind, clap::ParamEvent::end_gesture);
    int begins = 0, ends = 0, values = 0;
    for (const auto& g : got) {
        EXPECT_EQ(g.index, *tone);
        begins += g.kind == clap::ParamEvent::begin_gesture;
        ends += g.kind == clap::ParamEvent::end_gesture;
        values += g.kind == clap::ParamEvent::set_value;
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_GE(values, 1);
    p.gui->destroy(p.plugin);
}

// Without a text field a panel gets the keys it acts on (here B, as the mix
// reference asks for it), as keys, by a grab of that key alone: the window
// selects no keys, and every other key pressed over the editor reaches the
// host's window from X itself.
TEST_F(Window, KeysOverTheEditorWithoutATextFieldGiveOnlyTheKeysAPanelActsOn) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    Editor* ed = editor_of(*p.inst);
    int b_presses = 0, a_presses = 0;
    bool keyboard_wanted = false;
    ed->state->panel = [&](const wx::Ui& root, panel::PanelContext&) {
        root.want_key(wx::Key::b);
        b_presses += root.key_pressed(wx::Key::b);
        a_presses += root.key_pressed(wx::Key::a);
        keyboard_wanted |= root.wants_keyboard();
    };
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ticks(p, h, 4);
    host_reads_keys();
    XTestFakeMotionEvent(display, DefaultScreen(display), 300, 300, CurrentTime);
    XSync(display, False);
    ticks(p, h, 2);
    EXPECT_EQ(ed->window->key_events, 0);
    EXPECT_FALSE(ed->window->key_grabs.empty());
    tap(XK_b);
    EXPECT_TRUE(ticks_until(p, h, [&] { return b_presses == 1; }));
    tap(XK_a);
    tap(XK_b);
    EXPECT_TRUE(ticks_until(p, h, [&] { return b_presses == 2; }));
    ticks(p, h, 3);
    EXPECT_EQ(b_presses, 2);
    EXPECT_EQ(a_presses, 0);
    EXPECT_FALSE(keyboard_wanted);
    expect_host_got(less_releases_of(host_keys_after(p, h, 2), XK_b), XK_a, ed->window->window, 300, 300);
    p.gui->destroy(p.plugin);
}

// A key's release goes where its press went, though the panels' wishes change
// in between: a Space pressed while the editor takes no key is released to the
// host after the editor starts taking B; a B the editor took is released for
// the panels, over the window or after the pointer left, and the host never
// sees its press (at most its release: the grab ended once the press was read).
TEST_F(Window, AKeysReleaseFollowsItsPress) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    Editor* ed = editor_of(*p.inst);
    bool want_b = false;
    int b_presses = 0;
    ed->state->panel = [&](const wx::Ui& root, panel::PanelContext&) {
        if (want_b) root.want_key(wx::Key::b);
        b_presses += root.key_pressed(wx::Key::b);
    };
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ticks(p, h, 4);
    host_reads_keys();
    auto over_editor = [&] {
        XTestFakeMotionEvent(display, DefaultScreen(display), 300, 300, CurrentTime);
        XSync(display, False);
        ticks(p, h, 3);
    };
    auto key = [&](KeySym ks, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, ks), down ? True : False, CurrentTime);
        XSync(display, False);
        ticks(p, h, 3);
    };
    const KeyCode b_code = XKeysymToKeycode(display, XK_b);
    over_editor();
    key(XK_space, true);
    want_b = true;
    ASSERT_TRUE(ticks_until(p, h, [&] { return !ed->window->key_grabs.empty(); }));
    key(XK_space, false);
    expect_host_got(host_keys_after(p, h, 2), XK_space, ed->window->window, 300, 300);

    for (bool leave_first : {false, true}) {
        SCOPED_TRACE(leave_first ? "released after the pointer left" : "released over the editor");
        over_editor();
        want_b = true;
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);  // keys follow the pointer
        XSync(display, False);
        ticks(p, h, 2);
        const int before = b_presses;
        key(XK_b, true);
        EXPECT_TRUE(ticks_until(p, h, [&] { return b_presses == before + 1; }));
        want_b = false;
        ticks(p, h, 3);
        // No panel wants B any more, but the B it took stays its own until let go.
        EXPECT_EQ(ed->window->key_grabs, std::vector<std::uint32_t>{static_cast<std::uint32_t>(b_code) << 16 | AnyModifier});
        EXPECT_TRUE(ed->window->keys_held.test(b_code)) << "B is still down";
        // The grab X made active for B is no keyboard focus: the host's stays where it was.
        EXPECT_FALSE(ed->window->focused);
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        EXPECT_EQ(focus, static_cast<::Window>(PointerRoot));
        if (leave_first) {
            ASSERT_LT(ed->window->width, 1250);
            XTestFakeMotionEvent(display, DefaultScreen(display), 1250, 780, CurrentTime);  // the host's own area
            XSync(display, False);
        }
        key(XK_b, false);
        EXPECT_TRUE(ticks_until(p, h, [&] { return !ed->window->keys_held.any(); }));
        EXPECT_TRUE(ticks_until(p, h, [&] { return ed->window->key_grabs.empty(); }));
        EXPECT_TRUE(less_releases_of(host_keys_after(p, h, 0), XK_b).empty()) << "B's press is the editor's";
        EXPECT_EQ(ed->window->key_events, 0);
    }
    p.gui->destroy(p.plugin);
}

// The host keeps its keys: over Pravolt's editor, with no text field, Space
// (the transport), a, Left, Return and Escape reach the host's window as X
// gives keys to a window whose child takes none, and no panel sees them.
TEST_F(Window, KeysNoPanelActsOnReachTheHostsWindow) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("pravolt", h);
    Editor* ed = embed(p);
    ASSERT_NE(ed, nullptr);
    int panel_keys = 0;
    const PanelFunction inner = ed->state->panel;
    ed->state->panel = [&](const wx::Ui& root, panel::PanelContext& ctx) {
        inner(root, ctx);
        for (wx::Key k : {wx::Key::a, wx::Key::left, wx::Key::enter, wx::Key::escape}) panel_keys += root.key_pressed(k);
    };
    ticks(p, h, 4);
    host_reads_keys();
    XTestFakeMotionEvent(display, DefaultScreen(display), 400, 250, CurrentTime);
    XSync(display, False);
    ticks(p, h, 3);
    EXPECT_EQ(ed->window->key_events, 0);
    EXPECT_TRUE(ed->window->key_grabs.empty());
    for (KeySym ks : {XK_space, XK_a, XK_Left, XK_Return, XK_Escape}) {
        SCOPED_TRACE(XKeysymToString(ks));
        tap(ks);
        expect_host_got(host_keys_after(p, h, 2), ks, ed->window->window, 400, 250);
    }
    EXPECT_EQ(panel_keys, 0);
    p.gui->destroy(p.plugin);
}

// One click on the analog synth's next-preset arrow and three Enter presses
// load one preset: the click leaves nothing for a key to click again, and the
// Enter presses are the host's.
TEST_F(Window, EnterAfterAClickOnTheNextPresetArrowLoadsNothingMore) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("vintrel", h);
    Editor* ed = embed(p);
    ASSERT_NE(ed, nullptr);
    // The arrow sits 18 px right of the title, both on the header's middle line (27 px down).
    float arrow_x = 0.0f;
    const PanelFunction inner = ed->state->panel;
    ed->state->panel = [&](const wx::Ui& root, panel::PanelContext& ctx) {
        inner(root, ctx);
        arrow_x = 52.0f + root.painter().text_size("V I N T R E L", {13.0f, wx::Family::proportional, 600}).x + 18.0f + 26.0f + 12.0f;
    };
    ticks(p, h, 4);
    ASSERT_GT(arrow_x, 0.0f);
    host_reads_keys();
    const double s = ed->window_scale;
    const int x = static_cast<int>(std::lround(arrow_x * s)), y = static_cast<int>(std::lround(27.0 * s));
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    ticks(p, h, 3);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    ticks(p, h, 2);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    const auto presets = vintrel_factory_presets();
    ASSERT_GE(presets.size(), 4u);
    ASSERT_TRUE(ticks_until(p, h, [&] { return parse_vintrel_asset(p.inst->state_text) == presets[0].name; }));
    for (int n = 0; n < 3; ++n) {
        tap(XK_Return);
        ticks(p, h, 4);
    }
    const std::vector<XKeyEvent> host = host_keys_after(p, h, 6);
    EXPECT_EQ(host.size(), 6u) << "each Enter reached the host's window";
    EXPECT_EQ(parse_vintrel_asset(p.inst->state_text), presets[0].name);
    p.gui->destroy(p.plugin);
}

// The other keys panels read without a text field come the same way, as keys and never as
// text: Delete and Backspace over the EQ's graph delete its selected band, and Escape closes
// the wavetable picker and the modulation picker (its search box already left), and Down
// moves the preset browser's selection. The host's window gets none of them, and still gets
// the keys no panel acts on while the editor takes these, from X itself.
TEST_F(Window, DeleteBackspaceAndEscapeOverTheEditorReachThePanelsWithoutATextField) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    using Memory = panel::PanelMemory;
    const struct {
        const char* what;
        const char* id;
        KeySym key;
        std::function<void(Memory&, panel::PanelContext&)> open;
        std::function<bool(Memory&, clap::PluginInstance&)> done;
    } cases[] = {
        {"eq band, Delete", "eq", XK_Delete,
         [](Memory& m, panel::PanelContext& ctx) {
             panel::set_params(ctx, {{"b1_on", 1.0}});
             m.effects->eq.selected_band = 0;
         },
         [](Memory& m, clap::PluginInstance& inst) {
             return panel::param_value(inst, "b1_on") == 0.0 && !m.effects->eq.selected_band;
         }},
        {"eq band, Backspace", "eq", XK_BackSpace,
         [](Memory& m, panel::PanelContext& ctx) {
             panel::set_params(ctx, {{"b1_on", 1.0}});
             m.effects->eq.selected_band = 0;
         },
         [](Memory& m, clap::PluginInstance& inst) {
             return panel::param_value(inst, "b1_on") == 0.0 && !m.effects->eq.selected_band;
         }},
        {"wavetable picker, Escape", "vasp", XK_Escape,
         [](Memory& m, panel::PanelContext&) { m.vasp->table_picker_open = true; },
         [](Memory& m, clap::PluginInstance&) { return !m.vasp->table_picker_open; }},
        {"modulation picker, Escape", "vasp", XK_Escape,
         [](Memory& m, panel::PanelContext&) {
             m.vasp->picker_open = true;
             m.vasp->search_focused = true;  // the user has clicked away from the search box
         },
         [](Memory& m, clap::PluginInstance&) { return !m.vasp->picker_open; }},
        {"preset browser, Down", "vasp", XK_Down,
         [](Memory& m, panel::PanelContext&) {
             m.vasp->view = panel::VaspView::presets;
             panel::build_vasp_preset_entries(*m.vasp);
             m.vasp->focus_search = false;  // a row was clicked: the search box is left
             m.vasp->selection = 0;
             m.vasp->audition_off = true;
         },
         [](Memory& m, clap::PluginInstance&) { return m.vasp->selection == std::optional<std::size_t>(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost h;
        Plugin p(c.id, h);
        ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
        ASSERT_TRUE(p.gui->set_size(p.plugin, 900, 562));
        Editor* ed = editor_of(*p.inst);
        bool open_now = false, opened = false, keyboard_wanted = false;
        const PanelFunction inner = ed->state->panel;
        ed->state->panel = [&](const wx::Ui& root, panel::PanelContext& ctx) {
            inner(root, ctx);
            if (open_now) c.open(ed->state->memory, ctx);
            opened |= open_now;
            open_now = false;
            keyboard_wanted |= opened && root.wants_keyboard();
        };
        const clap_window_t w = parent();
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
        ticks(p, h, 4);
        open_now = true;
        ticks(p, h, 2);
        ASSERT_TRUE(opened);
        host_reads_keys();
        XTestFakeMotionEvent(display, DefaultScreen(display), 450, 200, CurrentTime);  // over the EQ's graph
        XSync(display, False);
        ticks(p, h, 3);
        EXPECT_FALSE(c.done(ed->state->memory, *p.inst));
        // The window grabs this key now, and selects none; Space is still the host's.
        EXPECT_EQ(ed->window->key_events, 0);
        EXPECT_FALSE(ed->window->key_grabs.empty());
        tap(XK_space);
        expect_host_got(host_keys_after(p, h, 2), XK_space, ed->window->window, 450, 200);
        tap(c.key);
        EXPECT_TRUE(ticks_until(p, h, [&] { return c.done(ed->state->memory, *p.inst); }));
        ticks(p, h, 3);
        EXPECT_TRUE(less_releases_of(host_keys(), c.key).empty()) << "the host got the panel's key too";
        EXPECT_FALSE(keyboard_wanted);
        EXPECT_FALSE(ed->window->focused);
        p.gui->destroy(p.plugin);
    }
}

// A host's window that reads keys as hosts do: core events, XInput 2 events
// (as GTK 3 hosts read them), or core events that it hands on to its plug-in's
// window, as some hosts do. The Ardour-like host keeps the X focus on a small
// window of its own beside the plug-in's parent window (neither holds the
// other), reads the keys there and hands each to the editor's window. It
// keeps what reached it, press by press.
struct KeyHost {
    enum class Kind { core, xinput2, hands_on, ardour_like, detectable_repeat, hands_on_late };
    struct Got {
        bool press;
        unsigned keycode;
        bool sent;  // by a client, not by the server
    };
    Kind kind = Kind::core;
    Display* own = nullptr;  // the test's connection
    Display* xi = nullptr;   // a connection of its own that reads XInput 2
    Display* detecting = nullptr;  // a connection of its own that reads core events with detectable repeats
    int xi_opcode = 0;
    ::Window top = 0;
    ::Window keys_at = 0;        // where the host reads its keys
    ::Window plugin_parent = 0;  // where the editor goes
    std::vector<Got> got;

    KeyHost() = default;
    KeyHost(const KeyHost&) = delete;
    KeyHost& operator=(const KeyHost&) = delete;
    ~KeyHost() {
        if (xi != nullptr) XCloseDisplay(xi);
        if (detecting != nullptr) XCloseDisplay(detecting);
    }
    static const char* name(Kind k) {
        return k == Kind::core                ? "a host reading core events"
               : k == Kind::xinput2           ? "a host reading XInput 2"
               : k == Kind::hands_on          ? "a host handing its keys to the editor"
               : k == Kind::detectable_repeat ? "a host reading core events with detectable repeats (presses alone)"
               : k == Kind::hands_on_late     ? "a host handing its keys to the editor 50 ms after it read them"
                                              : "a host reading keys in a focus window of its own and handing them on";
    }
    clap_window_t parent() const {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = plugin_parent;
        return w;
    }
    // Reads keys on `window` (or a focus window of its own in it) and gives it the focus.
    bool start(Display* d, ::Window window, Kind k) {
        own = d;
        top = window;
        kind = k;
        keys_at = plugin_parent = top;
        if (kind == Kind::ardour_like) {
            plugin_parent = XCreateSimpleWindow(own, top, 0, 0, 1200, 700, 0, 0, 0);
            keys_at = XCreateSimpleWindow(own, top, 1260, 10, 1, 1, 0, 0, 0);
            XMapWindow(own, plugin_parent);
            XMapWindow(own, keys_at);
            XSelectInput(own, keys_at, KeyPressMask | KeyReleaseMask);
        }
        if (kind == Kind::xinput2) {
            xi = XOpenDisplay(nullptr);
            int first_event = 0, first_error = 0;
            if (xi == nullptr || !XQueryExtension(xi, "XInputExtension", &xi_opcode, &first_event, &first_error))
                return false;
            int major = 2, minor = 0;
            if (XIQueryVersion(xi, &major, &minor) != Success) return false;
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_KeyPress);
            XISetMask(bits, XI_KeyRelease);
            XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
            XISelectEvents(xi, top, &mask, 1);
            XSync(xi, False);
        } else if (kind == Kind::detectable_repeat) {
            detecting = XOpenDisplay(nullptr);
            Bool set = False;
            if (detecting == nullptr || !XkbSetDetectableAutoRepeat(detecting, True, &set) || !set) return false;
            XSelectInput(detecting, top, KeyPressMask | KeyReleaseMask);
            XSync(detecting, False);
            XSelectInput(own, top, NoEventMask);  // what an earlier host read there stays unread
            XSync(own, False);
        } else {
            XSelectInput(own, top, KeyPressMask | KeyReleaseMask);
        }
        XSetInputFocus(own, keys_at, RevertToParent, CurrentTime);
        XSync(own, False);
        return true;
    }
    // For `ms`: the host reads its windows every 2 ms, and its timer runs
    // the editor's frame (`frame`) as often.
    void read_for(::Window editor, int ms, const std::function<void()>& frame) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            read(editor);
            frame();
        }
    }
    // Takes what reached the host's window; the handing host passes each key
    // on to `editor` (to the client that made it, whatever it selects).
    void read(::Window editor) {
        if (kind == Kind::xinput2) {
            XSync(xi, False);
            while (XPending(xi) > 0) {
                XEvent ev;
                XNextEvent(xi, &ev);
                XGenericEventCookie* c = &ev.xcookie;
                if (c->type != GenericEvent || c->extension != xi_opcode || !XGetEventData(xi, c)) continue;
                if (c->evtype == XI_KeyPress || c->evtype == XI_KeyRelease) {
                    const auto* e = static_cast<const XIDeviceEvent*>(c->data);
                    got.push_back({c->evtype == XI_KeyPress, static_cast<unsigned>(e->detail), false});
                }
                XFreeEventData(xi, c);
            }
            return;
        }
        Display* from = detecting != nullptr ? detecting : own;
        XSync(from, False);
        XEvent ev;
        while (XCheckMaskEvent(from, KeyPressMask | KeyReleaseMask, &ev)) {
            if (ev.xkey.window != top && ev.xkey.window != keys_at) continue;
            got.push_back({ev.type == KeyPress, ev.xkey.keycode, ev.xkey.send_event != 0});
            if (kind == Kind::hands_on || kind == Kind::hands_on_late ||
                (kind == Kind::ardour_like && ev.xkey.window == keys_at)) {
                XEvent on = ev;
                on.xkey.window = editor;
                on.xkey.subwindow = 0;
                const auto lateness = std::chrono::milliseconds(kind == Kind::hands_on_late ? 50 : 0);
                to_hand.push_back({std::chrono::steady_clock::now() + lateness, on});
            }
        }
        const auto now = std::chrono::steady_clock::now();
        while (!to_hand.empty() && to_hand.front().first <= now) {
            XSendEvent(own, editor, False, NoEventMask, &to_hand.front().second);
            to_hand.erase(to_hand.begin());
        }
        XFlush(own);
    }
    std::vector<std::pair<std::chrono::steady_clock::time_point, XEvent>> to_hand;  // keys read, to be handed on then
    int presses() const {
        return static_cast<int>(std::count_if(got.begin(), got.end(), [](const Got& g) { return g.press; }));
    }
    // Presses and releases of `code` that reached the host; false when one was sent by a client.
    bool count(unsigned code, int& presses_of, int& releases_of) const {
        presses_of = releases_of = 0;
        bool server = true;
        for (const Got& g : got) {
            if (g.keycode != code) continue;
            (g.press ? presses_of : releases_of) += 1;
            server = server && !g.sent;
        }
        return server;
    }
};

// What a key the editor held leaves the host: none of its presses, at most
// its last release, none sent by a client, and a Space tapped during the
// hold, press and release.
void expect_only_space_and_a_release(const KeyHost& host, unsigned code, unsigned space) {
    int presses = 0, releases = 0, space_presses = 0, space_releases = 0;
    for (const KeyHost::Got& g : host.got) {
        EXPECT_FALSE(g.sent) << "sent by a client";
        if (g.keycode == code) (g.press ? presses : releases) += 1;
        if (g.keycode == space) (g.press ? space_presses : space_releases) += 1;
    }
    EXPECT_EQ(presses, 0) << "presses of the editor's key reached the host";
    EXPECT_LE(releases, 1) << "at most its last release";
    EXPECT_EQ(space_presses, 1);
    EXPECT_EQ(space_releases, 1);
}

// The EQ with band 1 on and selected, `open` frames after the editor opened.
struct EqWithABand {
    bool open_now = false;
    void operator()(panel::PanelContext& ctx, panel::PanelMemory& memory) {
        if (!std::exchange(open_now, false)) return;
        panel::set_params(ctx, {{"b1_on", 1.0}});
        memory.effects->eq.selected_band = 0;
    }
    static bool deleted(const panel::PanelMemory& m, clap::PluginInstance& inst) {
        return panel::param_value(inst, "b1_on") == 0.0 && !m.effects->eq.selected_band;
    }
};

// The editor opened at 900 x 562 in `parent`, `after` running in each frame
// once the built-in's own panel has drawn; null where it does not open.
Editor* open_editor_then(Plugin& p, const clap_window_t& parent,
                         std::function<void(Editor&, panel::PanelContext&)> after) {
    if (!p.gui->create(p.plugin, "x11", false) || !p.gui->set_size(p.plugin, 900, 562)) return nullptr;
    Editor* ed = editor_of(*p.inst);
    const PanelFunction inner = ed->state->panel;
    ed->state->panel = [ed, inner, after = std::move(after)](const wx::Ui& root, panel::PanelContext& ctx) {
        inner(root, ctx);
        after(*ed, ctx);
    };
    return p.gui->set_parent(p.plugin, &parent) ? ed : nullptr;
}

using OpenPanel = std::function<void(panel::PanelMemory&, panel::PanelContext&)>;

Editor* Window::open_panel_under_pointer(Plugin& p, TestHost& h, const clap_window_t& parent, OpenPanel open, int x, int y) {
    auto open_now = std::make_shared<bool>(false);
    Editor* ed = open_editor_then(p, parent, [open_now, open = std::move(open)](Editor& e, panel::PanelContext& ctx) {
        if (std::exchange(*open_now, false)) open(e.state->memory, ctx);
    });
    if (ed == nullptr) return nullptr;
    ticks(p, h, 4);
    *open_now = true;
    ticks(p, h, 2);
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    ticks(p, h, 3);
    return ed;
}

// The EQ's band 1 on and selected.
void select_eq_band(panel::PanelMemory& m, panel::PanelContext& ctx) {
    panel::set_params(ctx, {{"b1_on", 1.0}});
    m.effects->eq.selected_band = 0;
}

// The wavetable synth's preset browser open on `row`, a row clicked (its
// search box left), or as it opens, its search box holding the keyboard.
OpenPanel open_preset_browser(std::size_t row, bool searching = false) {
    return [row, searching](panel::PanelMemory& m, panel::PanelContext&) {
        m.vasp->view = panel::VaspView::presets;
        panel::build_vasp_preset_entries(*m.vasp);
        m.vasp->focus_search = searching;
        if (!searching) m.vasp->selection = row;
        m.vasp->audition_off = true;
    };
}

Editor* open_eq_editor(Plugin& p, const clap_window_t& parent, EqWithABand& band) {
    return open_editor_then(p, parent, [&band](Editor& ed, panel::PanelContext& ctx) { band(ctx, ed.state->memory); });
}

// Over the EQ with a band selected (the pointer on its graph), whatever way
// the host reads keys: Space, a and Left reach the host's window as the
// server's own events, once each, and Delete deletes the band, its press
// reaching no one else. A host that hands every key it gets to its plug-in's
// window sees one press for one Space: keys handed to the editor that no
// panel wants are dropped while no text field edits, never sent back.
TEST_F(Window, OverTheEqEveryKindOfHostGetsItsKeysFromXAndDeleteDeletesTheBand) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    for (KeyHost::Kind kind : {KeyHost::Kind::core, KeyHost::Kind::xinput2, KeyHost::Kind::hands_on}) {
        SCOPED_TRACE(KeyHost::name(kind));
        TestHost h;
        Plugin p("eq", h);
        EqWithABand band;
        Editor* ed = open_eq_editor(p, parent(), band);
        ASSERT_NE(ed, nullptr);
        ticks(p, h, 4);
        band.open_now = true;
        ticks(p, h, 2);
        KeyHost host;
        ASSERT_TRUE(host.start(display, top, kind));
        XTestFakeMotionEvent(display, DefaultScreen(display), 450, 200, CurrentTime);  // over the EQ's graph
        XSync(display, False);
        ticks(p, h, 3);
        const ::Window editor = ed->window->window;
        EXPECT_EQ(ed->window->key_events, 0);
        EXPECT_FALSE(ed->window->key_grabs.empty()) << "Delete and Backspace are the EQ's";
        for (KeySym ks : {XK_space, XK_a, XK_Left}) {
            SCOPED_TRACE(XKeysymToString(ks));
            host.got.clear();
            tap(ks);
            // A key handed back and forth would show here as more presses.
            for (int i = 0; i < 40; ++i) {
                host.read(editor);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ticks(p, h, 1);
            }
            host.read(editor);
            EXPECT_EQ(host.presses(), 1);
            EXPECT_EQ(host.got.size(), 2u);
            if (host.got.size() == 2) {
                EXPECT_TRUE(host.got[0].press && !host.got[1].press);
            }
            for (const KeyHost::Got& g : host.got) {
                EXPECT_EQ(g.keycode, XKeysymToKeycode(display, ks));
                EXPECT_FALSE(g.sent) << "sent on by a client";
            }
            EXPECT_FALSE(EqWithABand::deleted(ed->state->memory, *p.inst));
        }
        host.got.clear();
        tap(XK_Delete);
        EXPECT_TRUE(ticks_until(p, h, [&] {
            host.read(editor);
            return EqWithABand::deleted(ed->state->memory, *p.inst);
        }));
        ticks(p, h, 3);
        host.read(editor);
        std::erase_if(host.got, [&](const KeyHost::Got& g) {
            return !g.press && g.keycode == XKeysymToKeycode(display, XK_Delete);  // at most its release
        });
        EXPECT_TRUE(host.got.empty()) << "the host got Delete too";
        EXPECT_FALSE(ed->window->keys_held.any());
        p.gui->destroy(p.plugin);
    }
}

// A Delete the window took because the EQ wanted it (a band selected, the
// graph left less than 0.25 s before) deletes the band, though the 0.25 s ran
// out before the frame that reads it: the key reached no one else. Once the
// rule has run out the window takes no Delete, and the host gets it.
TEST_F(Window, ADeleteTakenAsTheEqsRuleRunsOutStillDeletesTheBand) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("eq", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    ASSERT_TRUE(p.gui->set_size(p.plugin, 900, 562));
    Editor* ed = editor_of(*p.inst);
    EqWithABand band;
    enum class Rule { as_drawn, holds, ran_out } rule = Rule::as_drawn;
    bool ran_out_in_every_frame = true;
    const PanelFunction inner = ed->state->panel;
    ed->state->panel = [&](const wx::Ui& root, panel::PanelContext& ctx) {
        panel::EqPanelState& eq = ed->state->memory.effects->eq;
        if (rule == Rule::holds) eq.last_graph_time = ctx.time - 0.2;
        if (rule == Rule::ran_out) eq.last_graph_time = ctx.time - 1.0;
        inner(root, ctx);
        if (rule == Rule::ran_out) ran_out_in_every_frame &= ctx.time - eq.last_graph_time > 0.25;
        band(ctx, ed->state->memory);
    };
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ticks(p, h, 4);
    band.open_now = true;
    ticks(p, h, 2);
    host_reads_keys();
    XTestFakeMotionEvent(display, DefaultScreen(display), 450, 545, CurrentTime);  // over the editor, off the graph
    XSync(display, False);
    rule = Rule::ran_out;
    ticks(p, h, 3);
    EXPECT_TRUE(ed->window->key_grabs.empty());
    tap(XK_Delete);
    EXPECT_EQ(host_keys_after(p, h, 2).size(), 2u) << "the host's Delete";
    EXPECT_FALSE(EqWithABand::deleted(ed->state->memory, *p.inst));

    rule = Rule::holds;
    ticks(p, h, 1);
    ASSERT_FALSE(ed->window->key_grabs.empty());
    rule = Rule::ran_out;
    tap(XK_Delete);  // read in the next frame, where the rule no longer holds
    EXPECT_TRUE(ticks_until(p, h, [&] { return EqWithABand::deleted(ed->state->memory, *p.inst); }));
    EXPECT_TRUE(ran_out_in_every_frame);
    EXPECT_TRUE(less_releases_of(host_keys_after(p, h, 0), XK_Delete).empty());
    p.gui->destroy(p.plugin);
}

// The grabs hold the wanted keys' codes in exactly the states that type those
// keys: the EQ's Delete, wanted whatever the modifiers, with any modifiers, and
// the keypad's Delete only where Num Lock does not make it a decimal point; the
// wavetable picker's Escape, wanted without Ctrl or Super, only without them,
// so Ctrl+Escape over the editor still reaches the host, from X itself.
TEST_F(Window, GrabsHoldTheWantedKeysOnlyInTheStatesThatTypeThem) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    auto grabbed = [](const X11Window& win, KeyCode code, unsigned mods) {
        const std::uint32_t g = static_cast<std::uint32_t>(code) << 16 | mods;
        return std::binary_search(win.key_grabs.begin(), win.key_grabs.end(), g);
    };
    // `key` tapped with `modifier` held reaches the host's window, all four from X itself.
    auto host_gets_with = [&](Plugin& p, TestHost& h, KeySym modifier, KeySym key) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
        tap(key);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, CurrentTime);
        XSync(display, False);
        const std::vector<XKeyEvent> host = host_keys_after(p, h, 4);
        ASSERT_EQ(host.size(), 4u);
        for (const XKeyEvent& k : host) EXPECT_FALSE(k.send_event);
        EXPECT_EQ(host[1].keycode, XKeysymToKeycode(display, key));
        EXPECT_EQ(host[1].type, KeyPress);
    };
    {
        TestHost h;
        Plugin p("eq", h);
        EqWithABand band;
        Editor* ed = open_eq_editor(p, parent(), band);
        ASSERT_NE(ed, nullptr);
        ticks(p, h, 4);
        band.open_now = true;
        XTestFakeMotionEvent(display, DefaultScreen(display), 450, 200, CurrentTime);
        XSync(display, False);
        ticks(p, h, 4);
        const X11Window& win = *ed->window;
        // Wanted whatever the modifiers, but never with Super: that stays the desktop's.
        for (KeySym ks : {XK_Delete, XK_BackSpace}) {
            const KeyCode code = XKeysymToKeycode(display, ks);
            for (unsigned mods : {0u, unsigned{ShiftMask}, unsigned{ControlMask}, unsigned{Mod1Mask}, unsigned{LockMask},
                                  unsigned{Mod2Mask}, unsigned{ControlMask | ShiftMask | Mod1Mask}})
                EXPECT_TRUE(grabbed(win, code, mods)) << XKeysymToString(ks) << " " << mods;
            for (unsigned mods : {unsigned{Mod4Mask}, unsigned{Mod4Mask | ShiftMask}, unsigned{Mod4Mask | Mod2Mask},
                                  unsigned{AnyModifier}})
                EXPECT_FALSE(grabbed(win, code, mods)) << XKeysymToString(ks) << " " << mods;
        }
        const KeyCode keypad = XKeysymToKeycode(display, XK_KP_Delete);
        if (keypad != 0 && XkbKeycodeToKeysym(display, keypad, 0, 1) == XK_KP_Decimal) {
            EXPECT_TRUE(grabbed(win, keypad, 0));
            EXPECT_FALSE(grabbed(win, keypad, Mod2Mask)) << "Num Lock on: the keypad's decimal point is the host's";
            EXPECT_FALSE(grabbed(win, keypad, AnyModifier));
        }
        EXPECT_FALSE(grabbed(win, XKeysymToKeycode(display, XK_space), 0));
        // Super+Delete over the graph is the desktop's or the host's, from X itself.
        const KeyCode super = XKeysymToKeycode(display, XK_Super_L);
        if (super != 0 && XkbKeysymToModifiers(display, XK_Super_L) == Mod4Mask) {
            host_reads_keys();
            host_gets_with(p, h, XK_Super_L, XK_Delete);
            EXPECT_FALSE(EqWithABand::deleted(ed->state->memory, *p.inst)) << "Super+Delete is not the EQ's";
        }
        p.gui->destroy(p.plugin);
    }
    TestHost h;
    Plugin p("vasp", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    ASSERT_TRUE(p.gui->set_size(p.plugin, 900, 562));
    Editor* ed = editor_of(*p.inst);
    bool open_now = false;
    const PanelFunction inner = ed->state->panel;
    ed->state->panel = [&](const wx::Ui& root, panel::PanelContext& ctx) {
        inner(root, ctx);
        if (std::exchange(open_now, false)) ed->state->memory.vasp->table_picker_open = true;
    };
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ticks(p, h, 4);
    open_now = true;
    ticks(p, h, 2);
    host_reads_keys();
    XTestFakeMotionEvent(display, DefaultScreen(display), 450, 200, CurrentTime);
    XSync(display, False);
    ticks(p, h, 3);
    const X11Window& win = *ed->window;
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    for (unsigned mods : {0u, unsigned{ShiftMask}, unsigned{LockMask}, unsigned{Mod1Mask}, unsigned{Mod2Mask},
                          unsigned{ShiftMask | Mod2Mask}})
        EXPECT_TRUE(grabbed(win, escape, mods)) << mods;
    for (unsigned mods : {unsigned{ControlMask}, unsigned{Mod4Mask}, unsigned{ControlMask | ShiftMask},
                          unsigned{ControlMask | Mod2Mask}, unsigned{AnyModifier}})
        EXPECT_FALSE(grabbed(win, escape, mods)) << mods;
    host_gets_with(p, h, XK_Control_L, XK_Escape);
    EXPECT_TRUE(ed->state->memory.vasp->table_picker_open) << "Ctrl+Escape is the host's";
    tap(XK_Escape);
    EXPECT_TRUE(ticks_until(p, h, [&] { return !ed->state->memory.vasp->table_picker_open; }));
    EXPECT_TRUE(less_releases_of(host_keys_after(p, h, 0), XK_Escape).empty());
    p.gui->destroy(p.plugin);
}

// A host that keeps the X focus on a window of its own beside the plug-in's
// (as Ardour does) hands its keys to the editor's window: the editor's grabs
// never fire there. A handed key a panel wants is that panel's: the EQ's
// Delete and Backspace with a band selected and the pointer on the graph, an
// open band-type list's Escape, the preset browser's Down, Return and Escape.
// A handed key no panel wants (Space) is dropped, and nothing reaches the
// host's windows but what X gave them.
TEST_F(Window, KeysAHostHandsOnFromAFocusWindowOfItsOwnReachThePanelsThatWantThem) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    using Memory = panel::PanelMemory;
    const auto eq_band = select_eq_band;
    auto eq_deleted = [](Editor& ed, clap::PluginInstance& inst) { return EqWithABand::deleted(ed.state->memory, inst); };
    const auto browser = [](std::size_t row) { return open_preset_browser(row); };
    const struct {
        const char* what;
        const char* id;
        KeySym key;
        std::function<void(Memory&, panel::PanelContext&)> open;
        int x, y;  // where the pointer rests (in the window)
        bool click;
        std::function<bool(Editor&, clap::PluginInstance&)> done;
    } cases[] = {
        {"eq band, Delete", "eq", XK_Delete, eq_band, 450, 200, false, eq_deleted},
        {"eq band, Backspace", "eq", XK_BackSpace, eq_band, 450, 200, false, eq_deleted},
        // The band strip's type box: 12 px in from the panel, the band's row 8 px down the 88 px strip.
        {"eq band-type list, Escape", "eq", XK_Escape, eq_band, 104, 472, true,
         [](Editor& ed, clap::PluginInstance& inst) {
             return !ed.state->wanted_keys.wants(wx::Key::escape, {}) && panel::param_value(inst, "b1_on") == 1.0;
         }},
        {"preset browser, Down", "vasp", XK_Down, browser(0), 450, 200, false,
         [](Editor& ed, clap::PluginInstance&) { return ed.state->memory.vasp->selection == std::optional<std::size_t>(1); }},
        {"preset browser, Return", "vasp", XK_Return, browser(1), 450, 200, false,
         [](Editor& ed, clap::PluginInstance&) {
             const panel::VaspPanelMemory& m = *ed.state->memory.vasp;
             return m.filtered.size() > 1 && m.preset_name == m.entries[m.filtered[1]].name;
         }},
        {"preset browser, Escape", "vasp", XK_Escape, browser(0), 450, 200, false,
         [](Editor& ed, clap::PluginInstance&) { return ed.state->memory.vasp->view != panel::VaspView::presets; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost h;
        Plugin p(c.id, h);
        KeyHost host;
        ASSERT_TRUE(host.start(display, top, KeyHost::Kind::ardour_like));
        Editor* ed = open_panel_under_pointer(p, h, host.parent(), c.open, c.x, c.y);
        ASSERT_NE(ed, nullptr);
        if (c.click) {
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XSync(display, False);
            ticks(p, h, 4);
        }
        const ::Window editor = ed->window->window;
        ASSERT_FALSE(ed->state->wanted_keys.empty()) << "a panel wants the key";
        ASSERT_FALSE(c.done(*ed, *p.inst));
        for (KeySym ks : {KeySym{XK_space}, c.key}) {
            SCOPED_TRACE(XKeysymToString(ks));
            host.got.clear();
            tap(ks);
            for (int i = 0; i < 30; ++i) {  // a key handed back would show as more
                host.read(editor);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ticks(p, h, 1);
            }
            if (ks == c.key) EXPECT_TRUE(ticks_until(p, h, [&] { return c.done(*ed, *p.inst); }, 400));
            else EXPECT_FALSE(c.done(*ed, *p.inst)) << "Space is no panel's";
            host.read(editor);
            // The host's focus window read the press and the release, once each, from the server.
            ASSERT_EQ(host.got.size(), 2u);
            EXPECT_TRUE(host.got[0].press && !host.got[1].press);
            for (const KeyHost::Got& g : host.got) {
                EXPECT_EQ(g.keycode, XKeysymToKeycode(display, ks));
                EXPECT_FALSE(g.sent) << "sent by a client";
            }
        }
        EXPECT_FALSE(ed->window->keys_held.any()) << "the handed release ended the press";
        EXPECT_EQ(ed->window->key_events, 0);
        p.gui->destroy(p.plugin);
    }
}

// Keys that overlap a key the editor grabbed stay the host's: over the EQ's
// graph with a band selected, Shift, Space or K held across a Delete reach
// the host's window, press and release, once each, whatever way the host
// reads keys, typed a step at a time or all at once; the band is deleted and
// the host ends with no key left down. Delete's press is the editor's (the
// Ardour-like host reads it and hands it on); at most its release reaches the
// host.
TEST_F(Window, KeysOverlappingAGrabbedKeyReachTheHostPressAndRelease) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    const KeyCode del = XKeysymToKeycode(display, XK_Delete);
    for (KeyHost::Kind kind :
         {KeyHost::Kind::core, KeyHost::Kind::xinput2, KeyHost::Kind::hands_on, KeyHost::Kind::ardour_like}) {
        SCOPED_TRACE(KeyHost::name(kind));
        TestHost h;
        Plugin p("eq", h);
        KeyHost host;
        ASSERT_TRUE(host.start(display, top, kind));
        EqWithABand band;
        Editor* ed = open_eq_editor(p, host.parent(), band);
        ASSERT_NE(ed, nullptr);
        ticks(p, h, 4);
        XTestFakeMotionEvent(display, DefaultScreen(display), 450, 200, CurrentTime);  // over the EQ's graph
        XSync(display, False);
        const ::Window editor = ed->window->window;
        for (KeySym held : {KeySym{XK_Shift_L}, KeySym{XK_space}, KeySym{XK_k}}) {
            for (bool at_once : {false, true}) {
                SCOPED_TRACE(std::string(XKeysymToString(held)) + (at_once ? ", all at once" : ", a step at a time"));
                band.open_now = true;
                ticks(p, h, 4);
                ASSERT_FALSE(EqWithABand::deleted(ed->state->memory, *p.inst));
                host.read(editor);
                host.got.clear();
                const KeyCode code = XKeysymToKeycode(display, held);
                const std::pair<KeyCode, bool> steps[] = {{code, true}, {del, true}, {code, false}, {del, false}};
                for (const auto& [key, down] : steps) {
                    XTestFakeKeyEvent(display, key, down ? True : False, CurrentTime);
                    if (at_once) continue;
                    XSync(display, False);
                    for (int i = 0; i < 3; ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        host.read(editor);
                        ticks(p, h, 1);
                    }
                }
                XSync(display, False);
                EXPECT_TRUE(ticks_until(p, h, [&] {
                    host.read(editor);
                    return EqWithABand::deleted(ed->state->memory, *p.inst);
                }));
                for (int i = 0; i < 20; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    host.read(editor);
                    ticks(p, h, 1);
                }
                std::vector<KeyHost::Got> own, of_delete;
                for (const KeyHost::Got& g : host.got) {
                    EXPECT_FALSE(g.sent) << "sent by a client";
                    (g.keycode == del ? of_delete : own).push_back(g);
                }
                EXPECT_EQ(own.size(), 2u) << "the host's own key, press and release";
                if (own.size() == 2) {
                    EXPECT_TRUE(own[0].press && !own[1].press);
                    EXPECT_EQ(own[0].keycode, code);
                }
                const long delete_presses = std::count_if(of_delete.begin(), of_delete.end(), [](auto& g) { return g.press; });
                EXPECT_EQ(delete_presses, kind == KeyHost::Kind::ardour_like ? 1 : 0);
                EXPECT_LE(of_delete.size() - static_cast<std::size_t>(delete_presses), 1u) << "one release at most";
                EXPECT_FALSE(ed->window->keys_held.any());
            }
        }
        p.gui->destroy(p.plugin);
    }
}

// The server repeats a held key after `delay_ms`, every `interval_ms`, while
// the guard lives; the server's own rate and setting come back at the end.
struct KeyRepeat {
    Display* d = nullptr;
    unsigned delay = 0, interval = 0;
    XKeyboardState was{};
    KeyRepeat(Display* display, unsigned delay_ms, unsigned interval_ms) : d(display) {
        XGetKeyboardControl(d, &was);
        XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval);
        XAutoRepeatOn(d);
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, delay_ms, interval_ms);
        XSync(d, False);
    }
    ~KeyRepeat() {
        XkbSetAutoRepeatRate(d, XkbUseCoreKbd, delay, interval);
        if (was.global_auto_repeat == AutoRepeatModeOff) XAutoRepeatOff(d);
        XSync(d, False);
    }
};

// A key a panel took stays the panel's until it is let go, held well past
// the server's repeat delay: the EQ's Delete deletes the band and its repeats
// reach no one, though the EQ wants Delete no more; Escape closes the preset
// browser and its repeats reach no one, also where it came to the browser's
// search field, which then gave the keyboard back; the browser's Down keeps moving, as
// the browser still wants it. The host, reading core events or XInput 2,
// gets no press of the key (at most its last release), and still gets a
// Space tapped while the key is down.
TEST_F(Window, AKeyAPanelTookStaysItsOwnWhileHeldPastTheRepeatDelay) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    auto browser_closed = [](Editor& ed, clap::PluginInstance&) {
        return ed.state->memory.vasp->view != panel::VaspView::presets;
    };
    const struct {
        const char* what;
        const char* id;
        KeySym key;
        OpenPanel open;
        std::function<bool(Editor&, clap::PluginInstance&)> done;
    } cases[] = {
        {"eq band, Delete", "eq", XK_Delete, select_eq_band,
         [](Editor& ed, clap::PluginInstance& inst) { return EqWithABand::deleted(ed.state->memory, inst); }},
        {"preset browser, Escape", "vasp", XK_Escape, open_preset_browser(0), browser_closed},
        // Its search box holding the keyboard: the keyboard goes back to the host as it closes.
        {"preset browser searching, Escape", "vasp", XK_Escape, open_preset_browser(0, true), browser_closed},
        {"preset browser, Down", "vasp", XK_Down, open_preset_browser(0),
         [](Editor& ed, clap::PluginInstance&) {
             const auto& sel = ed.state->memory.vasp->selection;
             return sel && *sel >= 3;  // moved by the repeats too
         }},
    };
    KeyRepeat repeat(display, 150, 30);
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    for (KeyHost::Kind kind : {KeyHost::Kind::core, KeyHost::Kind::xinput2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(KeyHost::name(kind)) + ", " + c.what);
            const KeyCode code = XKeysymToKeycode(display, c.key);
            XKeyboardState repeats{};
            XGetKeyboardControl(display, &repeats);
            ASSERT_NE(repeats.auto_repeats[code / 8] & (1 << (code % 8)), 0) << "the server repeats the key";
            TestHost h;
            Plugin p(c.id, h);
            KeyHost host;
            ASSERT_TRUE(host.start(display, top, kind));
            Editor* ed = open_panel_under_pointer(p, h, host.parent(), c.open, 450, 200);  // over the EQ's graph
            ASSERT_NE(ed, nullptr);
            const ::Window editor = ed->window->window;
            ASSERT_FALSE(c.done(*ed, *p.inst));
            host.read(editor);
            host.got.clear();
            auto frames_for = [&](int ms) { host.read_for(editor, ms, [&] { ticks(p, h, 1); }); };
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XSync(display, False);
            frames_for(400);  // the delay and some 8 repeats
            XTestFakeKeyEvent(display, space, True, CurrentTime);
            XTestFakeKeyEvent(display, space, False, CurrentTime);
            XSync(display, False);
            frames_for(100);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XSync(display, False);
            frames_for(60);
            EXPECT_TRUE(c.done(*ed, *p.inst));
            expect_only_space_and_a_release(host, code, space);
            EXPECT_FALSE(ed->window->keys_held.any());
            EXPECT_FALSE(ed->window->keys_taken.any());
            p.gui->destroy(p.plugin);
        }
    }
}

// A host whose main loop stalls (saving, say) right after a press one of the
// editor's grabs took holds no other program's keys for the stall: keys typed
// into another program's window (another connection) arrive within a bound
// far under the stall, that program's keyboard grab succeeds, and a second
// grabbed press during the stall goes to the host's window just as soon. The
// presses were given to the host (where X puts them without the editor):
// once the host's loop runs again, the EQ acts on neither.
TEST_F(Window, AHostWhoseMainLoopStallsHoldsNoOtherProgramsKeys) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    using Clock = std::chrono::steady_clock;
    constexpr auto stall = std::chrono::milliseconds(1500);
    constexpr auto bound = std::chrono::milliseconds(500);  // a correctness bound, with room to spare
    TestHost h;
    Plugin p("eq", h);
    Editor* ed = open_panel_under_pointer(p, h, parent(), select_eq_band, 450, 200);  // over the EQ's graph
    ASSERT_NE(ed, nullptr);
    host_reads_keys();
    ticks(p, h, 3);
    ASSERT_FALSE(ed->window->key_grabs.empty());
    ASSERT_FALSE(EqWithABand::deleted(ed->state->memory, *p.inst));
    (void)host_keys();

    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const ::Window own = XCreateSimpleWindow(other, DefaultRootWindow(other), 1400, 100, 200, 200, 0, 0, 0);
    XSelectInput(other, own, KeyPressMask | KeyReleaseMask);
    XMapWindow(other, own);
    XSync(other, False);
    ticks(p, h, 3);
    // The other program waits for a press of `ks` on its window, at most `most`.
    auto other_gets = [&](KeySym ks, Clock::duration most) {
        const auto end = Clock::now() + most;
        while (Clock::now() < end) {
            while (XPending(other) > 0) {
                XEvent ev;
                XNextEvent(other, &ev);
                if (ev.type == KeyPress && ev.xkey.keycode == XKeysymToKeycode(other, ks)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    auto host_gets = [&](KeySym ks, Clock::duration most) {
        const auto end = Clock::now() + most;
        while (Clock::now() < end) {
            for (const XKeyEvent& k : host_keys())
                if (k.type == KeyPress && k.keycode == XKeysymToKeycode(display, ks)) return !k.send_event;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };

    // The host's loop stalls from here.
    const auto stalled = Clock::now();
    tap(XK_Delete);  // taken by the EQ's grab: the keyboard waits for the editor
    XSetInputFocus(other, own, RevertToParent, CurrentTime);  // the user types into the other program
    XSync(other, False);
    tap(XK_a);
    EXPECT_TRUE(other_gets(XK_a, bound)) << "the other program's key waited for the stalled host";
    EXPECT_EQ(XGrabKeyboard(other, own, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess)
        << "another program's keyboard grab failed";
    XUngrabKeyboard(other, CurrentTime);
    XSetInputFocus(other, top, RevertToParent, CurrentTime);  // back to the host, the pointer still over the EQ
    XSync(other, False);
    tap(XK_Delete);
    EXPECT_TRUE(host_gets(XK_Delete, bound)) << "a grabbed press in the stall reached the host late or not at all";
    EXPECT_LT(Clock::now() - stalled, stall);
    std::this_thread::sleep_until(stalled + stall);

    // The host's loop runs again.
    ticks(p, h, 10);
    EXPECT_FALSE(EqWithABand::deleted(ed->state->memory, *p.inst)) << "the EQ acted on a press given away";
    EXPECT_FALSE(ed->window->keys_held.any());
    XDestroyWindow(other, own);
    XCloseDisplay(other);
    p.gui->destroy(p.plugin);
}

// A key the editor took, held while the host's main loop stalls (1.5 s, well
// past the repeat delay): the EQ's Delete, read before the stall, deleted
// the band; its repeats in the stall stay the editor's and reach no one,
// neither the host (reading core events or XInput 2) nor another program,
// and hold no one's keys: the other program gets a key typed into it within
// a bound far under the stall, and the host a Space tapped meanwhile.
TEST_F(Window, AHeldKeysRepeatsHoldNoOtherProgramsKeysWhileTheHostStalls) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    using Clock = std::chrono::steady_clock;
    constexpr auto stall = std::chrono::milliseconds(1500);
    constexpr auto bound = std::chrono::milliseconds(500);  // a correctness bound, with room to spare
    KeyRepeat repeat(display, 150, 30);
    const KeyCode del = XKeysymToKeycode(display, XK_Delete);
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    const KeyCode a = XKeysymToKeycode(display, XK_a);
    for (KeyHost::Kind kind : {KeyHost::Kind::core, KeyHost::Kind::xinput2}) {
        SCOPED_TRACE(KeyHost::name(kind));
        TestHost h;
        Plugin p("eq", h);
        KeyHost host;
        ASSERT_TRUE(host.start(display, top, kind));
        Editor* ed = open_panel_under_pointer(p, h, host.parent(), select_eq_band, 450, 200);  // over the EQ's graph
        ASSERT_NE(ed, nullptr);
        const ::Window editor = ed->window->window;
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        const ::Window own = XCreateSimpleWindow(other, DefaultRootWindow(other), 1400, 100, 200, 200, 0, 0, 0);
        XSelectInput(other, own, KeyPressMask | KeyReleaseMask);
        XMapWindow(other, own);
        XSync(other, False);
        int other_deletes = 0;
        // The other program reads its window; true once it got a press of `code`.
        auto other_reads = [&](KeyCode code) {
            bool got = false;
            while (XPending(other) > 0) {
                XEvent ev;
                XNextEvent(other, &ev);
                if (ev.type != KeyPress) continue;
                if (ev.xkey.keycode == del) ++other_deletes;
                got = got || ev.xkey.keycode == code;
            }
            return got;
        };
        host.read(editor);
        host.got.clear();
        XTestFakeKeyEvent(display, del, True, CurrentTime);
        XSync(display, False);
        host.read_for(editor, 60, [&] { ticks(p, h, 1); });
        ASSERT_TRUE(EqWithABand::deleted(ed->state->memory, *p.inst)) << "the EQ took Delete";
        ASSERT_TRUE(ed->window->keys_held.test(del));

        // The host's loop stalls from here, Delete held.
        const auto stalled = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the repeats start
        XSetInputFocus(other, own, RevertToParent, CurrentTime);  // the user types into the other program
        XSync(other, False);
        tap(XK_a);
        const auto typed = Clock::now();
        bool other_got = false;
        while (!other_got && Clock::now() < typed + bound) {
            other_got = other_reads(a);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(other_got) << "the other program's key waited for the stalled host";
        XSetInputFocus(other, host.keys_at, RevertToParent, CurrentTime);  // back to the host
        XSync(other, False);
        tap(XK_space);
        EXPECT_LT(Clock::now() - stalled, stall);
        std::this_thread::sleep_until(stalled + stall);
        (void)other_reads(a);
        host.read(editor);
        EXPECT_EQ(host.presses(), 1) << "the host got a press of the held key, or not the Space";

        // The host's loop runs again; the key is let go.
        XTestFakeKeyEvent(display, del, False, CurrentTime);
        XSync(display, False);
        host.read_for(editor, 100, [&] { ticks(p, h, 1); });
        (void)other_reads(a);
        EXPECT_EQ(other_deletes, 0) << "the held key's repeats reached the other program";
        expect_only_space_and_a_release(host, del, space);
        EXPECT_FALSE(ed->window->keys_held.any());
        XDestroyWindow(other, own);
        XCloseDisplay(other);
        p.gui->destroy(p.plugin);
    }
}

// The server's keyboard with a second layout, Russian, as group 2 (its B key
// types a Cyrillic letter there); the server's own layout comes back at the
// end, whatever the test did.
struct RussianAsSecondLayout {
    Display* d = nullptr;
    std::string keycodes, types, compat, symbols;  // as the server had them
    bool loaded = false;
    static std::string name(Display* d, Atom a) {
        if (a == None) return {};
        char* s = XGetAtomName(d, a);
        std::string out = s != nullptr ? s : "";
        if (s != nullptr) XFree(s);
        return out;
    }
    bool load(const std::string& with_symbols) {
        XkbComponentNamesRec n{};
        n.keycodes = keycodes.data();
        n.types = types.data();
        n.compat = compat.data();
        n.symbols = const_cast<char*>(with_symbols.c_str());
        constexpr unsigned parts = XkbGBN_AllComponentsMask & ~XkbGBN_GeometryMask;
        XkbDescPtr kb = XkbGetKeyboardByName(d, XkbUseCoreKbd, &n, parts, parts, True);
        if (kb == nullptr) return false;
        XkbFreeKeyboard(kb, XkbAllComponentsMask, True);
        XSync(d, False);
        return true;
    }
    explicit RussianAsSecondLayout(Display* display) : d(display) {
        XkbDescPtr kb = XkbAllocKeyboard();
        if (kb == nullptr) return;
        if (XkbGetNames(d, XkbKeycodesNameMask | XkbTypesNameMask | XkbCompatNameMask | XkbSymbolsNameMask, kb) ==
            Success) {
            keycodes = name(d, kb->names->keycodes);
            types = name(d, kb->names->types);
            compat = name(d, kb->names->compat);
            symbols = name(d, kb->names->symbols);
        }
        XkbFreeKeyboard(kb, XkbAllComponentsMask, True);
        // "pc+us+inet(evdev)" becomes "pc+us+ru:2+inet(evdev)".
        const std::size_t first = symbols.find('+');
        if (keycodes.empty() || first == std::string::npos) return;
        const std::size_t end = symbols.find_first_of("+:", first + 1);
        std::string two = symbols;
        two.insert(end == std::string::npos ? two.size() : end, "+ru:2");
        loaded = load(two);
    }
    ~RussianAsSecondLayout() {
        if (!loaded) return;
        XkbLockGroup(d, XkbUseCoreKbd, 0);
        load(symbols);
    }
};

// With a second layout that is not Latin, the key that types B in the US
// layout reaches a panel that takes B (as the mix reference does, with a song
// chosen) while the US group is in use; with the Russian group locked it
// types a Cyrillic letter and is the host's, from X itself (replayed to the
// host as X would give it), pressed before the editor read the group change
// and after. Back in the US group, B is the panel's again, the first press
// too, however soon it follows the switch: the key's code is grabbed in the
// Russian group as well, and each press is judged by the group in use.
TEST_F(Window, TheKeysAPanelTakesFollowTheKeyboardLayoutInUse) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    const KeyCode b = XKeysymToKeycode(display, XK_b);
    RussianAsSecondLayout layouts(display);
    if (!layouts.loaded) GTEST_SKIP() << "the server loads no second layout";
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    Editor* ed = editor_of(*p.inst);
    int b_presses = 0;
    ed->state->panel = [&](const wx::Ui& root, panel::PanelContext&) { b_presses += root.take_key(wx::Key::b); };
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    host_reads_keys();
    XTestFakeMotionEvent(display, DefaultScreen(display), 300, 300, CurrentTime);
    XSync(display, False);
    auto b_grabbed = [&] {
        return std::any_of(ed->window->key_grabs.begin(), ed->window->key_grabs.end(),
                           [&](std::uint32_t g) { return (g >> 16) == b; });
    };
    auto tap_b = [&] {
        XTestFakeKeyEvent(display, b, True, CurrentTime);
        XTestFakeKeyEvent(display, b, False, CurrentTime);
        XSync(display, False);
    };
    auto lock_group = [&](unsigned group) {
        XkbLockGroup(display, XkbUseCoreKbd, group);
        XSync(display, False);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the US group" : "the US group again");
        EXPECT_TRUE(ticks_until(p, h, b_grabbed)) << "B's key is grabbed in the US group";
        const int before = b_presses;
        tap_b();
        EXPECT_TRUE(ticks_until(p, h, [&] { return b_presses == before + 1; }));
        EXPECT_TRUE(less_releases_of(host_keys_after(p, h, 0), XK_b).empty()) << "B's press is the panel's";

        lock_group(1);
        tap_b();  // before the editor read the change
        std::vector<XKeyEvent> host = host_keys_after(p, h, 2);
        ASSERT_EQ(host.size(), 2u) << "the Cyrillic letter is the host's";
        for (const XKeyEvent& k : host) {
            EXPECT_EQ(k.keycode, b);
            EXPECT_FALSE(k.send_event) << "sent on by a client";
        }
        EXPECT_EQ(host[0].type, KeyPress);
        ticks(p, h, 3);  // the editor knows the group now
        EXPECT_TRUE(b_grabbed()) << "grabbed in every group, and judged by the one in use";
        tap_b();
        EXPECT_EQ(host_keys_after(p, h, 2).size(), 2u);
        EXPECT_EQ(b_presses, before + 1);
        lock_group(0);
    }
    // Right after the switch back, however soon B follows it (in the same
    // request batch), the first press of B is the panel's.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("B at once after the switch back, " + std::to_string(round));
        lock_group(1);
        ticks(p, h, 4);  // the editor has read the Russian group
        const int before = b_presses;
        XkbLockGroup(display, XkbUseCoreKbd, 0);
        tap_b();
        EXPECT_TRUE(ticks_until(p, h, [&] { return b_presses == before + 1; }));
        EXPECT_TRUE(less_releases_of(host_keys_after(p, h, 0), XK_b).empty()) << "B's press is the panel's";
    }
    p.gui->destroy(p.plugin);
}

// Keys tapped in a text field, each released before the frame's end asks X
// which keys are down (its release already on the way, not yet read): the
// release is the field's, once, and the host's window gets none. Keys another
// client hands the editor's window while the field edits are typed, and never
// go on to the host.
TEST_F(Window, KeysTappedInATextFieldWithinAFrameLeaveNoReleaseAtTheHost) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    Editor* ed = editor_of(*p.inst);
    std::string text;
    ed->state->panel = [&text](const wx::Ui& root, panel::PanelContext&) {
        root.text_edit(root.make_id("name"), {{100.0f, 100.0f}, {400.0f, 130.0f}}, text, {13.0f}, false);
    };
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ticks(p, h, 4);
    host_reads_keys();
    XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
    X11Window& win = *ed->window;
    const struct {
        KeySym ks;
        wx::Key key;
    } keys[] = {{XK_a, wx::Key::a}, {XK_z, wx::Key::z}, {XK_Left, wx::Key::left}};
    for (const auto& k : keys) {
        SCOPED_TRACE(XKeysymToString(k.ks));
        const KeyCode code = XKeysymToKeycode(display, k.ks);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XSync(display, False);
        for (int i = 0; i < 200 && !win.keys_held.test(code); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            editor_pump(*ed);
        }
        ASSERT_TRUE(win.keys_held.test(code));
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        // The frame's end, as the tick runs it, with the release not read yet.
        follow_keys(win, ed->state->wants_keyboard, ed->state->wanted_keys, ed->state->input);
        editor_pump(*ed);
        int releases = 0;
        for (const wx::InputEvent& e : ed->state->input)
            releases += e.kind == wx::InputEvent::Kind::key && e.key == k.key && !e.pressed;
        EXPECT_EQ(releases, 1);
        ticks(p, h, 2);
        EXPECT_TRUE(host_keys().empty()) << "a release at the host";
    }
    EXPECT_TRUE(ticks_until(p, h, [&] { return text == "az"; })) << text;
    // Another client hands the window an x, press and release.
    for (int type : {KeyPress, KeyRelease}) {
        XEvent ev{};
        ev.xkey.type = type;
        ev.xkey.display = display;
        ev.xkey.window = win.window;
        ev.xkey.root = DefaultRootWindow(display);
        ev.xkey.time = CurrentTime;
        ev.xkey.keycode = XKeysymToKeycode(display, XK_x);
        ev.xkey.same_screen = True;
        XSendEvent(display, win.window, False, NoEventMask, &ev);
    }
    XSync(display, False);
    EXPECT_TRUE(ticks_until(p, h, [&] { return text == "axz"; })) << text;
    EXPECT_TRUE(host_keys_after(p, h, 0).empty());
    p.gui->destroy(p.plugin);
}

// A real button press on each kind of graph handle that the pointer reaches
// only just before: from outside the window, one frame of motion, the press in
// the next frame; and all three (motion, press, more motion) in one frame.
TEST_F(Window, APressRightAfterThePointerArrivesOpensEveryGraphHandlesGesture) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    for (const panel::testing::HandleCase& c : panel::testing::handle_cases()) {
        for (bool one_frame : {false, true}) {
            SCOPED_TRACE(std::string(c.id) + " " + c.key + (one_frame ? " in one frame" : " frame after"));
            TestHost h;
            Plugin p(c.id, h);
            ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
            ASSERT_TRUE(p.gui->set_size(p.plugin, 900, 562));
            Editor* ed = editor_of(*p.inst);
            panel::EffectPanelMemory memory;
            CommandContext command = make_command_context(c.id, {}, std::nullopt);
            ed->state->panel = [&](const wx::Ui& root, panel::PanelContext& ctx) {
                panel::EffectPanelContext fx{root.time(), ctx, nullptr, memory, 0.0, true};
                c.fn(fx, root, {0, 0, 900, 562}, command);
            };
            XTestFakeMotionEvent(display, DefaultScreen(display), 1250, 780, CurrentTime);  // outside the editor
            XSync(display, False);
            const clap_window_t w = parent();
            ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
            ticks(p, h, 4);
            const auto key = p.inst->params->find_key(c.key);
            ASSERT_TRUE(key.has_value());
            const double before = panel::param_value(*p.inst, c.key);
            const wx::Vec2 at = c.where([&](std::string_view k) { return panel::param_value(*p.inst, k); });
            auto motion = [&](wx::Vec2 q) {
                XTestFakeMotionEvent(display, DefaultScreen(display), int(std::lround(q.x)), int(std::lround(q.y)),
                                     CurrentTime);
            };
            motion(at);
            if (!one_frame) {
                XSync(display, False);
                ticks(p, h, 1);
            }
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            if (one_frame) motion(at + c.travel * 0.5f);
            XSync(display, False);
            ticks(p, h, 1);
            for (int i = 1; i <= 4; ++i) {
                motion(at + c.travel * (0.5f + 0.125f * float(i)));
                XSync(display, False);
                ticks(p, h, 1);
            }
            EXPECT_TRUE(ticks_until(p, h, [&] { return ed->state->touched.size() == 1; }));
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XSync(display, False);
            EXPECT_TRUE(ticks_until(p, h, [&] { return ed->state->touched.empty(); }));
            int begins = 0, ends = 0;
            clap::ParamEvent e;
            while (p.inst->param_event_rx.pop(e)) {
                begins += e.kind == clap::ParamEvent::begin_gesture && e.index == *key;
                ends += e.kind == clap::ParamEvent::end_gesture && e.index == *key;
            }
            EXPECT_EQ(begins, 1);
            EXPECT_EQ(ends, 1);
            EXPECT_NE(panel::param_value(*p.inst, c.key), before);
            p.gui->destroy(p.plugin);
        }
    }
}

// An XDND message from a drop target (`from`) to the drag's source window.
void send_xdnd_reply(Display* d, ::Window to, Atom type, ::Window from, long l1, long l2, long l4, long l3 = 0) {
    XEvent r{};
    r.xclient.type = ClientMessage;
    r.xclient.window = to;
    r.xclient.message_type = type;
    r.xclient.format = 32;
    r.xclient.data.l[0] = static_cast<long>(from);
    r.xclient.data.l[1] = l1;
    r.xclient.data.l[2] = l2;
    r.xclient.data.l[3] = l3;
    r.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &r);
    XFlush(d);
}

// Another client's window that takes drops, on a thread of its own.
struct DropTarget {
    static void reply(Display* d, ::Window to, Atom type, ::Window from, Atom action) {
        const bool finished = type == XInternAtom(d, "XdndFinished", False);
        send_xdnd_reply(d, to, type, from, 1, finished ? static_cast<long>(action) : 0, static_cast<long>(action));
    }
    std::string received;
    bool entered = false;
    void run(int rx, int ry) {
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        ::Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), rx, ry, 200, 200, 0, 0, 0);
        const long version = 5;
        const Atom aware = XInternAtom(d, "XdndAware", False), uri = XInternAtom(d, "text/uri-list", False);
        const Atom position = XInternAtom(d, "XdndPosition", False), drop = XInternAtom(d, "XdndDrop", False);
        const Atom enter = XInternAtom(d, "XdndEnter", False), status = XInternAtom(d, "XdndStatus", False);
        const Atom finished = XInternAtom(d, "XdndFinished", False), sel = XInternAtom(d, "XdndSelection", False);
        const Atom copy = XInternAtom(d, "XdndActionCopy", False), prop = XInternAtom(d, "DROPPED", False);
        XChangeProperty(d, win, aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
        XMapWindow(d, win);
        XSync(d, False);
        ready = true;
        ::Window source = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end && received.empty()) {
            if (XPending(d) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == enter) {
                entered = true;
                source = static_cast<::Window>(ev.xclient.data.l[0]);
            } else if (ev.type == ClientMessage && ev.xclient.message_type == position) {
                reply(d, source, status, win, copy);
                at_target = true;
            } else if (ev.type == ClientMessage && ev.xclient.message_type == drop) {
                XConvertSelection(d, sel, uri, prop, win, static_cast<Time>(ev.xclient.data.l[2]));
                XFlush(d);
            } else if (ev.type == SelectionNotify && ev.xselection.property == prop) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(d, win, prop, 0, 65536, True, AnyPropertyType, &type, &format, &count, &after, &data);
                if (data != nullptr) {
                    received.assign(reinterpret_cast<const char*>(data), count);
                    XFree(data);
                }
                reply(d, source, finished, win, copy);
            }
        }
        XDestroyWindow(d, win);
        XCloseDisplay(d);
    }
    std::atomic<bool> ready{false}, at_target{false};
};

// The Pravolt editor, created without a window, whose panel is one text
// field at (100, 100)-(400, 130) editing `text`; null where it does not open.
Editor* create_with_a_text_field(Plugin& p, std::string& text) {
    if (!p.gui->create(p.plugin, "x11", false)) return nullptr;
    Editor* ed = editor_of(*p.inst);
    ed->state->panel = [&text](const wx::Ui& root, panel::PanelContext&) {
        root.text_edit(root.make_id("name"), {{100.0f, 100.0f}, {400.0f, 130.0f}}, text, {13.0f}, false);
    };
    return ed;
}

TEST_F(Window, ATextFieldTakesTheKeyboardWhileEditedAndGetsTypedText) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("pravolt", h);
    std::string text;
    Editor* ed = create_with_a_text_field(p, text);
    ASSERT_NE(ed, nullptr);
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ticks(p, h, 4);
    EXPECT_FALSE(ed->state->wants_keyboard);
    XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
    for (KeySym ks : {XK_h, XK_i, XK_eacute}) {
        KeyCode code = XKeysymToKeycode(display, ks);
        if (code == 0) continue;  // a keymap without é
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        ticks(p, h, 2);
    }
    EXPECT_TRUE(ticks_until(p, h, [&] { return text.rfind("hi", 0) == 0; })) << text;
    // Escape leaves the field: the keyboard goes back to the host's window.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), False, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(ticks_until(p, h, [&] { return !ed->state->wants_keyboard && !ed->window->focused; }));
    p.gui->destroy(p.plugin);
}

// A field gives the keyboard up when the user goes to the host's window (a
// click on its main window sets the focus there): the field ends its edit
// with what was typed, the editor does not take the focus back in the frames
// after, and Space over the editor reaches the host. For a plain text field
// and a parameter's typed value; and with a wheel turn over the editor read
// together with the focus change (a notch, or the wheel's button still down
// as the editor looks): a wheel turn is no click that moved the focus.
TEST_F(Window, AFieldGivesTheKeyboardUpWhenTheHostTakesTheFocus) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    enum class Wheel { none, notch, button_down };
    auto text_kept = [](const std::string& text, clap::PluginInstance&) { return text == "hi"; };
    const struct {
        const char* what;
        std::vector<KeySym> typed;
        std::function<bool(const std::string&, clap::PluginInstance&)> kept;
        Wheel wheel;
    } cases[] = {
        {"text field", {XK_h, XK_i}, text_kept, Wheel::none},
        {"parameter field", {XK_0, XK_period, XK_5},
         [](const std::string&, clap::PluginInstance& inst) { return std::abs(panel::param_value(inst, "tone") - 0.5) < 1e-9; },
         Wheel::none},
        {"text field, a wheel notch over the editor", {XK_h, XK_i}, text_kept, Wheel::notch},
        {"text field, the wheel's button down over the editor", {XK_h, XK_i}, text_kept, Wheel::button_down},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost h;
        Plugin p("pravolt", h);
        ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
        Editor* ed = editor_of(*p.inst);
        std::string text;
        const bool param = c.typed.front() == XK_0;
        ed->state->panel = [&](const wx::Ui& root, panel::PanelContext& ctx) {
            wx::Ui ui = root;
            wx::Rect r{{100.0f, 100.0f}, {400.0f, 130.0f}};
            if (param) widgets::draw_param_field(ctx, ui, r, "tone", "", widgets::ValueKind::Plain);
            else ui.text_edit(ui.make_id("name"), r, text, {13.0f}, false);
        };
        const clap_window_t w = parent();
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
        ticks(p, h, 4);
        host_reads_keys();
        XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);
        XSync(display, False);
        ticks(p, h, 2);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
        for (KeySym ks : c.typed) {
            tap(ks);
            ticks(p, h, 2);
        }
        if (!param) {
            ASSERT_TRUE(ticks_until(p, h, [&] { return text == "hi"; })) << text;
        }
        ticks(p, h, 3);
        // The host's main window takes the focus, as a click on it does.
        XSetInputFocus(display, top, RevertToParent, CurrentTime);
        if (c.wheel != Wheel::none) XTestFakeButtonEvent(display, 5, True, CurrentTime);
        if (c.wheel == Wheel::notch) XTestFakeButtonEvent(display, 5, False, CurrentTime);
        XSync(display, False);
        XSync(ed->window->display, False);  // the editor reads the focus change with the wheel's press
        ticks(p, h, 1);
        if (c.wheel == Wheel::button_down) {
            XTestFakeButtonEvent(display, 5, False, CurrentTime);
            XSync(display, False);
        }
        EXPECT_TRUE(ticks_until(p, h, [&] { return !ed->state->wants_keyboard; }));
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ticks(p, h, 1);
        }
        XSync(display, False);
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        EXPECT_EQ(focus, top) << "the editor took the focus back";
        EXPECT_FALSE(ed->window->focused);
        EXPECT_TRUE(c.kept(text, *p.inst)) << text;
        (void)host_keys();
        tap(XK_space);
        expect_host_got(host_keys_after(p, h, 2), XK_space, ed->window->window, 200, 115);
        EXPECT_TRUE(c.kept(text, *p.inst)) << "Space reached the field: " << text;
        p.gui->destroy(p.plugin);
    }
}

// The wavetable synth's editor, whose preset browser opens (its search field
// asking for the keyboard) in the frame after `open_now` is set.
Editor* open_preset_browser_editor(Plugin& p, const clap_window_t& parent, bool& open_now) {
    return open_editor_then(p, parent, [&open_now](Editor& e, panel::PanelContext&) {
        if (!std::exchange(open_now, false)) return;
        panel::VaspPanelMemory& m = *e.state->memory.vasp;
        m.view = panel::VaspView::presets;
        panel::build_vasp_preset_entries(m);
        m.audition_off = true;
    });
}

// The wavetable synth's preset browser opens with its search field holding
// the keyboard; once the user goes to the host's window the host keeps the
// keyboard while the browser stays open, and the search keeps its words.
TEST_F(Window, WithThePresetBrowserOpenTheHostKeepsTheKeyboardItTook) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("vasp", h);
    bool open_now = false;
    Editor* ed = open_preset_browser_editor(p, parent(), open_now);
    ASSERT_NE(ed, nullptr);
    ticks(p, h, 4);
    host_reads_keys();
    XTestFakeMotionEvent(display, DefaultScreen(display), 1250, 780, CurrentTime);  // the host's own area
    XSync(display, False);
    open_now = true;
    ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
    tap(XK_s);
    panel::VaspPanelMemory& m = *ed->state->memory.vasp;
    ASSERT_TRUE(ticks_until(p, h, [&] { return m.search == "s"; })) << m.search;
    XSetInputFocus(display, top, RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(ticks_until(p, h, [&] { return !ed->state->wants_keyboard; }));
    (void)host_keys();
    for (KeySym ks : {XK_space, XK_a}) {
        SCOPED_TRACE(XKeysymToString(ks));
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ticks(p, h, 1);
        }
        tap(ks);
        const std::vector<XKeyEvent> got = host_keys_after(p, h, 2);
        ASSERT_EQ(got.size(), 2u) << "the host's window lost the keyboard";
        EXPECT_EQ(got[0].keycode, XKeysymToKeycode(display, ks));
        EXPECT_EQ(got[0].window, top);
    }
    EXPECT_EQ(m.view, panel::VaspView::presets) << "the browser stays open";
    EXPECT_EQ(m.search, "s");
    EXPECT_FALSE(ed->window->focused);
    p.gui->destroy(p.plugin);
}

// A click-to-focus window manager, as most are (openbox): its passive grab of
// every button on the host's top-level takes each press there first; it gives
// the top-level the focus, then lets the press through to the window under
// the pointer. The steps come apart so that a test can run the editor's
// frames between them; a manager that lets the press through first (or a host
// that focuses itself once the click came) focuses only after the editor read
// the press and its release.
struct ClickToFocusManager {
    enum class Order {
        focus_then_press,             // the press let through at once
        focus_frames_then_press,      // the press let through after the editor's frames
        press_and_release_then_focus  // the focus moved in the frame after the editor read the click
    };
    Display* d = nullptr;
    ::Window top = 0;
    Time held = CurrentTime;  // the press the grab holds
    explicit ClickToFocusManager(::Window window) : d(XOpenDisplay(nullptr)), top(window) {
        if (d == nullptr) return;
        XGrabButton(d, AnyButton, AnyModifier, top, False, ButtonPressMask, GrabModeSync, GrabModeAsync, None, None);
        XSync(d, False);
    }
    ~ClickToFocusManager() {
        if (d != nullptr) XCloseDisplay(d);
    }
    ClickToFocusManager(const ClickToFocusManager&) = delete;
    ClickToFocusManager& operator=(const ClickToFocusManager&) = delete;
    // Takes the press the grab got; the press waits.
    bool take() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(d) > 0) {
                XEvent ev;
                XNextEvent(d, &ev);
                if (ev.type != ButtonPress) continue;
                held = ev.xbutton.time;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void focus() {
        XSetInputFocus(d, top, RevertToParent, CurrentTime);
        XSync(d, False);
    }
    void let_through() {
        XAllowEvents(d, ReplayPointer, held);
        XSync(d, False);
    }
    // A click at (x, y) by the test's connection `test`, with the editor's
    // frames a user leaves between moving, pressing and typing (`frames`), in
    // the manager's `order`; `frame`: one frame of the editor that reads
    // everything sent before it.
    bool click(Display* test, int x, int y, Order order, const std::function<void()>& frames,
               const std::function<void()>& frame) {
        XTestFakeMotionEvent(test, DefaultScreen(test), x, y, CurrentTime);
        XSync(test, False);
        frames();
        XTestFakeButtonEvent(test, 1, True, CurrentTime);
        XSync(test, False);
        if (!take()) return false;
        if (order == Order::press_and_release_then_focus) {
            let_through();
            XTestFakeButtonEvent(test, 1, False, CurrentTime);
            XSync(test, False);
            frame();
            focus();
            frame();
            frames();
            return true;
        }
        focus();
        if (order == Order::focus_frames_then_press) frames();
        let_through();
        XTestFakeButtonEvent(test, 1, False, CurrentTime);
        XSync(test, False);
        frames();
        return true;
    }
};

// Types `text` (letters, digits and spaces) with XTest, Shift for capitals.
void type_keys(Display* display, std::string_view text) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const char c : text) {
        const bool upper = c >= 'A' && c <= 'Z';
        const char lower = upper ? static_cast<char>(c - 'A' + 'a') : c;
        const KeySym ks = c == ' ' ? XK_space : XStringToKeysym(std::string(1, lower).c_str());
        const KeyCode code = XKeysymToKeycode(display, ks);
        if (upper) XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (upper) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XSync(display, False);
}

// Under a click-to-focus window manager, the wavetable synth's preset browser
// open (its search field holds the keyboard): a click into the SAVE THIS
// SOUND name field keeps the keyboard, so a name typed with the pointer off
// the editor reaches the field and none of its keys the host; a second click
// into the field moves the caret and the edit goes on with its text; a press
// on the host's own window ends the edit and the host keeps its keys. Whether
// the manager lets the press through at once or after the editor's frame, or
// moves the focus only in the frame after the editor read the click.
TEST_F(Window, UnderAClickToFocusWindowManagerAClickInsideTheEditorLeavesTheFieldItsKeyboard) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    using Order = ClickToFocusManager::Order;
    const struct {
        const char* what;
        Order order;
    } cases[] = {
        {"the press let through at once", Order::focus_then_press},
        {"the press let through after the editor's frame", Order::focus_frames_then_press},
        {"the focus moved after the editor read the press and its release", Order::press_and_release_then_focus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost h;
        Plugin p("vasp", h);
        bool open_now = false;
        Editor* ed = open_preset_browser_editor(p, parent(), open_now);
        ASSERT_NE(ed, nullptr);
        // Wide enough for the detail column with the save field.
        ASSERT_TRUE(p.gui->set_size(p.plugin, 1200, 700));
        const int width = static_cast<int>(p.size().first), height = static_cast<int>(p.size().second);
        ticks(p, h, 4);
        host_reads_keys();
        const int off_x = 1250, off_y = 780;  // the host's own area
        XTestFakeMotionEvent(display, DefaultScreen(display), off_x, off_y, CurrentTime);
        XSync(display, False);
        open_now = true;
        ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
        panel::VaspPanelMemory& m = *ed->state->memory.vasp;
        ClickToFocusManager manager(top);
        ASSERT_NE(manager.d, nullptr);
        auto frame = [&] {
            XSync(ed->window->display, False);
            ticks(p, h, 1);
        };
        auto click = [&](int x, int y) { ASSERT_TRUE(manager.click(display, x, y, c.order, [&] { pause(p, h); }, frame)); };
        const int name_x = width - 214, name_y = height - 22 - 49;  // the name field's middle, above the footer
        const int name_start = width - 320;  // its left end, before the first letter
        click(name_x, name_y);
        XTestFakeMotionEvent(display, DefaultScreen(display), off_x, off_y, CurrentTime);
        XSync(display, False);
        EXPECT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }))
            << "a click from the search into the name field left it without the keyboard";
        (void)host_keys();
        type_keys(display, "Warm pad 2");
        EXPECT_TRUE(ticks_until(p, h, [&] { return m.save_name == "Warm pad 2"; })) << m.save_name;
        ticks(p, h, 3);
        EXPECT_EQ(host_keys().size(), 0u) << "the host got keys typed into the field";
        click(name_start, name_y);
        XTestFakeMotionEvent(display, DefaultScreen(display), off_x, off_y, CurrentTime);
        XSync(display, False);
        EXPECT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }))
            << "a second click left the field without the keyboard";
        type_keys(display, "My ");
        EXPECT_TRUE(ticks_until(p, h, [&] { return m.save_name == "My Warm pad 2"; }))
            << "the second click went to the start of the name: " << m.save_name;
        ticks(p, h, 3);
        EXPECT_EQ(host_keys().size(), 0u) << "the host got keys typed into the field";
        // A press on the host's own window ends the edit; the host keeps its keys.
        click(off_x, off_y);
        EXPECT_TRUE(ticks_until(p, h, [&] { return !ed->state->wants_keyboard; }));
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ticks(p, h, 1);
        }
        EXPECT_FALSE(ed->window->focused);
        (void)host_keys();
        tap(XK_space);
        const std::vector<XKeyEvent> got = host_keys_after(p, h, 2);
        ASSERT_EQ(got.size(), 2u) << "the host's window lost the keyboard";
        EXPECT_EQ(got[0].keycode, XKeysymToKeycode(display, XK_space));
        EXPECT_EQ(m.save_name, "My Warm pad 2");
        p.gui->destroy(p.plugin);
    }
}

// A host that keeps the keyboard on a small window of its own beside the
// editor's parent (as Ardour does): when an edit ends with Return the
// keyboard goes back to that window, so the Space after it reaches the host;
// with that window gone meanwhile, it goes to the editor's parent. A display
// whose keyboard followed the pointer (PointerRoot) gets that back, so a key
// goes where the pointer is; with no focus at all (None) the parent gets it.
// Closing the editor during the edit, or while its focus is still on the way,
// gives the keyboard back the same way.
TEST_F(Window, WhenAnEditEndsTheKeyboardGoesBackToTheWindowThatHeldIt) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    enum class Before { host_window, pointer_root, none };
    enum class Ends { with_return, editor_closed, editor_closed_before_its_focus_came };
    const struct {
        const char* what;
        Before before;
        bool gone;  // the host's focus window is destroyed during the edit
        Ends ends;
    } cases[] = {
        {"the host's focus window", Before::host_window, false, Ends::with_return},
        {"the host's focus window gone meanwhile", Before::host_window, true, Ends::with_return},
        {"PointerRoot", Before::pointer_root, false, Ends::with_return},
        {"no focus", Before::none, false, Ends::with_return},
        {"PointerRoot, the editor closed during the edit", Before::pointer_root, false, Ends::editor_closed},
        {"the host's focus window, the editor closed before its focus came", Before::host_window, false,
         Ends::editor_closed_before_its_focus_came},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::Window inner = XCreateSimpleWindow(display, top, 0, 0, 900, 600, 0, 0, 0);  // reads no keys
        ::Window keys = XCreateSimpleWindow(display, top, 1250, 750, 20, 20, 0, 0, 0);
        XSelectInput(display, keys, KeyPressMask | KeyReleaseMask);
        XMapWindow(display, inner);
        XMapWindow(display, keys);
        XSync(display, False);
        const ::Window before = c.before == Before::host_window ? keys : c.before == Before::pointer_root ? PointerRoot : None;
        XSetInputFocus(display, before, RevertToParent, CurrentTime);
        XSync(display, False);
        TestHost h;
        Plugin p("pravolt", h);
        std::string text;
        Editor* ed = create_with_a_text_field(p, text);
        ASSERT_NE(ed, nullptr);
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = inner;
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
        ticks(p, h, 4);
        XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        bool closed = false;
        if (c.ends == Ends::editor_closed_before_its_focus_came) {
            // The frame that starts the edit asks for the focus; the editor
            // closes before it reads the focus's arrival.
            ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard; }));
            ASSERT_FALSE(ed->window->focused);
            p.gui->destroy(p.plugin);
            closed = true;
        } else {
            ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
            type_keys(display, "hi");
            ASSERT_TRUE(ticks_until(p, h, [&] { return text == "hi"; })) << text;
            if (c.gone) {
                XDestroyWindow(display, keys);
                XSync(display, False);
            }
            if (c.ends == Ends::editor_closed) {
                p.gui->destroy(p.plugin);
                closed = true;
            } else {
                tap(XK_Return);
                EXPECT_TRUE(ticks_until(p, h, [&] { return !ed->state->wants_keyboard && !ed->window->focused; }));
            }
        }
        XSync(display, False);
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        const ::Window expected = c.gone || c.before == Before::none ? inner : before;
        EXPECT_EQ(focus, expected);
        if (!c.gone) {
            // Space reaches the host's window: the focus window, or the
            // window under the pointer where the keyboard follows it.
            if (c.before == Before::pointer_root) XTestFakeMotionEvent(display, DefaultScreen(display), 1260, 760, CurrentTime);
            if (c.before != Before::none) {
                tap(XK_space);
                XEvent ev;
                std::vector<unsigned> got;
                while (XCheckWindowEvent(display, keys, KeyPressMask | KeyReleaseMask, &ev))
                    if (ev.type == KeyPress) got.push_back(ev.xkey.keycode);
                EXPECT_EQ(got, std::vector<unsigned>{XKeysymToKeycode(display, XK_space)}) << "Space went elsewhere";
            }
            XDestroyWindow(display, keys);
        }
        if (!closed) p.gui->destroy(p.plugin);
        XDestroyWindow(display, inner);
        XSync(display, False);
    }
}

// A key the editor took stays its own until it is let go, wherever the
// pointer and the keyboard's focus go meanwhile, held well past the server's
// repeat delay: the EQ's Delete with the pointer leaving the editor, and the
// Return or Escape that ends a field's edit with the pointer off the editor,
// in a host that reads keys on its own window (core events or XInput 2) and
// in one that keeps the keyboard on a 1x1 focus window of its own and hands
// the keys it reads there to the editor (the edit's end gives the keyboard
// back to that window). The host gets no press of the key (at most its last
// release), and gets a Space tapped meanwhile, press and release; also
// where another client (a desktop's shortcut) grabs Alt with the key on the
// root window. A host that hides the editor while the key is down gets the
// key's next press once it was let go.
TEST_F(Window, AKeyTheEditorTookStaysItsOwnWhereverThePointerAndTheFocusGo) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    using Kind = KeyHost::Kind;
    const int off_x = 1250, off_y = 780;  // the host's own area, off the editor
    const struct {
        const char* what;
        Kind kind;
        KeySym key;
        bool field;  // a field's key (else the EQ's Delete over its graph, a band selected)
        bool hidden = false;   // the host hides the editor while the key is down
        bool desktop = false;  // another client holds Alt with the key on the root window
    } cases[] = {
        {"eq band, Delete, the pointer leaving", Kind::core, XK_Delete, false},
        {"eq band, Delete, the pointer leaving", Kind::xinput2, XK_Delete, false},
        {"eq band, Delete, the pointer leaving, the editor hidden", Kind::core, XK_Delete, false, true},
        {"eq band, Delete, the pointer leaving, a desktop's Alt+Delete", Kind::core, XK_Delete, false, false, true},
        {"a field's Return, the pointer off the editor", Kind::core, XK_Return, true},
        {"a field's Escape, the pointer off the editor", Kind::xinput2, XK_Escape, true},
        {"a field's Return, the host's own focus window", Kind::ardour_like, XK_Return, true},
        {"a field's Escape, the host's own focus window", Kind::ardour_like, XK_Escape, true},
    };
    KeyRepeat repeat(display, 150, 30);
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(KeyHost::name(c.kind)) + ", " + c.what);
        const KeyCode code = XKeysymToKeycode(display, c.key);
        std::unique_ptr<Display, int (*)(Display*)> desktop(c.desktop ? XOpenDisplay(nullptr) : nullptr, XCloseDisplay);
        if (c.desktop) {
            ASSERT_NE(desktop, nullptr);
            XGrabKey(desktop.get(), code, Mod1Mask, DefaultRootWindow(desktop.get()), False, GrabModeAsync, GrabModeAsync);
            XSync(desktop.get(), False);
        }
        TestHost h;
        Plugin p(c.field ? "pravolt" : "eq", h);
        KeyHost host;
        ASSERT_TRUE(host.start(display, top, c.kind));
        std::string text;
        Editor* ed = nullptr;
        if (c.field) {
            ed = create_with_a_text_field(p, text);
            ASSERT_NE(ed, nullptr);
            const clap_window_t w = host.parent();
            ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
            ticks(p, h, 4);
            XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XTestFakeMotionEvent(display, DefaultScreen(display), off_x, off_y, CurrentTime);  // as users type
            XSync(display, False);
            ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
            type_keys(display, "hi");
            ASSERT_TRUE(ticks_until(p, h, [&] { return text == "hi"; })) << text;
        } else {
            ed = open_panel_under_pointer(p, h, host.parent(), select_eq_band, 450, 200);  // over the EQ's graph
            ASSERT_NE(ed, nullptr);
            ASSERT_FALSE(EqWithABand::deleted(ed->state->memory, *p.inst));
        }
        const ::Window editor = ed->window->window;
        host.read(editor);
        host.got.clear();
        auto frames_for = [&](int ms) { host.read_for(editor, ms, [&] { ticks(p, h, 1); }); };
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XSync(display, False);
        frames_for(250);  // the delay and some 3 repeats
        if (!c.field) {
            EXPECT_TRUE(EqWithABand::deleted(ed->state->memory, *p.inst));
            XTestFakeMotionEvent(display, DefaultScreen(display), off_x, off_y, CurrentTime);
            XSync(display, False);
            if (c.hidden) {
                ASSERT_TRUE(p.gui->hide(p.plugin));
            }
        }
        frames_for(250);
        XTestFakeKeyEvent(display, space, True, CurrentTime);
        XTestFakeKeyEvent(display, space, False, CurrentTime);
        XSync(display, False);
        frames_for(100);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        frames_for(60);
        if (c.field) {
            EXPECT_FALSE(ed->state->wants_keyboard) << "the key ended the edit";
            EXPECT_EQ(text, c.key == XK_Return ? "hi" : "") << "Return keeps the text, Escape gives the old one back";
        }
        expect_only_space_and_a_release(host, code, space);
        EXPECT_FALSE(ed->window->keys_held.any());
        EXPECT_FALSE(ed->window->root_holds.any()) << "the root window's grab outlived the key";
        if (c.hidden) {
            host.got.clear();
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XSync(display, False);
            frames_for(60);
            EXPECT_EQ(host.presses(), 1) << "the next press after the key was let go";
        }
        p.gui->destroy(p.plugin);
    }
}

// A key pressed for the host (the pointer off the editor) stays the host's
// until it is let go: held with X's repeats while the pointer comes over the
// EQ's graph, band 1 selected, where the EQ asks for Delete, the band stays
// and the repeats reach the host, each one where the host sees them all
// (a release and a press for each), whether the host reads core events,
// XInput 2 or core events with detectable repeats (presses alone), hands its
// keys to the editor, or reads them in a focus window of its own and hands
// them on. None is sent on by the editor.
TEST_F(Window, AKeyPressedForTheHostStaysTheHostsWhileThePointerComesOverAPanelThatWantsIt) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    using Kind = KeyHost::Kind;
    const int off_x = 1250, off_y = 780;  // the host's own area, off the editor
    const struct {
        Kind kind;
        bool sees_every_repeat;  // gets each repeat's release as well: as many presses as releases
    } cases[] = {
        {Kind::core, true},
        {Kind::xinput2, false},
        {Kind::detectable_repeat, false},
        {Kind::hands_on, true},
        {Kind::hands_on_late, true},
        {Kind::ardour_like, true},
    };
    KeyRepeat repeat(display, 150, 30);
    const KeyCode del = XKeysymToKeycode(display, XK_Delete);
    for (const auto& c : cases) {
        SCOPED_TRACE(KeyHost::name(c.kind));
        TestHost h;
        Plugin p("eq", h);
        KeyHost host;
        ASSERT_TRUE(host.start(display, top, c.kind));
        Editor* ed = open_panel_under_pointer(p, h, host.parent(), select_eq_band, off_x, off_y);
        ASSERT_NE(ed, nullptr);
        const ::Window editor = ed->window->window;
        auto frames_for = [&](int ms) { host.read_for(editor, ms, [&] { ticks(p, h, 1); }); };
        frames_for(300);  // past the EQ's 0.25 s: with the pointer off its graph it asks for no key
        ASSERT_TRUE(ed->window->key_grabs.empty());
        host.got.clear();
        XTestFakeKeyEvent(display, del, True, CurrentTime);
        XSync(display, False);
        frames_for(60);
        ASSERT_EQ(host.presses(), 1) << "the host has the press";
        XTestFakeMotionEvent(display, DefaultScreen(display), 450, 200, CurrentTime);  // over the EQ's graph
        XSync(display, False);
        frames_for(400);  // the repeat delay and some 12 repeats
        EXPECT_FALSE(ed->window->key_grabs.empty()) << "the EQ asks for Delete over its graph";
        const int before_release = host.presses();
        XTestFakeKeyEvent(display, del, False, CurrentTime);
        XSync(display, False);
        frames_for(120);  // what the late host hands on after the release too
        EXPECT_FALSE(EqWithABand::deleted(ed->state->memory, *p.inst)) << "the panel acted on the host's key";
        int presses = 0, releases = 0;
        EXPECT_TRUE(host.count(del, presses, releases)) << "sent by a client";
        EXPECT_GE(before_release - 1, 6) << "the repeats after the pointer came over the graph";
        EXPECT_GE(releases, 1);
        if (c.sees_every_repeat) {
            EXPECT_EQ(presses, releases) << "a repeat's press did not reach the host";
        }
        EXPECT_FALSE(ed->window->keys_held.any());
        p.gui->destroy(p.plugin);
    }
}

// A press of Delete just as the pointer arrives over the EQ's graph (band 1
// selected), 0 to 4 ms after it, from another connection while the host runs
// the editor's frames (every 2 ms, or every 16 ms as a host's timer at 60
// Hz), reading its keys every 2 ms: it is the host's or the panel's, never
// both. Either the grab the EQ's wish brings was in place, and the band goes
// with no press of Delete at the host; or the host got the press, then every
// repeat of it, and the band stays.
TEST_F(Window, APressAsThePointerArrivesOverAPanelIsTheHostsOrThePanelsNeverBoth) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    KeyRepeat repeat(display, 150, 30);
    const KeyCode del = XKeysymToKeycode(display, XK_Delete);
    struct Row {
        int frame_ms, delay_ms;
    };
    std::vector<Row> rows;
    for (int frame_ms : {2, 16})
        for (int delay_ms : {0, 1, 2, 3, 4}) rows.push_back({frame_ms, delay_ms});
    for (const Row& row : rows) {
        const int delay_ms = row.delay_ms;
        SCOPED_TRACE("frames every " + std::to_string(row.frame_ms) + " ms, pressed " + std::to_string(delay_ms) +
                     " ms after the pointer arrived");
        TestHost h;
        Plugin p("eq", h);
        KeyHost host;
        ASSERT_TRUE(host.start(display, top, KeyHost::Kind::core));
        Editor* ed = open_panel_under_pointer(p, h, host.parent(), select_eq_band, 1250, 780);
        ASSERT_NE(ed, nullptr);
        const ::Window editor = ed->window->window;
        auto frames_for = [&](int ms) {
            auto next = std::chrono::steady_clock::now();
            host.read_for(editor, ms, [&] {
                if (std::chrono::steady_clock::now() < next) return;
                next += std::chrono::milliseconds(row.frame_ms);
                ticks(p, h, 1);
            });
        };
        frames_for(300);
        ASSERT_TRUE(ed->window->key_grabs.empty());
        host.got.clear();
        std::atomic<bool> user_ok{false};
        std::thread user([delay_ms, del, &user_ok] {
            Display* d = XOpenDisplay(nullptr);
            if (d == nullptr) return;
            XTestFakeMotionEvent(d, DefaultScreen(d), 450, 200, CurrentTime);  // over the EQ's graph
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            XTestFakeKeyEvent(d, del, True, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the repeat delay and some 8 repeats
            XTestFakeKeyEvent(d, del, False, CurrentTime);
            XSync(d, False);
            XCloseDisplay(d);
            user_ok = true;
        });
        frames_for(500);
        user.join();
        ASSERT_TRUE(user_ok);
        frames_for(60);
        const bool panel = EqWithABand::deleted(ed->state->memory, *p.inst);
        int presses = 0, releases = 0;
        EXPECT_TRUE(host.count(del, presses, releases)) << "sent by a client";
        if (panel) {
            EXPECT_EQ(presses, 0) << "the host got a press of the Delete the panel acted on";
            EXPECT_LE(releases, 1) << "at most its last release";
        } else {
            EXPECT_GE(presses, 6) << "the press and its repeats";
            EXPECT_EQ(presses, releases) << "a repeat's press did not reach the host";
        }
        EXPECT_FALSE(ed->window->keys_held.any());
        p.gui->destroy(p.plugin);
    }
}

// Another client's grab of a key on the root window, as a hotkey daemon
// holds it: synchronous, passing on every press it takes to the windows
// below.
struct RootKeyDaemon {
    Display* d = nullptr;
    int passed = 0;
    RootKeyDaemon(KeyCode code, unsigned modifiers) : d(XOpenDisplay(nullptr)) {
        if (d == nullptr) return;
        XGrabKey(d, code, modifiers, DefaultRootWindow(d), False, GrabModeAsync, GrabModeSync);
        XSync(d, False);
    }
    ~RootKeyDaemon() {
        if (d != nullptr) XCloseDisplay(d);
    }
    RootKeyDaemon(const RootKeyDaemon&) = delete;
    RootKeyDaemon& operator=(const RootKeyDaemon&) = delete;
    void pass_on() {
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type != KeyPress) continue;
            XAllowEvents(d, ReplayKeyboard, ev.xkey.time);
            ++passed;
        }
        XFlush(d);
    }
};

// The EQ's Delete, taken over its graph with band 1 selected, is held on the
// root window only as far as X grants it: where another client holds Delete
// there whatever the modifiers, none of it is held or recorded as held;
// where it holds Alt+Delete alone, the rest is held until the key is let
// go. Either way the band goes, no press of Delete reaches the host while
// the pointer stays over the editor, the hold ends with the key, and the
// other client's grab still takes its key afterwards.
TEST_F(Window, AKeysHoldOnTheRootWindowIsRecordedOnlyAsFarAsXGrantsIt) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    const struct {
        const char* what;
        unsigned modifiers;  // the other client's grab
        bool held;           // the editor holds the key on the root window
    } cases[] = {
        {"another client holds Delete whatever the modifiers", AnyModifier, false},
        {"another client holds Alt+Delete", Mod1Mask, true},
    };
    KeyRepeat repeat(display, 150, 30);
    const KeyCode del = XKeysymToKeycode(display, XK_Delete);
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RootKeyDaemon daemon(del, c.modifiers);
        ASSERT_NE(daemon.d, nullptr);
        TestHost h;
        Plugin p("eq", h);
        KeyHost host;
        ASSERT_TRUE(host.start(display, top, KeyHost::Kind::core));
        Editor* ed = open_panel_under_pointer(p, h, host.parent(), select_eq_band, 450, 200);  // over the EQ's graph
        ASSERT_NE(ed, nullptr);
        const ::Window editor = ed->window->window;
        auto frames_for = [&](int ms) {
            host.read_for(editor, ms, [&] {
                daemon.pass_on();
                ticks(p, h, 1);
            });
        };
        frames_for(30);
        host.got.clear();
        XTestFakeKeyEvent(display, del, True, CurrentTime);
        XSync(display, False);
        frames_for(250);  // the delay and some 3 repeats
        EXPECT_TRUE(EqWithABand::deleted(ed->state->memory, *p.inst));
        EXPECT_TRUE(ed->window->keys_held.test(del));
        EXPECT_EQ(ed->window->root_holds.test(del), c.held) << "the root window's hold as recorded";
        XTestFakeKeyEvent(display, del, False, CurrentTime);
        XSync(display, False);
        frames_for(60);
        int presses = 0, releases = 0;
        EXPECT_TRUE(host.count(del, presses, releases));
        EXPECT_EQ(presses, 0) << "presses of the editor's key reached the host";
        EXPECT_FALSE(ed->window->keys_held.any());
        EXPECT_FALSE(ed->window->root_holds.any()) << "the root window's grab outlived the key";
        const int passed = daemon.passed;
        if (c.modifiers == Mod1Mask) XTestFakeKeyEvent(display, alt, True, CurrentTime);
        XTestFakeKeyEvent(display, del, True, CurrentTime);
        XTestFakeKeyEvent(display, del, False, CurrentTime);
        if (c.modifiers == Mod1Mask) XTestFakeKeyEvent(display, alt, False, CurrentTime);
        XSync(display, False);
        frames_for(60);
        EXPECT_EQ(daemon.passed, passed + 1) << "the other client's grab took its key";
        p.gui->destroy(p.plugin);
    }
}

// A key press the editor read (as the host's fd callback reads) just before
// the host hides it does not act when the editor is shown again: the EQ's
// Delete, taken by its grab over the graph with band 1 selected, leaves the
// band; a letter typed into a field leaves the field's text as it was. The
// editor acts on the keys pressed after it is shown.
TEST_F(Window, AKeyReadJustBeforeTheHostHidesTheEditorDoesNotActWhenItIsShownAgain) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    for (bool field : {false, true}) {
        SCOPED_TRACE(field ? "a field's letter" : "the EQ's Delete");
        TestHost h;
        Plugin p(field ? "pravolt" : "eq", h);
        std::string text;
        Editor* ed = nullptr;
        if (field) {
            ed = create_with_a_text_field(p, text);
            ASSERT_NE(ed, nullptr);
            const clap_window_t w = parent();
            ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
            ticks(p, h, 4);
            host_reads_keys();
            XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XSync(display, False);
            ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
        } else {
            ed = open_panel_under_pointer(p, h, parent(), select_eq_band, 450, 200);  // over the EQ's graph
            ASSERT_NE(ed, nullptr);
            host_reads_keys();
            ticks(p, h, 3);
            ASSERT_FALSE(ed->window->key_grabs.empty());
        }
        const KeySym ks = field ? XK_h : XK_Delete;
        const wx::Key key = field ? wx::Key::none : wx::Key::del;
        auto read = [&] {
            return std::any_of(ed->state->input.begin(), ed->state->input.end(), [&](const wx::InputEvent& e) {
                return field ? e.kind == wx::InputEvent::Kind::text
                             : e.kind == wx::InputEvent::Kind::key && e.key == key && e.pressed;
            });
        };
        tap(ks);
        for (int i = 0; i < 200 && !read(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            editor_pump(*ed);
        }
        ASSERT_TRUE(read()) << "the editor read the press";
        ASSERT_TRUE(p.gui->hide(p.plugin));
        ticks(p, h, 5);
        ASSERT_TRUE(p.gui->show(p.plugin));
        EXPECT_TRUE(ticks_until(p, h, [&] { return window_viewable(*ed->window); }));
        ticks(p, h, 5);
        if (field) {
            EXPECT_EQ(text, "") << "the letter read before the hide was typed";
        } else {
            EXPECT_FALSE(EqWithABand::deleted(ed->state->memory, *p.inst)) << "the Delete read before the hide acted";
        }
        EXPECT_FALSE(ed->window->keys_held.any());
        if (field) {
            // The hide ended the edit; a click into the field starts the next.
            XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XSync(display, False);
            ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
            tap(XK_i);
            EXPECT_TRUE(ticks_until(p, h, [&] { return text == "i"; })) << text;
        } else {
            XTestFakeMotionEvent(display, DefaultScreen(display), 452, 200, CurrentTime);
            XSync(display, False);
            ticks(p, h, 3);
            tap(XK_Delete);
            EXPECT_TRUE(ticks_until(p, h, [&] { return EqWithABand::deleted(ed->state->memory, *p.inst); }));
        }
        p.gui->destroy(p.plugin);
    }
}

// A key held for the host (pressed with the host's window focused) types
// nothing into a text field that takes the keyboard while it is down: its
// repeats then come to the editor by the focus, and are dropped, not typed.
// Keys pressed once the field edits type as ever.
TEST_F(Window, AKeyHeldForTheHostTypesNothingIntoAFieldThatTakesTheKeyboardMeanwhile) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    KeyRepeat repeat(display, 150, 30);
    TestHost h;
    Plugin p("pravolt", h);
    std::string text;
    Editor* ed = create_with_a_text_field(p, text);
    ASSERT_NE(ed, nullptr);
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ticks(p, h, 4);
    host_reads_keys();
    XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);  // over the field
    XSync(display, False);
    ticks(p, h, 3);
    const KeyCode a = XKeysymToKeycode(display, XK_a);
    XTestFakeKeyEvent(display, a, True, CurrentTime);
    XSync(display, False);
    auto frames_for = [&](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ticks(p, h, 1);
        }
    };
    frames_for(30);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
    frames_for(400);  // the repeat delay and some 12 repeats
    XTestFakeKeyEvent(display, a, False, CurrentTime);
    XSync(display, False);
    frames_for(60);
    EXPECT_EQ(text, "") << "the host's key typed its repeats into the field";
    int presses = 0;
    for (const XKeyEvent& k : host_keys()) presses += k.type == KeyPress && k.keycode == a;
    EXPECT_EQ(presses, 1) << "the host has the press";
    EXPECT_TRUE(ed->state->wants_keyboard);
    tap(XK_b);
    EXPECT_TRUE(ticks_until(p, h, [&] { return text == "b"; })) << text;
    EXPECT_FALSE(ed->window->keys_held.any());
    p.gui->destroy(p.plugin);
}

// Typed text composes as the locale's input method composes it: a dead acute
// then e types "é", and the compose key with ' and a types "á" (Xlib's own
// input method, with the locale's compose table), also after a second click
// into the field that a click-to-focus window manager saw first. The dead key and the
// compose key sit on spare key codes for the test.
TEST_F(Window, TypedTextComposesDeadKeysAndTheComposeKey) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    // The test program picks a UTF-8 locale of its own for Xlib's compose table.
    // The locale and the spare keys are put back however the test ends.
    struct Restore {
        Display* display;
        std::string locale = std::setlocale(LC_CTYPE, nullptr);
        std::vector<KeyCode> codes;
        ~Restore() {
            KeySym none = NoSymbol;
            for (KeyCode code : codes) XChangeKeyboardMapping(display, code, 1, &none, 1);
            XSync(display, False);
            std::setlocale(LC_CTYPE, locale.c_str());
        }
    } restore{display};
    const char* utf8 = nullptr;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) != nullptr && XSupportsLocale()) {
            utf8 = name;
            break;
        }
    if (utf8 == nullptr) GTEST_SKIP() << "no UTF-8 locale that Xlib supports";
    int lo = 0, hi = 0;
    XDisplayKeycodes(display, &lo, &hi);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    std::vector<KeyCode> spare;
    for (int code = hi; code >= lo && spare.size() < 2; --code) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && map[(code - lo) * per + i] == NoSymbol;
        if (empty) spare.push_back(static_cast<KeyCode>(code));
    }
    XFree(map);
    if (spare.size() < 2) GTEST_SKIP() << "no spare key codes";
    restore.codes = spare;
    KeySym dead = XK_dead_acute, multi = XK_Multi_key;
    XChangeKeyboardMapping(display, spare[0], 1, &dead, 1);
    XChangeKeyboardMapping(display, spare[1], 1, &multi, 1);
    XSync(display, False);
    {
        TestHost h;
        Plugin p("pravolt", h);
        std::string text;
        Editor* ed = create_with_a_text_field(p, text);
        ASSERT_NE(ed, nullptr);
        const clap_window_t w = parent();
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
        EXPECT_NE(ed->window->ic, nullptr) << "no input context in " << utf8;
        ticks(p, h, 4);
        host_reads_keys();
        XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
        auto tap_code = [&](KeyCode code) {
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            XSync(display, False);
            ticks(p, h, 2);
        };
        tap_code(spare[0]);
        tap_code(XKeysymToKeycode(display, XK_e));
        EXPECT_TRUE(ticks_until(p, h, [&] { return text == "\xc3\xa9"; })) << text;
        tap_code(spare[1]);
        tap_code(XKeysymToKeycode(display, XK_apostrophe));
        tap_code(XKeysymToKeycode(display, XK_a));
        EXPECT_TRUE(ticks_until(p, h, [&] { return text == "\xc3\xa9\xc3\xa1"; })) << text;
        tap_code(XKeysymToKeycode(display, XK_x));
        EXPECT_TRUE(ticks_until(p, h, [&] { return text == "\xc3\xa9\xc3\xa1x"; })) << "plain keys type as before: " << text;
        // A second click into the field under a click-to-focus window manager
        // (at its end): the edit goes on and dead keys still compose.
        ClickToFocusManager manager(top);
        ASSERT_NE(manager.d, nullptr);
        ASSERT_TRUE(manager.click(display, 390, 115, ClickToFocusManager::Order::focus_then_press, [&] { pause(p, h); },
                                  [&] { ticks(p, h, 1); }));
        tap_code(spare[0]);
        tap_code(XKeysymToKeycode(display, XK_e));
        EXPECT_TRUE(ticks_until(p, h, [&] { return text == "\xc3\xa9\xc3\xa1x\xc3\xa9"; })) << text;
        ticks(p, h, 3);
        EXPECT_TRUE(host_keys().empty()) << "a key that went into a character is the field's, press and release";
        p.gui->destroy(p.plugin);
    }
}

// Spare key codes of the display mapped to keysyms for as long as it lives
// (a key for each character the keyboard lacks, as typing tools map them).
struct SpareKeys {
    Display* display;
    std::vector<KeyCode> codes;
    SpareKeys(Display* d, const std::vector<KeySym>& keysyms) : display(d) {
        int lo = 0, hi = 0;
        XDisplayKeycodes(display, &lo, &hi);
        int per = 0;
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(lo), hi - lo + 1, &per);
        for (int code = hi; code >= lo && codes.size() < keysyms.size(); --code) {
            bool empty = true;
            for (int i = 0; i < per; ++i) empty = empty && map[(code - lo) * per + i] == NoSymbol;
            if (empty) codes.push_back(static_cast<KeyCode>(code));
        }
        XFree(map);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            KeySym ks = keysyms[i];
            XChangeKeyboardMapping(display, codes[i], 1, &ks, 1);
        }
        XSync(display, False);
    }
    ~SpareKeys() {
        KeySym none = NoSymbol;
        for (KeyCode code : codes) XChangeKeyboardMapping(display, code, 1, &none, 1);
        XSync(display, False);
    }
    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;
};

// The text a plain client of the display reads for a press of `code` in
// `state` with `keysyms` mapped on it, `levels` of them: X's own answer.
std::string what_x_gives(Display* d, KeyCode code, KeySym keysym, int levels, unsigned state) {
    KeySym both[2] = {keysym, keysym};
    XChangeKeyboardMapping(d, code, levels, both, 1);
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
    }
    XKeyEvent k{};
    k.type = KeyPress;
    k.display = d;
    k.keycode = code;
    k.state = state;
    KeySym got = NoSymbol;
    char buf[16];
    (void)XLookupString(&k, buf, sizeof buf, &got, nullptr);
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(d, code, 1, &none, 1);
    XSync(d, False);
    return typed_text(keysym_code_point(got));
}

// Letters typed as typing tools and remote desktops type them: for each one
// a spare key is mapped to the letter, pressed and mapped back some
// milliseconds later (time for the editor's watch to see the map, which a
// loaded machine may take), then let go, while the host reads only on its
// timer, well after the key was mapped back. Every letter reaches the field in order, as X gives it
// to any client: a capital mapped alone (as xdotool maps it) stays a capital
// unless X gives it the case pair (a Latin-1 letter), Shift and Caps Lock
// act as X has them act; and the first click after the burst acts.
TEST_F(Window, LettersTypedThroughAKeyRemappedForEachOneAllArriveAndTheNextClickActs) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    std::vector<std::uint32_t> greek;  // two bytes each: the field keeps 255
    for (std::uint32_t c = 0x0370; c <= 0x03ff; ++c)
        if ((c < 0x0374 || c == 0x0376 || c == 0x0377 || (c >= 0x037b && c <= 0x037d) || c == 0x037f || c == 0x0386 ||
             (c >= 0x0388 && c != 0x038b && c != 0x038d && c != 0x03a2)) && c != 0x03f6)
            greek.push_back(c);
    ASSERT_EQ(greek.size(), 127u);
    // Capitals and small letters of four scripts, Latin-1's as its own keysyms,
    // and some of the older keysyms of other scripts (X pairs their cases).
    std::vector<KeySym> mixed;
    for (std::uint32_t c = 0x0391; c <= 0x03a9; ++c)
        if (c != 0x03a2) mixed.push_back(0x01000000ul | c);
    for (std::uint32_t c = 0x03b1; c <= 0x03c9; c += 2) mixed.push_back(0x01000000ul | c);
    for (std::uint32_t c = 0x0410; c <= 0x044f; c += 2) mixed.push_back(0x01000000ul | c);
    for (KeySym ks : {XK_Agrave, XK_Eacute, XK_Adiaeresis, XK_Odiaeresis, XK_Udiaeresis, XK_agrave, XK_eacute,
                      XK_adiaeresis, XK_odiaeresis, XK_udiaeresis})
        mixed.push_back(ks);
    mixed.push_back(0x01000141ul);  // Ł
    mixed.push_back(0x01000142ul);  // ł
    for (KeySym ks : {XK_Greek_OMEGA, XK_Cyrillic_YA, XK_Cyrillic_ya, XK_Lstroke}) mixed.push_back(ks);  // older keysyms
    ASSERT_LE(mixed.size(), 127u);
    std::vector<KeySym> greek_keysyms;
    for (std::uint32_t c : greek) greek_keysyms.push_back(0x01000000ul | c);
    const struct {
        const char* what;
        const std::vector<KeySym>& letters;
        int levels;       // mapped on the key
        unsigned state;   // the modifiers held or locked meanwhile
    } rows[] = {
        {"each letter on both levels", greek_keysyms, 2, 0},
        {"each letter alone, as xdotool maps it", mixed, 1, 0},
        {"each letter alone, Shift held", mixed, 1, ShiftMask},
        {"each letter alone, Caps Lock on", mixed, 1, LockMask},
    };
    SpareKeys spare(display, {NoSymbol});
    if (spare.codes.empty()) GTEST_SKIP() << "no spare key code";
    const KeyCode code = spare.codes[0];
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string expected;
        {
            Display* plain = XOpenDisplay(nullptr);
            ASSERT_NE(plain, nullptr);
            for (KeySym ks : row.letters) expected += what_x_gives(plain, code, ks, row.levels, row.state);
            XCloseDisplay(plain);
        }
        ASSERT_EQ(expected.size(), 2 * row.letters.size()) << "X gave a letter no text: " << expected;
        TestHost h;
        Plugin p("pravolt", h);
        std::string text;
        int clicks = 0;
        if (!p.gui->create(p.plugin, "x11", false)) GTEST_SKIP() << "no editor";
        Editor* ed = editor_of(*p.inst);
        ed->state->panel = [&](const wx::Ui& root, panel::PanelContext&) {
            root.text_edit(root.make_id("name"), {{100.0f, 100.0f}, {400.0f, 130.0f}}, text, {13.0f}, false);
            if (root.interact({{100.0f, 200.0f}, {400.0f, 260.0f}}, root.make_id("press"), wx::Sense::click_only()).clicked)
                ++clicks;
        };
        const clap_window_t w = parent();
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
        ticks(p, h, 4);
        XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
        // Shift held or Caps Lock on for the burst, whatever the row's checks find.
        struct Held {
            Display* d;
            unsigned state;
            KeyCode shift;
            bool is_on = false;
            void set(bool on) {
                if (std::exchange(is_on, on) == on) return;
                if (state == ShiftMask) XTestFakeKeyEvent(d, shift, on, CurrentTime);
                if (state == LockMask) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
                XSync(d, False);
            }
            ~Held() { set(false); }
        } held{display, row.state, shift, false};
        held.set(true);
        std::atomic<bool> typed{false};
        std::thread typist([&] {
            Display* d = XOpenDisplay(nullptr);
            if (d == nullptr) {
                typed = true;
                return;
            }
            KeySym none = NoSymbol;
            for (KeySym ks : row.letters) {
                KeySym both[2] = {ks, ks};
                XChangeKeyboardMapping(d, code, row.levels, both, 1);
                XSync(d, False);
                XTestFakeKeyEvent(d, code, True, CurrentTime);
                XSync(d, False);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                XChangeKeyboardMapping(d, code, 1, &none, 1);
                XTestFakeKeyEvent(d, code, False, CurrentTime);
                XSync(d, False);
            }
            XCloseDisplay(d);
            typed = true;
        });
        while (!typed) {  // the host's timer
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            ticks(p, h, 1);
        }
        typist.join();
        EXPECT_TRUE(ticks_until(p, h, [&] { return text == expected; })) << text << "\n" << expected;
        held.set(false);
        XTestFakeMotionEvent(display, DefaultScreen(display), 250, 230, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        EXPECT_TRUE(ticks_until(p, h, [&] { return clicks == 1; })) << "the first click after the burst";
        p.gui->destroy(p.plugin);
    }
}

// The two panels whose preset browser saves the sound under a typed name:
// the wavetable synth's SAVE THIS SOUND and the analog synth's "Name your sound".
struct SavePanel {
    const char* id;  // the built-in
    const char* store;  // its presets' type
    // The editor's size, and the name field and the save button in it.
    int width, height;
    std::function<std::pair<int, int>(int w, int h)> field, save;
    std::function<std::string&(Editor&)> name;
};
std::vector<SavePanel> save_panels() {
    return {
        {"vasp", "vasp", 1200, 700, [](int w, int h) { return std::pair{w - 214, h - 22 - 49}; },
         [](int w, int h) { return std::pair{w - 57, h - 22 - 49}; },
         [](Editor& e) -> std::string& { return e.state->memory.vasp->save_name; }},
        {"vintrel", "vintrel", 1280, 780, [](int w, int) { return std::pair{w - 449, 66}; },
         [](int w, int) { return std::pair{w - 327, 66}; },
         [](Editor& e) -> std::string& { return e.state->memory.vintrel.browser_save_name; }},
    };
}

// The browser of a save panel opened, in a frame after the editor drew.
Editor* open_save_browser(Plugin& p, const clap_window_t& parent, bool& open_now) {
    return open_editor_then(p, parent, [&open_now](Editor& e, panel::PanelContext&) {
        if (!std::exchange(open_now, false)) return;
        if (e.state->memory.vasp) {
            e.state->memory.vasp->view = panel::VaspView::presets;
            panel::build_vasp_preset_entries(*e.state->memory.vasp);
            e.state->memory.vasp->audition_off = true;
        } else {
            e.state->memory.vintrel.browser_open = true;
            e.state->memory.vintrel.audition = 0;
        }
    });
}

Editor* Window::open_save_panel(Plugin& p, TestHost& h, const SavePanel& panel, bool& open_now, int& w, int& hgt) {
    open_now = false;
    Editor* ed = open_save_browser(p, parent(), open_now);
    if (ed == nullptr ||
        !p.gui->set_size(p.plugin, static_cast<std::uint32_t>(panel.width), static_cast<std::uint32_t>(panel.height)))
        return nullptr;
    w = static_cast<int>(p.size().first);
    hgt = static_cast<int>(p.size().second);
    ticks(p, h, 4);
    open_now = true;
    ticks(p, h, 4);
    return ed;
}

// Characters beyond U+FFFF typed into a name and saved keep their own
// presets: in the wavetable synth's SAVE THIS SOUND and the analog synth's
// "Name your sound", "Pad 🎹" and then "Pad 🥁" typed (an emoji key each) and
// saved give two presets of those names; an emoji cut from the field and
// pasted back after other letters is kept too. In the program's own locale
// and in a UTF-8 one (hosts take the user's).
TEST_F(Window, EmojiTypedOrPastedIntoANameSaveAsPresetsOfTheirOwn) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    const std::string piano = "Pad \U0001F3B9", drum = "Pad \U0001F941", kit = "Kit \U0001F941";
    SpareKeys emoji(display, {0x0100'0000 + 0x1F3B9, 0x0100'0000 + 0x1F941});
    if (emoji.codes.size() < 2) GTEST_SKIP() << "no spare key codes";
    const std::vector<SavePanel> panels = save_panels();
    const std::string locale = std::setlocale(LC_CTYPE, nullptr);
    const char* utf8 = nullptr;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) != nullptr && XSupportsLocale()) {
            utf8 = name;
            break;
        }
    std::setlocale(LC_CTYPE, locale.c_str());
    for (const char* in_locale : {static_cast<const char*>(nullptr), utf8}) {
        if (in_locale != nullptr) std::setlocale(LC_CTYPE, in_locale);
        for (const SavePanel& panel : panels) {
            SCOPED_TRACE(std::string(panel.id) + " in " + (in_locale ? in_locale : locale.c_str()));
            testing::TempSettings settings;
            TestHost h;
            Plugin p(panel.id, h);
            bool open_now = false;
            int w = 0, hgt = 0;
            Editor* ed = open_save_panel(p, h, panel, open_now, w, hgt);
            ASSERT_NE(ed, nullptr);
            std::string& name = panel.name(*ed);
            auto click = [&](std::pair<int, int> at) { click_at(p, h, at); };
            auto tap_code = [&](KeyCode code, bool ctrl = false) {
                const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
                if (ctrl) XTestFakeKeyEvent(display, control, True, CurrentTime);
                XTestFakeKeyEvent(display, code, True, CurrentTime);
                XTestFakeKeyEvent(display, code, False, CurrentTime);
                if (ctrl) XTestFakeKeyEvent(display, control, False, CurrentTime);
                XSync(display, False);
                ticks(p, h, 2);
            };
            auto type_name = [&](std::string_view letters, KeyCode emoji_key, const std::string& want) {
                click(panel.field(w, hgt));
                ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }))
                    << "the name field did not take the keyboard";
                type_keys(display, letters);
                ticks(p, h, 2);
                tap_code(emoji_key);
                EXPECT_TRUE(ticks_until(p, h, [&] { return name == want; })) << name;
            };
            auto saved = [&] {
                std::set<std::string> names;
                for (const UserPreset& u : list_user_presets(panel.store)) names.insert(u.name);
                return names;
            };
            type_name("Pad ", emoji.codes[0], piano);
            click(panel.save(w, hgt));
            EXPECT_TRUE(ticks_until(p, h, [&] { return saved() == std::set<std::string>{piano}; }));
            type_name("Pad ", emoji.codes[1], drum);
            click(panel.save(w, hgt));
            EXPECT_TRUE(ticks_until(p, h, [&] { return saved() == std::set<std::string>{piano, drum}; }))
                << "the second name replaced the first";
            // Cut and pasted: Ctrl+A, Ctrl+X, letters (Ctrl let go between), Ctrl+V.
            type_name("", emoji.codes[1], "\U0001F941");
            tap_code(XKeysymToKeycode(display, XK_a), true);
            tap_code(XKeysymToKeycode(display, XK_x), true);
            EXPECT_TRUE(ticks_until(p, h, [&] { return name.empty(); })) << name;
            type_keys(display, "Kit ");
            ticks(p, h, 2);
            tap_code(XKeysymToKeycode(display, XK_v), true);
            EXPECT_TRUE(ticks_until(p, h, [&] { return name == kit; })) << name;
            click(panel.save(w, hgt));
            EXPECT_TRUE(ticks_until(p, h, [&] { return saved() == std::set<std::string>{piano, drum, kit}; }));
            p.gui->destroy(p.plugin);
        }
        if (in_locale == nullptr && utf8 == nullptr) break;
    }
    std::setlocale(LC_CTYPE, locale.c_str());
}

// What a plain client's window reads of keys typed into it while it has the
// keyboard: the text of each press, through an input context as most
// clients read it. Its own connection and thread, so it reads as they come.
struct PlainClient {
    Display* d = nullptr;
    ::Window window = 0;
    XIM im = nullptr;
    XIC ic = nullptr;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::string text;
    PlainClient() {
        d = XOpenDisplay(nullptr);
        if (d == nullptr) return;
        window = XCreateSimpleWindow(d, DefaultRootWindow(d), 1400, 900, 100, 100, 0, 0, 0);
        XSelectInput(d, window, KeyPressMask | KeyReleaseMask);
        XMapWindow(d, window);
        im = XOpenIM(d, nullptr, nullptr, nullptr);
        if (im != nullptr)
            ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                           XNFocusWindow, window, nullptr);
        if (ic != nullptr) XSetICFocus(ic);
        XSync(d, False);
        reader = std::thread([this] { read(); });
    }
    ~PlainClient() {
        stop = true;
        if (reader.joinable()) reader.join();
        if (ic != nullptr) XDestroyIC(ic);
        if (im != nullptr) XCloseIM(im);
        if (d != nullptr) XCloseDisplay(d);
    }
    void read() {
        while (!stop) {
            if (XPending(d) == 0) {
                pollfd p{ConnectionNumber(d), POLLIN, 0};
                (void)poll(&p, 1, 5);
                continue;
            }
            XEvent ev;
            XNextEvent(d, &ev);
            if (XFilterEvent(&ev, None)) continue;
            if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
            if (ev.type != KeyPress) continue;
            char buf[64];
            KeySym ks = NoSymbol;
            Status status = XLookupNone;
            int n = ic != nullptr ? Xutf8LookupString(ic, &ev.xkey, buf, sizeof buf, &ks, &status)
                                  : XLookupString(&ev.xkey, buf, sizeof buf, &ks, nullptr);
            if (ic == nullptr) {
                const std::string t = typed_text(keysym_code_point(ks));
                std::lock_guard lock(mutex);
                text += t;
            } else if ((status == XLookupChars || status == XLookupBoth) && n > 0) {
                std::lock_guard lock(mutex);
                text.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    std::string got() {
        std::lock_guard lock(mutex);
        return text;
    }
    void focus() {
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
        XSync(d, False);
    }
};

// Runs xdotool with `args` on the display; its exit status, -1 where it cannot run.
int xdotool(const std::string& args) {
    const std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    return status == -1 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

// Names typed with xdotool, which maps a spare key to each letter the layout
// lacks (the letter alone, on the first level; 20 ms for each, time for the
// editor's watch to see the map on a loaded machine), and saved from the wavetable
// synth's SAVE THIS SOUND and the analog synth's name field: each preset is
// named exactly as a plain client on the display reads the same typing,
// capitals and all (Latin-1's É and Ä come to every client as X pairs them).
TEST_F(Window, NamesTypedWithXdotoolSaveAsAPlainClientReadsThem) {
    if (xdotool("version") != 0) GTEST_SKIP() << "no xdotool";
    const std::string names[] = {"\u03a9mega \u042f\u0440\u043e\u0441\u043b\u0430\u0432 \u00c9cole",
                                 "\u00c4rger \u0141\u00f3d\u017a \u03a3\u03bf\u03c6\u03af\u03b1"};
    std::vector<std::string> read_plainly;
    {
        PlainClient plain;
        ASSERT_NE(plain.d, nullptr);
        plain.focus();
        for (const std::string& name : names) {
            const std::string before = plain.got();
            ASSERT_EQ(xdotool("type --delay 40 -- '" + name + "'"), 0);
            for (int i = 0; i < 200 && plain.got().size() == before.size(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            read_plainly.push_back(plain.got().substr(before.size()));
        }
        XSetInputFocus(display, top, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    // The capitals of Greek, Cyrillic and Polish reach a plain client as such.
    for (const char* capital : {"\u03a9", "\u042f", "\u0141", "\u03a3"})
        EXPECT_TRUE(read_plainly[0].find(capital) != std::string::npos || read_plainly[1].find(capital) != std::string::npos)
            << capital << " in " << read_plainly[0] << " / " << read_plainly[1];
    for (const SavePanel& panel : save_panels()) {
        SCOPED_TRACE(panel.id);
        testing::TempSettings settings;
        TestHost h;
        Plugin p(panel.id, h);
        bool open_now = false;
        int w = 0, hgt = 0;
        Editor* ed = open_save_panel(p, h, panel, open_now, w, hgt);
        ASSERT_NE(ed, nullptr);
        std::string& name = panel.name(*ed);
        auto click = [&](std::pair<int, int> at) { click_at(p, h, at); };
        std::set<std::string> want;
        for (std::size_t i = 0; i < 2; ++i) {
            click(panel.field(w, hgt));
            ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }))
                << "the name field did not take the keyboard";
            std::atomic<bool> typed{false};
            int status = -1;
            std::thread typist([&] {
                status = xdotool("type --delay 40 -- '" + names[i] + "'");
                typed = true;
            });
            while (!typed) {  // the host's timer
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
                ticks(p, h, 1);
            }
            typist.join();
            ASSERT_EQ(status, 0);
            EXPECT_TRUE(ticks_until(p, h, [&] { return name == read_plainly[i]; })) << name << " / " << read_plainly[i];
            click(panel.save(w, hgt));
            want.insert(read_plainly[i]);
            EXPECT_TRUE(ticks_until(p, h, [&] {
                std::set<std::string> saved;
                for (const UserPreset& u : list_user_presets(panel.store)) saved.insert(u.name);
                return saved == want;
            }));
        }
        p.gui->destroy(p.plugin);
    }
}

// The amp rig's header names the rig in its name box, and its Save chip is the
// naming's own button: Save clicked, a name typed, Save clicked again saves the
// rig under the name typed. Escape, or a click elsewhere in the header, ends
// the naming and saves nothing.
TEST_F(Window, TheAmpRigsSaveChipSavesTheNameTypedAfterIt) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    testing::TempSettings settings;
    TestHost h;
    Plugin p("hendrove", h);
    Editor* ed = open_editor_then(p, parent(), [](Editor&, panel::PanelContext&) {});
    ASSERT_NE(ed, nullptr);
    ticks(p, h, 4);
    ASSERT_TRUE(ed->state->memory.hendrove);
    panel::HendrovePanelMemory& rig = *ed->state->memory.hendrove;
    // The header's Save chip, and a spot with nothing on it 300 px right of the name box.
    const double s = ed->window_scale;
    const double pw = p.size().first / s, ph = p.size().second / s;
    const RigHeaderPlaces header = rig_header_places(pw, ph);
    const double N = header.name_x, cy = header.middle_y;
    auto at = [s](double x, double y) { return std::pair{static_cast<int>(std::lround(x * s)), static_cast<int>(std::lround(y * s))}; };
    const auto chip = at(N + 62.0, cy), elsewhere = at(N + 300.0, cy);
    auto saved = [] {
        std::set<std::string> names;
        for (const UserPreset& u : list_user_presets("hendrove")) names.insert(u.name);
        return names;
    };
    auto start_naming = [&](std::string_view typed) {
        click_at(p, h, chip);
        ASSERT_TRUE(ticks_until(p, h, [&] { return rig.naming && ed->state->wants_keyboard && ed->window->focused; }))
            << "the name field did not take the keyboard";
        type_keys(display, typed);  // over the suggestion, which the field selects
        ASSERT_TRUE(ticks_until(p, h, [&] { return rig.save_name == typed; })) << rig.save_name;
    };
    const std::set<std::string> want{"Crunch for the bridge"};
    start_naming("Crunch for the bridge");
    click_at(p, h, chip);
    EXPECT_TRUE(ticks_until(p, h, [&] { return saved() == want; }));
    EXPECT_FALSE(rig.naming);
    EXPECT_EQ(rig.save_name, "Crunch for the bridge");

    start_naming("Not this one");
    tap(XK_Escape);
    EXPECT_TRUE(ticks_until(p, h, [&] { return !rig.naming; })) << "Escape";
    start_naming("Not this one");
    click_at(p, h, elsewhere);
    EXPECT_TRUE(ticks_until(p, h, [&] { return !rig.naming; })) << "a click elsewhere";
    pause(p, h);
    EXPECT_EQ(saved(), want);
    p.gui->destroy(p.plugin);
}

// A rig saved with the amp rig header's Save is listed under YOUR RIGS when
// "Capture from a song" opens next, in the same editor.
TEST_F(Window, ARigSavedFromTheAmpRigHeaderIsListedOnTheCapturePage) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    testing::TempSettings settings;
    TestHost h;
    Plugin p("hendrove", h);
    Editor* ed = open_editor_then(p, parent(), [](Editor&, panel::PanelContext&) {});
    ASSERT_NE(ed, nullptr);
    // Where the panel's second tab is, measured as the panel measures it.
    double tab_x = 0.0;
    const PanelFunction inner = ed->state->panel;
    ed->state->panel = [&tab_x, inner](const wx::Ui& root, panel::PanelContext& ctx) {
        inner(root, ctx);
        const wx::FontId font{11.5f, wx::Family::proportional};
        const float rig = root.painter().text_size("Rig", font).x + 22.0f;
        const float capture = root.painter().text_size("Capture from a song", font).x + 22.0f;
        tab_x = root.max_rect().min.x + panel::header_tab_inset(root.max_rect().width()) + rig + 4.0f + capture / 2.0f;
    };
    ticks(p, h, 4);
    ASSERT_TRUE(ed->state->memory.hendrove);
    panel::HendrovePanelMemory& rig = *ed->state->memory.hendrove;
    ASSERT_TRUE(ticks_until(p, h, [&] { return rig.rig_list.has_value(); }));  // read while the rig page shows
    const double s = ed->window_scale;
    const double pw = p.size().first / s, ph = p.size().second / s;
    const RigHeaderPlaces header = rig_header_places(pw, ph);
    const double N = header.name_x, cy = header.middle_y;
    auto at = [s](double x, double y) { return std::pair{static_cast<int>(std::lround(x * s)), static_cast<int>(std::lround(y * s))}; };
    const auto chip = at(N + 62.0, cy);
    const std::string name = "Crunch for the bridge";
    auto listed = [&] {
        return rig.rig_list && std::any_of(rig.rig_list->begin(), rig.rig_list->end(),
                                           [&](const panel::RigListEntry& e) { return e.user && e.name == name; });
    };
    ASSERT_FALSE(listed());
    click_at(p, h, chip);
    ASSERT_TRUE(ticks_until(p, h, [&] { return rig.naming && ed->state->wants_keyboard && ed->window->focused; }))
        << "the name field did not take the keyboard";
    type_keys(display, name);
    ASSERT_TRUE(ticks_until(p, h, [&] { return rig.save_name == name; })) << rig.save_name;
    click_at(p, h, chip);
    ASSERT_TRUE(ticks_until(p, h, [&] {
        const std::vector<UserPreset> saved = list_user_presets("hendrove");
        return saved.size() == 1 && saved.front().name == name;
    }));
    click_at(p, h, at(tab_x, 16.0));
    ASSERT_TRUE(ticks_until(p, h, [&] { return rig.page == 1; })) << "the tab at " << tab_x;
    EXPECT_TRUE(ticks_until(p, h, listed, 400)) << "YOUR RIGS lists " << (rig.rig_list ? rig.rig_list->size() : 0) << " rigs";
    p.gui->destroy(p.plugin);
}

// A kit that lands while the drum-kit editor is open (as the first run's
// starter kit does) is reached with the header's Next arrow; the kit browser
// is never opened.
TEST_F(Window, AKitThatLandsWhileTheDrumKitEditorIsOpenIsReachedWithTheNextArrow) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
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
    Editor* ed = open_editor_then(p, parent(), [](Editor&, panel::PanelContext&) {});
    ASSERT_NE(ed, nullptr);
    ticks(p, h, 4);
    ASSERT_TRUE(ed->state->memory.gurnick);
    panel::GurnickPanelMemory& m = *ed->state->memory.gurnick;
    auto listed = [&](std::string_view id) {
        if (!m.kit_list || !m.kit_list->is_object()) return false;
        auto it = m.kit_list->find("installed");
        return it != m.kit_list->end() && it->is_array() && std::any_of(it->begin(), it->end(), [&](const json::Value& e) {
                   auto v = e.find("id");
                   return v != e.end() && v->is_string() && v->get<std::string>() == id;
               });
    };
    ASSERT_TRUE(ticks_until(p, h, [&] { return listed("first-kit") && !m.kit_list_pending; }, 2000));
    ASSERT_FALSE(listed("landed-kit"));
    auto_install_missing_kit("landed-kit");
    ASSERT_TRUE(wait_for_pack_installs(std::chrono::seconds(30)));
    EXPECT_TRUE(ticks_until(p, h, [&] { return listed("landed-kit"); }, 2000));
    // The header's Next arrow: 22 x 24 from (66, 11) of the panel.
    const double s = ed->window_scale;
    click_at(p, h, {static_cast<int>(std::lround(77.0 * s)), static_cast<int>(std::lround(23.0 * s))});
    EXPECT_TRUE(ticks_until(p, h, [&] { return kit_id() == "landed-kit"; })) << kit_id();
    EXPECT_FALSE(m.browser_open);
    p.gui->destroy(p.plugin);
}

// Letters typed with xdotool faster than the editor reads them (2 ms apart,
// the spare key mapped back within a millisecond), while the host reads on
// its timer: a letter may be lost in the race with the tool, never typed as
// another. The field holds the typed letters in order, each at most once.
TEST_F(Window, LettersTypedFasterThanTheEditorReadsAreLostNeverTypedAsAnother) {
    if (xdotool("version") != 0) GTEST_SKIP() << "no xdotool";
    std::vector<std::string> letters;  // distinct, none on the keyboard
    for (std::uint32_t c = 0x0391; c <= 0x03a9; ++c)
        if (c != 0x03a2) letters.push_back(typed_text(c));
    for (std::uint32_t c = 0x0410; c <= 0x042f; ++c) letters.push_back(typed_text(c));
    std::string all;
    for (const std::string& l : letters) all += l;
    TestHost h;
    Plugin p("pravolt", h);
    std::string text;
    Editor* ed = create_with_a_text_field(p, text);
    ASSERT_NE(ed, nullptr);
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ticks(p, h, 4);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        text.clear();
        XTestFakeMotionEvent(display, DefaultScreen(display), 200, 115, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(ticks_until(p, h, [&] { return ed->state->wants_keyboard && ed->window->focused; }));
        std::atomic<bool> typed{false};
        int status = -1;
        std::thread typist([&] {
            status = xdotool("type --delay 2 -- '" + all + "'");
            typed = true;
        });
        while (!typed) {  // the host's timer
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            ticks(p, h, 1);
        }
        typist.join();
        ASSERT_EQ(status, 0);
        ticks(p, h, 10);
        // Each letter of the field is the next typed one or a later one.
        std::size_t next = 0, kept = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t len = (static_cast<unsigned char>(text[at]) >= 0xc0) ? 2 : 1;
            const std::string got = text.substr(at, len);
            while (next < letters.size() && letters[next] != got) ++next;
            ASSERT_LT(next, letters.size()) << "a letter typed as another, or twice: " << text;
            ++next;
            ++kept;
            at += len;
        }
        EXPECT_GT(kept, 0u) << "letters arrive";
        // The next run starts in an empty field.
        XTestFakeMotionEvent(display, DefaultScreen(display), 600, 400, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(ticks_until(p, h, [&] { return !ed->state->wants_keyboard; }));
    }
    p.gui->destroy(p.plugin);
}

// A panel that offers `files` to drag out on the first frame a button is down.
void offer_files_on_press(Editor& ed, std::vector<std::string> files, bool& offered) {
    ed.state->panel = [&offered, files = std::move(files)](const wx::Ui& root, panel::PanelContext& ctx) {
        if (!offered && root.button_down(wx::Button::primary)) {
            panel::remember_drag_out_files(ctx.jobs, files);
            offered = true;
        }
    };
}

TEST_F(Window, FilesDragOutToAnotherClientAsAUriListOfTheOnesThatExist) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    const std::string kept = ::testing::TempDir() + "quelvor drag take.wav";
    { std::FILE* f = std::fopen(kept.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    const std::string missing = ::testing::TempDir() + "quelvor-no-such-file.wav";
    EXPECT_EQ(uri_list_of_existing({kept, missing}), file_uri(kept) + "\r\n");

    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    Editor* ed = editor_of(*p.inst);
    bool offered = false;
    offer_files_on_press(*ed, {kept, missing}, offered);
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    DropTarget target;
    std::thread peer([&] { target.run(1400, 100); });
    while (!target.ready) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    XTestFakeMotionEvent(display, DefaultScreen(display), 200, 200, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    ticks(p, h, 3);
    ASSERT_TRUE(offered);
    // The user's hand, during the drag: over the target, then let go.
    std::thread hand([&] {
        Display* d = XOpenDisplay(nullptr);
        for (int i = 1; i <= 10 && !target.at_target; ++i) {
            XTestFakeMotionEvent(d, DefaultScreen(d), 200 + i * 130, 200, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        for (int i = 0; i < 100 && !target.at_target; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        XCloseDisplay(d);
    });
    XTestFakeMotionEvent(display, DefaultScreen(display), 210, 200, CurrentTime);
    XSync(display, False);
    ticks(p, h, 2);  // the first move starts the drag, which runs on while the host's loop goes on
    hand.join();
    peer.join();
    EXPECT_TRUE(target.entered);
    EXPECT_EQ(target.received, file_uri(kept) + "\r\n");
    EXPECT_FALSE(ed->state->jobs.drag_out.has_value());
    ticks(p, h, 2);
    p.gui->destroy(p.plugin);
    std::remove(kept.c_str());
}

// An Escape that ends a drag of files out of the editor stays the editor's
// until it is let go: held past the repeat delay, none of its repeats
// reaches the host's window once the drag gave the keyboard back, with the
// pointer over the editor or moved off it.
TEST_F(Window, AnEscapeThatEndsADragOutStaysTheEditorsUntilLetGo) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    const std::string kept = ::testing::TempDir() + "quelvor drag escape.wav";
    { std::FILE* f = std::fopen(kept.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    KeyRepeat repeat(display, 150, 30);
    for (bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "the pointer moved off the editor" : "the pointer over the editor");
        TestHost h;
        Plugin p("pravolt", h);
        ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
        Editor* ed = editor_of(*p.inst);
        bool offered = false;
        offer_files_on_press(*ed, {kept}, offered);
        const clap_window_t w = parent();
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
        ticks(p, h, 3);
        host_reads_keys();
        const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
        XTestFakeMotionEvent(display, DefaultScreen(display), 200, 200, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        ticks(p, h, 3);
        ASSERT_TRUE(offered);
        std::thread hand([&] {  // Escape, during the drag
            Display* d = XOpenDisplay(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            XTestFakeKeyEvent(d, escape, True, CurrentTime);
            XSync(d, False);
            XCloseDisplay(d);
        });
        XTestFakeMotionEvent(display, DefaultScreen(display), 210, 200, CurrentTime);
        XSync(display, False);
        ticks(p, h, 2);  // the first move starts the drag, which Escape ends
        hand.join();
        EXPECT_FALSE(ed->state->jobs.drag_out.has_value());
        if (leaves) {
            XTestFakeMotionEvent(display, DefaultScreen(display), 1250, 780, CurrentTime);  // the host's own area
            XSync(display, False);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < end) {  // Escape held, repeating
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ticks(p, h, 1);
        }
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        ticks(p, h, 5);
        const std::vector<XKeyEvent> host = host_keys();
        EXPECT_EQ(std::count_if(host.begin(), host.end(), [&](const XKeyEvent& k) { return k.type == KeyPress && k.keycode == escape; }), 0)
            << "Escape's repeats reached the host";
        EXPECT_TRUE(ticks_until(p, h, [&] { return !ed->window->keys_held.any(); }));
        p.gui->destroy(p.plugin);
    }
    std::remove(kept.c_str());
}

// A drop target in a window of the host's own, on the thread that runs the
// editor's callbacks, answering as a Qt host does: at the first position
// it asks for the offered list and waits for it there, before it answers;
// at the drop it asks again and waits. A GTK-like one answers at once and
// asks only at the drop; a refusing one says no. Each refuses in the right
// part of its area, can say its answer stays the same over the part the
// pointer is in, and its host can be busy (its loop reads nothing), from the
// drag's arrival or from the drop until it asks for the list, or close the
// window when the drop comes.
struct HostDropTarget {
    enum class Kind { qt, gtk, refusing };
    using Clock = std::chrono::steady_clock;
    Display* d;
    Kind kind;
    int x0, y0;  // the window's corner on the root
    ::Window win;
    Atom enter, position, status, leave_, drop, finished, selection, uri, copy, prop;
    ::Window source = 0;
    bool finishes = true;  // says it is done after a drop
    static constexpr int refuses_from = 200;  // from here to the right edge of its 300
    Clock::time_point busy_until{};
    Clock::time_point finished_at{};  // it said it was done, or its window went
    Clock::duration busy_at_enter{};  // busy that long from the drag's arrival
    Clock::duration busy_at_drop{};   // busy that long from the drop, before it asks for the list
    bool goes_at_drop = false;        // its window goes when the drop comes, the list unread
    bool gone = false;                // its window was destroyed
    bool answers_for_the_part = false;  // the status names the part as the same answer
    int entered = 0, left = 0, drops = 0, positions = 0;
    std::string on_position, on_drop;  // the lists read
    bool asked = false;
    HostDropTarget(Display* display, ::Window parent, int x, int y, Kind k) : d(display), kind(k), x0(x), y0(y) {
        win = XCreateSimpleWindow(d, parent, x, y, 300, 300, 0, 0, 0x303030);
        const long version = 5;
        XChangeProperty(d, win, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        enter = XInternAtom(d, "XdndEnter", False);
        position = XInternAtom(d, "XdndPosition", False);
        status = XInternAtom(d, "XdndStatus", False);
        leave_ = XInternAtom(d, "XdndLeave", False);
        drop = XInternAtom(d, "XdndDrop", False);
        finished = XInternAtom(d, "XdndFinished", False);
        selection = XInternAtom(d, "XdndSelection", False);
        uri = XInternAtom(d, "text/uri-list", False);
        copy = XInternAtom(d, "XdndActionCopy", False);
        prop = XInternAtom(d, "HOST_DROP", False);
        XMapWindow(d, win);
        XSync(d, False);
    }
    static Bool ours(Display*, XEvent* ev, XPointer w) { return ev->xany.window == *reinterpret_cast<::Window*>(w); }
    // A source that went away meanwhile is no error to the host, as to its toolkit.
    void send(Atom type, long l1, long l2, long l4, long l3 = 0) {
        XSync(d, False);
        const XErrorHandler was = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        send_xdnd_reply(d, source, type, win, l1, l2, l4, l3);
        XSync(d, False);
        XSetErrorHandler(was);
    }
    // Converts the selection and waits for it right here, holding the thread.
    std::string fetch(Time t) {
        XConvertSelection(d, selection, uri, prop, win, t);
        XFlush(d);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            XEvent ev;
            if (XCheckTypedWindowEvent(d, win, SelectionNotify, &ev)) {
                std::string got;
                if (ev.xselection.property == prop) {
                    Atom type = 0;
                    int format = 0;
                    unsigned long count = 0, after = 0;
                    unsigned char* data = nullptr;
                    XGetWindowProperty(d, win, prop, 0, 65536, True, AnyPropertyType, &type, &format, &count, &after,
                                       &data);
                    if (data != nullptr) {
                        got.assign(reinterpret_cast<const char*>(data), count);
                        XFree(data);
                    }
                }
                return got;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "(no answer)";
    }
    // What the host's event loop does with the target's messages.
    void pump() {
        if (gone || Clock::now() < busy_until) return;
        XEvent ev;
        while (XCheckIfEvent(d, &ev, ours, reinterpret_cast<XPointer>(&win))) {
            if (ev.type != ClientMessage) continue;
            const XClientMessageEvent& m = ev.xclient;
            if (m.message_type == enter) {
                ++entered;
                source = static_cast<::Window>(m.data.l[0]);
                asked = false;
                if (busy_at_enter > Clock::duration::zero()) {
                    busy_until = Clock::now() + std::exchange(busy_at_enter, {});
                    return;
                }
            } else if (m.message_type == position) {
                if (kind == Kind::qt && !std::exchange(asked, true)) on_position = fetch(static_cast<Time>(m.data.l[3]));
                ++positions;
                const int x = static_cast<int>((static_cast<unsigned long>(m.data.l[2]) >> 16) & 0xffff) - x0;
                const bool takes = kind != Kind::refusing && x < refuses_from;
                // The part under the pointer, on the root: x, y in the high and low halves, then w, h.
                const long part_x = x0 + (x < refuses_from ? 0 : refuses_from);
                const long part_w = x < refuses_from ? refuses_from : 300 - refuses_from;
                const long at = answers_for_the_part ? (part_x << 16) | y0 : 0;
                const long size = answers_for_the_part ? (part_w << 16) | 300 : 0;
                send(status, takes ? 1 : 0, at, takes ? static_cast<long>(copy) : 0, size);
            } else if (m.message_type == leave_) {
                ++left;
            } else if (m.message_type == drop) {
                if (busy_at_drop > Clock::duration::zero()) {  // the drop is read again once it wakes
                    busy_until = Clock::now() + std::exchange(busy_at_drop, {});
                    XPutBackEvent(d, &ev);
                    return;
                }
                ++drops;
                if (goes_at_drop) {
                    close_window();
                    return;
                }
                on_drop = fetch(static_cast<Time>(m.data.l[2]));
                if (finishes) {
                    send(finished, 1, static_cast<long>(copy), 0);
                    finished_at = Clock::now();
                }
            }
        }
    }
    void close_window() {
        XDestroyWindow(d, win);
        XSync(d, False);
        gone = true;
        finished_at = Clock::now();
    }
};

// A panel that offers `files` to drag out at each press of the left button,
// and sees whether the pointer is over the window.
void offer_files_at_each_press(Editor& ed, std::vector<std::string> files, int& offers, bool& pointer_inside) {
    ed.state->panel = [&offers, &pointer_inside, files = std::move(files), down = false](
                          const wx::Ui& root, panel::PanelContext& ctx) mutable {
        pointer_inside = root.pointer().has_value();
        const bool now = root.button_down(wx::Button::primary);
        if (now && !down) {
            panel::remember_drag_out_files(ctx.jobs, files);
            ++offers;
        }
        down = now;
    };
}

// The pointer's cursor as the server shows it.
struct CursorImage {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<unsigned long> pixels;
    bool operator==(const CursorImage&) const = default;
};

CursorImage cursor_shown(Display* d) {
    CursorImage out;
    if (XFixesCursorImage* im = XFixesGetCursorImage(d)) {
        out = {im->width, im->height, im->xhot, im->yhot,
               std::vector<unsigned long>(im->pixels, im->pixels + static_cast<std::size_t>(im->width) * im->height)};
        XFree(im);
    }
    return out;
}

// How `cursor` (of any connection) looks, shown over a window of its own.
CursorImage cursor_image_of(Display* d, std::uint32_t cursor) {
    ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 1750, 600, 100, 100, 0, 0, 0);
    XDefineCursor(d, w, cursor);
    XMapWindow(d, w);
    XSync(d, False);
    XTestFakeMotionEvent(d, DefaultScreen(d), 1800, 650, CurrentTime);
    XSync(d, False);
    CursorImage out = cursor_shown(d);
    XDestroyWindow(d, w);
    XSync(d, False);
    return out;
}

int threads_running() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

int descriptors_open() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Whether another client can take the pointer and the keyboard (no grab is
// left behind).
bool nothing_grabbed() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    const ::Window root = DefaultRootWindow(d);
    const bool pointer = XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                      CurrentTime) == GrabSuccess;
    const bool keyboard = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    XUngrabPointer(d, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
    XCloseDisplay(d);
    return pointer && keyboard;
}

// A drag out of the editor into a window of the host the editor runs in,
// whose drop target runs on the editor's own thread, each way it can end.
// The pointer and keys come from the user's hand through XTest, on another
// thread, while the test's thread runs the host's loop: the editor's timer
// and the target's messages. The held pointer shows the target's answer,
// and the drag's thread is gone as soon as the drag is over.
TEST_F(Window, FilesDragOutIntoTheHostItRunsInAndEveryWayOfEndingLeavesNothingBehind) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    const std::string kept = ::testing::TempDir() + "quelvor host drop.mid";
    { std::FILE* f = std::fopen(kept.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
    const std::string missing = ::testing::TempDir() + "quelvor-no-such-take.mid";
    const std::string list = file_uri(kept) + "\r\n";
    using Kind = HostDropTarget::Kind;
    enum class End {
        drop, walk, busy_at_release, busy_from_enter, escape, over_nothing, closed, hidden, host_hides,
        window_destroyed, second_drag, busy_at_drop, target_goes_at_drop, target_goes_before_release
    };
    const struct {
        const char* name;
        Kind kind;
        End end;
        int drops;  // drops the target takes
    } cases[] = {
        {"a Qt host reads the list at its first position and at the drop", Kind::qt, End::drop, 1},
        {"a GTK host reads it at the drop", Kind::gtk, End::drop, 1},
        {"a target that refuses gets no drop", Kind::refusing, End::drop, 0},
        {"over the part that refuses, nothing and the editor, then back onto the target", Kind::gtk, End::walk, 1},
        {"a host busy while the user moves and lets go, after it took the files", Kind::qt, End::busy_at_release, 1},
        {"a host busy from the drag's arrival until after the release", Kind::gtk, End::busy_from_enter, 1},
        {"Escape", Kind::qt, End::escape, 0},
        {"let go over no target", Kind::qt, End::over_nothing, 0},
        {"the editor closed during the drag", Kind::qt, End::closed, 0},
        {"the editor hidden during the drag", Kind::qt, End::hidden, 0},
        {"the host hides its own window, and the editor with it, during the drag", Kind::qt, End::host_hides, 0},
        {"the host destroys the editor's window during the drag", Kind::qt, End::window_destroyed, 0},
        {"a second drag while the first waits for its target", Kind::gtk, End::second_drag, 2},
        {"a host busy for 12 s at the drop reads the list when it wakes", Kind::gtk, End::busy_at_drop, 1},
        {"the host closes the target's window when the drop comes, before it reads the list", Kind::gtk,
         End::target_goes_at_drop, 1},
        {"the host closes the target's window before the release", Kind::gtk, End::target_goes_before_release, 0},
    };
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    // How the drag's cursors look, beside the four-way move cursor.
    xcb_connection_t* xc = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(xc), 0);
    const DragCursors made = load_drag_cursors(xc, xcb_setup_roots_iterator(xcb_get_setup(xc)).data);
    std::free(xcb_get_input_focus_reply(xc, xcb_get_input_focus(xc), nullptr));  // made before the others use them
    const Cursor fleur = XCreateFontCursor(display, XC_fleur);
    const CursorImage copy_cursor = cursor_image_of(display, made.copy);
    const CursorImage refused_cursor = cursor_image_of(display, made.refused);
    const CursorImage move_cursor = cursor_image_of(display, static_cast<std::uint32_t>(fleur));
    xcb_disconnect(xc);
    XFreeCursor(display, fleur);
    ASSERT_FALSE(copy_cursor.pixels.empty());
    ASSERT_NE(copy_cursor, refused_cursor);
    ASSERT_NE(copy_cursor, move_cursor);
    ASSERT_NE(refused_cursor, move_cursor);
    // A sanitizer's runtime starts a thread of its own with the process's
    // first: started here, it is in every count below.
    std::thread([] {}).join();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(nothing_grabbed());
        const int threads_before = threads_running(), descriptors_before = descriptors_open();
        {
            TestHost h;
            Plugin p("pravolt", h);
            ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
            Editor* ed = editor_of(*p.inst);
            int offers = 0;
            bool pointer_inside = false;
            offer_files_at_each_press(*ed, {kept, missing}, offers, pointer_inside);
            // The host's plug-in window, and its track area beside it.
            ::Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1300, 800, 0, 0, 0);
            XMapWindow(display, host);
            XSync(display, False);
            clap_window_t w{};
            w.api = CLAP_WINDOW_API_X11;
            w.x11 = host;
            ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
            HostDropTarget target(display, DefaultRootWindow(display), 1400, 100, c.kind);
            target.finishes = c.end != End::second_drag;
            if (c.end == End::busy_from_enter) target.busy_at_enter = std::chrono::minutes(1);  // until let go
            target.answers_for_the_part = c.end == End::walk;
            if (c.end == End::busy_at_drop) target.busy_at_drop = std::chrono::seconds(12);
            target.goes_at_drop = c.end == End::target_goes_at_drop;
            ::Window tooltip = 0;
            bool open = true, host_alive = true;
            // The host's loop: the editor's timer and the target's messages.
            const auto loop_until = [&](auto cond, int ms = 3000) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
                while (!cond() && std::chrono::steady_clock::now() < end) {
                    if (open) ticks(p, h, 1);
                    target.pump();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                return cond();
            };
            const auto move = [&](int x, int y) {
                XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
                XSync(display, False);
            };
            // The cursor comes to `want` and stays: the drag may not have read the last move yet.
            const auto named = [&](const CursorImage& img) -> std::string {
                return img == copy_cursor ? "copy" : img == refused_cursor ? "no drop" : img == move_cursor ? "move" : "another";
            };
            const auto shows = [&](const CursorImage& want) -> ::testing::AssertionResult {
                if (!loop_until([&] { return cursor_shown(display) == want; }))
                    return ::testing::AssertionFailure() << "shown: " << named(cursor_shown(display));
                loop_until([] { return false; }, 150);
                if (cursor_shown(display) == want) return ::testing::AssertionSuccess();
                return ::testing::AssertionFailure() << "then shown: " << named(cursor_shown(display));
            };
            // The last thing the test or the target did that ends the drag.
            auto ended = std::chrono::steady_clock::now();
            const auto start_drag = [&] {
                const int offered = offers, entered = target.entered;
                move(200, 200);
                loop_until([] { return false; }, 30);
                XTestFakeButtonEvent(display, 1, True, CurrentTime);
                XSync(display, False);
                EXPECT_TRUE(loop_until([&] { return offers > offered; }));
                // The user's hand, on its own thread, onto the target.
                std::thread hand([] {
                    Display* d = XOpenDisplay(nullptr);
                    for (int i = 1; i <= 12; ++i) {
                        XTestFakeMotionEvent(d, DefaultScreen(d), 210 + i * 110, 200 + i * 5, CurrentTime);
                        XSync(d, False);
                        std::this_thread::sleep_for(std::chrono::milliseconds(15));
                    }
                    XCloseDisplay(d);
                });
                const bool hovering = loop_until(
                    [&] { return target.entered > entered && (c.kind != Kind::qt || !target.on_position.empty()); });
                loop_until([] { return false; }, 200);
                hand.join();
                // Over the part that takes the files: a copy, unless the target has not answered yet.
                if (c.kind == Kind::refusing || c.end == End::busy_from_enter) {
                    EXPECT_TRUE(shows(refused_cursor)) << "the cursor over a target that refused or did not answer";
                } else {
                    EXPECT_TRUE(shows(copy_cursor)) << "the cursor over a target that takes the files";
                }
                return hovering;
            };
            ASSERT_TRUE(start_drag()) << "the drag never reached the host's target";
            if (c.kind == Kind::qt) {
                EXPECT_EQ(target.on_position, list) << "read while the drag hovers";
            }
            switch (c.end) {
            case End::drop:
            case End::second_drag:
            case End::busy_at_drop:
            case End::target_goes_at_drop: XTestFakeButtonEvent(display, 1, False, CurrentTime); break;
            case End::target_goes_before_release:
                target.close_window();
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                break;
            case End::busy_from_enter:
                // Not one answer yet, and none for a while.
                target.busy_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                break;
            case End::walk:
                for (const auto& [x, y, where] : {std::tuple{1650, 250, "the part of the target that refuses"},
                                                  {1800, 1000, "nothing that takes a drop"},
                                                  {200, 200, "the editor, the drag's source"}}) {
                    move(x, y);
                    EXPECT_TRUE(shows(refused_cursor)) << "over " << where;
                    move(1500, 250);
                    EXPECT_TRUE(shows(copy_cursor)) << "back over the part that takes the files from " << where;
                }
                {
                    // Inside the part it said stays the same, the target hears of no move.
                    const int heard = target.positions;
                    move(1540, 300);
                    loop_until([] { return false; }, 100);
                    move(1580, 350);
                    loop_until([] { return false; }, 100);
                    EXPECT_EQ(target.positions, heard) << "positions inside the part with the same answer";
                    move(1650, 350);
                    EXPECT_TRUE(shows(refused_cursor)) << "out of that part, over the one that refuses";
                    move(1560, 340);
                    EXPECT_TRUE(shows(copy_cursor));
                }
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                break;
            case End::busy_at_release: {
                // Its last answer took the files; the next position it does not read in time, and
                // its tooltip (override-redirect, marked as taking drops, as a toolkit marks its
                // top-level windows) stays where it was, under the pointer.
                target.busy_until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                XSetWindowAttributes over{};
                over.override_redirect = True;
                tooltip = XCreateWindow(display, DefaultRootWindow(display), 1500, 255, 146, 48, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &over);
                const long version = 5;
                XChangeProperty(display, tooltip, XInternAtom(display, "XdndAware", False), XA_ATOM, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
                XMapRaised(display, tooltip);
                XSync(display, False);
                move(1510, 265);
                EXPECT_TRUE(shows(copy_cursor)) << "over the host's tooltip, above the target";
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                break;
            }
            case End::escape: XTestFakeKeyEvent(display, escape, True, CurrentTime); break;
            case End::over_nothing:
                move(1800, 1000);
                loop_until([] { return false; }, 100);
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                break;
            case End::closed:
                p.gui->destroy(p.plugin);
                open = false;
                break;
            case End::hidden: EXPECT_TRUE(p.gui->hide(p.plugin)); break;
            case End::host_hides: XUnmapWindow(display, host); break;
            case End::window_destroyed:
                XDestroyWindow(display, host);
                host_alive = false;
                break;
            }
            XSync(display, False);
            if (c.end == End::second_drag) {
                // The first waits for a target that never says it is done.
                ASSERT_TRUE(loop_until([&] { return target.drops == 1; }));
                EXPECT_EQ(target.on_drop, list);
                target.finishes = true;
                target.on_drop.clear();
                move(200, 200);
                ASSERT_TRUE(loop_until([&] { return ed->window->drag != nullptr && drag_out_let_go(*ed->window->drag); }));
                ASSERT_TRUE(start_drag()) << "the second drag never reached the target";
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                XSync(display, False);
            }
            if (c.end == End::escape || c.end == End::closed || c.end == End::hidden || c.end == End::host_hides ||
                c.end == End::window_destroyed) {
                EXPECT_TRUE(loop_until([&] { return target.left > 0; })) << "the target was told the drag left";
                if (c.end == End::escape) {
                    loop_until([] { return false; }, 100);
                    XTestFakeKeyEvent(display, escape, False, CurrentTime);
                }
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                XSync(display, False);
            }
            ended = std::chrono::steady_clock::now();
            EXPECT_TRUE(loop_until([&] { return target.drops == c.drops && (!open || ed->window == nullptr || ed->window->drag == nullptr); },
                                   c.end == End::busy_at_drop ? 15000 : 3000));
            // Its thread ends with the drag, not some time after (it was a second).
            const auto drag_gone = std::chrono::steady_clock::now() - std::max(ended, target.finished_at);
            EXPECT_LT(drag_gone, std::chrono::milliseconds(500)) << "the drag's thread outlived the drag";
            if (c.drops > 0 && !target.gone) {
                EXPECT_EQ(target.on_drop, list) << "what the target read at the drop";
            }
            loop_until([] { return false; }, 50);
            EXPECT_EQ(target.drops, c.drops);
            if (c.end == End::host_hides) {
                XMapWindow(display, host);
                XSync(display, False);
            }
            if (open && c.end != End::window_destroyed && c.end != End::hidden && c.end != End::host_hides) {
                EXPECT_FALSE(pointer_inside) << "let go over another window, the toolkit still saw the pointer here";
            }
            if (open) {
                // The toolkit heard of the release: the next press offers again.
                EXPECT_FALSE(ed->state->jobs.drag_out.has_value());
                if (c.end != End::window_destroyed) {
                    EXPECT_TRUE(p.gui->show(p.plugin));
                    const int offered = offers;
                    move(200, 200);
                    loop_until([] { return false; }, 30);
                    XTestFakeButtonEvent(display, 1, True, CurrentTime);
                    XSync(display, False);
                    EXPECT_TRUE(loop_until([&] { return offers > offered; })) << "the toolkit still held the button";
                    XTestFakeButtonEvent(display, 1, False, CurrentTime);
                    XSync(display, False);
                    loop_until([] { return false; }, 30);
                }
                p.gui->destroy(p.plugin);
            }
            if (host_alive) XDestroyWindow(display, host);
            if (tooltip != 0) XDestroyWindow(display, tooltip);
            if (!target.gone) XDestroyWindow(display, target.win);
            XSync(display, False);
        }
        EXPECT_TRUE(nothing_grabbed()) << "a grab was left behind";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (threads_running() > threads_before && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LE(threads_running(), threads_before) << "a thread was left running";
        EXPECT_LE(descriptors_open(), descriptors_before) << "a descriptor was left open";
    }
    std::remove(kept.c_str());
}

TEST(EditorClose, EndsOpenGesturesAndHeldNotesEvenWithTheRingFull) {
    TestHost h;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    EditorState& st = *editor_of(*p.inst)->state;
    st.touched = {2, 5};
    st.jobs.held_notes.push_back({64, 1e9});  // not due yet: closing releases it anyway
    std::size_t filled = 0;
    while (filled + 1 < clap::k_param_event_slots &&
           p.inst->param_event_tx.push(clap::ParamEvent{clap::ParamEvent::set_value, 0, 0, 0, 0.0}))
        ++filled;
    const int before = h.flushes;
    p.gui->destroy(p.plugin);
    EXPECT_EQ(h.flushes, before + 1);
    ASSERT_EQ(p.inst->deferred_events.size(), 2u);  // one slot was left: the rest waits, in order
    clap::ParamEvent e;
    std::vector<clap::ParamEvent> got;
    while (p.inst->param_event_rx.pop(e))
        if (e.kind != clap::ParamEvent::set_value) got.push_back(e);
    clap::on_main_thread(*p.inst);
    while (p.inst->param_event_rx.pop(e)) got.push_back(e);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].kind, clap::ParamEvent::end_gesture);
    EXPECT_EQ(got[0].index, 5u);  // newest first
    EXPECT_EQ(got[1].kind, clap::ParamEvent::end_gesture);
    EXPECT_EQ(got[1].index, 2u);
    EXPECT_EQ(got[2].kind, clap::ParamEvent::note_off);
    EXPECT_EQ(got[2].note, 64);
}

// Another client dragging files over an editor window: it owns the XDND
// selection, sends the protocol's messages and serves the uri list.
struct DragSource {
    Display* d;
    ::Window to;
    ::Window src = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    std::string body;
    bool status = false, finished = false;
    int served = 0;
    DragSource(Display* display, ::Window target, std::string list) : d(display), to(target), body(std::move(list)) {
        XSetSelectionOwner(d, XInternAtom(d, "XdndSelection", False), src, CurrentTime);
    }
    ~DragSource() { XDestroyWindow(d, src); }
    void send(const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = to;
        e.xclient.message_type = XInternAtom(d, type, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(src);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, to, False, NoEventMask, &e);
        XSync(d, False);
    }
    void enter() { send("XdndEnter", 5L << 24, static_cast<long>(XInternAtom(d, "text/uri-list", False)), 0, 0); }
    void position(int rx, int ry) {
        send("XdndPosition", 0, (static_cast<long>(rx) << 16) | ry, CurrentTime,
             static_cast<long>(XInternAtom(d, "XdndActionCopy", False)));
    }
    // Answers what the target sent since the last call.
    void serve() {
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == XInternAtom(d, "XdndStatus", False))
                status = (ev.xclient.data.l[1] & 1) != 0;
            if (ev.type == ClientMessage && ev.xclient.message_type == XInternAtom(d, "XdndFinished", False))
                finished = (ev.xclient.data.l[1] & 1) != 0;
            if (ev.type == SelectionRequest) {
                const XSelectionRequestEvent& r = ev.xselectionrequest;
                XChangeProperty(d, r.requestor, r.property, XInternAtom(d, "text/uri-list", False), 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
                XEvent n{};
                n.xselection.type = SelectionNotify;
                n.xselection.requestor = r.requestor;
                n.xselection.selection = r.selection;
                n.xselection.target = r.target;
                n.xselection.property = r.property;
                n.xselection.time = r.time;
                XSendEvent(d, r.requestor, False, NoEventMask, &n);
                XSync(d, False);
                ++served;
            }
        }
    }
};

TEST_F(Window, FilesDroppedByAnotherClientReachThePanelsForHalfASecond) {
    TestHost h;
    Plugin p("pravolt", h);
    Editor* ed = embed(p);
    ASSERT_NE(ed, nullptr);
    ticks(p, h, 2);

    DragSource source(display, ed->window->window,
                      "file:///tmp/a.wav\r\n" + file_uri("/tmp/\xf0\x9f\x8e\xb5 b.flac") + "\r\n");
    source.enter();
    ticks(p, h, 1);
    source.position(200, 120);
    ticks(p, h, 1);
    source.send("XdndDrop", 0, CurrentTime, 0, 0);
    ticks(p, h, 1);
    for (int i = 0; i < 200 && !source.finished; ++i) {
        source.serve();
        ticks(p, h, 1);
    }
    EXPECT_TRUE(source.status);
    EXPECT_TRUE(source.finished);
    ASSERT_TRUE(ed->state->jobs.inbox.dropped.has_value());
    EXPECT_EQ(ed->state->jobs.inbox.dropped->paths,
              (std::vector<std::string>{"/tmp/a.wav", "/tmp/\xf0\x9f\x8e\xb5 b.flac"}));
    EXPECT_FALSE(ed->state->jobs.inbox.drag_hover.has_value());  // a drop ends the hover
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ticks(p, h, 1);
    EXPECT_FALSE(ed->state->jobs.inbox.dropped.has_value());  // gone after half a second
    p.gui->destroy(p.plugin);
}

TEST_F(Window, TwoEditorsDrawSideBySideAndOneSurvivesItsParentGoingFirst) {
    TestHost h1, h2;
    Plugin a("pravolt", h1), b("compressor", h2);
    ASSERT_TRUE(a.gui->create(a.plugin, "x11", false));
    ASSERT_TRUE(b.gui->create(b.plugin, "x11", false));
    ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1100, 700, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    const clap_window_t wa = parent();
    clap_window_t wb{};
    wb.api = CLAP_WINDOW_API_X11;
    wb.x11 = other;
    ASSERT_TRUE(a.gui->set_parent(a.plugin, &wa));
    ASSERT_TRUE(b.gui->set_parent(b.plugin, &wb));
    for (int i = 0; i < 3; ++i) {
        ticks(a, h1, 1);
        ticks(b, h2, 1);
    }
    EXPECT_FALSE(editor_of(*a.inst)->state->panel_failed);
    EXPECT_FALSE(editor_of(*b.inst)->state->panel_failed);
    // The host tears its window down before telling the plug-in.
    XDestroyWindow(display, other);
    XSync(display, False);
    ticks(b, h2, 2);
    ticks(a, h1, 2);
    b.gui->destroy(b.plugin);
    ticks(a, h1, 2);
    EXPECT_FALSE(editor_of(*a.inst)->state->panel_failed);
    a.gui->destroy(a.plugin);
}

// The window's pixels as 0xRRGGBB, read back from the server after the frame.
std::vector<std::uint32_t> grab(X11Window& w) {
    {
        GlScope scope(w);
        glFinish();
    }
    XSync(w.display, False);
    std::vector<std::uint32_t> out;
    XImage* img = XGetImage(w.display, w.window, 0, 0, static_cast<unsigned>(w.width), static_cast<unsigned>(w.height),
                            AllPlanes, ZPixmap);
    if (img == nullptr) return out;
    auto channel = [](unsigned long px, unsigned long mask) {
        if (mask == 0) return 0ul;
        int shift = 0;
        while (((mask >> shift) & 1ul) == 0) ++shift;
        return ((px & mask) >> shift) * 255ul / (mask >> shift);
    };
    out.reserve(static_cast<std::size_t>(w.width) * static_cast<std::size_t>(w.height));
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
            const unsigned long px = XGetPixel(img, x, y);
            out.push_back(static_cast<std::uint32_t>(channel(px, img->red_mask) << 16 | channel(px, img->green_mask) << 8 |
                                                     channel(px, img->blue_mask)));
        }
    XDestroyImage(img);
    return out;
}

// A panel whose frames differ as a live one's do: a shape that moves and
// changes colour over a layered background kept as a static layer, and an
// image whose texture the test replaces under the same name.
struct LivePanel {
    wx::Vec2 mover{40.0f, 40.0f};
    wx::Color colour = wx::Color::hex(0xff0000);
    wx::Color backdrop = wx::Color::hex(0x283040);
    float reach = 700.0f;  // right edge of two large flat shapes, one over the other
    float phase = 0.0f;    // of the graph's curve
    // A graph as the effect panels draw one: a curve over a translucent fill of
    // quads two pixels wide down to the base, fading as it goes down.
    void graph(const wx::Painter& p) const {
        constexpr float left = 720.0f, right = 1000.0f, base = 330.0f;
        std::vector<wx::MeshVertex> v;
        std::vector<std::uint32_t> idx;
        std::vector<wx::Vec2> curve;
        const wx::Color top = wx::Color::from_unmultiplied(220, 120, 60, 90), low = wx::Color::from_unmultiplied(220, 120, 60, 10);
        for (float x = left; x <= right; x += 2.0f) {
            const float y = 200.0f + 110.0f * std::sin(0.03f * x + phase);
            curve.push_back({x, y});
            const auto at = static_cast<std::uint32_t>(v.size());
            v.push_back({{x, y}, top});
            v.push_back({{x, base}, low});
            if (at >= 2)
                for (std::uint32_t k : {at - 2, at, at + 1, at - 2, at + 1, at - 1}) idx.push_back(k);
        }
        p.mesh(v, idx);
        p.polyline(curve, {2.0f, wx::Color::hex(0xe08040)});
    }
    void install(EditorState& st) {
        st.panel = [this](const wx::Ui& root, panel::PanelContext&) {
            const wx::Painter p = root.painter();
            const wx::Rect all = root.max_rect();
            p.rect_filled(all.expand(-4.0f), wx::CornerRadii::same(16.0f), backdrop);
            for (int i = 0; i < 40; ++i) {
                const float x = 20.0f + static_cast<float>(i % 8) * 70.0f, y = 120.0f + static_cast<float>(i / 8) * 40.0f;
                p.rect({{x, y}, {x + 60.0f, y + 30.0f}}, wx::CornerRadii::same(5.0f), wx::Color::from_unmultiplied(90, 110, 160, 200),
                       wx::Stroke{1.5f, wx::Color::hex(0xc0c8e0)});
                p.text({x + 4.0f, y + 8.0f}, wx::Align2::left_top(), "12.5 dB", {11.0f}, wx::Color::hex(0xf0f0f0));
            }
            p.end_static_layer();
            p.rect_filled(wx::Rect::from_min_size(mover, {30.0f, 20.0f}), wx::CornerRadii::same(4.0f), colour);
            // Under the opaque one, hidden wherever it covers: a stripe that changes every step.
            p.rect_filled({{100.0f, 420.0f}, {600.0f, 460.0f}}, {}, colour);
            p.rect_filled({{60.0f, 330.0f}, {reach, 580.0f}}, wx::CornerRadii::same(12.0f), wx::Color::hex(0x3a5a30));
            p.rect_filled({{84.5f, 351.25f}, {reach - 30.0f, 560.0f}}, {}, wx::Color::from_unmultiplied(200, 200, 255, 60));
            graph(p);
            // A translucent layer over the mover's whole path.
            p.rect_filled({{0.0f, 30.0f}, {all.max.x, 70.0f}}, {}, wx::Color::from_unmultiplied(255, 255, 255, 40));
            if (auto id = root.ctx().find_texture("swatch")) p.image(*id, {{600.0f, 20.0f}, {640.0f, 60.0f}}, 0.0f, {{0, 0}, {1, 1}});
        };
    }
};

void load_swatch(EditorState& st, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 16; ++i) px.insert(px.end(), {r, g, b, 255});
    st.toolkit.load_texture("swatch", 4, 4, std::move(px));
}

// An editor at the smallest size showing `panel` in a window shown in
// `parent`; null when it cannot open.
Editor* open_live(Plugin& p, LivePanel& panel, const clap_window_t& parent, double scale = 1.0) {
    const auto w = static_cast<std::uint32_t>(1040 * scale), h = static_cast<std::uint32_t>(600 * scale);
    if (!p.gui->create(p.plugin, "x11", false) || !p.gui->set_scale(p.plugin, scale) || !p.gui->set_size(p.plugin, w, h))
        return nullptr;
    Editor* ed = editor_of(*p.inst);
    panel.install(*ed->state);
    load_swatch(*ed->state, 0, 0, 255);
    if (!p.gui->set_parent(p.plugin, &parent) || !p.gui->show(p.plugin)) return nullptr;
    return ed;
}

bool reddish(std::uint32_t c) { return (c >> 16 & 0xff) > 200 && (c >> 8 & 0xff) < 90 && (c & 0xff) < 90; }
bool greenish(std::uint32_t c) { return (c >> 8 & 0xff) > 200 && (c >> 16 & 0xff) < 90 && (c & 0xff) < 90; }

void Window::expect_still(Plugin& p, TestHost& h, X11Window& win, const std::vector<std::uint32_t>& shown) {
    ticks(p, h, 1);
    EXPECT_EQ(last_paint(*win.painter).pixels, 0);
    EXPECT_TRUE(grab(win) == shown);
}

TEST_F(Window, FramesThatRedrawOnlyWhatChangedShowTheSamePixelsAsWholeRedraws) {
    XResizeWindow(display, top, 1600, 950);  // room for the scaled window: the grab must see all of it
    XSync(display, False);
    struct Case {
        bool swapped;
        double scale;
    };
    for (const Case c : {Case{false, 1.0}, Case{true, 1.0}, Case{false, 1.5}}) {
        const bool swapped = c.swapped;
        SCOPED_TRACE(swapped ? "whole frames swapped" : "changed rectangles copied");
        SCOPED_TRACE(c.scale);
        TestHost h;
        Plugin p("pravolt", h);
        LivePanel panel;
        Editor* ed = open_live(p, panel, parent(), c.scale);
        ASSERT_NE(ed, nullptr);
        X11Window& win = *ed->window;
        ASSERT_EQ(win.width, static_cast<int>(1040 * c.scale));
        if (swapped) win.copy_sub_buffer = nullptr;  // as on a driver without the copy
        ticks(p, h, 3);
        const std::size_t whole = static_cast<std::size_t>(win.width) * static_cast<std::size_t>(win.height);
        for (int step = 1; step <= 4; ++step) {
            SCOPED_TRACE(step);
            const wx::Vec2 before = panel.mover;
            panel.mover = {40.0f + 90.0f * static_cast<float>(step), 40.0f};
            panel.colour = wx::Color::hex(step % 2 == 0 ? 0xff0000 : 0x00ff00);
            panel.reach = 700.0f + 37.3f * static_cast<float>(step);
            panel.phase = 0.7f * static_cast<float>(step);
            if (step == 3) load_swatch(*ed->state, 0, 255, 0);  // new pixels under the same texture name
            if (step == 2) panel.backdrop = wx::Color::hex(0x304028);  // a new look of the static layer
            ticks(p, h, 1);
            const PaintStats partial = last_paint(*win.painter);
            EXPECT_FALSE(partial.full);
            if (step == 2) {
                EXPECT_GT(partial.static_pixels, 0);
            } else {
                EXPECT_EQ(partial.static_pixels, 0);  // the backdrop under the change is copied, not drawn
            }
            EXPECT_GT(partial.pixels, 0);
            if (step != 2) {
                EXPECT_LT(static_cast<std::size_t>(partial.pixels), whole / 2);
            }
            // The graph's tall fill quads are redrawn in columns of tiles, which cut them least.
            if (step != 2) {
                EXPECT_TRUE(std::any_of(partial.damaged.begin(), partial.damaged.end(), [&](const PixelRect& r) {
                    return r.x0 >= static_cast<int>(700 * c.scale) && r.y1 - r.y0 > 3 * (r.x1 - r.x0);
                }));
            }
            const std::vector<std::uint32_t> kept = grab(win);
            ASSERT_EQ(kept.size(), whole);
            auto at = [&](const std::vector<std::uint32_t>& img, wx::Vec2 v) {  // v in logical pixels
                const auto x = static_cast<std::size_t>(v.x * c.scale), y = static_cast<std::size_t>(v.y * c.scale);
                return img[y * static_cast<std::size_t>(win.width) + x];
            };
            const std::uint32_t moved = at(kept, {panel.mover.x + 15.0f, panel.mover.y + 10.0f});
            EXPECT_TRUE(step % 2 == 0 ? reddish(moved) : greenish(moved)) << std::hex << moved;
            const std::uint32_t left = at(kept, {before.x + 15.0f, before.y + 10.0f});
            EXPECT_FALSE(reddish(left) || greenish(left)) << std::hex << left;  // nothing left behind
            const std::uint32_t back = at(kept, {300.0f, 100.0f});
            EXPECT_EQ(back, step >= 2 ? 0x304028u : 0x283040u) << std::hex << back;
            // The kept backdrop stands where it was drawn, not mirrored by its copy.
            const std::uint32_t box = at(kept, {25.0f, 125.0f}), below = at(kept, {25.0f, 475.0f});
            EXPECT_NE(box, back) << std::hex << box;
            EXPECT_EQ(below, back) << std::hex << below;
            const std::uint32_t swatch = at(kept, {620.0f, 40.0f});
            EXPECT_TRUE(step >= 3 ? greenish(swatch) : (swatch & 0xff) > 200) << std::hex << swatch;

            invalidate_picture(*win.painter);
            ticks(p, h, 1);
            EXPECT_TRUE(last_paint(*win.painter).full);
            const std::vector<std::uint32_t> redrawn = grab(win);
            ASSERT_EQ(redrawn.size(), kept.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < kept.size(); ++i) differing += kept[i] != redrawn[i];
            EXPECT_EQ(differing, 0u);

            // Solid shapes drawn without sampling the atlas's white texel give the same pixels as sampling it.
            set_plain_fills(*win.painter, false);
            invalidate_picture(*win.painter);
            ticks(p, h, 1);
            set_plain_fills(*win.painter, true);
            const std::vector<std::uint32_t> sampled = grab(win);
            ASSERT_EQ(sampled.size(), kept.size());
            std::size_t unlike = 0;
            for (std::size_t i = 0; i < kept.size(); ++i) unlike += sampled[i] != redrawn[i];
            EXPECT_EQ(unlike, 0u);
        }
        expect_still(p, h, win, grab(win));  // a frame like the last leaves the window as it was
        p.gui->destroy(p.plugin);
    }
}

TEST_F(Window, ANewSizeRedrawsTheWholeWindowAndHidingShowsItAgainWhole) {
    TestHost h;
    Plugin p("pravolt", h);
    LivePanel panel;
    Editor* ed = open_live(p, panel, parent());
    ASSERT_NE(ed, nullptr);
    X11Window& win = *ed->window;
    ticks(p, h, 3);
    EXPECT_EQ(last_paint(*win.painter).pixels, 0);
    ASSERT_TRUE(p.gui->set_size(p.plugin, 1200, 700));
    panel.mover = {1100.0f, 640.0f};  // only inside the larger window
    ASSERT_TRUE(ticks_until(p, h, [&] { return win.width == 1200 && win.height == 700; }));
    EXPECT_TRUE(last_paint(*win.painter).full);  // the tick that saw the new size
    const std::vector<std::uint32_t> img = grab(win);
    ASSERT_EQ(img.size(), 1200u * 700u);
    EXPECT_TRUE(reddish(img[650u * 1200u + 1115u])) << std::hex << img[650u * 1200u + 1115u];
    EXPECT_NE(img[690u * 1200u + 1190u], 0u);  // the new edge is painted, not left black
    // After hiding, the server's copy of the window is gone: the frame after
    // its exposure presents all of it, though nothing in it changed.
    ASSERT_TRUE(p.gui->hide(p.plugin));
    XSync(win.display, False);  // the window's events are queued before the tick
    ticks(p, h, 1);
    EXPECT_FALSE(win.mapped);
    ASSERT_TRUE(p.gui->show(p.plugin));
    XSync(win.display, False);
    expect_still(p, h, win, img);
    p.gui->destroy(p.plugin);
}

// While another client drags a song over the mix-reference editor the panel
// shows its drop mark (a teal outline round the whole panel); the offered
// list is read before the drop, and the mark goes when the drag leaves.
TEST_F(Window, FilesHoveringFromAnotherClientShowTheDropMarkUntilTheDragLeaves) {
    TestHost h;
    Plugin p("mireth", h);
    Editor* ed = embed(p);
    ASSERT_NE(ed, nullptr);
    ticks(p, h, 3);
    auto teal = [&] {
        const std::vector<std::uint32_t> img = grab(*ed->window);
        return std::count_if(img.begin(), img.end(), [](std::uint32_t c) {
            const int r = c >> 16 & 0xff, g = c >> 8 & 0xff, b = c & 0xff;
            return g > 100 && g > r + 50 && b > r + 40;
        });
    };
    const auto before = teal();
    const auto& hover = ed->state->jobs.inbox.drag_hover;
    EXPECT_FALSE(hover.has_value());

    DragSource source(display, ed->window->window, "file:///tmp/Late%20Train.wav\r\n");
    source.enter();
    ticks(p, h, 1);
    ASSERT_TRUE(hover.has_value());
    EXPECT_TRUE(hover->files);
    source.position(240, 150);
    ticks(p, h, 1);
    for (int i = 0; i < 200 && (!hover || hover->paths.empty()); ++i) {
        source.serve();
        ticks(p, h, 1);
    }
    ASSERT_TRUE(hover.has_value());
    EXPECT_TRUE(source.status);
    EXPECT_EQ(source.served, 1);  // asked for once while hovering
    EXPECT_EQ(hover->paths, std::vector<std::string>{"/tmp/Late Train.wav"});
    EXPECT_FLOAT_EQ(hover->x, 240.0f);
    EXPECT_FLOAT_EQ(hover->y, 150.0f);
    source.position(260, 170);  // moving on asks for nothing new
    ticks(p, h, 2);
    source.serve();
    EXPECT_EQ(source.served, 1);
    EXPECT_FLOAT_EQ(hover->x, 260.0f);
    const auto during = teal();
    const auto perimeter = 2 * (ed->window->width + ed->window->height);
    EXPECT_GT(during, before + perimeter / 2) << before << " teal pixels before";
    EXPECT_FALSE(ed->state->jobs.inbox.dropped.has_value());

    source.send("XdndLeave", 0, 0, 0, 0);
    ticks(p, h, 2);
    EXPECT_FALSE(hover.has_value());
    EXPECT_FALSE(ed->state->jobs.inbox.dropped.has_value());  // nothing was dropped
    const auto after = teal();
    EXPECT_LT(std::abs(after - before), perimeter / 8) << during << " while hovering";
    p.gui->destroy(p.plugin);
}

// Real clicks on the mix reference's genre box: the first opens its list, the
// second closes it, and the window shows again what it showed before.
TEST_F(Window, TwoClicksOnTheGenreBoxLeaveTheMixReferenceAsItWas) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("mireth", h);
    Editor* ed = embed(p);
    ASSERT_NE(ed, nullptr);
    ticks(p, h, 3);
    // The box spans L + 100 to L + 278 and the COMPARE WITH row from m + 46, 30 high.
    const int m = ed->window->width >= 1100 ? 18 : 14;
    auto at = [&](int x, int y) {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
        ticks(p, h, 2);
    };
    auto click = [&] {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        ticks(p, h, 2);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        ticks(p, h, 4);
    };
    at(m + 189, m + 61);
    ticks(p, h, 3);
    const std::vector<std::uint32_t> before = grab(*ed->window);
    click();
    EXPECT_FALSE(grab(*ed->window) == before) << "the list is open";
    click();
    EXPECT_TRUE(grab(*ed->window) == before) << "the list is closed again";
    p.gui->destroy(p.plugin);
}

// The mix reference on an activated instance whose transport has not played a
// block: its meter record still holds zeros, and the LOUDNESS card shows its
// dash forms, not a full-scale "0.0 LUFS" and a red "0.0 dBTP".
TEST_F(Window, TheMixReferenceShowsNoReadingBeforeItsFirstBlock) {
    TestHost h;
    Plugin p("mireth", h);
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000.0, 32, 1024));
    ASSERT_NE(p.inst->shared->taps.load(), nullptr);
    Editor* ed = embed(p);
    ASSERT_NE(ed, nullptr);
    ticks(p, h, 4);
    const std::vector<std::uint32_t> img = grab(*ed->window);
    const int w = ed->window->width, ht = ed->window->height;
    ASSERT_EQ(img.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(ht));
    const LoudnessCardPixels card = loudness_card_pixels(w, ht, [&](int x, int y) {
        const std::uint32_t c = img[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
        return std::array<int, 3>{int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff)};
    });
    EXPECT_EQ(card.over_red, 0) << "a red true peak";
    EXPECT_EQ(card.light, 0) << "a light integrated figure";
    EXPECT_GT(card.dim, 8) << "the dash";
    p.gui->destroy(p.plugin);
    p.plugin->deactivate(p.plugin);
}

// A real wheel over the open destination picker scrolls the picker's list and
// not the destination list that lies beneath it.
TEST_F(Window, TheWheelOverTheDestinationPickerScrollsOnlyThePicker) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    TestHost h;
    Plugin p("vasp", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    Editor* ed = editor_of(*p.inst);
    ASSERT_NE(ed, nullptr);
    if (!ed->state->memory.vasp) ed->state->memory.vasp = panel::new_vasp_panel_memory();
    panel::VaspPanelMemory& vm = *ed->state->memory.vasp;
    vm.view = panel::VaspView::mod;
    vm.selected_source = 5;
    // LFO 1 takes all 32 slots, so its destination list overflows; every rack
    // effect on, so the picker's list does.
    json::Value mods = json::Value::array();
    const auto dests = vasp_mod_destinations();
    for (std::size_t i = 0; i < 32; ++i)
        mods.push_back(json::Value{{"from", "lfo1"}, {"to", std::string(panel::vasp_row_key(dests[i]))}, {"amount", 0.1}});
    json::Value params = json::Value::object();
    for (const char* unit : {"dist", "filter", "chorus", "phaser", "flanger", "eq", "comp", "delay", "reverb"})
        params[std::string("fx_") + unit + "_on"] = 1.0;
    const json::Value patch{{"track", "plugin"}, {"mods", mods}, {"params", params}};
    bool patched = false;
    const PanelFunction panel = ed->state->panel;
    ed->state->panel = [&patched, panel, patch](const wx::Ui& root, panel::PanelContext& ctx) {
        if (!std::exchange(patched, true)) {
            EXPECT_FALSE(panel::run_panel_command(ctx, "synth_patch", patch).is_error());
        }
        panel(root, ctx);
    };
    const clap_window_t w = parent();
    ASSERT_TRUE(p.gui->set_parent(p.plugin, &w));
    ticks(p, h, 4);
    auto wheel_down = [&] {
        XTestFakeButtonEvent(display, 5, True, CurrentTime);
        XTestFakeButtonEvent(display, 5, False, CurrentTime);
        XSync(display, False);
        ticks(p, h, 3);
    };
    // Over the destination list: the middle column's foot.
    const int x = 212 + 10 + 120, y = ed->window->height - 22 - 60;
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
    ticks(p, h, 3);
    wheel_down();
    EXPECT_TRUE(ticks_until(p, h, [&] { return vm.destination_scroll > 0.0f; }));
    vm.destination_scroll = 0.0f;
    vm.picker_open = true;
    ticks(p, h, 3);
    wheel_down();
    EXPECT_TRUE(ticks_until(p, h, [&] { return vm.picker_scroll > 0.0f; }));
    EXPECT_TRUE(vm.picker_open);
    EXPECT_EQ(vm.destination_scroll, 0.0f);
    p.gui->destroy(p.plugin);
}

// The frame-capture extension keeps the next painted frame exactly as the
// window then shows it, whether whole frames are swapped or changed
// rectangles copied; without a window it refuses, and a buffer too short
// for the pixels gets the size alone.
TEST_F(Window, TheFrameCaptureKeepsTheNextPaintedFrameAsTheWindowShowsIt) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "whole frames swapped" : "changed rectangles copied");
        TestHost h;
        Plugin p("pravolt", h);
        const auto* capture = static_cast<const quelvor_plugin_frame_capture_t*>(
            p.plugin->get_extension(p.plugin, QUELVOR_EXT_FRAME_CAPTURE));
        ASSERT_NE(capture, nullptr);
        std::uint32_t w = 0, hh = 0;
        EXPECT_FALSE(capture->request(p.plugin));  // no editor
        ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
        EXPECT_FALSE(capture->request(p.plugin));  // no window
        EXPECT_FALSE(capture->get(p.plugin, &w, &hh, nullptr, 0));
        const clap_window_t parent_window = parent();
        ASSERT_TRUE(p.gui->set_parent(p.plugin, &parent_window));
        X11Window& win = *editor_of(*p.inst)->window;
        if (swapped) win.copy_sub_buffer = nullptr;
        ticks(p, h, 3);
        ASSERT_TRUE(capture->request(p.plugin));
        EXPECT_FALSE(capture->get(p.plugin, &w, &hh, nullptr, 0));  // kept only once painted
        ticks(p, h, 1);
        ASSERT_TRUE(capture->get(p.plugin, &w, &hh, nullptr, 0));
        ASSERT_EQ(w, static_cast<std::uint32_t>(win.width));
        ASSERT_EQ(hh, static_cast<std::uint32_t>(win.height));
        std::vector<std::uint8_t> short_buffer(16, 0xab);
        EXPECT_TRUE(capture->get(p.plugin, &w, &hh, short_buffer.data(), short_buffer.size()));
        EXPECT_EQ(std::count(short_buffer.begin(), short_buffer.end(), 0xab), 16);
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * hh * 4);
        ASSERT_TRUE(capture->get(p.plugin, &w, &hh, rgba.data(), rgba.size()));
        const std::vector<std::uint32_t> shown = grab(win);
        ASSERT_EQ(shown.size() * 4, rgba.size());
        std::size_t differing = 0, translucent = 0, unlike_first = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const std::uint8_t* px = rgba.data() + i * 4;
            const std::uint32_t rgb = std::uint32_t(px[0]) << 16 | std::uint32_t(px[1]) << 8 | px[2];
            differing += rgb != shown[i];
            translucent += px[3] != 255;
            unlike_first += shown[i] != shown[0];
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(translucent, 0u);
        EXPECT_GT(unlike_first, shown.size() / 2);  // the faceplate, not a cleared window
        p.gui->destroy(p.plugin);
    }
}

// Where the row's panel draws `text` in the editor's window, in pixels: the
// same panel drawn once without a window, at the window's logical size.
std::optional<std::pair<int, int>> where_drawn(Plugin& p, const Editor& ed, const char* row, const char* text) {
    const double s = ed.window_scale;
    const float lw = static_cast<float>(ed.window->width / s), lh = static_cast<float>(ed.window->height / s);
    wx::Harness ui({lw, lh});
    std::vector<std::uint32_t> touched;
    panel::PanelJobs jobs;
    panel::PanelMemory memory = panel::make_panel_memory(row);
    panel::PanelContext ctx{*p.inst, touched, jobs, nullptr, 0.0, false};
    const wx::FrameOutput drawn =
        ui.frame([&](wx::Ui& root) { panel::draw_panel_switch(root, memory, ctx, panel::PanelColours{}, 0.0); });
    const panel::testing::FoundShape label = panel::testing::find_text(drawn, text);
    if (!label) return std::nullopt;
    const wx::Vec2 at = label->rect.center();
    return std::pair{static_cast<int>(std::lround(at.x * s)), static_cast<int>(std::lround(at.y * s))};
}

// The footer strip's pixels in the error colour #e06a5e, also where the
// text's edges blend it with the footer.
std::size_t footer_error_pixels(const Editor& ed) {
    const int footer_top = static_cast<int>((ed.window->height / ed.window_scale - 22.0) * ed.window_scale);
    const std::vector<std::uint32_t> px = grab(*ed.window);
    std::size_t n = 0;
    for (int y = footer_top; y < ed.window->height; ++y)
        for (int x = 0; x < ed.window->width; ++x) {
            const std::uint32_t v =
                px[static_cast<std::size_t>(y) * static_cast<std::size_t>(ed.window->width) + static_cast<std::size_t>(x)];
            const int r = static_cast<int>(v >> 16), g = static_cast<int>((v >> 8) & 0xff), b = static_cast<int>(v & 0xff);
            n += r >= 0x60 && r - g >= 40 && r - b >= 40;
        }
    return n;
}

// On a desktop without the helper programs, a real click on a file button
// (no zenity or kdialog) or on a panel's link or link button (no xdg-open, or
// one that fails as soon as it starts) shows why nothing opened on the
// panel's status line, in the error colour.
TEST_F(Window, AFileButtonOrALinkWithNoHelperProgramSaysWhyOnTheStatusLine) {
    if (!has_xtest()) GTEST_SKIP() << "no XTEST";
    const std::string no_link = std::string("cannot open the link: ") + platform::k_no_url_handler;
    const struct {
        const char* row;
        const char* label;
        std::string why;
        const char* key;  // the dialog's reply, which the panel must not take; none for a link
        const char* opener = nullptr;  // the one line of an xdg-open on PATH; none: no program at all
    } cases[] = {{"pelk", "Open audio file\u2026", k_no_dialog_tool, "pelk_pick"},
                 {"lurra", "Open audio\u2026", k_no_dialog_tool, "lurra_open"},
                 {"fenlowe", "Open audio file\u2026", k_no_dialog_tool, "fnw_open"},
                 {"compressor", "made by Quelvor, the free DAW", no_link, nullptr},
                 {"mireth", "Match it in Quelvor  \u2197", no_link, nullptr},
                 {"compressor", "made by Quelvor, the free DAW",
                  "cannot open the link: xdg-open failed (exit status 3)", nullptr, "exit 3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.opener != nullptr ? std::string(", xdg-open: ") + c.opener : ""));
        testing::TempDir programs{"quelvor-opener"};
        if (c.opener != nullptr) {
            std::FILE* f = std::fopen((programs.path() / "xdg-open").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fprintf(f, "#!/bin/sh\n%s\n", c.opener);
            std::fclose(f);
            std::filesystem::permissions(programs.path() / "xdg-open", std::filesystem::perms::owner_all);
        }
        testing::TempSettings settings;
        TestHost h;
        Plugin p(c.row, h);
        Editor* ed = open_editor_then(p, parent(), [](Editor&, panel::PanelContext&) {});
        ASSERT_NE(ed, nullptr);
        ticks(p, h, 4);
        const auto at = where_drawn(p, *ed, c.row, c.label);
        ASSERT_TRUE(at) << "no " << c.label;
        const std::size_t before = footer_error_pixels(*ed);

        ASSERT_TRUE(status_after_click_with_no_programs(p, h, *ed, *at, programs.path().string()))
            << "the click left the status line empty";
        EXPECT_EQ(ed->state->jobs.status->text, c.why);
        EXPECT_TRUE(ed->state->jobs.status->error);
        if (c.key != nullptr) {
            EXPECT_FALSE(ed->state->jobs.inbox.replies.contains(c.key)) << "the panel took its error reply";
        }
        ticks(p, h, 2);
        EXPECT_GT(footer_error_pixels(*ed), before + 20) << "the footer shows the text in the error colour";
        p.gui->destroy(p.plugin);
    }
}

TEST_F(Window, AHostWithoutTimersGetsNoWindowAndOneLogLine) {
    TestHost h;
    h.with_timer = false;
    Plugin p("pravolt", h);
    ASSERT_TRUE(p.gui->create(p.plugin, "x11", false));
    const clap_window_t w = parent();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(p.gui->set_parent(p.plugin, &w));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("quelvor: plugin window: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_FALSE(p.gui->show(p.plugin));
}

}  // namespace
}  // namespace quelvor::gui
