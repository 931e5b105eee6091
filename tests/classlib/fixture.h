// Shared pieces of the class library's tests: an application on the virtual
// clock with a headless back end, a message pump, and a thread from a lambda.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "classlib/classlib.h"
#include "platform/clock.h"

namespace classlib::test {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->SetBackend(backend);
    Application->Initialize();
  }
  void TearDown() override { Application->Reset(); }

  /// Serves the main thread's messages until `ms` of platform time passed.
  static void PumpUntil(std::uint64_t atMs) {
    for (;;) {
      Application->ProcessMessages();
      const std::uint64_t now = platform::clock::NowMs();
      if (now >= atMs) return;
      Application->GetBackend().WaitForWork(static_cast<win::DWORD>(atMs - now));
    }
  }

  platform::clock::VirtualTimeScope clock{0};
  std::shared_ptr<HeadlessBackend> backend = std::make_shared<HeadlessBackend>();
};

/// A thread whose Execute is a lambda; Synchronize made public for the body.
class LambdaThread : public TThread {
 public:
  LambdaThread(bool createSuspended, std::function<void(LambdaThread&)> body)
      : TThread(createSuspended), body_(std::move(body)) {}
  using TThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(LambdaThread&)> body_;
};

}  // namespace classlib::test
