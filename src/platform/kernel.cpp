// Clock, handles, events, waits and threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <tuple>
#include <unordered_set>

#include "platform/clock.h"
#include "platform/kernel_internal.h"

namespace platform::detail {
namespace {

// Under the virtual clock the threads the clock knows of take turns: one runs
// (it holds the baton) until it blocks in a platform wait or ends; threads
// woken meanwhile queue up in the order they were woken. A run is therefore
// one sequence of steps, the same every time, and never depends on how the
// machine schedules threads. (No thread holds a mutex of its own across a
// platform wait, so taking turns cannot deadlock on one.)
struct ClockState {
  bool isVirtual = false;
  std::uint64_t virtualNow = 0;
  // Threads the clock knows of that are running or queued to run.
  long runnable = 0;
  std::vector<win::Waiter*> blocked;
  std::unordered_set<win::KernelObject*> handles;
  win::RunToken* baton = nullptr;
  std::deque<win::RunToken*> ready;
};

ClockState& State() {
  static ClockState* state = new ClockState();  // lives for the whole process
  return *state;
}

thread_local bool t_counted = false;
thread_local bool t_countedByVirtualScope = false;
thread_local win::DWORD t_lastError = 0;
thread_local win::RunToken t_ownToken;
thread_local win::RunToken* t_token = nullptr;  // a CreateThread thread's, in its object

win::RunToken* CurrentToken() { return t_token != nullptr ? t_token : &t_ownToken; }

// Gives the turn to the first queued thread when nobody has it.
void PassBatonLocked() {
  ClockState& s = State();
  if (s.baton != nullptr || s.ready.empty()) return;
  s.baton = s.ready.front();
  s.ready.pop_front();
  s.baton->cv.notify_all();
}

void AdvanceLocked();

// The calling thread stops running (it blocks or ends): the next one runs,
// or, when none is left, time moves on.
void YieldBatonLocked() {
  ClockState& s = State();
  if (s.baton == CurrentToken()) s.baton = nullptr;
  PassBatonLocked();
  if (s.baton == nullptr) AdvanceLocked();
}

// Queues a counted thread that may run now, and waits for its turn.
void WaitForTurnLocked(Guard& lock, win::RunToken* me) {
  ClockState& s = State();
  s.ready.push_back(me);
  PassBatonLocked();
  me->cv.wait(lock, [&] { return !s.isVirtual || s.baton == me; });
}

std::uint64_t RealNowMs() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now() - start).count());
}

// Every thread the clock knows of waits: jump to the earliest deadline and
// wake one waiter that is due. Waiters due at the same instant wake one at a
// time, each after the last has settled, the devices' threads before the
// thread that runs the clock (the world acts at an instant before the program
// looks at it), else in the order they began to wait: so runs repeat exactly.
// With no deadline at all nothing can happen on its own; then time stands and
// an outside thread (a socket, a tty) has to act.
void AdvanceLocked() {
  ClockState& s = State();
  if (!s.isVirtual || s.runnable > 0) return;
  win::Waiter* next = nullptr;
  for (win::Waiter* w : s.blocked) {
    if (w->woken || !w->hasDeadline) continue;
    if (next == nullptr || std::tie(w->deadline, w->lastAmongEquals, w->sequence) <
                               std::tie(next->deadline, next->lastAmongEquals, next->sequence)) {
      next = w;
    }
  }
  if (next == nullptr) return;
  if (next->deadline > s.virtualNow) s.virtualNow = next->deadline;
  WakeLocked(*next);
}

}  // namespace

std::mutex& Lock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

std::uint64_t NowLocked() {
  const ClockState& s = State();
  return s.isVirtual ? s.virtualNow : RealNowMs();
}

void WakeLocked(win::Waiter& w) {
  if (w.woken) return;
  ClockState& s = State();
  w.woken = true;
  ++s.runnable;
  if (s.isVirtual && w.counted && w.token != nullptr) {
    s.ready.push_back(w.token);
    PassBatonLocked();
  }
  w.cv.notify_one();
}

void WakeAllLocked(win::KernelObject& object) {
  for (win::Waiter* w : object.waiters) WakeLocked(*w);
}

void BlockLocked(Guard& lock, win::Waiter& w) {
  ClockState& s = State();
  w.woken = false;
  if (w.hasDeadline && w.deadline <= NowLocked()) return;
  const bool counted = t_counted;
  static std::uint64_t sequence = 0;
  w.sequence = ++sequence;
  w.lastAmongEquals = t_countedByVirtualScope ? 1 : 0;
  w.counted = counted;
  w.token = CurrentToken();
  s.blocked.push_back(&w);
  if (counted) --s.runnable;
  if (s.isVirtual && counted) {
    YieldBatonLocked();
    // Woken, and then our turn (or the clock went back to real time).
    auto go = [&] { return !s.isVirtual ? w.woken : (w.woken && s.baton == w.token); };
    while (!go()) {
      if (w.woken) {
        w.token->cv.wait(lock);
      } else {
        w.cv.wait(lock);
      }
    }
  } else if (s.isVirtual) {
    AdvanceLocked();
    w.cv.wait(lock, [&] { return w.woken; });
  } else if (w.hasDeadline) {
    while (!w.woken) {
      const std::uint64_t now = RealNowMs();
      if (now >= w.deadline) {
        WakeLocked(w);
        break;
      }
      w.cv.wait_for(lock, std::chrono::milliseconds(w.deadline - now));
    }
  } else {
    w.cv.wait(lock, [&] { return w.woken; });
  }
  s.blocked.erase(std::find(s.blocked.begin(), s.blocked.end(), &w));
  // Whoever woke us counted us runnable; a thread the clock does not know of
  // gives that back at once.
  if (!counted) {
    --s.runnable;
    AdvanceLocked();
  }
}

void AddHandleLocked(win::KernelObject* object) { State().handles.insert(object); }

bool ValidHandleLocked(win::HANDLE handle) {
  return handle != nullptr && State().handles.count(handle) != 0;
}

void ReleaseLocked(win::KernelObject* object) {
  if (--object->refs == 0) delete object;
}

void SetLastErrorValue(win::DWORD error) { t_lastError = error; }

}  // namespace platform::detail

namespace platform::clock {
using namespace platform::detail;

void UseVirtual(std::uint64_t startMs) {
  Guard lock(Lock());
  ClockState& s = State();
  s.isVirtual = true;
  s.virtualNow = startMs;
  if (!t_counted) {
    t_counted = true;
    t_countedByVirtualScope = true;
    ++s.runnable;
  }
  if (s.baton == nullptr) s.baton = CurrentToken();
}

void UseReal() {
  Guard lock(Lock());
  ClockState& s = State();
  if (t_countedByVirtualScope) {
    t_counted = false;
    t_countedByVirtualScope = false;
    --s.runnable;
  }
  s.isVirtual = false;
  s.baton = nullptr;
  // Threads waiting for a turn or a virtual deadline re-check in real time.
  for (win::RunToken* t : s.ready) t->cv.notify_all();
  s.ready.clear();
  for (win::Waiter* w : s.blocked) {
    w->cv.notify_one();
    if (w->token != nullptr) w->token->cv.notify_all();
  }
}

bool IsVirtual() {
  Guard lock(Lock());
  return State().isVirtual;
}

std::uint64_t NowMs() {
  Guard lock(Lock());
  return NowLocked();
}

void RegisterCurrentThread() {
  Guard lock(Lock());
  if (t_counted) return;
  t_counted = true;
  ++State().runnable;
  if (State().isVirtual) WaitForTurnLocked(lock, CurrentToken());
}

void UnregisterCurrentThread() {
  Guard lock(Lock());
  if (!t_counted) return;
  t_counted = false;
  t_countedByVirtualScope = false;
  --State().runnable;
  if (State().isVirtual) YieldBatonLocked();
}

}  // namespace platform::clock

namespace win {
using namespace platform::detail;

namespace {

struct EventObject : KernelObject {
  bool manualReset = false;
  bool signalled = false;
  bool Waitable() const override { return true; }
  bool SignalledLocked() const override { return signalled; }
  void ConsumeLocked() override {
    if (!manualReset) signalled = false;
  }
};

struct ThreadObject : KernelObject {
  ThreadProc start = nullptr;
  void* parameter = nullptr;
  DWORD id = 0;
  DWORD exitCode = STATUS_PENDING;
  bool ended = false;
  bool resumed = false;
  std::condition_variable resumeCv;
  RunToken token;
  bool Waitable() const override { return true; }
  bool SignalledLocked() const override { return ended; }
};

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

EventObject* AsEvent(HANDLE h) {
  return ValidHandleLocked(h) ? dynamic_cast<EventObject*>(h) : nullptr;
}

void ThreadMain(ThreadObject* self) {
  {
    Guard lock(Lock());
    t_threadId = self->id;
    platform::detail::t_token = &self->token;
    self->resumeCv.wait(lock, [&] { return self->resumed; });
    // CreateThread or ResumeThread counted this thread and queued it.
    platform::detail::t_counted = true;
    ClockState& s = State();
    self->token.cv.wait(lock, [&] { return !s.isVirtual || s.baton == &self->token; });
  }
  const DWORD code = self->start(self->parameter);
  Guard lock(Lock());
  self->exitCode = code;
  self->ended = true;
  WakeAllLocked(*self);
  platform::detail::t_counted = false;
  --State().runnable;
  if (State().isVirtual) platform::detail::YieldBatonLocked();
  platform::detail::t_token = nullptr;
  ReleaseLocked(self);
}

}  // namespace

HANDLE InvalidHandleValue() {
  static KernelObject* const invalid = reinterpret_cast<KernelObject*>(~std::uintptr_t{0});
  return invalid;
}

DWORD GetLastError() { return platform::detail::t_lastError; }
void SetLastError(DWORD error) { platform::detail::t_lastError = error; }

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId++;
  return t_threadId;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char*) {
  auto* e = new EventObject();
  e->manualReset = manualReset != FALSE;
  e->signalled = initialState != FALSE;
  Guard lock(Lock());
  AddHandleLocked(e);
  return e;
}

}  // namespace win

namespace platform::detail {
bool SetEventLocked(win::HANDLE event) {
  auto* e = win::AsEvent(event);
  if (e == nullptr) return false;
  e->signalled = true;
  WakeAllLocked(*e);
  return true;
}
bool ResetEventLocked(win::HANDLE event) {
  auto* e = win::AsEvent(event);
  if (e == nullptr) return false;
  e->signalled = false;
  return true;
}
}  // namespace platform::detail

namespace platform::detail {

win::DWORD WaitObjects(win::DWORD count, const win::HANDLE* handles, win::BOOL waitAll,
                       win::DWORD milliseconds, WaitExtra* extra) {
  using namespace win;
  Guard lock(Lock());
  std::vector<KernelObject*> objects(handles, handles + count);
  for (KernelObject* o : objects) {
    if (!ValidHandleLocked(o) || !o->Waitable()) {
      for (KernelObject* held : objects) {
        if (held == o) break;
        ReleaseLocked(held);
      }
      SetLastErrorValue(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    ++o->refs;  // a handle closed during the wait must not free it under us
  }
  const bool limited = milliseconds != INFINITE;
  const std::uint64_t deadline = NowLocked() + (limited ? milliseconds : 0);
  auto signalled = [](KernelObject* o) { return o->SignalledLocked(); };
  DWORD result = WAIT_TIMEOUT;
  Waiter w;
  for (;;) {
    if (waitAll && count > 0) {
      if (std::all_of(objects.begin(), objects.end(), signalled)) {
        for (KernelObject* o : objects) o->ConsumeLocked();
        result = WAIT_OBJECT_0;
        break;
      }
    } else if (auto it = std::find_if(objects.begin(), objects.end(), signalled);
               it != objects.end()) {
      (*it)->ConsumeLocked();
      result = WAIT_OBJECT_0 + static_cast<DWORD>(it - objects.begin());
      break;
    }
    if (extra != nullptr && extra->ReadyLocked()) {
      result = WAIT_OBJECT_0 + count;
      break;
    }
    if (limited && NowLocked() >= deadline) break;
    w.hasDeadline = limited;
    w.deadline = deadline;
    if (extra != nullptr) extra->EarlierWakeLocked(w);
    for (KernelObject* o : objects) o->waiters.push_back(&w);
    if (extra != nullptr) extra->AttachLocked(w);
    BlockLocked(lock, w);
    if (extra != nullptr) extra->DetachLocked(w);
    for (KernelObject* o : objects)
      o->waiters.erase(std::find(o->waiters.begin(), o->waiters.end(), &w));
  }
  for (KernelObject* o : objects) ReleaseLocked(o);
  return result;
}

}  // namespace platform::detail

namespace win {

namespace {
BOOL OnEvent(HANDLE event, bool (*action)(HANDLE)) {
  Guard lock(Lock());
  if (action(event)) return TRUE;
  SetLastErrorValue(ERROR_INVALID_HANDLE);
  return FALSE;
}
}  // namespace

BOOL SetEvent(HANDLE event) { return OnEvent(event, SetEventLocked); }
BOOL ResetEvent(HANDLE event) { return OnEvent(event, ResetEventLocked); }

BOOL CloseHandle(HANDLE object) {
  Guard lock(Lock());
  if (!ValidHandleLocked(object)) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  State().handles.erase(object);
  object->CloseLocked();
  lock.unlock();
  if (CloseCommOutsideLock(object)) return TRUE;
  lock.lock();
  ReleaseLocked(object);
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return WaitObjects(count, handles, waitAll, milliseconds, nullptr);
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) {
  Guard lock(Lock());
  Waiter w;
  w.hasDeadline = true;
  w.deadline = NowLocked() + milliseconds;
  while (NowLocked() < w.deadline) BlockLocked(lock, w);
}

DWORD GetTickCount() { return static_cast<DWORD>(platform::clock::NowMs()); }

HANDLE CreateThread(void*, std::size_t, ThreadProc start, void* parameter, DWORD creationFlags,
                    DWORD* threadId) {
  auto* t = new ThreadObject();
  t->start = start;
  t->parameter = parameter;
  t->id = g_nextThreadId++;
  if (threadId != nullptr) *threadId = t->id;
  {
    Guard lock(Lock());
    AddHandleLocked(t);
    ++t->refs;  // held by the running thread until it ends
    if ((creationFlags & CREATE_SUSPENDED) == 0) {
      t->resumed = true;
      ++State().runnable;  // counted before it starts: no false quiet
      if (State().isVirtual) {
        State().ready.push_back(&t->token);
        platform::detail::PassBatonLocked();
      }
    }
  }
  std::thread(ThreadMain, t).detach();
  return t;
}

DWORD ResumeThread(HANDLE thread) {
  Guard lock(Lock());
  auto* t = ValidHandleLocked(thread) ? dynamic_cast<ThreadObject*>(thread) : nullptr;
  if (t == nullptr) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFFu;
  }
  if (t->resumed) return 0;
  t->resumed = true;
  ++State().runnable;
  if (State().isVirtual) {
    State().ready.push_back(&t->token);
    platform::detail::PassBatonLocked();
  }
  t->resumeCv.notify_one();
  return 1;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  Guard lock(Lock());
  auto* t = ValidHandleLocked(thread) ? dynamic_cast<ThreadObject*>(thread) : nullptr;
  if (t == nullptr) {
    SetLastErrorValue(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (exitCode != nullptr) *exitCode = t->exitCode;
  return TRUE;
}

}  // namespace win
