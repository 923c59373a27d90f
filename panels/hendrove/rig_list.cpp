/*
 * Keeps a cached list of rigs in the panel memory and draws it as a scrolling list under a name
 * field and a Save button. handle_rig_list_replies collects finished jobs and starts a fetch when
 * the cache is empty and none is running. Drawing only reads the cache, and shows a waiting text
 * while it is empty. A successful save empties the cache, so the following call of the handler
 * fetches again.
 */
#include <algorithm>
#include <cmath>
#include <utility>
#include <fmt/format.h>

#include "hendrove/rig_view.h"
#include "hendrove/rig_widgets.h"
#include "services/text/unicode_text.h"
#include "widgets/scroll.h"

namespace quelvor::panel {

namespace {


// A non-object, a missing key and a value that is not a string all come back as an empty string.
// Where absent and empty must be told apart, has_text is asked first.
std::string text_of(const json::Value& v, std::string_view key) {
    if (!v.is_object()) return {};
    const json::Value* m = json::member(v, key);
    const auto s = m != nullptr ? json::as_string(*m) : std::nullopt;
    return s ? std::string(*s) : std::string();
}
// True for an empty string as well: presence and type decide, not content.
bool has_text(const json::Value& v, std::string_view key) {
    const json::Value* m = v.is_object() ? json::member(v, key) : nullptr;
    return m != nullptr && m->is_string();
}

std::string upper(std::string_view s) { return unicode_uppercase(s); }

}  // namespace

// The first match decides the about line: a "nam" string wins for both sorts of rig, then a user
// rig tries "source" and falls back to its voicing, while a starting rig brings its own text.
RigListEntry rig_list_entry(const json::Value& e, bool user) {
    RigListEntry r;
    r.user = user;
    r.name = text_of(e, "name");
    r.instrument = text_of(e, "instrument");
    // Without a numeric score the field stays unset, and the row is drawn without its MATCH
    // figure.
    if (const json::Value* s = e.is_object() ? json::member(e, "score") : nullptr; s != nullptr && s->is_number())
        r.score = json::as_f64(*s);
    if (has_text(e, "nam")) {
        r.about = "NAM capture: " + text_of(e, "nam");
    } else if (user) {
        if (has_text(e, "source")) {
            r.about = "captured from " + text_of(e, "source");
        } else {
            std::string v = text_of(e, "voicing");
            // A voicing key such as "warm_clean" becomes "warm clean voicing".
            std::replace(v.begin(), v.end(), '_', ' ');
            r.about = v + " voicing";
        }
    } else {
        r.about = text_of(e, "about");
    }
    return r;
}

// Anything but an object reply gives an empty list. The handler still stores that as a filled
// cache, so a failed fetch is not repeated on every call.
std::vector<RigListEntry> rig_list_of(const CommandOutcome& reply) {
    std::vector<RigListEntry> out;
    if (!reply.is_reply() || !reply.value().is_object()) return out;
    for (auto [key, user] : {std::pair{"user_rigs", true}, std::pair{"starting_rigs", false}})
        if (const json::Value* a = json::member(reply.value(), key); a != nullptr && a->is_array())
            for (const json::Value& e : *a) out.push_back(rig_list_entry(e, user));
    return out;
}

// A request already under way can't be recalled, so it is marked outdated and its reply is dropped
// on arrival.
void refetch_rig_list(HendrovePanelMemory& m) {
    m.rig_list.reset();
    if (m.rig_list_requested) m.rig_list_outdated = true;
}

void handle_rig_list_replies(PanelContext& ctx, HendrovePanelMemory& m) {
    if (auto reply = take_reply(ctx.jobs, "hv_rigs"); reply && !reply->is_not_handled()) {
        // The exchange also clears the mark. When the reply is dropped, the cache stays empty and
        // the check below sends a new request in this same call.
        m.rig_list_requested = false;
        // The folder may have been read before the save: ask again at once.
        if (!std::exchange(m.rig_list_outdated, false)) m.rig_list = rig_list_of(*reply);
    }
    // The flag keeps it to one request at a time, however often this is called while waiting.
    if (!m.rig_list && !m.rig_list_requested) {
        m.rig_list_requested = true;
        run_command_async(ctx, "hv_rigs", "hendrove_rigs", json::Value::object());
    }
    if (auto saved = take_reply(ctx.jobs, "hv_save"); saved && !saved->is_not_handled()) {
        // On failure the typed name is kept, so the user can correct it and save again.
        if (saved->is_error()) {
            set_status(ctx, saved->error_text(), true);
        } else {
            refetch_rig_list(m);
            m.save_name.clear();
            set_status(ctx, "Saved rig " + text_of(saved->value(), "saved"), false);
        }
    }
}

// Has to add up the same steps draw_rig_list takes: 38 a row, two headings of 24, and 26 for the
// hint when there are no user rigs. Three rigs with one of the user's give 114 + 48 + 12 = 174; an
// empty list counts as one row and gives 124.
float rig_list_content_height(const std::vector<RigListEntry>& list) {
    const auto u = std::count_if(list.begin(), list.end(), [](const RigListEntry& e) { return e.user; });
    return static_cast<float>(std::max<std::size_t>(list.size(), 1)) * 38.0f + 48.0f + (u == 0 ? 26.0f : 0.0f) + 12.0f;
}

void draw_rig_list(PanelContext& ctx, const wx::Ui& region, wx::Rect box, HendrovePanelMemory& m) {
    const float x0 = box.min.x, y0 = box.min.y, x1 = box.max.x, y1 = box.max.y;
    const wx::Painter p = region.painter();
    const std::string rig_name = m.rig_summary.rig_name;
    const wx::Rect field{{x0, y0}, {x1 - 74.0f, y0 + 22.0f}};
    // No side margin: the typed text starts where the hint does.
    region.text_edit(region.make_id("hv_save_name"), field, m.save_name, wx::FontId{11.5f}, false,
                     wx::TextEditLook{wx::Color::hex(0xe4e9ee), 0.0f, 3.0f});
    if (m.save_name.empty())
        p.text({x0, field.center().y}, wx::Align2::left_center(), "Save as: " + rig_name, wx::FontId{11.5f}, rig_colour::quiet, 0.0f,
               field.width());
    // The half unit puts the thin line on the middle of a pixel row at scale 1 instead of across
    // two.
    p.line_segment({x0, std::round(y0 + 22.0f) + 0.5f}, {x1 - 74.0f, std::round(y0 + 22.0f) + 0.5f},
                   wx::Stroke{1.0f, wx::Color::hex(0x1a1d22)});
    const wx::Response save = draw_rig_chip(region, {{x1 - 56.0f, y0}, {x1, y0 + 22.0f}}, "hv_save", "Save", false);
    region.hover_text(save, "Keep this rig, with its knob settings, for any project. Saving under an existing name replaces it. "
                            "The record's audio stays with this project.");
    if (save.clicked) {
        // A name of nothing but spaces counts as empty too, and the rig is then saved under its
        // current name.
        const std::string_view name = trim_unicode(m.save_name);
        run_command_async(ctx, "hv_save", "hendrove_save",
                          json::Value{{"track", "plugin"}, {"name", name.empty() ? rig_name : std::string(name)}});
    }

    const wx::Rect A{{x0, y0 + 38.0f}, {x1, y1}};
    const float At = A.min.y, Ab = A.max.y;
    const wx::Painter lp = p.with_clip(A);
    if (!m.rig_list) {
        lp.text(A.center(), wx::Align2::center_center(), "Reading rigs\u2026", wx::FontId{11.0f}, rig_colour::quiet);
        return;
    }
    const std::vector<RigListEntry> list = *m.rig_list;  // a click below may replace the memory's rig
    // The scroll offset must be updated before y is taken from it, or the rows would lag behind
    // the wheel.
    widgets::apply_wheel_scroll(region, A, rig_list_content_height(list), m.rig_list_scroll);
    float y = At - m.rig_list_scroll;
    // A click is only noted here; the load waits until every row is drawn.
    std::optional<std::string> load;
    for (bool user : {true, false}) {
        lp.text({x0, y + 9.0f}, wx::Align2::left_center(), user ? "YOUR RIGS" : "STARTING RIGS", wx::FontId{8.8f}, rig_colour::faint, 1.6f);
        y += 24.0f;
        if (user && std::none_of(list.begin(), list.end(), [](const RigListEntry& e) { return e.user; })) {
            lp.text({x0, y + 7.0f}, wx::Align2::left_center(), "None saved yet. A captured tone saved here loads in any project.",
                    wx::FontId{10.5f}, rig_colour::quiet);
            y += 26.0f;
        }
        // Both passes walk the whole list, so an index belongs to one row across both groups and
        // can serve as its widget id.
        for (std::size_t i = 0; i < list.size(); ++i) {
            const RigListEntry& e = list[i];
            if (e.user != user) continue;
            const std::size_t pos = i;
            const float T = y, B = T + 34.0f;
            y += 38.0f;
            // y has already moved on, so a skipped row still takes up its space.
            if (T > Ab || B < At) continue;
            // Matching is by name alone: a user rig and a starting rig of the same name both light
            // up.
            const bool current = e.name == rig_name;
            // Cut to the visible part, so a row half scrolled away takes no clicks over the name
            // field.
            const wx::Response r = region.interact(wx::Rect{{x0, std::max(T, At)}, {x1, std::min(B, Ab)}}.intersect(region.clip_rect()),
                                                   region.make_id(static_cast<int64_t>(pos)), wx::Sense::click_only());
            if (r.hovered || current)
                lp.rect_filled({{x0, T}, {x1, B}}, wx::CornerRadii::same(2.0f),
                               current ? wx::Color::from_unmultiplied(0x9c, 0xe6, 0xee, 8) : wx::Color::from_unmultiplied(0xe4, 0xe9, 0xee, 6));
            if (current) lp.line_segment({x0 + 0.5f, T + 6.0f}, {x0 + 0.5f, B - 6.0f}, wx::Stroke{1.0f, rig_colour::accent});
            const float cy = (T + B) / 2.0f;
            // The right side is laid out from the edge inwards: each text returns its rectangle,
            // and the next one ends short of it.
            float right = x1 - 8.0f;
            if (e.score) {
                const wx::Rect s = lp.text({right, cy}, wx::Align2::right_center(), fmt::format("{:.0f}", *e.score),
                                           wx::FontId{11.5f, wx::Family::monospace}, wx::Color::hex(0x8b939d));
                const wx::Rect mt = lp.text({s.min.x - 6.0f, cy}, wx::Align2::right_center(), "MATCH", wx::FontId{8.8f}, rig_colour::faint, 1.6f);
                right = mt.min.x - 10.0f;
            }
            const wx::Rect inst = lp.text({right, cy}, wx::Align2::right_center(), upper(e.instrument), wx::FontId{8.8f}, rig_colour::quiet, 1.6f);
            const float N = std::min(inst.min.x - 10.0f, x1);
            const float Tp = std::max(T, At);
            // Never below 1, even where the labels on the right use up the row.
            const float name_w = std::max(N - (x0 + 12.0f), 1.0f);
            // Both texts are centred on the visible part of the row. A whole row puts them 9.5 and
            // 25 below its top; with 10 units hidden above, they sit 9.5 and 20 below the list's
            // edge.
            lp.text({x0 + 12.0f, (Tp + std::min(Tp + 19.0f, Ab)) / 2.0f}, wx::Align2::left_center(), e.name, wx::FontId{12.0f},
                    current ? rig_colour::accent : rig_colour::text, 0.0f, name_w);
            lp.text({x0 + 12.0f, (std::max(Tp + 16.0f, At) + std::min(B, Ab)) / 2.0f}, wx::Align2::left_center(), e.about,
                    wx::FontId{10.0f}, rig_colour::quiet, 0.0f, name_w);
            region.hover_text(r, "Click to load this rig into the device. One undo step.");
            if (r.clicked) load = e.name;
        }
        y += 4.0f;
    }
    if (load) load_rig_by_name("plugin", ctx, *load);
}

}  // namespace quelvor::panel
