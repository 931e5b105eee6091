// Threads with synchronous calls onto the thread that owns them.
//
// How this works: TThread::Synchronize is a message sent to the hidden sync
// window of the thread that created the TThread (its owner): the main
// thread's, or, for a window run on a thread of its own, one made for that
// thread on first use. So it runs only where the owner serves sent messages: in
// ProcessMessages (the idle loop, the waits and pauses of the programs) and
// in the owner's TThread::WaitFor. That last rule is what keeps a join from
// deadlocking: the port's Close joins its event thread while that thread may
// be waiting in a Synchronize, and the join serves the call. The other half
// of the rule: a synchronized method must never join the thread that is
// waiting for it (a port handler never closes its port).
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "classlib/object.h"
#include "platform/win32.h"

namespace classlib {

/// A thread object running Execute on its own platform thread.
///
/// A C++ base class cannot start a thread when the derived object is
/// complete, and a thread must not run Execute before that, so a thread not
/// created suspended is started by TThread::Create; a thread built directly
/// starts at Resume().
class TThread : public TObject {
 public:
  explicit TThread(bool createSuspended);
  /// Terminate, then wait for the end of Execute (serving synchronous calls
  /// on the main thread). A thread never started does not run Execute.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  /// Makes a T and starts it unless it was created suspended.
  template <class T, class... Args>
  static std::unique_ptr<T> Create(Args&&... args) {
    auto thread = std::make_unique<T>(std::forward<Args>(args)...);
    if (!thread->createSuspended_) thread->Resume();
    return thread;
  }

  /// Starts the thread; later calls do nothing.
  void Resume();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  /// Waits for the thread's end; on the main thread it keeps serving
  /// synchronous calls meanwhile. Returns ReturnValue. A thread never
  /// started returns 0 at once.
  win::DWORD WaitFor();
  /// Execute has ended; false for a thread not started.
  bool Finished() const;
  win::HANDLE Handle() const { return handle_; }
  win::DWORD ThreadID() const { return threadId_; }
  /// An exception that escaped Execute; the thread ended without a report.
  /// Read it after the end (WaitFor).
  std::exception_ptr FatalException() const { return fatal_; }

 protected:
  /// Runs on the thread itself.
  virtual void Execute() = 0;
  /// Runs `method` on the owner thread (the main thread, or the thread
  /// other than the main one that created this object) and waits until it
  /// has run; on the owner itself it just calls it. An exception that
  /// escapes `method` is raised again here, on this thread. Throws
  /// std::runtime_error when nobody serves the call (no application, it was
  /// reset, or the owner thread has ended).
  void Synchronize(const std::function<void()>& method);
  /// The thread's exit code, returned by WaitFor.
  win::DWORD ReturnValue = 0;

 private:
  static win::DWORD ThreadProc(void* self);
  win::HANDLE handle_ = nullptr;
  win::DWORD threadId_ = 0;
  // Zero: the main thread is the owner (its sync window is looked up at
  // each call, as Initialize and Reset replace it).
  win::DWORD ownerThreadId_ = 0;
  win::HWND ownerSyncWindow_ = nullptr;
  bool createSuspended_ = true;
  bool started_ = false;
  std::atomic<bool> skipExecute_{false};
  std::atomic<bool> terminated_{false};
  std::exception_ptr fatal_;
};

}  // namespace classlib
