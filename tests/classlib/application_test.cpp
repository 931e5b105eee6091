// The application object, dialogs and hidden windows on the headless back end.
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/classlib/fixture.h"

namespace classlib::test {
namespace {

// The typed text counts only when the answer's flag is true. With false, or with nothing queued,
// the caller gets back the default it passed in, so a cancelled box can't be told from one
// accepted unchanged.
TEST_F(AppTest, InputBoxReturnsTheDefaultOnCancel) {
  struct Case {
    std::vector<HeadlessBackend::InputAnswer> answers;
    std::string expected;
  };
  const std::string number = "1-800-555-0199";
  const Case cases[] = {
      {{}, number},                    // nothing queued: Cancel
      {{{false, "5551234"}}, number},  // Cancel with text typed
      {{{true, "5551234"}}, "5551234"},
      {{{true, ""}}, ""},  // an empty text is taken
  };
  for (const Case& c : cases) {
    // Cleared for each case so that index 0 is the box of this case.
    backend->InputBoxes.clear();
    backend->InputAnswers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(InputBox("Enter Phone Number", "Phone Number", number), c.expected);
    ASSERT_EQ(backend->InputBoxes.size(), 1u);
    EXPECT_EQ(backend->InputBoxes[0].caption, "Enter Phone Number");
    EXPECT_EQ(backend->InputBoxes[0].text, "Phone Number");
    EXPECT_EQ(backend->InputBoxes[0].value, number);
    // A shown box uses up its queued answer; a leftover would go to the next box.
    EXPECT_TRUE(backend->InputAnswers.empty());
  }
}

// With an empty queue the box answers with its first button: OK for MB_OK and MB_OKCANCEL, Yes for
// MB_YESNO. The icon bits don't affect the choice.
TEST_F(AppTest, MessageBoxAnswersFromTheQueueElseWithTheDefaultButton) {
  struct Case {
    unsigned flags;
    std::vector<int> queued;
    int expected;
  };
  const Case cases[] = {
      {MB_OK | MB_ICONWARNING, {}, IDOK},      {MB_OKCANCEL, {}, IDOK},
      {MB_YESNO | MB_ICONQUESTION, {}, IDYES}, {MB_YESNO, {IDNO}, IDNO},
      {MB_OKCANCEL, {IDCANCEL}, IDCANCEL},
  };
  for (const Case& c : cases) {
    backend->MessageBoxAnswers.assign(c.queued.begin(), c.queued.end());
    EXPECT_EQ(Application->MessageBox("Text", "Action Required", c.flags), c.expected);
    // The list is not cleared between cases, so the newest box is the last one, and the final size
    // equals the number of cases.
    EXPECT_EQ(backend->MessageBoxes.back().flags, c.flags);
  }
  EXPECT_EQ(backend->MessageBoxes.size(), std::size(cases));
}

TEST_F(AppTest, ModalBoxKeepsServingMessagesWhileShown) {
  TTimer timer;
  timer.SetInterval(300);
  std::vector<std::uint64_t> fired;
  timer.OnTimer = [&](TObject*) { fired.push_back(platform::clock::NowMs()); };
  // The box stays up for 1000 ms of virtual time. A 300 ms timer comes due at 300, 600 and 900 in
  // that time; its next expiry, 1200, falls after the box has closed.
  backend->ModalMs = 1000;
  // A start value other than 0, so that the check for 0 below fails if the hook never runs. The
  // hook runs as the box appears, before its 1000 ms pass.
  std::uint64_t hookAt = 99;
  backend->OnMessageBox = [&](const HeadlessBackend::Shown& shown) {
    EXPECT_EQ(shown.caption, "Action Required");
    hookAt = platform::clock::NowMs();
  };
  EXPECT_EQ(Application->MessageBox("Please cycle power on modem, press OK when modem fully "
                                    "powered up. (",
                                    "Action Required", MB_OK | MB_ICONWARNING),
            IDOK);
  EXPECT_EQ(hookAt, 0u);
  EXPECT_EQ(platform::clock::NowMs(), 1000u);
  EXPECT_EQ(fired, (std::vector<std::uint64_t>{300, 600, 900}));
}

TEST_F(AppTest, RunEndsWhenTerminatedByATimer) {
  TTimer timer;
  timer.SetInterval(250);
  int fired = 0;
  timer.OnTimer = [&](TObject*) {
    // The third expiry at 250 ms steps ends the loop, hence 750 ms on the clock when Run returns.
    if (++fired == 3) Application->Terminate();
  };
  TForm form;
  Application->SetMainForm(&form);
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(platform::clock::NowMs(), 750u);
  EXPECT_EQ(backend->ShownForm(), &form);
}

// No timer or message is pending here, so Run has nothing of its own to wake it. Terminate on the
// worker has to do that besides marking the end, or Run would go on waiting.
TEST_F(AppTest, TerminateFromAnotherThreadWakesRun) {
  auto worker = TThread::Create<LambdaThread>(false, [](LambdaThread&) {
    win::Sleep(200);
    Application->Terminate();
  });
  Application->Run();
  EXPECT_EQ(platform::clock::NowMs(), 200u);
  worker->WaitFor();
}

TEST_F(AppTest, ClosingTheMainFormAndQuitMessageTerminate) {
  // Only the form set as main form ends the program when closed; `other` closes without effect.
  TForm other, main;
  Application->SetMainForm(&main);
  other.Close();
  EXPECT_FALSE(Application->Terminated());
  main.Close();
  EXPECT_TRUE(Application->Terminated());

  Application->Initialize();  // starts over
  EXPECT_FALSE(Application->Terminated());
  // Posting only queues the quit message. The application counts as terminated once
  // ProcessMessages has taken it from the queue.
  win::PostQuitMessage(0);
  EXPECT_FALSE(Application->Terminated());
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(AppTest, HiddenWindowRunsItsMethodOnTheMainThread) {
  std::vector<std::pair<win::WPARAM, win::DWORD>> calls;
  win::HWND window = AllocateHWnd([&](win::UINT msg, win::WPARAM wParam, win::LPARAM) {
    if (msg != win::WM_USER + 9) return win::LRESULT{0};
    // Thrown before the call is recorded, so 0x80 is absent from `calls`. The exception stays on
    // the main thread: it ends up in a message box, the sender gets 0, and the worker goes on to
    // 0x08.
    if (wParam == 0x80) throw std::runtime_error("Handler failed");
    calls.emplace_back(wParam, win::GetCurrentThreadId());
    return static_cast<win::LRESULT>(wParam * 2);
  });
  ASSERT_NE(window, nullptr);
  std::vector<win::LRESULT> results;
  auto worker = TThread::Create<LambdaThread>(false, [&](LambdaThread&) {
    for (win::WPARAM bit : {0x01u, 0x80u, 0x08u}) {
      // Blocks the worker until the main thread has run the window's method, so the results arrive
      // in sending order: 0x01 gives 2, 0x80 gives 0, 0x08 gives 16.
      results.push_back(win::SendMessageA(window, win::WM_USER + 9, bit, 0));
    }
  });
  worker->WaitFor();  // serves the sends
  const win::DWORD mainId = win::GetCurrentThreadId();
  EXPECT_EQ(calls,
            (std::vector<std::pair<win::WPARAM, win::DWORD>>{{0x01, mainId}, {0x08, mainId}}));
  EXPECT_EQ(results, (std::vector<win::LRESULT>{2, 0, 16}));
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(backend->MessageBoxes[0].text, "Handler failed");
  EXPECT_FALSE(worker->FatalException());

  // Destroying the window inside its own method is safe.
  win::HWND self = nullptr;
  // `self` is captured by reference because the handle is known only after AllocateHWnd returns; a
  // copy would still be null inside the method.
  self = AllocateHWnd([&](win::UINT, win::WPARAM, win::LPARAM) {
    DeallocateHWnd(self);
    return win::LRESULT{7};
  });
  // The result 7 still reaches the sender although the window is gone by the time its method
  // returns.
  EXPECT_EQ(win::SendMessageA(self, win::WM_USER, 0, 0), 7);
  EXPECT_FALSE(win::IsWindow(self));
  DeallocateHWnd(window);
  DeallocateHWnd(nullptr);
}

}  // namespace
}  // namespace classlib::test
