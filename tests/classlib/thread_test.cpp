// Threads and their synchronous calls onto the main thread, on the virtual clock.
#include <stdexcept>
#include <string>

#include "tests/classlib/fixture.h"

namespace classlib::test {
namespace {

struct Ran {
  bool ran = false;
  win::DWORD threadId = 0;
  std::uint64_t atMs = 0;
  void Mark() {
    ran = true;
    threadId = win::GetCurrentThreadId();
    atMs = platform::clock::NowMs();
  }
};

TEST_F(AppTest, SynchronizeRunsOnTheMainThreadOnlyWhenItProcessesMessages) {
  Ran call;
  bool returned = false;
  auto worker = TThread::Create<LambdaThread>(false, [&](LambdaThread& self) {
    self.Synchronize([&] { call.Mark(); });
    returned = true;
  });
  win::Sleep(500);  // the main thread is busy: the call waits
  EXPECT_FALSE(call.ran);
  EXPECT_FALSE(worker->Finished());

  Application->ProcessMessages();
  EXPECT_TRUE(call.ran);
  EXPECT_EQ(call.threadId, win::GetCurrentThreadId());
  EXPECT_EQ(call.atMs, 500u);
  worker->WaitFor();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(worker->Finished());
  EXPECT_FALSE(worker->FatalException());
}

TEST_F(AppTest, SynchronizeOnTheMainThreadJustCalls) {
  LambdaThread thread(true, [](LambdaThread&) {});
  Ran call;
  thread.Synchronize([&] { call.Mark(); });
  EXPECT_TRUE(call.ran);
  EXPECT_EQ(call.threadId, win::GetCurrentThreadId());
}

// An exception, from Execute itself or from a synchronized method (raised on
// the main thread, then again on the worker), ends the thread silently.
TEST_F(AppTest, EscapingExceptionEndsTheThreadSilently) {
  struct Case {
    const char* name;
    bool inSynchronize;
  };
  for (const Case c : {Case{"Execute", false}, Case{"Synchronize", true}}) {
    SCOPED_TRACE(c.name);
    Ran call;
    bool after = false;
    auto worker = TThread::Create<LambdaThread>(false, [&](LambdaThread& self) {
      if (c.inSynchronize) {
        self.Synchronize([&] {
          call.Mark();
          throw std::runtime_error("Read failed: 31");
        });
      } else {
        throw std::runtime_error("Read failed: 31");
      }
      after = true;
    });
    worker->WaitFor();
    EXPECT_FALSE(after);
    EXPECT_EQ(call.ran, c.inSynchronize);
    if (c.inSynchronize) {
      EXPECT_EQ(call.threadId, win::GetCurrentThreadId());
    }
    ASSERT_TRUE(worker->FatalException());
    try {
      std::rethrow_exception(worker->FatalException());
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Read failed: 31");
    }
    EXPECT_TRUE(backend->MessageBoxes.empty());
  }
}

// A join on the main thread while the worker waits in Synchronize serves
// that call (and only sent messages: a due timer waits for ProcessMessages).
TEST_F(AppTest, JoinOnTheMainThreadServesAWaitingSynchronize) {
  for (const bool byDestructor : {false, true}) {
    SCOPED_TRACE(byDestructor ? "destructor" : "WaitFor");
    TTimer timer;
    timer.SetInterval(10);
    int fired = 0;
    timer.OnTimer = [&](TObject*) { ++fired; };
    Ran call;
    auto worker = TThread::Create<LambdaThread>(false, [&](LambdaThread& self) {
      while (!self.Terminated()) self.Synchronize([&] { call.Mark(); });
      self.Synchronize([] {});
    });
    win::Sleep(100);  // the worker now waits in its first Synchronize
    const std::uint64_t joinedAt = platform::clock::NowMs();
    worker->Terminate();
    if (byDestructor) {
      worker.reset();
    } else {
      worker->WaitFor();
      EXPECT_TRUE(worker->Finished());
    }
    EXPECT_TRUE(call.ran);
    EXPECT_EQ(call.threadId, win::GetCurrentThreadId());
    EXPECT_EQ(call.atMs, joinedAt);
    EXPECT_EQ(fired, 0);
    Application->ProcessMessages();
    EXPECT_EQ(fired, 1);
  }
}

TEST_F(AppTest, SuspendedThreadStartsAtResumeAndNeverStartedOneSkipsExecute) {
  int runs = 0;
  {
    LambdaThread never(true, [&](LambdaThread&) { ++runs; });
    EXPECT_EQ(never.WaitFor(), 0u);  // returns at once
  }
  EXPECT_EQ(runs, 0);

  struct Returning : LambdaThread {
    using LambdaThread::LambdaThread;
    void Execute() override {
      LambdaThread::Execute();
      ReturnValue = 42;
    }
  };
  Returning thread(true, [&](LambdaThread&) { ++runs; });
  win::Sleep(100);
  EXPECT_EQ(runs, 0);
  thread.Resume();
  thread.Resume();  // a second Resume does nothing
  EXPECT_EQ(thread.WaitFor(), 42u);
  EXPECT_EQ(runs, 1);
}

TEST_F(AppTest, SynchronizeWithoutAMainThreadEndsTheWorker) {
  Application->Reset();
  Ran call;
  auto worker = TThread::Create<LambdaThread>(
      false, [&](LambdaThread& self) { self.Synchronize([&] { call.Mark(); }); });
  worker->WaitFor();
  EXPECT_FALSE(call.ran);
  EXPECT_TRUE(worker->FatalException());
}

}  // namespace
}  // namespace classlib::test
