// SPDX-License-Identifier: MIT
#include "webkit/ui_queue.hpp"

#include <glib.h>

#include "util/guard.hpp"

namespace varnel {

UiQueue::~UiQueue()
{
    std::lock_guard lock(mutex_);
    if (source_ != 0) {
        g_source_remove(source_);
    }
}

void UiQueue::post(std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    if (source_ == 0) {
        source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &UiQueue::drain, this, nullptr);
    }
}

int UiQueue::drain(void* self)
{
    // A GLib source: nothing may throw out of it. Each piece of work is guarded on its own, so
    // one that throws is logged and the rest of the batch still runs.
    return guarded("UI queue", G_SOURCE_REMOVE, [self] {
        auto* queue = static_cast<UiQueue*>(self);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(queue->mutex_);
            batch.swap(queue->queue_);
            queue->source_ = 0;
        }
        for (auto& fn : batch) {
            (void)guarded("UI work", [&] { fn(); });
        }
        return G_SOURCE_REMOVE;
    });
}

}  // namespace varnel
