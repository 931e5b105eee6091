// Internals shared by the platform's translation units: the one lock, kernel
// objects, waiters and the clock's bookkeeping. Not for use above platform/.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/win32.h"

namespace win {

/// Base of every object behind a HANDLE. Reference counted under the lock:
/// one reference per handle plus any the platform holds while it works.
struct KernelObject {
  virtual ~KernelObject() = default;
  int refs = 1;
  /// Waitable objects answer these; others are never signalled.
  virtual bool Waitable() const { return false; }
  virtual bool SignalledLocked() const { return false; }
  /// Called when a wait is satisfied by this object (auto-reset events reset).
  virtual void ConsumeLocked() {}
  /// Called by CloseHandle for the last handle, before the object goes.
  virtual void CloseLocked() {}
  std::vector<struct Waiter*> waiters;
};

/// A thread's turn to run under the virtual clock (see clock.h).
struct RunToken {
  std::condition_variable cv;
};

struct Waiter {
  std::condition_variable cv;
  RunToken* token = nullptr;  // the waiting thread's, set by BlockLocked
  bool counted = false;       // the clock knows the waiting thread
  bool woken = false;
  bool hasDeadline = false;
  std::uint64_t deadline = 0;  // platform::clock::NowMs() scale
  // Order among waiters due at the same instant (set by BlockLocked).
  int lastAmongEquals = 0;
  std::uint64_t sequence = 0;
};

}  // namespace win

namespace platform::detail {

std::mutex& Lock();
using Guard = std::unique_lock<std::mutex>;

/// Blocks the calling thread (lock held on entry and exit) until `w` is woken
/// by WakeLocked or its deadline passes. The clock counts the thread as
/// waiting meanwhile.
void BlockLocked(Guard& lock, win::Waiter& w);
/// Marks a blocked waiter runnable at once and wakes it.
void WakeLocked(win::Waiter& w);
/// Wakes every waiter of an object (they re-check what they wait for).
void WakeAllLocked(win::KernelObject& object);

std::uint64_t NowLocked();

/// Handle table: only live objects are valid handles.
void AddHandleLocked(win::KernelObject* object);
bool ValidHandleLocked(win::HANDLE handle);
/// Drops one reference; deletes the object when none is left. Lock held.
void ReleaseLocked(win::KernelObject* object);

/// Event helpers for code that already holds the lock.
bool SetEventLocked(win::HANDLE event);
bool ResetEventLocked(win::HANDLE event);

void SetLastErrorValue(win::DWORD error);

/// Something besides objects that can end a wait: the message queue of
/// MsgWaitForMultipleObjects. All calls with the lock held.
class WaitExtra {
 public:
  virtual ~WaitExtra() = default;
  /// Ends the wait with WAIT_OBJECT_0 + count.
  virtual bool ReadyLocked() = 0;
  /// May move the waiter's deadline earlier (to wake and check again).
  virtual void EarlierWakeLocked(win::Waiter& w) = 0;
  virtual void AttachLocked(win::Waiter& w) = 0;
  virtual void DetachLocked(win::Waiter& w) = 0;
};

/// WaitForMultipleObjects with an optional extra condition (count may be 0
/// with one). Takes the lock itself.
win::DWORD WaitObjects(win::DWORD count, const win::HANDLE* handles, win::BOOL waitAll,
                       win::DWORD milliseconds, WaitExtra* extra);

}  // namespace platform::detail

#include <memory>
#include <string>

namespace platform {
class Transport;
}

namespace platform::detail {

/// For a comm object: stops its transport and drops the handle's reference,
/// outside the lock (a transport may join threads that report under it, and
/// its destructor may signal events). False for other objects.
bool CloseCommOutsideLock(win::KernelObject* object);

/// The transport for a resolved device (platform::ResolveDevice), or null
/// with `error` set.
std::unique_ptr<platform::Transport> MakeTransportFor(const std::string& resolved,
                                                      win::DWORD& error);

}  // namespace platform::detail
