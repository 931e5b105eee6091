// Hooks for a desktop event loop that runs beside the platform's message
// queue: it must wake when a message arrives for the main thread, and it must
// not sleep past the main thread's next timer.
#pragma once

#include <functional>

#include "platform/win32.h"

namespace platform {

/// Called whenever input arrives for `threadId`'s message queue or its timers
/// change, from any thread and with the platform's lock held: the hook must
/// only signal its own loop (post an event, write a pipe), never call back
/// into the platform. An empty hook removes it.
void SetQueueWakeHook(win::DWORD threadId, std::function<void()> hook);

/// Milliseconds until the calling thread's next timer is due (0 when one is
/// due now), or INFINITE when it has none.
win::DWORD NextTimerDelay();

}  // namespace platform
