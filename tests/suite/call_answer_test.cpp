// The suite calls itself in one process on the virtual clock: the Modem
// Answer window runs on a platform thread of its own and waits on COM1
// (number "200"); the Modem Dial window runs on the test thread and dials it
// from COM2, both through one simulated exchange. Each window's port events
// are served by its own thread, and the virtual clock runs one thread at a
// time, so the run repeats exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "answerprobe/answerprobe_main.h"
#include "callprobe/callprobe_main.h"
#include "classlib/classlib.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim_device.h"

namespace {

using Lines = std::vector<std::string>;
const char* kCom1 = "\\\\.\\COM1";
const char* kCom2 = "\\\\.\\COM2";

// The index of each of `wanted` in `log`, in that order; the first one
// missing, or an empty text.
std::string MissingInOrder(const Lines& log, std::initializer_list<const char*> wanted) {
  auto from = log.begin();
  for (const char* line : wanted) {
    from = std::find(from, log.end(), line);
    if (from == log.end()) return line;
    ++from;
  }
  return {};
}

std::string Joined(const Lines& log) {
  std::string text;
  for (const std::string& line : log) text += line + "\n";
  return text;
}

class SuiteCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
    sim.With([](sim::Exchange& ex) {
      ex.AddModem("COM1", *sim::FindPersonality("standard"), "200");
      ex.AddModem("COM2", *sim::FindPersonality("standard"), "300");
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return sim.MakeTransport("COM1"); });
    platform::RegisterDevice(kCom2, [this] { return sim.MakeTransport("COM2"); });
  }
  void TearDown() override {
    if (answerThread != nullptr) {
      // A run that never ended is told to quit; its waits end at their next poll.
      if (win::WaitForSingleObject(answerThread, 0) != win::WAIT_OBJECT_0) {
        classlib::Application->Terminate();
        win::WaitForSingleObject(answerThread, 60000);
      }
      win::CloseHandle(answerThread);
    }
    if (dialer) dialer->Modem.ClosePort();
    dialer.reset();
    platform::UnregisterDevice(kCom1);
    platform::UnregisterDevice(kCom2);
    classlib::Application->Reset();
  }

  // The answering window's whole life, on its own thread: made, the
  // "Normaly" test chosen, its log kept, closed.
  static win::DWORD AnswerSide(void* self) {
    auto* test = static_cast<SuiteCallTest*>(self);
    auto form = std::make_unique<answerprobe::TMain_Form>();
    test->answerForm = form.get();
    form->Menu.FindByPath("Wait For Connection/Normaly")->Click();
    test->answerLog = form->Modem.LogLines().Lines();
    test->answerForm = nullptr;
    form->Modem.ClosePort();
    return 0;
  }

  // The answering window has reached its wait for the call.
  bool AnswerWaiting() {
    answerprobe::TMain_Form* form = answerForm;
    if (form == nullptr) return false;
    const Lines& log = form->Modem.LogLines().Lines();
    return std::find(log.begin(), log.end(), "Waiting for connection (10 minute time out)") !=
           log.end();
  }

  platform::clock::VirtualTimeScope clock{0};
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  sim::SimExchange sim;
  win::HANDLE answerThread = nullptr;
  std::atomic<answerprobe::TMain_Form*> answerForm{nullptr};
  Lines answerLog;
  std::unique_ptr<callprobe::TMain_Form> dialer;
};

TEST_F(SuiteCallTest, CallprobeCallsAnswerprobeAndBothLogsReadRight) {
  answerThread = win::CreateThread(nullptr, 0, &SuiteCallTest::AnswerSide, this, 0, nullptr);
  ASSERT_NE(answerThread, nullptr);
  const std::uint64_t started = platform::clock::NowMs();
  while (!AnswerWaiting() && platform::clock::NowMs() - started < 30000) win::Sleep(100);
  ASSERT_TRUE(AnswerWaiting());
  const std::uint64_t waitingAt = platform::clock::NowMs();

  dialer = std::make_unique<callprobe::TMain_Form>();
  classlib::Application->SetMainForm(dialer.get());
  dialer->Menu.FindByPath("Port/COM2")->Click();
  backend->InputAnswers.push_back({true, "200"});
  dialer->Menu.FindByPath("File/Phone Number")->Click();
  dialer->Menu.FindByPath("Dial")->Click();
  const Lines dialLog = dialer->Modem.LogLines().Lines();

  ASSERT_EQ(win::WaitForSingleObject(answerThread, 120000), win::WAIT_OBJECT_0) << Joined(dialLog);
  const std::uint64_t endedAt = platform::clock::NowMs();

  const Lines expectedDial = {"Detecting modem",
                              "Modem detected at 19200",
                              "Initing Phone",
                              "Dialing 200",
                              "Carrier Detect low before calling, expected.",
                              "Dialed and Connected",
                              "Carrier Detect high after calling, expected",
                              "Got Welcome message from server",
                              "Hang up, takes upto 15 seconds",
                              "Did return to command mode",
                              "Phone hung up, without reply. This is not a problem",
                              "Dialer Version 1.00"};
  EXPECT_EQ(dialLog, expectedDial) << Joined(dialLog);

  EXPECT_EQ(
      MissingInOrder(answerLog,
                     {"Modem detected at 19200", "Normal Test", "Modem Reset",
                      "Auto answer setting accepted, expected",
                      "Waiting for connection (10 minute time out)", "Got RING message",
                      "Got Connect message", "Carrier Detect high after answering, expected.",
                      "Sending Welcome String.", "Wating for other modem to hang up",
                      "Modem Hung Up", "Carrier Detect low after hang up, expected.",
                      "Base Test Version 1.00", "Test Finished, results copied to clipboard"}),
      "")
      << Joined(answerLog);
  // Auto-answer on the third ring: three rings reported before the connect.
  const auto connect = std::find(answerLog.begin(), answerLog.end(), "Got Connect message");
  EXPECT_EQ(std::count(answerLog.begin(), connect, "Ring line raised"), 3) << Joined(answerLog);
  EXPECT_EQ(
      std::count(answerLog.begin(), answerLog.end(), "Did not get connect message, aborting test"),
      0);
  // Only the answering side copies a report: its log up to the version line.
  const std::string copied = backend->ClipboardText();
  EXPECT_NE(copied.find("\r\nSending Welcome String.\r\n"), std::string::npos) << copied;
  EXPECT_TRUE(
      copied.ends_with("\r\nModem Hung Up\r\nCarrier Detect low after hang up, expected.\r\n"
                       "DSR high after hang up, expected.\r\nBase Test Version 1.00\r\n"))
      << copied;
  // Three rings six seconds apart, the handshake, the callee's hang-up wait:
  // tens of seconds of platform time, none of it real.
  EXPECT_GT(endedAt - waitingAt, 20000u);
  EXPECT_LT(endedAt - waitingAt, 90000u);
}

}  // namespace
