// Threads and their synchronous calls onto the owner thread.
#include "classlib/thread.h"

#include <stdexcept>
#include <string>

#include "classlib/application.h"
#include "classlib/internal.h"

namespace classlib {

namespace {

// The sync window's one message: lParam points at a SyncCall on the stack
// of the thread that sent it, which waits in SendMessageA meanwhile.
constexpr win::UINT kSyncCall = win::WM_APP + 0x100;

struct SyncCall {
  const std::function<void()>* method;
  std::exception_ptr error;
  bool ran = false;
};

}  // namespace

// A sync window's procedure, on the window's thread.
win::LRESULT detail::ServeSyncCall(win::HWND window, win::UINT msg, win::WPARAM wParam,
                                   win::LPARAM lParam) {
  if (msg != kSyncCall) return win::DefWindowProcA(window, msg, wParam, lParam);
  auto* call = reinterpret_cast<SyncCall*>(lParam);
  call->ran = true;
  try {
    (*call->method)();
  } catch (...) {
    // Raised again on the calling thread, as the caller must learn of it.
    call->error = std::current_exception();
  }
  return 0;
}

namespace {

// The sync window of a thread other than the main one, made on first use
// and destroyed when the thread ends.
class ThreadSyncWindow {
 public:
  ~ThreadSyncWindow() {
    if (window_ != nullptr) win::DestroyWindow(window_);
  }
  win::HWND Get() {
    if (window_ == nullptr) window_ = win::CreateMessageWindow(&detail::ServeSyncCall, nullptr);
    return window_;
  }

 private:
  win::HWND window_ = nullptr;
};

thread_local ThreadSyncWindow threadSyncWindow;

}  // namespace

// Creating thread. The platform thread always starts suspended: Execute is
// virtual, so it must not run before the derived object is complete.
TThread::TThread(bool createSuspended) : createSuspended_(createSuspended) {
  if (Application->MainThreadId() != 0 && !Application->OnMainThread()) {
    ownerThreadId_ = win::GetCurrentThreadId();
    ownerSyncWindow_ = threadSyncWindow.Get();
  }
  handle_ =
      win::CreateThread(nullptr, 0, &TThread::ThreadProc, this, win::CREATE_SUSPENDED, &threadId_);
  if (handle_ == nullptr) {
    throw std::runtime_error("Thread creation error: " + std::to_string(win::GetLastError()));
  }
}

// Owner's thread.
TThread::~TThread() {
  Terminate();
  if (!started_) {
    // Let the suspended platform thread run out without calling Execute.
    skipExecute_ = true;
    started_ = true;
    win::ResumeThread(handle_);
  }
  WaitFor();
  win::CloseHandle(handle_);
}

// The thread itself.
win::DWORD TThread::ThreadProc(void* self) {
  auto* thread = static_cast<TThread*>(self);
  if (!thread->skipExecute_) {
    try {
      thread->Execute();
    } catch (...) {
      // Ends the thread without a report; the owner may look at it.
      thread->fatal_ = std::current_exception();
    }
  }
  return thread->ReturnValue;
}

void TThread::Resume() {
  if (started_) return;
  started_ = true;
  win::ResumeThread(handle_);
}

// Owner's thread. On the main thread the wait serves sent messages only:
// a Synchronize of the thread being joined runs here, so a join and a
// synchronous call never wait for each other, while posted messages, timers
// and menu commands stay queued until the next ProcessMessages.
win::DWORD TThread::WaitFor() {
  if (!started_) return 0;
  win::HANDLE handle = handle_;
  if (Application->OnMainThread() ||
      (ownerThreadId_ != 0 && ownerThreadId_ == win::GetCurrentThreadId())) {
    for (;;) {
      const win::DWORD result = win::MsgWaitForMultipleObjects(1, &handle, win::FALSE,
                                                               win::INFINITE, win::QS_SENDMESSAGE);
      if (result == win::WAIT_OBJECT_0 + 1) {
        win::MSG msg{};
        win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE | win::PM_QS_SENDMESSAGE);
        continue;
      }
      if (result != win::WAIT_OBJECT_0) win::WaitForSingleObject(handle, win::INFINITE);
      break;
    }
  } else {
    win::WaitForSingleObject(handle, win::INFINITE);
  }
  win::DWORD code = 0;
  win::GetExitCodeThread(handle, &code);
  return code;
}

bool TThread::Finished() const {
  return started_ && win::WaitForSingleObject(handle_, 0) == win::WAIT_OBJECT_0;
}

// The thread itself. The rule that keeps this from deadlocking: the method
// must not join this thread (a port handler never closes its port), and the
// owner's joins serve sent messages (WaitFor above).
void TThread::Synchronize(const std::function<void()>& method) {
  const bool onOwner = ownerThreadId_ != 0 ? ownerThreadId_ == win::GetCurrentThreadId()
                                           : Application->OnMainThread();
  if (onOwner) {
    method();
    return;
  }
  const win::HWND window = ownerThreadId_ != 0 ? ownerSyncWindow_ : Application->SyncWindow();
  SyncCall call{&method, nullptr};
  if (window != nullptr) {
    win::SendMessageA(window, kSyncCall, 0, reinterpret_cast<win::LPARAM>(&call));
  }
  if (!call.ran) throw std::runtime_error("Synchronize: no main thread serves the call");
  if (call.error) std::rethrow_exception(call.error);
}

}  // namespace classlib
