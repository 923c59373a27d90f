/*
 * Checks the panel services against a PanelHost, which records the events a host would receive.
 * Background commands are tested with real workers and with a hand-made reply, so that filing and
 * committing can be checked separately. The remaining tests cover state revisions, dialog requests
 * and answers, drag lists, the synchronous command path and the independence of a cloned context.
 * Where timing matters the tests set the context's time themselves.
 */
#include "param/panel_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_support/panel_host.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

// Waits until `count` replies were filed (the workers run on their own threads).
void wait_for_replies(PanelHost& h, std::size_t count) {
    // Gives up after 500 rounds of 2 ms sleeps, about a second, without reporting a failure; the
    // caller's own assertions show a missing reply. The count is of replies now in the inbox, so
    // ones already taken do not count.
    for (int i = 0; i < 500 && h.jobs.inbox.replies.size() < count; ++i) {
        receive_panel_replies(h.ctx());
        if (h.jobs.inbox.replies.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(BackgroundCommands, RepliesAreFiledByKey) {
    PanelHost h("distortion");
    run_command_async(h.ctx(), "first", "no_such_command", json::Value(nullptr));
    run_command_async(h.ctx(), "second", "no_such_command", json::Value(nullptr));
    // Holds however fast the workers are: a sent reply stays in the channel until
    // receive_panel_replies moves it to the inbox.
    EXPECT_FALSE(take_reply(h.jobs, "first").has_value());  // nothing before a frame received it
    wait_for_replies(h, 2);
    auto first = take_reply(h.jobs, "first");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->is_error());
    EXPECT_EQ(first->error_text(), "That lives in Quelvor");
    // The first take removed the entry, and the other key's reply is unaffected.
    EXPECT_FALSE(take_reply(h.jobs, "first").has_value());
    EXPECT_TRUE(take_reply(h.jobs, "second").has_value());
    EXPECT_TRUE(h.drain().empty());  // an error commits nothing
}

TEST(BackgroundCommands, ReplyCommitsChangedParametersAsGestures) {
    PanelHost h("distortion");
    // A reply as a worker would send it: the command moved "mix".
    auto [tx, rx] = make_reply_channel();
    // Copies the sender, since the test still needs its own to play the worker's part below.
    h.jobs.reply_tx = tx;
    h.jobs.reply_rx = std::move(rx);
    clap::refresh_param_snapshot(h.inst(), h.jobs.snapshot);
    CommandReply reply;
    reply.key = "job";
    reply.before = *h.jobs.snapshot.context;
    // Starting from equal contexts makes "mix" the only difference, so a single gesture is
    // expected.
    reply.after = reply.before;
    reply.after.params["mix"] = 0.3;
    reply.outcome = CommandOutcome::reply(json::Value(true));
    ASSERT_TRUE(tx.send(std::move(reply)));
    // Sending alone changes nothing in the plug-in; the commit waits for the receiving step.
    EXPECT_TRUE(h.drain().empty());
    receive_panel_replies(h.ctx());  // the next frame
    const auto id = h.id_of("mix");
    // The letters stand for begin, value and end. Only the value event carries a number.
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', id, 0}, {'v', id, 0.3}, {'e', id, 0}}));
    EXPECT_TRUE(h.ctx().dirty);
    ASSERT_TRUE(take_reply(h.jobs, "job").has_value());
}

TEST(BackgroundCommands, StateTextChangeRaisesTheRevision) {
    PanelHost h("distortion");
    clap::refresh_param_snapshot(h.inst(), h.jobs.snapshot);
    CommandContext before = *h.jobs.snapshot.context;
    CommandContext after = before;
    after.state = "{\"new\":true}";
    const auto revision = h.inst().state_revision;
    // Called directly, without a channel or a command, to isolate the effect of a changed state
    // text.
    commit_command(h.ctx(), before, after);
    EXPECT_EQ(h.inst().state_text, after.state);
    EXPECT_EQ(h.inst().state_revision, revision + 1);
    EXPECT_EQ(h.dirty_marks.load(), 1);
    // before and after still differ here, yet the revision stays put, because the first commit
    // already gave the instance this text.
    commit_command(h.ctx(), before, after);  // same text as the instance: nothing
    EXPECT_EQ(h.inst().state_revision, revision + 1);
}

TEST(PanelServices, DialogRequestsAndDragLists) {
    PanelHost h("distortion");
    pick_file(h.jobs, "a", "Audio", "Audio", {"wav"});
    // Replaces the first request, which no window has opened: there is one slot, not a queue.
    pick_file(h.jobs, "b", "Audio to turn into notes", "Audio", {"wav", "flac"});
    ASSERT_TRUE(h.jobs.file_dialog.has_value());
    EXPECT_EQ(h.jobs.file_dialog->key, "b");
    EXPECT_FALSE(h.jobs.file_dialog->suggested_name.has_value());
    // The answer goes straight into the inbox, so take_reply finds it without a
    // receive_panel_replies call. An absent path is filed as the error "cancelled".
    clap::post_dialog_reply(h.jobs.inbox, "b", std::nullopt);
    auto r = take_reply(h.jobs, "b");
    ASSERT_TRUE(r && r->is_error());
    EXPECT_EQ(r->error_text(), "cancelled");
    remember_drag_out_files(h.jobs, {"/tmp/one.wav"});
    remember_drag_out_files(h.jobs, {"/tmp/two.wav", "/tmp/three.wav"});
    EXPECT_EQ(*h.jobs.drag_out, (std::vector<std::string>{"/tmp/two.wav", "/tmp/three.wav"}));
}

// Whichever key asked, a dialog that could not be shown says why on the status
// line at the frame's time, once; a cancelled one leaves the line as it was.
TEST(PanelServices, ADialogThatCannotBeShownSaysWhyAndACancelSaysNothing) {
    PanelHost h("distortion");
    h.ctx().time = 7.5;
    // A cancel also files an error reply but does not mark a failed dialog, and that mark is what
    // the status line depends on.
    clap::post_dialog_reply(h.jobs.inbox, "any_pick", std::nullopt);
    receive_panel_replies(h.ctx());
    // The streamed text is evaluated only when the check fails, which is when status holds a
    // value.
    EXPECT_FALSE(h.jobs.status.has_value()) << h.jobs.status->text;
    const std::string why = "choosing a file needs zenity or kdialog (neither is installed)";
    // The cancelled reply is still filed under this key. The text read at the end is the new
    // reason, so the later answer must replace the earlier one.
    clap::post_dialog_answer(h.jobs.inbox, "any_pick", fail(why));
    receive_panel_replies(h.ctx());
    ASSERT_TRUE(h.jobs.status.has_value());
    EXPECT_EQ(h.jobs.status->text, why);
    EXPECT_TRUE(h.jobs.status->error);
    EXPECT_EQ(h.jobs.status->time, 7.5);
    auto r = take_reply(h.jobs, "any_pick");
    ASSERT_TRUE(r && r->is_error()) << "the panel sees no path";
    EXPECT_EQ(r->error_text(), why);
    // Clearing the line by hand lets the next receive show whether the failure would be reported
    // again.
    h.jobs.status.reset();
    receive_panel_replies(h.ctx());
    EXPECT_FALSE(h.jobs.status.has_value()) << "shown once";
}

TEST(SyncCommands, ErrorBecomesStatusAndAuditionHoldsANote) {
    PanelHost h("distortion");
    h.ctx().time = 3.0;
    // A command no built-in claims does nothing here; a failing one sets the status line.
    EXPECT_TRUE(run_panel_command(h.ctx(), "no_such_command", json::Value(nullptr)).is_not_handled());
    EXPECT_FALSE(h.jobs.status.has_value());
    // Unlike the unhandled name above, this command is claimed and fails, so its error reaches the
    // status line stamped with time 3.0.
    CommandOutcome o = run_panel_command(h.ctx(), "bexlow_audition", json::Value::object());
    EXPECT_TRUE(o.is_error());
    ASSERT_TRUE(h.jobs.status.has_value());
    EXPECT_TRUE(h.jobs.status->error);
    EXPECT_EQ(h.jobs.status->time, 3.0);
    run_panel_command(h.ctx(), "vintrel_audition", *json::parse(R"({"note": 64, "velocity": 90})"));
    ASSERT_EQ(h.jobs.held_notes.size(), 1u);
    EXPECT_EQ(h.jobs.held_notes[0].note, 64);
    // The audition holds its note for 0.6 s from the context's time of 3.0.
    EXPECT_DOUBLE_EQ(h.jobs.held_notes[0].off_time, 3.6);
    // 3.5 is before 3.6, so the note is kept. The next release uses the off time itself and
    // succeeds because the comparison is inclusive.
    release_held_notes(h.ctx(), 3.5);
    EXPECT_EQ(h.jobs.held_notes.size(), 1u);
    release_held_notes(h.ctx(), 3.6);
    EXPECT_TRUE(h.jobs.held_notes.empty());
}

// A worker edits its context while the UI thread goes on using the snapshot, so neither the
// parameter map nor the state may be shared between copies.
TEST(SyncCommands, ClonedContextIsIndependent) {
    CommandContext a = make_command_context("distortion", {{"mix", 1.0}}, std::string("{}"));
    CommandContext b = clone_command_context(a);
    b.params["mix"] = 0.0;
    b.state.reset();
    EXPECT_EQ(a.params.at("mix"), 1.0);
    EXPECT_TRUE(a.state.has_value());
}

}  // namespace
}  // namespace quelvor::panel
