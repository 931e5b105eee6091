// Exit chosen while the Modem Link's run is inside each kind of wait of
// either side, as the Exit table of the other programs does it: the rover's
// dial, the base's wait for a ring, the base following a call, and the
// rover's hang-up. A wait that Exit ended is no evidence about either modem:
// no line after Exit judges one (the verdict's lines included), the combined
// log is kept as the report, no call is left up a minute later, and the
// window closes with both ports free again. Virtual clock; Exit is chosen by
// a timer of the main thread, in a message step of the running wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "linkprobe/linkprobe_main.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/exchange.h"
#include "sim/sim_device.h"
#include "tests/support/case_name.h"

namespace linkprobe {
namespace {

using Lines = std::vector<std::string>;
const char* kCom1 = "\\\\.\\COM1";
const char* kCom2 = "\\\\.\\COM2";

struct Row {
  const char* name;
  const char* command;   // menu path of the run
  const char* hook;      // the first window line that starts with this ...
  unsigned delayMs;      // ... has Exit chosen this much later
  const char* waitStep;  // the rover's step Exit cut ("Stopped - during ...")
};

// Timings from the simulated exchange: a call connects about 7.6 s after
// "ATDT"; the hang-up listens a few seconds after "+++". The window shows the
// base's lines on a timer, so hooks are on the rover's lines where it matters.
const Row kRows[] = {
    // The base's ring wait while it rings.
    {"rover_dial_connect_wait", "Rover Test", "R Dial test, 200", 3000, "Dial test"},
    // The base's ring wait while the rover still detects.
    {"base_ring_wait_before_the_dial", "Rover Test",
     "B Base service: answering every call on ring 3 until Exit", 5, "Detection at 19200"},
    // The base follows the call, the rover in its pause after the connect.
    {"base_during_a_call", "Rover Test", "R Dialed and Connected", 500, "Dial test"},
    {"rover_hang_up", "Rover Test", "R Hang up, takes upto 15 seconds", 1000, "Dial test"},
    {"plain_dial_connect_wait", "Dial", "B Base service: answering every call on ring 3 until Exit",
     4000, "Dial"},
    {"plain_dial_hang_up", "Dial", "R Hang up, takes upto 15 seconds", 1000, "Hang up"},
};

std::string Joined(const Lines& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

class LinkExitTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
    sim.With([](sim::Exchange& ex) {
      ex.AddModem("COM1", *sim::FindPersonality("standard"), "100");
      ex.AddModem("COM2", *sim::FindPersonality("standard"), "200");
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return sim.MakeTransport("COM1"); });
    platform::RegisterDevice(kCom2, [this] { return sim.MakeTransport("COM2"); });
    link = std::make_unique<TMain_Form>();
    classlib::Application->SetMainForm(link.get());
    link->Base.TimeOfDay = [] { return std::string("10:00:00"); };
  }
  void TearDown() override {
    link.reset();
    platform::UnregisterDevice(kCom1);
    platform::UnregisterDevice(kCom2);
    classlib::Application->Reset();
  }

  const Lines& Window() const { return link->Output_Memo.Lines.Lines(); }
  std::string Dump() const {
    std::string text;
    for (std::size_t i = 0; i < Window().size(); ++i) {
      if (exitIndex && i == *exitIndex) text += "  ---- Exit ----\n";
      text += "  [" + Window()[i] + "]\n";
    }
    return text;
  }

  /// Starts the row's command from the message loop and runs the loop until
  /// Exit ends it.
  void RunUntilExit() {
    const Row& row = GetParam();
    bool hooked = false;
    link->Output_Memo.Lines.OnChange = [&](int index) {
      if (hooked || index < 0) return;
      for (auto it = Window().begin() + index; it != Window().end(); ++it) {
        if (it->rfind(row.hook, 0) != 0) continue;
        hooked = true;
        exitTimer.SetInterval(std::max(1u, row.delayMs));
        exitTimer.SetEnabled(true);
        return;
      }
    };
    exitTimer.SetEnabled(false);
    exitTimer.OnTimer = [this](classlib::TObject*) {
      exitTimer.SetEnabled(false);
      exitIndex = Window().size();
      link->Menu.FindByName("Exit1")->Click();
    };
    classlib::TTimer start;
    start.SetEnabled(false);
    start.SetInterval(1);
    start.OnTimer = [&](classlib::TObject*) {
      start.SetEnabled(false);
      backend->InputAnswers.push_back({true, "200"});
      link->Menu.FindByPath(row.command)->Click();
      returned = true;
    };
    start.SetEnabled(true);
    classlib::Application->Run();
    exitTimer.SetEnabled(false);
    link->Output_Memo.Lines.OnChange = nullptr;
  }

  platform::clock::VirtualTimeScope clock{0};
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  sim::SimExchange sim;
  std::unique_ptr<TMain_Form> link;
  classlib::TTimer exitTimer;
  std::optional<std::size_t> exitIndex;
  bool returned = false;
};

TEST_P(LinkExitTest, BothSidesWindDownWithoutJudgingEitherModem) {
  const Row& row = GetParam();
  RunUntilExit();
  ASSERT_TRUE(exitIndex.has_value()) << "Exit was never chosen\n" << Dump();
  ASSERT_TRUE(returned) << Dump();
  EXPECT_TRUE(classlib::Application->Terminated());

  const modem::Outcome& outcome = link->Modem.LastOutcome();
  EXPECT_EQ(outcome.kind, modem::OutcomeKind::Stopped) << outcome.headline << "\n" << Dump();
  if (row.waitStep != nullptr) {
    EXPECT_EQ(outcome.headline, std::string("during ") + row.waitStep);
  }
  EXPECT_TRUE(link->Base.Ended());

  // Nothing after Exit judges a modem, on either side or in the verdict.
  const Lines after(Window().begin() + static_cast<std::ptrdiff_t>(*exitIndex), Window().end());
  for (const std::string& line : after) {
    for (const char* blame :
         {"not supported", "Check cables", "check cables", "timed out", "manual hang up required",
          "aborting test", "did not answer", "did not accept", "no CONNECT"}) {
      EXPECT_EQ(line.find(blame), std::string::npos) << "after Exit: [" << line << "]\n" << Dump();
    }
  }
  const auto test = std::find(after.begin(), after.end(), std::string(kLinkVerdictTitle));
  ASSERT_NE(test, after.end()) << Dump();
  ASSERT_NE(test + 1, after.end()) << Dump();
  EXPECT_EQ(*(test + 1), OutcomeLine(row.command, outcome));

  // The combined log is the report, kept as the window goes.
  EXPECT_EQ(backend->ClipboardText(), Joined(link->ReportLines(), "\r\n")) << Dump();

  // The window closes: both ports are free again.
  link.reset();
  for (const char* port : {kCom1, kCom2}) {
    win::HANDLE again = win::CreateFileA(port, win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                         win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << port << " stayed open after the window closed";
    if (again != INVALID_HANDLE_VALUE) win::CloseHandle(again);
  }
  // A minute later the exchange has no call up.
  win::Sleep(60000);
  for (const sim::CallInfo& call : sim.With([](sim::Exchange& e) { return e.Calls(); })) {
    ADD_FAILURE() << "call left " << call.state << ": " << call.caller << " -> " << call.callee;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWait, LinkExitTest, ::testing::ValuesIn(kRows),
                         testsupport::CaseName<Row>);

}  // namespace
}  // namespace linkprobe
