/*
 * Runs slow commands on detached threads and brings their results back to whoever drains the
 * channel. A job passes from start_background_command through a named thread to
 * command_worker_main, which dispatches it and sends one reply into a mutex-guarded queue shared
 * by both channel ends. receive_replies later empties that queue, commits the successes and files
 * each outcome by key until it is taken.
 */
#include "commands/background.h"


#include <exception>
#include <memory>

#include "commands/dispatch.h"
#include "os/thread_name.h"

namespace quelvor {

bool ReplySender::send(CommandReply reply) const {
    {
        // The flag is tested under the lock the receiver's destructor also takes, so no reply can
        // be queued after that destructor has cleared the queue.
        std::lock_guard guard(queue_->lock);
        if (queue_->receiver_gone) return false;
        queue_->replies.push_back(std::move(reply));
    }
    queue_->arrived.notify_one();
    return true;
}

ReplyReceiver::~ReplyReceiver() {
    // A moved-from receiver holds no queue; without this test its destructor would lock through a
    // null pointer.
    if (!queue_) return;
    std::lock_guard guard(queue_->lock);
    queue_->receiver_gone = true;
    queue_->replies.clear();
}

std::vector<CommandReply> ReplyReceiver::take_all() {
    std::lock_guard guard(queue_->lock);
    std::vector<CommandReply> out(std::make_move_iterator(queue_->replies.begin()),
                                  std::make_move_iterator(queue_->replies.end()));
    queue_->replies.clear();
    return out;
}

CommandReply ReplyReceiver::wait() {
    std::unique_lock guard(queue_->lock);
    // The predicate covers a reply queued before the call as well as spurious wake-ups.
    queue_->arrived.wait(guard, [&] { return !queue_->replies.empty(); });
    CommandReply r = std::move(queue_->replies.front());
    queue_->replies.pop_front();
    return r;
}

std::pair<ReplySender, ReplyReceiver> make_reply_channel() {
    auto q = std::make_shared<detail::ReplyQueue>();
    return {ReplySender(q), ReplyReceiver(q)};
}

void command_worker_main(CommandJob job) {
    CommandReply reply;
    reply.key = job.key;
    try {
        // Dispatch edits `after` alone, so `before` still shows the context the command started
        // from.
        reply.before = job.context;
        reply.after = job.context;
        reply.outcome = dispatch_command(job.name, job.args, reply.after);
        if (reply.outcome.is_not_handled()) reply.outcome = CommandOutcome::error("That lives in Quelvor");
    } catch (const std::exception& e) {
        // The panel waits for this key; it gets an error rather than nothing.
        reply.outcome = CommandOutcome::error(job.name + " failed: " + e.what());
    } catch (...) {
        reply.outcome = CommandOutcome::error(job.name + " failed");
    }
    try {
        job.sender.send(std::move(reply));
    } catch (...) {
        // Out of memory while sending: nothing is left to report with.
    }
}

Status start_panel_thread(std::function<void()> body) {
    return start_named_thread("quelvor-panel", std::move(body), k_panel_thread_stack);
}

Status start_named_thread(std::string_view name, std::function<void()> body, std::size_t stack_bytes) {
    struct Start {
        std::string name;
        std::function<void()> body;
    };
    auto start = std::make_unique<Start>(Start{std::string(name), std::move(body)});
    std::string error;
    // Once the start succeeds the new thread may already have freed *start, so nothing here may
    // read it again.
    const bool started = platform::start_detached_thread(
        stack_bytes,
        [](void* p) noexcept {
            // Ownership is taken first, so the block is freed when the body returns. The lambda is
            // noexcept: a body that throws ends the program.
            std::unique_ptr<Start> s(static_cast<Start*>(p));
            (void)platform::set_current_thread_name(s->name);
            s->body();
        },
        start.get(), &error);
    if (!started) return fail(error.empty() ? std::string("cannot start a thread") : error);
    (void)start.release();  // the thread owns it now
    return {};
}

Status start_background_command(CommandJob job) {
    // std::function copies its callable; sharing the job keeps such copies cheap, and the single
    // run can move the job out.
    auto shared = std::make_shared<CommandJob>(std::move(job));
    return start_panel_thread([shared] { command_worker_main(std::move(*shared)); });
}

void ReplyMap::file(std::string key, CommandOutcome outcome) {
    auto it = filed_.find(key);
    if (it != filed_.end()) it->second = std::move(outcome);
    else filed_.emplace(std::move(key), std::move(outcome));
}

CommandOutcome ReplyMap::take(std::string_view key) {
    auto it = filed_.find(key);
    if (it == filed_.end()) return CommandOutcome::not_handled();
    CommandOutcome out = std::move(it->second);
    filed_.erase(it);
    return out;
}

void receive_replies(ReplyReceiver& receiver, ReplyMap& map,
                     const std::function<void(const CommandContext& before, const CommandContext& after)>& commit) {
    for (auto& reply : receiver.take_all()) {
        // This test must come before the outcome is moved from below. A failed command may have
        // left `after` half edited, so it is not committed.
        if (!reply.outcome.is_error()) commit(reply.before, reply.after);
        map.file(std::move(reply.key), std::move(reply.outcome));
    }
}

}  // namespace quelvor
