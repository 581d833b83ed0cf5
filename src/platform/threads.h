// Threads.
#pragma once

#include <functional>
#include <memory>

namespace plat {

struct ThreadRecord;
using ThreadHandle = std::shared_ptr<ThreadRecord>;

// Starts fn on a new thread. Headless with inline threads on (the default
// there), fn runs to its end before StartThread returns, so every run with
// the same inputs gives the same result. Returns nullptr when no thread can
// be made (fn has not run).
ThreadHandle StartThread(std::function<void()> fn);
// Waits for the thread's end (nothing for an inline or null thread).
void JoinThread(const ThreadHandle& thread);
bool ThreadFinished(const ThreadHandle& thread);

// Headless only: run thread bodies inline (true) or on real threads.
void SetInlineThreads(bool inlineThreads);
bool InlineThreads();

}  // namespace plat
