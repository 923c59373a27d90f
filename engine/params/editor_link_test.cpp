// The editor's view of an instance, driven without the plug-in layer.
#include "params/editor_link.h"

#include <gtest/gtest.h>

namespace quelvor {
namespace {

// Builds two continuous parameters, gain_db at index 0 and width at index 1, both ranging from -60
// to 12 with a default of 0. index_of stays empty, so a find_id lookup on this set finds nothing.
ParamSet two_params() {
    ParamSet set;
    set.builtin_id = "gain";
    for (const char* key : {"gain_db", "width"}) {
        ParamInfo info;
        // The size before the push is the new entry's index: 0 for gain_db, then 1 for width.
        info.descriptor = set.infos.size();
        info.key = key;
        info.min = -60.0;
        info.max = 12.0;
        info.id = param_id(key);
        set.infos.push_back(info);
    }
    return set;
}

// A view with ops that count what the plug-in layer was asked.
struct CountingView {
    // The counters are static because the lambdas in ops capture nothing and so cannot reach one
    // particular CountingView. All instances share them.
    static inline int processes = 0, dirty = 0, replaced = 0;
    static constexpr ParamViewOps ops{[](ParamView&) { ++processes; }, [](ParamView&) { ++dirty; },
                                      [](ParamView&) { ++replaced; }};

    // Building a view resets the shared counters, so a test reads them for the view it built last.
    explicit CountingView(std::uint32_t ring_slots = 8) {
        processes = dirty = replaced = 0;
        // The view points at this object's own row and set. A copy of a CountingView would still
        // point into the first one.
        view.row = &row;
        view.params = &set;
        view.shared = std::make_shared<SharedParams>(set);
        auto [tx, rx] = ParamEventRing::create(ring_slots);
        view.param_event_tx = std::move(tx);
        events = std::move(rx);
        view.ops = &ops;
    }
    // Pops until the ring is empty and returns the events oldest first. This also frees the slots,
    // which the ring test relies on.
    std::vector<ParamEvent> drain() {
        std::vector<ParamEvent> out;
        ParamEvent ev;
        while (events.pop(ev)) out.push_back(ev);
        return out;
    }

    PluginRow row{.id = "gain"};
    // Member initialisers run before the constructor body, so the set is filled by the time
    // SharedParams is built from it.
    ParamSet set = two_params();
    ParamView view;
    ParamEventRing::Consumer events;
};

// A command's result is committed as the difference between two contexts. The state is stored when
// after differs from before and also from what the view holds now; a value is written when it
// moved by more than the tolerance.
TEST(EditorLink, CommitStoresAChangedStateOnceAndWritesOnlyChangedValues) {
    struct Case {
        const char* what;
        std::optional<std::string> before, after, current;
        double after_gain;
        bool replaced;
        std::size_t written;
    };
    const Case cases[] = {
        {"nothing changed", "a", "a", "a", 0.0, false, 0},
        {"a value moved, the state not", "a", "a", "a", -6.0, false, 1},
        {"a new state", "a", "b", "a", 0.0, true, 0},
        {"a new state the view already holds", "a", "b", "b", 0.0, false, 0},
        {"a state dropped", "a", std::nullopt, "a", -6.0, true, 1},
    };
    for (const Case& c : cases) {
        CountingView v;
        // The view's current text is set apart from before, to play a view whose state changed
        // while the command ran.
        v.view.state_text = c.current;
        CommandContext before = snapshot_params(v.view);
        before.state = c.before;
        CommandContext after = before;
        after.state = c.after;
        after.params["gain_db"] = c.after_gain;
        after.params["width"] += 1e-13;  // below the commit's tolerance: not a change
        ParamPairs written;
        // The writer receives the changed pairs. If it is not called, written stays empty and
        // counts as 0.
        commit_command_result(v.view, before, after, [&](const ParamPairs& p) { written = p; });
        EXPECT_EQ(written.size(), c.written) << c.what;
        EXPECT_EQ(CountingView::replaced, c.replaced ? 1 : 0) << c.what;
        // A fresh view starts at revision 1, and a stored state raises it to 2. That step is what
        // tells snapshot caches to read the text again.
        EXPECT_EQ(v.view.state_revision, c.replaced ? 2u : 1u) << c.what;
        EXPECT_EQ(v.view.state_text, c.replaced ? c.after : c.current) << c.what;
    }
}

TEST(EditorLink, SnapshotReadsTheSharedValuesAndRefreshesTheStateOnlyOnANewRevision) {
    CountingView v;
    v.view.state_text = "one";
    // Index 0 is gain_db, so this is the value looked up by key below.
    v.view.shared->set_value(0, -3.0);
    SnapshotCache cache;
    refresh_param_snapshot(v.view, cache);
    ASSERT_TRUE(cache.context);
    EXPECT_EQ(cache.context->builtin, "gain");
    EXPECT_EQ(cache.context->params.at("gain_db"), -3.0);
    EXPECT_EQ(cache.context->state, "one");
    v.view.state_text = "two";  // not yet announced by a revision
    v.view.shared->set_value(0, -9.0);
    // Values are read anew on each of these refreshes, while the state text is kept until the
    // revision differs from the cached one. Code that changes state_text must therefore raise
    // state_revision too.
    refresh_param_snapshot(v.view, cache);
    EXPECT_EQ(cache.context->params.at("gain_db"), -9.0);
    EXPECT_EQ(cache.context->state, "one");
    v.view.state_revision += 1;
    refresh_param_snapshot(v.view, cache);
    EXPECT_EQ(cache.context->state, "two");
}

TEST(EditorLink, GestureEndsWaitInOrderBehindAFullRing) {
    CountingView v(2);
    // With two slots, events 0 and 1 enter the ring, and 2 and 3 are deferred. The loop counter
    // travels in index so that the order can be checked afterwards.
    for (std::uint32_t i = 0; i < 4; ++i) push_or_defer(v.view, ParamEvent{ParamEvent::end_gesture, 0, 0, i, 0.0});
    EXPECT_EQ(v.view.deferred_events.size(), 2u);
    EXPECT_FALSE(retry_deferred_events(v.view));  // still full
    ASSERT_EQ(v.drain().size(), 2u);
    // A later event queues behind the waiting ones even with room in the ring.
    push_or_defer(v.view, ParamEvent{ParamEvent::note_off, 60, 0, 0, 0.0});
    // The waiting events are now 2, 3 and the note-off. Had the note-off gone straight into the
    // free ring, it would have overtaken two older events.
    EXPECT_EQ(v.view.deferred_events.size(), 3u);
    // Two of the three fit and the note-off still waits, yet the result is true: it reports
    // progress, not an empty queue. It was false above, when nothing could move.
    EXPECT_TRUE(retry_deferred_events(v.view));
    std::vector<ParamEvent> got = v.drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].index, 2u);
    EXPECT_EQ(got[1].index, 3u);
    EXPECT_TRUE(retry_deferred_events(v.view));
    got = v.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, ParamEvent::note_off);
    EXPECT_TRUE(v.view.deferred_events.empty());
}

TEST(EditorLink, HostRequestsGoThroughTheOpsAndAViewWithoutThemAsksNothing) {
    CountingView v;
    request_host_process(v.view);
    mark_host_state_dirty(v.view);
    EXPECT_EQ(CountingView::processes, 1);
    EXPECT_EQ(CountingView::dirty, 1);
    // Without ops the two requests do nothing, so the counters must stay at 1. A commit still
    // stores the new state and raises the revision, because that part does not depend on the
    // plug-in layer.
    v.view.ops = nullptr;
    request_host_process(v.view);
    mark_host_state_dirty(v.view);
    CommandContext before = snapshot_params(v.view), after = before;
    after.state = "new";
    commit_command_result(v.view, before, after, [](const ParamPairs&) {});
    EXPECT_EQ(CountingView::processes, 1);
    EXPECT_EQ(CountingView::dirty, 1);
    EXPECT_EQ(v.view.state_text, "new");
    EXPECT_EQ(v.view.state_revision, 2u);
}

// A dialog's three endings: a path, a cancel that says nothing, and a failure
// that says why and is marked for the status line until an answer replaces it.
TEST(EditorLink, DialogAnswersFileAPathACancelOrTheReasonItFailed) {
    EditorInbox inbox;
    post_dialog_answer(inbox, "save", DialogAnswer(std::string("/tmp/take.mid")));
    ASSERT_TRUE(inbox.replies.at("save").is_reply());
    EXPECT_EQ(inbox.replies.at("save").value(), json::Value("/tmp/take.mid"));
    EXPECT_FALSE(inbox.failed_dialog);

    // An empty optional is a cancel: it is filed as an error reply so that the waiting caller gets
    // an answer, but failed_dialog stays unset.
    post_dialog_answer(inbox, "save", DialogAnswer(std::nullopt));
    ASSERT_TRUE(inbox.replies.at("save").is_error());
    EXPECT_EQ(inbox.replies.at("save").error_text(), "cancelled");
    EXPECT_FALSE(inbox.failed_dialog) << "a cancel is silent";

    const struct {
        std::string reason, filed;
    } failures[] = {
        {"choosing a file needs zenity or kdialog (neither is installed)",
         "choosing a file needs zenity or kdialog (neither is installed)"},
        {"", "the file dialog failed"},
    };
    for (const auto& f : failures) {
        // The reason is filed as given, and an empty one is replaced by a stock text so that the
        // error is never blank. The key of the dialog goes into failed_dialog.
        post_dialog_answer(inbox, "open", fail(f.reason));
        ASSERT_TRUE(inbox.replies.at("open").is_error());
        EXPECT_EQ(inbox.replies.at("open").error_text(), f.filed);
        EXPECT_EQ(inbox.failed_dialog, std::optional<std::string>("open"));
    }
    // The mark is tied to its key, so an answer for another dialog must not clear it; an answer
    // under "open" does.
    post_dialog_reply(inbox, "other", std::nullopt);
    EXPECT_EQ(inbox.failed_dialog, std::optional<std::string>("open")) << "another key leaves the mark";
    post_dialog_reply(inbox, "open", std::string("/tmp/a.wav"));
    EXPECT_FALSE(inbox.failed_dialog) << "the newer answer under the key replaced the failure";
}

}  // namespace
}  // namespace quelvor
