// quelvor-engine panel ID: draws a built-in's effect panel on the recording
// painter against a prepared engine of that built-in fed with a test signal
// (pulsed 220 Hz bursts; notes 36, 38, 42 and 60 for instruments) and prints
// the draw list: each shape's kind, rect, fill, stroke and text.
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "fx/dispatch.h"
#include "test_support/panel_host.h"
#include "text/number_text.h"
#include "tool.h"
#include "wx/headless.h"

namespace quelvor::tool {

namespace {

// Returns 2, the status for a malformed command line, so that a caller can print the reason and
// leave in one statement. An id that cannot be drawn gives 1 instead.
int panel_usage(const char* why) {
    std::fprintf(stderr, "quelvor-engine panel: %s\nusage: quelvor-engine panel ID --width W --height H "
                         "[--params JSON] [--rate HZ] [--frames N]\n", why);
    return 2;
}

std::string hex(wx::Color c) { return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a); }

// The table is indexed by the enumerator's integer value, so its order has to follow
// wx::Shape::Kind. A kind added to that enum needs its name at the same place here, or the index
// runs past the end.
const char* kind_name(wx::Shape::Kind k) {
    static constexpr const char* names[] = {"line", "polyline", "circle", "rect", "polygon", "mesh", "image", "text"};
    return names[static_cast<int>(k)];
}

}  // namespace

int run_panel(const std::vector<std::string>& args) {
    if (args.empty()) return panel_usage("no built-in id");
    const std::string id = args[0];
    double width = 900, height = 562, rate = 48000;
    int frames = 2;
    std::string params_arg;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        const std::string& k = args[i];
        const std::string& v = args[i + 1];
        bool read = true;
        // Takes both the double and the int options. When the text did not read, out keeps the
        // value it had, and read carries the failure to the one test after the chain.
        auto number = [&](auto& out, auto value) {
            if (value) out = *value;
            read = value.has_value();
        };
        if (k == "--width") number(width, read_double(v));
        else if (k == "--height") number(height, read_double(v));
        else if (k == "--rate") number(rate, read_double(v));
        else if (k == "--frames") number(frames, read_integer<int>(v));
        else if (k == "--params") params_arg = v;
        else return panel_usage("unknown option");
        if (!read) return panel_usage("an option's value is not a number");
    }
    // The ranges are written as negated "is inside" tests because every comparison with NaN is
    // false: a NaN width fails width >= 16 and is refused, where a test for width < 16 would let
    // it through.
    if (!(width >= 16 && width <= 8192 && height >= 16 && height <= 8192) || frames < 1 || frames > 1000 ||
        !(rate >= 8000 && rate <= 768000))
        return panel_usage("width, height, frames or rate out of range");
    const BuiltinDescriptor* row = find_builtin(id);
    panel::EffectPanelFn draw = panel::effect_panel_of(id);
    BuiltinPtr b = create_builtin(id);
    // The id needs all three: a catalogue row, an engine and a panel of its own. A built-in that
    // can play but has no panel ends here too.
    if (row == nullptr || !b || draw == nullptr) {
        std::fprintf(stderr, "quelvor-engine: no built-in with its own effect panel named '%s'\n", id.c_str());
        return 1;
    }
    panel::testing::PanelHost host(id);
    if (!host.ok()) {
        std::fprintf(stderr, "quelvor-engine: '%s' is not a plug-in of this build\n", id.c_str());
        return 1;
    }
    // Starts from the full set of defaults, so --params need only name what differs. Members whose
    // value is not a number are passed over.
    ParamMap params = default_param_map(id);
    if (!params_arg.empty()) {
        auto p = json::parse(params_arg, {.reject_duplicate_keys = true});
        if (!p || !p->is_object()) return panel_usage("--params needs a JSON object");
        for (auto it = p->begin(); it != p->end(); ++it)
            if (auto v = json::as_f64(it.value())) {
                // Each override is set in two places. The map feeds the engine and the command
                // context, while the host's context is what the panel is given to draw from. With
                // one of them left out, the picture and the sound behind it would disagree.
                params[it.key()] = *v;
                panel::set_param(host.ctx(), it.key(), *v);
            }
    }

    b->prepare(static_cast<float>(rate), 1024);
    // Shared with the panel's memory below, so the panel draws from the same bank that belongs to
    // the engine run here.
    std::shared_ptr<DelayBank> taps = b->taps();
    b->apply_params(params);
    b->poll(true);
    // One second of signal: a 220 Hz burst every quarter second, or notes for an instrument.
    const auto total = static_cast<std::uint64_t>(rate);
    std::vector<float> l(512), r(512);
    const MidiEvent notes[] = {{0, 0x90, 36, 110, 3}, {0, 0x90, 38, 100, 3}, {0, 0x90, 42, 90, 3}, {0, 0x90, 60, 100, 3}};
    // Runs whole blocks, so the last one may pass the end of the second: at 48000 Hz, 94 blocks
    // make 48128 frames.
    for (std::uint64_t pos = 0; pos < total; pos += 512) {
        for (std::size_t f = 0; f < 512; ++f) {
            const double t = static_cast<double>(pos + f) / rate;
            // The envelope jumps back to 1 every quarter second and has fallen to exp(-3), about
            // 0.05, just before the next burst. With the factor 0.7 the signal therefore swings
            // between peaks of about 0.7 and 0.035.
            const double env = std::exp(-12.0 * std::fmod(t, 0.25));
            l[f] = r[f] = row->instrument ? 0.0f : static_cast<float>(0.7 * env * std::sin(2.0 * M_PI * 220.0 * t));
        }
        ProcessContext ctx;
        // All four notes start on frame 0 of the first block and no note-off follows, so any
        // ending comes from the sound itself. The audio input of an instrument stays at zero.
        if (row->instrument && pos == 0) ctx.events = notes;
        ctx.sample_rate = static_cast<float>(rate);
        ctx.playing = true;
        ctx.position = pos;
        b->process(l, r, ctx);
    }

    wx::Harness ui({static_cast<float>(width), static_cast<float>(height)});
    // Recording has to be on before the frames run, since the report is built from the shapes they
    // leave.
    ui.ctx().set_recording(true);
    // Declared outside the frame function, which captures it by reference, so that what the panel
    // stores in one frame is still there in the next.
    panel::EffectPanelMemory memory;
    memory.taps = taps;
    CommandContext command = make_command_context(id, params, std::nullopt);
    auto song = panel::make_song_record(120.0, rate);
    auto frame = [&](wx::Ui& root) {
        panel::EffectPanelContext fx{root.time(), host.ctx(), song, memory, 0.0, true};
        draw(fx, root, {0, 0, static_cast<float>(width), static_cast<float>(height)}, command);
    };
    wx::FrameOutput out = ui.frames(frames, frame);
    nlohmann::ordered_json shapes = nlohmann::ordered_json::array();
    for (const wx::Shape& s : out.shapes) {
        nlohmann::ordered_json j;
        j["kind"] = kind_name(s.kind);
        // The rect is given as two corners, min x, min y, max x, max y, and not as a position with
        // a size. The members after it appear only when they say something: no fill for alpha 0,
        // no stroke for width 0, and points as a count without coordinates.
        j["rect"] = {s.rect.min.x, s.rect.min.y, s.rect.max.x, s.rect.max.y};
        if (s.fill.a != 0) j["fill"] = hex(s.fill);
        if (s.stroke.width > 0.0f) j["stroke"] = {{"width", s.stroke.width}, {"colour", hex(s.stroke.color)}};
        if (s.kind == wx::Shape::Kind::text) j["text"] = s.text;
        if (!s.points.empty()) j["points"] = s.points.size();
        shapes.push_back(std::move(j));
    }
    nlohmann::ordered_json report{{"id", id}, {"width", width}, {"height", height}, {"rate", rate},
                                  {"frames", frames}, {"shapes", shapes}};
    std::puts(report.dump(1).c_str());
    return 0;
}

}  // namespace quelvor::tool
