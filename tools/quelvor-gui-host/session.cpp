// quelvor-gui-host: opens a CLAP plug-in's editor in a top-level window (on
// Linux a virtual X display under Xvfb in CI, on Windows a window under wine),
// drives it with synthetic input from a small script, grabs the window to
// PNG and writes a JSON log of what the plug-in did: parameter gestures and
// values, host calls, GUI answers and saved state.
//
//   quelvor-gui-host <plugin.clap> [--id ID] [--script FILE | --do "STEP; STEP"]
//                    [--scale S] [--size WxH] [--no-timer-support]
// (--no-timer-support: the host offers the plug-in no timer-support extension)
//
// Steps (coordinates in the editor's physical pixels):
//   wait MS | move X Y | down [BUTTON] | up [BUTTON] | click X Y [BUTTON]
//   dblclick X Y | drag X1 Y1 X2 Y2 [STEPS] | scroll X Y LINES | key KEYSYM
//   type TEXT (the rest of the step, ASCII)
//   grab FILE.png | frame FILE.png | state FILE | hide | show | resize W H | reopen | frames N
// (grab: the window as the screen shows it; frame: the editor's next frame as
// its painter drew it, through the plug-in's frame-capture extension)
#include "session.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <sstream>

#include "files/file_status.h"
#include "files/utf8_path.h"
#include "os/program_arguments.h"
#include "text/number_text.h"

namespace qgui {

namespace {

// Looks the id up in the list that run_gui_host takes once after loading. An id that is not in it
// is written as its number, so the log still tells parameters apart.
std::string param_name(const Session& s, clap_id id) {
    for (const auto& p : s.params)
        if (p.id == id) return p.name;
    return std::to_string(id);
}

// ---- draining the plug-in's parameter events ------------------------------------
uint32_t no_events(const clap_input_events_t*) { return 0; }
// CLAP's input list needs both functions. With a count of zero no index is valid, so null is the
// one answer this can give.
const clap_event_header_t* no_event(const clap_input_events_t*, uint32_t) { return nullptr; }

// Receives what the plug-in pushes during flush_params, whose `ctx` carries the Session. It
// returns true even for events it does not log, because false would tell the plug-in that the list
// took no event.
bool log_event(const clap_output_events_t* list, const clap_event_header_t* e) {
    auto* s = static_cast<Session*>(list->ctx);
    // Type numbers have a meaning only within their event space, so the comparisons below hold for
    // core events alone.
    if (e->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) {
        // The header is the first member of each CLAP event struct, so once the type is known the
        // pointer can be cast to the full event.
        auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
        s->log.push_back({{"event", e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "gesture_begin" : "gesture_end"},
                          {"param", param_name(*s, g->param_id)}});
    } else if (e->type == CLAP_EVENT_PARAM_VALUE) {
        auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        s->log.push_back({{"event", "value"}, {"param", param_name(*s, v->param_id)}, {"value", v->value}});
    } else if (e->type == CLAP_EVENT_NOTE_ON || e->type == CLAP_EVENT_NOTE_OFF) {
        auto* n = reinterpret_cast<const clap_event_note_t*>(e);
        s->log.push_back({{"event", e->type == CLAP_EVENT_NOTE_ON ? "note_on" : "note_off"}, {"key", n->key}});
    }
    return true;
}

// Offers the plug-in no input and collects its pending output through log_event. Both lists live
// on the stack, so they are valid for this one call and no longer.
void flush_params(Session& s) {
    if (s.inst.params == nullptr || s.inst.params->flush == nullptr) return;
    clap_input_events_t in{&s, no_events, no_event};
    clap_output_events_t out{&s, log_event};
    s.inst.params->flush(s.inst.plugin, &in, &out);
}

// Rebuilds the due list from the host's registered timers. A known id keeps its deadline; without
// that, run_for, which calls this twice per pass, would push the deadline back each time and the
// timer would never come due.
void sync_timers(Session& s) {
    // New timers start now; removed ones are forgotten.
    std::vector<std::pair<clap_id, clock_type::time_point>> next;
    for (auto& [id, period] : s.host.timers) {
        auto it = std::find_if(s.timer_due.begin(), s.timer_due.end(), [&](auto& t) { return t.first == id; });
        // A timer of 30 ms seen here for the first time is due 30 ms from now, not at once.
        next.emplace_back(id, it != s.timer_due.end() ? it->second : clock_type::now() + std::chrono::milliseconds(period));
    }
    s.timer_due = std::move(next);
}

}  // namespace

// Passes through waiting, timers, the main-thread callback, the parameter flush and the desk's
// queue until the time is up. The check stands at the end, so even 0 ms makes one full pass. The
// steps call this after input to let the editor react.
void run_for(Session& s, int ms) {
    const auto end = clock_type::now() + std::chrono::milliseconds(ms);
    do {
        sync_timers(s);
        auto now = clock_type::now();
        // Sleeps until the end or the nearest timer, whichever comes first: with 40 ms left and a
        // timer due in 16, the wait is 16 ms.
        auto wake = end;
        for (auto& t : s.timer_due) wake = std::min(wake, t.second);
        int timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count());
        // An overdue timer makes the difference negative; the clamp turns that into a wait of
        // zero.
        s.desk->wait(s, std::max(timeout, 0));
        now = clock_type::now();
        // Brings the list back in step with the host's timers, should they have changed during the
        // wait.
        sync_timers(s);
        // Walks a copy, because the deadlines in `timer_due` itself are rewritten inside the loop.
        for (auto& t : std::vector(s.timer_due)) {
            if (t.second > now) continue;
            for (auto& [id, period] : s.host.timers)
                if (id == t.first) {
                    // The next deadline is set before the call and counts from now, not from the
                    // missed one. A 16 ms timer that is 50 ms late thus fires once, and not three
                    // times to catch up.
                    for (auto& d : s.timer_due)
                        if (d.first == id) d.second = now + std::chrono::milliseconds(period);
                    if (s.inst.timer != nullptr) s.inst.timer->on_timer(s.inst.plugin, id);
                }
        }
        // The exchange clears the request before the call, so one made from within on_main_thread
        // stays set for a later pass.
        if (s.host.callback_requested.exchange(false)) s.inst.plugin->on_main_thread(s.inst.plugin);
        // Comes after the timers and the callback, so that parameter changes they cause reach the
        // log in the same pass.
        flush_params(s);
        s.desk->pump();
    } while (clock_type::now() < end);
}

namespace {

// ---- the editor -------------------------------------------------------------------
bool open_gui(Session& s, std::uint32_t want_w, std::uint32_t want_h) {
    // The false asks for an embedded editor, not a floating one. When create fails there is
    // nothing to destroy yet.
    if (!s.gui->create(s.inst.plugin, s.desk->api(), false)) return false;
    s.gui->set_scale(s.inst.plugin, s.scale);
    // Zero for either side means no wish, and the editor keeps its own size; "reopen" uses this.
    if (want_w > 0 && want_h > 0) {
        std::uint32_t w = want_w, h = want_h;
        // Lets the plug-in change the wished size to one it can take before that size is set.
        s.gui->adjust_size(s.inst.plugin, &w, &h);
        s.gui->set_size(s.inst.plugin, w, h);
    }
    std::uint32_t w = 0, h = 0;
    // Asks for the size again instead of trusting the wish, since the plug-in may have settled on
    // another. The top-level window is made to this answer.
    s.gui->get_size(s.inst.plugin, &w, &h);
    clap_window_t win{};
    win.api = s.desk->api();
    // The top-level window must come first, as it fills `win`, which set_parent hands to the
    // plug-in. If either fails, the editor is destroyed so that create does not stay unpaired.
    if (!s.desk->top_window(w, h, win) || !s.gui->set_parent(s.inst.plugin, &win)) {
        s.gui->destroy(s.inst.plugin);
        return false;
    }
    s.gui->show(s.inst.plugin);
    s.gui_open = true;
    s.log.push_back({{"event", "open"}, {"width", w}, {"height", h}});
    return true;
}

// Does nothing when no editor is open, so run_gui_host can call it after a script that failed in
// the middle of "reopen". The thread count is taken after destroy and shows what the editor left
// running.
void close_gui(Session& s) {
    if (!s.gui_open) return;
    s.gui->destroy(s.inst.plugin);
    s.gui_open = false;
    s.log.push_back({{"event", "closed"}, {"threads", s.desk->thread_count()}});
}

// Expects `rgb` to hold w * h * 3 bytes, rows top down without padding. Returns false when
// opening, encoding or closing the file fails.
bool write_png(const std::string& path, int w, int h, const std::vector<unsigned char>& rgb) {
    FILE* f = quelvor::platform::open_stdio_file(quelvor::platform::path_from_utf8(path), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp. A failure in any write call below
    // therefore lands in this branch, which frees the structs and closes the file.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The row offset is computed in size_t so that a large picture does not overflow int. At a
    // width of 100, row 2 starts at byte 600.
    for (int y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + static_cast<std::size_t>(y) * w * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
    return std::fclose(f) == 0;
}

// Needs at least one pixel, since it reads the first three bytes; both callers turn away empty
// pictures. The count is of pixels unlike the first, not of colours: for red, blue, green, red it
// is 2. Zero means one flat colour, which is how a blank window shows in the log.
ojson picture_report(const char* event, const std::string& path, int width, int height,
                     const std::vector<unsigned char>& rgb) {
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2]) ++distinct;
    return {{"event", event}, {"file", path}, {"width", width}, {"height", height},
            {"first_pixel", {rgb[0], rgb[1], rgb[2]}}, {"pixels_unlike_first", distinct}};
}

// The report is filled before the file is written, but run_steps logs it only when this returns
// true.
bool grab(Session& s, const std::string& path, ojson& report) {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    if (!s.desk->grab(width, height, rgb) || width <= 0 || height <= 0) return false;
    report = picture_report("grab", path, width, height, rgb);
    return write_png(path, width, height, rgb);
}

// The editor's next painted frame; false with the reason in `error`.
bool capture_frame(Session& s, const std::string& path, ojson& report, std::string& error) {
    // Sets the reason and yields false, so that each check below can end in one return.
    const auto fail = [&error](std::string why) {
        error = std::move(why);
        return false;
    };
    const auto* capture = static_cast<const quelvor_plugin_frame_capture_t*>(
        s.inst.plugin->get_extension(s.inst.plugin, QUELVOR_EXT_FRAME_CAPTURE));
    if (capture == nullptr) return fail("the plug-in offers no frame capture");
    if (!s.gui_open || !capture->request(s.inst.plugin)) return fail("no editor window to capture");
    std::uint32_t w = 0, h = 0;
    // A null buffer asks just for the size. Each failed try runs the loop for 20 ms, because the
    // editor can paint only while its timers and events are served; 100 tries make the 2 s of the
    // message below.
    for (int tries = 0; tries < 100 && !capture->get(s.inst.plugin, &w, &h, nullptr, 0); ++tries) run_for(s, 20);
    if (w == 0 || h == 0) return fail("the editor painted no frame within 2 s");
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    std::vector<unsigned char> rgba(pixels * 4), rgb(pixels * 3);
    // Reading the pixels gives the size anew. If it no longer covers as many pixels as the buffers
    // were made for, the frame is refused.
    if (!capture->get(s.inst.plugin, &w, &h, rgba.data(), rgba.size()) ||
        static_cast<std::size_t>(w) * h != pixels)
        return fail("the captured frame changed while it was read");
    // Drops the fourth byte of each pixel: pixel 2 is copied from byte 8 to byte 6.
    for (std::size_t i = 0; i < pixels; ++i) std::copy_n(rgba.data() + i * 4, 3, rgb.data() + i * 3);
    report = picture_report("frame", path, static_cast<int>(w), static_cast<int>(h), rgb);
    if (!write_png(path, static_cast<int>(w), static_cast<int>(h), rgb)) return fail("cannot write " + path);
    return true;
}

// Cuts at semicolons and line ends alike, for --do and script files both, so the text of a "type"
// step cannot hold a semicolon. Empty pieces are kept and run_steps skips them; empty text gives
// one empty step.
std::vector<std::string> split_steps(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == ';' || c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Takes the next word of the step. A missing or unknown word means the left button.
Button button_of(std::istringstream& in) {
    std::string b;
    in >> b;
    if (b == "right" || b == "3") return Button::right;
    if (b == "middle" || b == "2") return Button::middle;
    return Button::left;
}

// Runs the steps in order and stops at the first that fails, returning what fail_out gives. What
// was logged before it stays in the session, and run_gui_host still prints it.
int run_steps(Session& s, const std::vector<std::string>& steps) {
    for (const auto& line : steps) {
        std::istringstream in(line);
        in.imbue(std::locale::classic());  // whole numbers only, whatever the global locale
        std::string verb;
        // Blank steps and those starting with # are skipped. A semicolon ends such a comment too,
        // so "# a; click 5 5" still clicks.
        if (!(in >> verb) || verb.starts_with("#")) continue;
        if (verb == "wait") {
            int ms = 0;
            in >> ms;
            run_for(s, ms);
        } else if (verb == "frames") {
            // Keeps its 1 when no number follows. A frame counts as 16 ms plus 4 ms of margin for
            // the whole step: "frames" runs 20 ms, "frames 10" runs 164.
            int n = 1;
            in >> n;
            run_for(s, n * 16 + 4);
        } else if (verb == "move") {
            int x = 0, y = 0;
            in >> x >> y;
            s.desk->move(x, y);
            run_for(s, 40);
        } else if (verb == "down" || verb == "up") {
            s.desk->button(button_of(in), verb == "down");
            run_for(s, 40);
        } else if (verb == "click" || verb == "dblclick") {
            int x = 0, y = 0;
            in >> x >> y;
            // Just "click" reads a button word; a double click uses the left button.
            const Button button = verb == "click" ? button_of(in) : Button::left;
            s.desk->move(x, y);
            run_for(s, 40);
            // Press and release are each followed by 40 ms, so the two presses of a double click
            // come about 80 ms apart.
            for (int n = 0; n < (verb == "click" ? 1 : 2); ++n) {
                s.desk->button(button, true);
                run_for(s, 40);
                s.desk->button(button, false);
                run_for(s, 40);
            }
        } else if (verb == "type") {
            std::string text;
            // Blanks before the text are dropped; those within and after it are typed.
            std::getline(in >> std::ws, text);
            // The unsigned type makes bytes of non-ASCII text compare above 0x7e, so they are
            // refused. Characters before a refused one have already been typed.
            for (unsigned char c : text) {
                if (c < 0x20 || c > 0x7e) return qhost::fail_out("type takes ASCII text");
                if (!s.desk->type(static_cast<char>(c)))
                    return qhost::fail_out(std::string("no key types ") + static_cast<char>(c));
                run_for(s, 20);
            }
        } else if (verb == "drag") {
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0, n = 8;
            in >> x1 >> y1 >> x2 >> y2 >> n;
            // With no step at all the pointer would never leave the start; one step moves it
            // straight to the end.
            if (n < 1) n = 1;
            s.desk->move(x1, y1);
            run_for(s, 40);
            s.desk->button(Button::left, true);
            run_for(s, 40);
            for (int i = 1; i <= n; ++i) {
                // Multiplying before dividing makes the last step land exactly on the end point.
                // From 0 to 100 in 8 steps the pointer goes to 12, 25, 37, 50 and so on up to 100.
                s.desk->move(x1 + (x2 - x1) * i / n, y1 + (y2 - y1) * i / n);
                run_for(s, 20);
            }
            s.desk->button(Button::left, false);
            run_for(s, 60);
        } else if (verb == "scroll") {
            int x = 0, y = 0, lines = 1;
            in >> x >> y >> lines;
            // The wheel call takes no position, so the pointer has to be over the spot first.
            s.desk->move(x, y);
            run_for(s, 20);
            s.desk->wheel(lines);
            run_for(s, 40);
        } else if (verb == "key") {
            std::string name;
            in >> name;
            if (!s.desk->key(name)) return qhost::fail_out("unknown key " + name);
            run_for(s, 40);
        } else if (verb == "grab") {
            std::string path;
            in >> path;
            ojson report;
            if (!grab(s, path, report)) return qhost::fail_out("cannot grab the window to " + path);
            s.log.push_back(report);
        } else if (verb == "frame") {
            std::string path, error;
            in >> path;
            ojson report;
            if (!capture_frame(s, path, report, error)) return qhost::fail_out(error);
            s.log.push_back(report);
        } else if (verb == "state") {
            std::string path, bytes, error;
            in >> path;
            if (!s.inst.save_state(bytes)) return qhost::fail_out("the plug-in did not save its state");
            if (!qhost::write_file(path, bytes, error)) return qhost::fail_out(error);
            s.log.push_back({{"event", "state"}, {"file", path}});
        } else if (verb == "hide" || verb == "show") {
            bool ok = verb == "hide" ? s.gui->hide(s.inst.plugin) : s.gui->show(s.inst.plugin);
            // A refusal is logged as "ok": false and does not stop the script.
            s.log.push_back({{"event", verb}, {"ok", ok}});
            run_for(s, 40);
        } else if (verb == "resize") {
            std::uint32_t w = 0, h = 0;
            in >> w >> h;
            s.gui->adjust_size(s.inst.plugin, &w, &h);
            bool ok = s.gui->set_size(s.inst.plugin, w, h);
            // The size is read back whether or not set_size agreed, so the top-level window and
            // the log follow what the editor really has.
            std::uint32_t gw = 0, gh = 0;
            s.gui->get_size(s.inst.plugin, &gw, &gh);
            s.desk->resize_top(gw, gh);
            s.log.push_back({{"event", "resize"}, {"ok", ok}, {"width", gw}, {"height", gh}});
            run_for(s, 60);
        } else if (verb == "reopen") {
            close_gui(s);
            // Lets the loop serve what the closed editor left pending before a new one is created.
            run_for(s, 20);
            if (!open_gui(s, 0, 0)) return qhost::fail_out("the editor did not open again");
            run_for(s, 40);
        } else {
            return qhost::fail_out("unknown step: " + line);
        }
    }
    return 0;
}

}  // namespace

// Loads the plug-in, makes the desk, opens the editor, runs the script, closes the editor and
// prints the report. Failures up to the opening return early without a report; from then on, apart
// from an unreadable script file, the JSON is printed and the script's result becomes the exit
// code.
int run_gui_host(int argc, char** argv, std::unique_ptr<Desk> (*make_desk)(std::string& error)) {
    qhost::set_program_name("quelvor-gui-host");
    std::vector<std::string> a = quelvor::platform::program_arguments(argc, argv);
    qhost::Args args(a);
    std::string path;
    if (!args.positional(0, path))
        return qhost::usage("<plugin.clap> [--id ID] [--script FILE | --do STEPS] [--scale S] [--size WxH] "
                            "[--no-timer-support]");
    Session s;
    s.scale = args.number("--scale", 1.0);
    // Must be set before the instance is opened, as a plug-in may ask for the host's extensions
    // while it initialises.
    s.host.timer_support = !args.flag("--no-timer-support");
    std::string error;
    if (!qhost::open_instance(path, args.value("--id", ""), s.module, s.host, s.inst, error)) return qhost::fail_out(error);
    s.params = s.inst.param_list();
    s.gui = static_cast<const clap_plugin_gui_t*>(s.inst.plugin->get_extension(s.inst.plugin, CLAP_EXT_GUI));
    s.fd = static_cast<const clap_plugin_posix_fd_support_t*>(
        s.inst.plugin->get_extension(s.inst.plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    if (s.gui == nullptr) return qhost::fail_out("the plug-in offers no GUI");
    s.desk = make_desk(error);
    if (!s.desk) return qhost::fail_out(error);

    std::uint32_t want_w = 0, want_h = 0;
    std::string size = args.value("--size", "");
    if (!size.empty()) {
        const auto x = size.find('x');
        // "800x600" splits at index 3 into 800 and 600. Without an x both stay empty and the
        // option is refused.
        const auto w = x == std::string::npos ? std::nullopt : quelvor::read_integer<std::uint32_t>(size.substr(0, x));
        const auto h = x == std::string::npos ? std::nullopt : quelvor::read_integer<std::uint32_t>(size.substr(x + 1));
        if (!w || !h) return qhost::fail_out("--size wants WxH");
        want_w = *w;
        want_h = *h;
    }
    ojson answers;
    // Starts as null and is tested again below, so a plug-in that names no API is reported as an
    // empty string.
    const char* api = nullptr;
    bool floating = true;
    answers["preferred_api"] = s.gui->get_preferred_api(s.inst.plugin, &api, &floating) && api != nullptr ? api : "";
    // These answers are for the report alone: open_gui is tried even when the plug-in says it does
    // not support the API.
    answers["embedded"] = s.gui->is_api_supported(s.inst.plugin, s.desk->api(), false);
    answers["x11_embedded"] = s.gui->is_api_supported(s.inst.plugin, CLAP_WINDOW_API_X11, false);
    answers["win32_embedded"] = s.gui->is_api_supported(s.inst.plugin, CLAP_WINDOW_API_WIN32, false);
    answers["can_resize"] = s.gui->can_resize(s.inst.plugin);
    // Counted before the editor exists, to be compared with the count after it has closed.
    const int threads_before = s.desk->thread_count();
    if (!open_gui(s, want_w, want_h)) return qhost::fail_out("the editor did not open");
    run_for(s, 80);

    std::string script;
    // A script file wins over --do. With neither, the script is empty and the editor is just
    // opened and closed.
    if (std::string file = args.value("--script", ""); !file.empty()) {
        if (!qhost::read_file(file, script)) return qhost::fail_out("cannot read " + file);
    } else {
        script = args.value("--do", "");
    }
    // The result is kept, not returned at once, so that a failed script still gets its editor
    // closed and its report printed.
    int rc = run_steps(s, split_steps(script));
    close_gui(s);
    run_for(s, 20);
    // Both counts come from the desk, so they are taken before it is destroyed.
    const int children_left = s.desk->child_windows(), threads_after = s.desk->thread_count();
    s.desk.reset();
    // Timers and fds still registered at this point were left behind by the plug-in after its
    // editor closed.
    ojson report = {{"gui", answers}, {"log", s.log}, {"host_calls", s.host.calls_json()},
                    {"timers_left", s.host.timers.size()}, {"fds_left", s.host.fds.size()},
                    {"child_windows_left", children_left}, {"threads_before_open", threads_before},
                    {"threads_after_close", threads_after}};
    std::cout << report.dump(2) << "\n";
    return rc;
}

}  // namespace qgui
