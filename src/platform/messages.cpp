// Hidden windows, per-thread message queues, sent messages and timers.
//
// A message sent from another thread waits in the owner thread's queue until
// that thread serves it (PeekMessageA, GetMessageA). The sender blocks in a
// platform wait meanwhile, so the virtual clock sees it as waiting.
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

#include "platform/kernel_internal.h"
#include "platform/queue.h"

namespace win {

struct WindowObject {
  WNDPROC proc = nullptr;
  void* userData = nullptr;
  DWORD owner = 0;
};

}  // namespace win

namespace platform::detail {
namespace {

using namespace win;

// Lives on the sender's stack in SendMessageA. Queues hold bare pointers to it, so nothing may
// touch it once done is set and the lock is released: the sender may already have returned.
struct SentMessage {
  MSG msg{};
  LRESULT result = 0;
  bool done = false;
  Waiter sender;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  std::uint64_t interval;
  std::uint64_t due;
};

struct Queue {
  // Called with the lock held from WakeQueueLocked, so it must not call anything that takes the
  // lock.
  std::function<void()> wakeHook;
  std::deque<MSG> posted;
  std::deque<SentMessage*> sent;
  std::vector<Timer> timers;
  std::vector<Waiter*> waiters;  // threads in MsgWaitForMultipleObjects
};

struct Messages {
  std::map<DWORD, Queue> queues;
  std::unordered_set<WindowObject*> windows;
};

// Built on first use and never deleted, so threads still running during process exit find it
// intact. Callers hold the lock for whatever they touch in it.
Messages& M() {
  static Messages* m = new Messages();
  return *m;
}

// Creates the queue when the thread has none yet. References stay valid when other threads' queues
// are added, and no entry is erased, so a caller may keep one while the lock is released.
Queue& QueueLocked(DWORD thread) { return M().queues[thread]; }

void WakeQueueLocked(Queue& q) {
  for (Waiter* w : q.waiters) WakeLocked(*w);
  if (q.wakeHook) q.wakeHook();
}

bool LiveWindowLocked(HWND w) { return w != nullptr && M().windows.count(w) != 0; }

// Picks the earliest due timer, the first in the list on a tie, or null. With now at 50 and timers
// due at 40, 30 and 60 it returns the one at 30. The pointer lasts until q.timers changes.
const Timer* DueTimerLocked(const Queue& q, std::uint64_t now) {
  const Timer* due = nullptr;
  for (const Timer& t : q.timers) {
    if (t.due <= now && (due == nullptr || t.due < due->due)) due = &t;
  }
  return due;
}

bool HasInputLocked(const Queue& q, DWORD wakeMask) {
  if ((wakeMask & QS_SENDMESSAGE) && !q.sent.empty()) return true;
  if ((wakeMask & QS_POSTMESSAGE) && !q.posted.empty()) return true;
  if ((wakeMask & QS_TIMER) && DueTimerLocked(q, NowLocked()) != nullptr) return true;
  return false;
}

// Serves every message other threads sent to this thread. Lock held on entry
// and exit; released while a window procedure runs.
void ServeSentLocked(Guard& lock, Queue& q) {
  while (!q.sent.empty()) {
    SentMessage* s = q.sent.front();
    // Taken off before the lock is released: the procedure may itself peek and enter this loop
    // again, and must not find the same message.
    q.sent.pop_front();
    HWND window = s->msg.hwnd;
    WNDPROC proc = LiveWindowLocked(window) ? window->proc : nullptr;
    LRESULT result = 0;
    if (proc != nullptr) {
      lock.unlock();
      try {
        result = proc(window, s->msg.message, s->msg.wParam, s->msg.lParam);
      } catch (...) {
        // The sender must be released even when the procedure throws, or it would block for good;
        // it gets the initial result 0, and the exception goes on to whoever peeked.
        lock.lock();
        s->done = true;
        WakeLocked(s->sender);
        throw;
      }
      lock.lock();
    }
    s->result = result;
    s->done = true;
    WakeLocked(s->sender);
  }
}

}  // namespace
}  // namespace platform::detail

namespace win {
using namespace platform::detail;

HWND CreateMessageWindow(WNDPROC proc, void* userData) {
  auto* w = new WindowObject();
  w->proc = proc;
  w->userData = userData;
  w->owner = GetCurrentThreadId();
  Guard lock(Lock());
  M().windows.insert(w);
  QueueLocked(w->owner);
  return w;
}

BOOL DestroyWindow(HWND window) {
  Guard lock(Lock());
  if (!LiveWindowLocked(window)) {
    SetLastErrorValue(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Queue& q = QueueLocked(window->owner);
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                [&](const Timer& t) { return t.window == window; }),
                 q.timers.end());
  // Senders still waiting on this window get 0, as from a window that is gone.
  for (auto it = q.sent.begin(); it != q.sent.end();) {
    if ((*it)->msg.hwnd == window) {
      (*it)->done = true;
      WakeLocked((*it)->sender);
      it = q.sent.erase(it);
    } else {
      ++it;
    }
  }
  M().windows.erase(window);
  delete window;
  return TRUE;
}

void* GetWindowUserData(HWND window) {
  Guard lock(Lock());
  return LiveWindowLocked(window) ? window->userData : nullptr;
}

BOOL IsWindow(HWND window) {
  Guard lock(Lock());
  return LiveWindowLocked(window) ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD self = GetCurrentThreadId();
  Guard lock(Lock());
  if (!LiveWindowLocked(window)) {
    SetLastErrorValue(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (window->owner == self) {
    WNDPROC proc = window->proc;
    // Released before the call because the procedure may call functions here that take the lock,
    // which is not recursive.
    lock.unlock();
    return proc(window, message, wParam, lParam);
  }
  // Its waiter has no deadline, so the wait ends when the owner serves the message or the window
  // is destroyed. Both set done, and the loop below ignores other wakes.
  SentMessage s;
  s.msg = MSG{window, message, wParam, lParam, static_cast<DWORD>(NowLocked())};
  Queue& q = QueueLocked(window->owner);
  q.sent.push_back(&s);
  WakeQueueLocked(q);
  while (!s.done) BlockLocked(lock, s.sender);
  return s.result;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  Guard lock(Lock());
  Queue& q = QueueLocked(threadId);
  q.posted.push_back(MSG{nullptr, message, wParam, lParam, static_cast<DWORD>(NowLocked())});
  WakeQueueLocked(q);
  return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Guard lock(Lock());
  if (!LiveWindowLocked(window)) {
    SetLastErrorValue(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Queue& q = QueueLocked(window->owner);
  q.posted.push_back(MSG{window, message, wParam, lParam, static_cast<DWORD>(NowLocked())});
  WakeQueueLocked(q);
  return TRUE;
}

// The quit message queues behind messages already posted, so GetMessageA hands those out before it
// returns FALSE.
void PostQuitMessage(int exitCode) {
  PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

// Sent messages come first, then posted ones in order of arrival, then timers, and those only when
// nothing is posted. Sent ones run here and are not reported, so the result can be FALSE although
// work was done.
BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeMsg) {
  const DWORD self = GetCurrentThreadId();
  Guard lock(Lock());
  Queue& q = QueueLocked(self);
  ServeSentLocked(lock, q);
  if (removeMsg & PM_QS_SENDMESSAGE) return FALSE;
  if (!q.posted.empty()) {
    if (msg != nullptr) *msg = q.posted.front();
    if (removeMsg & PM_REMOVE) q.posted.pop_front();
    return TRUE;
  }
  const std::uint64_t now = NowLocked();
  if (const Timer* t = DueTimerLocked(q, now)) {
    if (msg != nullptr) *msg = MSG{t->window, WM_TIMER, t->id, 0, static_cast<DWORD>(now)};
    if (removeMsg & PM_REMOVE) {
      auto* due = const_cast<Timer*>(t);
      // Counts from now, not from the missed due time, so late ticks merge: with an interval of
      // 10, a timer due at 100 and taken at 135 is next due at 145 and yields one message, not
      // four.
      due->due = now + due->interval;
    }
    return TRUE;
  }
  return FALSE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // The calling thread's queue ends the wait when it has input of the kinds
  // asked for, and a timer that falls due wakes it to look again.
  class QueueInput : public WaitExtra {
   public:
    QueueInput(Queue& q, DWORD mask) : q_(q), mask_(mask) {}
    bool ReadyLocked() override { return HasInputLocked(q_, mask_); }
    // Pulls the deadline down to the earliest timer and never pushes it later: a deadline of 500
    // with timers due at 300 and 700 becomes 300. Without QS_TIMER in the mask, timers do not
    // shorten the wait.
    void EarlierWakeLocked(Waiter& w) override {
      if ((mask_ & QS_TIMER) == 0) return;
      for (const Timer& t : q_.timers) {
        if (!w.hasDeadline || t.due < w.deadline) {
          w.hasDeadline = true;
          w.deadline = t.due;
        }
      }
    }
    void AttachLocked(Waiter& w) override { q_.waiters.push_back(&w); }
    void DetachLocked(Waiter& w) override {
      q_.waiters.erase(std::find(q_.waiters.begin(), q_.waiters.end(), &w));
    }

   private:
    Queue& q_;
    DWORD mask_;
  };
  Queue* q = nullptr;
  {
    Guard lock(Lock());
    q = &QueueLocked(GetCurrentThreadId());  // map nodes stay put
  }
  QueueInput input(*q, wakeMask);
  return WaitObjects(count, handles, waitAll, milliseconds, &input);
}

// Loops because a wake does not promise a message: a sent message is served inside the peek, which
// then returns FALSE if nothing else is there, and the thread waits again.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  for (;;) {
    if (PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE))
      return msg->message == WM_QUIT ? FALSE : TRUE;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
  }
}

// The procedure is copied under the lock and called without it. A thread message has a null
// window, so it gets 0 here without a call.
LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr) return 0;
  WNDPROC proc = nullptr;
  {
    Guard lock(Lock());
    if (LiveWindowLocked(msg->hwnd)) proc = msg->hwnd->proc;
  }
  return proc != nullptr ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, void*) {
  Guard lock(Lock());
  if (!LiveWindowLocked(window)) {
    SetLastErrorValue(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  Queue& q = QueueLocked(window->owner);
  // At least 1: with an interval of 0 a taken timer would be due again at once, and GetMessageA
  // would never get to wait.
  const std::uint64_t interval = std::max<UINT>(elapse, 1);
  const std::uint64_t due = NowLocked() + interval;
  auto it = std::find_if(q.timers.begin(), q.timers.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it != q.timers.end()) {
    it->interval = interval;
    it->due = due;
  } else {
    q.timers.push_back(Timer{window, id, interval, due});
  }
  WakeQueueLocked(q);  // a waiting owner must take the new deadline into account
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  Guard lock(Lock());
  if (!LiveWindowLocked(window)) return FALSE;
  Queue& q = QueueLocked(window->owner);
  auto it = std::find_if(q.timers.begin(), q.timers.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == q.timers.end()) return FALSE;
  q.timers.erase(it);
  return TRUE;
}

}  // namespace win

namespace platform {
using namespace platform::detail;

// An empty hook turns the callback off. The queue is made if the thread has none, so a hook can be
// set before the thread's first message.
void SetQueueWakeHook(win::DWORD threadId, std::function<void()> hook) {
  Guard lock(Lock());
  QueueLocked(threadId).wakeHook = std::move(hook);
}

win::DWORD NextTimerDelay() {
  const win::DWORD self = win::GetCurrentThreadId();
  Guard lock(Lock());
  const Queue& q = QueueLocked(self);
  if (q.timers.empty()) return win::INFINITE;
  const std::uint64_t now = NowLocked();
  std::uint64_t next = q.timers.front().due;
  for (const Timer& t : q.timers) next = std::min(next, t.due);
  if (next <= now) return 0;
  // Capped one below INFINITE, so a very distant timer is not mistaken for no timer.
  return static_cast<win::DWORD>(std::min<std::uint64_t>(next - now, win::INFINITE - 1));
}

}  // namespace platform
