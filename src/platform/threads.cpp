/*
 * Runs a function on its own thread or, when the backend and g_inline both allow it, directly
 * inside StartThread. Either way the caller gets a shared record, which JoinThread waits on and
 * ThreadFinished polls.
 */
#include "platform/threads.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/backend_internal.h"
#include "platform/platform_internal.h"

namespace plat {

struct ThreadRecord {
    std::thread thread;
    std::atomic<bool> finished{false};
    // A handle dropped while its thread runs lets the thread go on alone.
    ~ThreadRecord() {
        // Destroying a joinable std::thread would terminate the program.
        if (thread.joinable()) thread.detach();
    }
};

namespace {
bool g_inline = true;
}

ThreadHandle StartThread(std::function<void()> fn) {
    if (!fn) return nullptr;
    auto rec = std::make_shared<ThreadRecord>();
    // An inline record has no thread, so it is not joinable and is already finished when returned.
    if (detail::Ops().threadsRunInline && g_inline) {
        fn();
        rec->finished = true;
        return rec;
    }
    try {
        // The thread keeps its record alive until it ends.
        rec->thread = std::thread([r = rec, fn = std::move(fn)] {
            fn();
            r->finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return rec;
}

void JoinThread(const ThreadHandle& thread) {
    // A thread that waited for itself would never end, so that case is skipped.
    if (thread && thread->thread.joinable() && thread->thread.get_id() != std::this_thread::get_id())
        thread->thread.join();
}

bool ThreadFinished(const ThreadHandle& thread) {
    // A null handle counts as finished. Acquire pairs with the release store, so a caller that
    // sees true also sees what fn wrote.
    return !thread || thread->finished.load(std::memory_order_acquire);
}

void SetInlineThreads(bool inlineThreads) { g_inline = inlineThreads; }
bool InlineThreads() { return g_inline; }

namespace detail {
void ResetThreadState() { g_inline = true; }
}  // namespace detail

}  // namespace plat
