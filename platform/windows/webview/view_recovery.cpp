// SPDX-License-Identifier: MIT
#include "webview/view_recovery.hpp"

#include <utility>

#include "util/log.hpp"

namespace varnel::win {

// Collects failure reports from the views and turns them into page reloads or a restart of the
// whole browser environment. A report records what failed and queues a single posted run, which
// then calls the actions. After a browser death the object sits in a numbered wait, in which new
// reports are dropped, until the exit report or a timer ends it. Posted and delayed tasks capture
// this object, so it must still exist when they run.
ViewRecovery::ViewRecovery(UiThread& ui, After after, Actions actions, Now now)
    : ui_(ui), after_(std::move(after)), actions_(std::move(actions)), now_(std::move(now))
{
}

void ViewRecovery::failed(const std::string& view, ProcessFailure kind)
{
    if (waiting_ != 0) {
        return;  // the views are gone with their browser; new ones are on their way
    }
    switch (kind) {
    case ProcessFailure::browser_exited:
        browser_died_ = true;
        hangs_.clear();
        schedule();
        return;
    case ProcessFailure::renderer_exited:
        log_error("the " + view + " page's web process ended");
        hangs_.erase(view);
        reloads_.insert(view);
        schedule();
        return;
    case ProcessFailure::renderer_unresponsive: {
        const auto now = now_();
        const auto found = hangs_.find(view);
        // The first report opens a hang and later ones stretch it. With reports at 0, 10 and 26 s,
        // the last gap of 16 s exceeds kHangGap, so the count starts over at 26 s; a gap of
        // exactly 15 s still belongs to the same hang.
        if (found == hangs_.end() || now - found->second.last > kHangGap) {
            log_error("the " + view + " page is not responding");
            hangs_[view] = Hang{now, now};
            return;
        }
        found->second.last = now;
        if (now - found->second.since >= kHangLimit) {
            log_error("the " + view + " page has not responded for 30 s: reloading it");
            hangs_.erase(found);
            reloads_.insert(view);
            schedule();
        }
        return;
    }
    case ProcessFailure::frame_renderer_exited:
        log_error("a frame of the " + view + " page lost its web process; the page itself lives on");
        return;
    case ProcessFailure::helper_exited:
    case ProcessFailure::unknown:
        log_error("a WebView2 helper process ended (the runtime starts it again)");
        return;
    }
}

void ViewRecovery::browser_exited()
{
    if (waiting_ != 0) {
        restart(waiting_);
    } else if (browser_died_) {
        exit_seen_ = true;  // the death's recovery has not run yet
    }
    // Otherwise a browser process ended normally (every view closed): nothing to do.
}

void ViewRecovery::schedule()
{
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    ui_.post([this] { run(); });
}

void ViewRecovery::run()
{
    // Cleared before the actions run, so that a report made during them can post the next run.
    scheduled_ = false;
    if (std::exchange(browser_died_, false)) {
        reloads_.clear();  // every page loads again with the new views
        actions_.let_go();
        if (!budget_.take(now_())) {
            // Three restarts a minute at most: try again once the minute is over; the old
            // browser's processes are long gone by then.
            exit_seen_ = false;
            log_error("the WebView2 browser process died again: the windows stay blank for a minute");
            after_(std::chrono::minutes(1), [this] {
                if (waiting_ == 0 && !browser_died_) {
                    browser_died_ = true;
                    exit_seen_ = true;
                    schedule();
                }
            });
            return;
        }
        log_error("the WebView2 browser process died: the windows come back once its processes are gone");
        // Each wait has its own number, so a late timer cannot end a newer wait: if the exit
        // report ends wait 1 after 3 s, the timer at 10 s finds waiting_ at 0 or 2 and does
        // nothing.
        const unsigned wait = ++waits_;
        waiting_ = wait;
        if (std::exchange(exit_seen_, false)) {
            restart(wait);
            return;
        }
        after_(kExitFallback, [this, wait] {
            if (waiting_ == wait) {
                log_error("the WebView2 browser process did not report its end: starting a new one anyway");
                restart(wait);
            }
        });
        return;
    }
    if (reloads_.empty()) {
        return;
    }
    const auto views = std::exchange(reloads_, {});
    // One take covers the whole batch, so two views that lost a shared renderer use up one of the
    // three slots.
    if (!budget_.take(now_())) {
        log_error("a page failed again: the windows stay as they are for up to a minute");
        return;
    }
    for (const auto& view : views) {
        actions_.reload(view);
    }
}

void ViewRecovery::restart(unsigned wait)
{
    if (waiting_ != wait) {
        return;
    }
    waiting_ = 0;
    actions_.restart();
}

}  // namespace varnel::win
