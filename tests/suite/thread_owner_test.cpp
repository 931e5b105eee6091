// A TThread made on a thread other than the main one synchronizes onto that
// thread, which is what lets two windows run on two threads in one process.
// Virtual clock.
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

#include "tests/classlib/fixture.h"

namespace classlib::test {
namespace {

// Runs `body` on a new platform thread; Join waits for it (bounded).
class PlatformThread {
 public:
  explicit PlatformThread(std::function<void()> body) : body_(std::move(body)) {
    handle_ = win::CreateThread(nullptr, 0, &PlatformThread::Run, this, 0, &id_);
  }
  ~PlatformThread() {
    Join(600000);
    if (handle_ != nullptr) win::CloseHandle(handle_);
  }
  bool Join(win::DWORD ms) { return win::WaitForSingleObject(handle_, ms) == win::WAIT_OBJECT_0; }
  win::DWORD Id() const { return id_; }

 private:
  static win::DWORD Run(void* self) {
    static_cast<PlatformThread*>(self)->body_();
    return 0;
  }
  std::function<void()> body_;
  win::HANDLE handle_ = nullptr;
  win::DWORD id_ = 0;
};

TEST_F(AppTest, SynchronizeRunsOnTheThreadThatMadeTheTThread) {
  std::atomic<win::DWORD> ranOn{0};
  std::atomic<bool> done{false};
  PlatformThread owner([&] {
    auto worker = TThread::Create<LambdaThread>(false, [&](LambdaThread& self) {
      self.Synchronize([&] { ranOn = win::GetCurrentThreadId(); });
    });
    // The owner serves its own messages, as a window's waits do.
    const std::uint64_t until = platform::clock::NowMs() + 5000;
    while (!worker->Finished() && platform::clock::NowMs() < until) {
      Application->ProcessMessages();
      win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, 10, win::QS_ALLINPUT);
    }
    done = worker->Finished();
  });
  // The main thread serves its messages meanwhile: the call must not come here.
  PumpUntil(6000);
  ASSERT_TRUE(owner.Join(1000));
  EXPECT_TRUE(done);
  EXPECT_EQ(ranOn, owner.Id());
  EXPECT_NE(ranOn, win::GetCurrentThreadId());
}

// The owner's join serves a Synchronize that is waiting, as the main
// thread's does: closing a port on that thread does not deadlock.
TEST_F(AppTest, JoinOnTheOwnerThreadServesAWaitingSynchronize) {
  std::atomic<win::DWORD> ranOn{0};
  PlatformThread owner([&] {
    auto worker = TThread::Create<LambdaThread>(false, [&](LambdaThread& self) {
      win::Sleep(100);  // the owner is in the join by now
      self.Synchronize([&] { ranOn = win::GetCurrentThreadId(); });
    });
    worker->WaitFor();
  });
  ASSERT_TRUE(owner.Join(5000));
  EXPECT_EQ(ranOn, owner.Id());
}

// Nobody serves the call once the owner has ended: the worker ends with the
// error instead of waiting for ever.
TEST_F(AppTest, SynchronizeAfterTheOwnerEndedEndsTheWorker) {
  std::unique_ptr<LambdaThread> worker;
  bool ran = false;
  {
    PlatformThread owner([&] {
      worker = std::make_unique<LambdaThread>(
          true, [&](LambdaThread& self) { self.Synchronize([&] { ran = true; }); });
    });
    ASSERT_TRUE(owner.Join(5000));
  }
  worker->Resume();
  worker->WaitFor();
  EXPECT_FALSE(ran);
  ASSERT_TRUE(worker->FatalException());
  EXPECT_THROW(std::rethrow_exception(worker->FatalException()), std::runtime_error);
}

}  // namespace
}  // namespace classlib::test
