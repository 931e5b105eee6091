// The batch runner's progress line and its power-cycle command, on the
// virtual clock: the Modem Dial's dial wait counting down on a
// pseudo-terminal, and the log on standard output the same with and without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/batch.h"
#include "app/progress.h"
#include "callprobe/callprobe_main.h"
#include "classlib/classlib.h"
#include "forms/prompts.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim_device.h"
#include "tests/support/temp_folder.h"

namespace app {
namespace {

using classlib::Application;

class NoConsole : public Console {
 public:
  bool interactive = false;
  bool Interactive() override { return interactive; }
  bool LineEntered() override { return false; }  // nobody presses Enter
};

// A pseudo-terminal for standard error, its output collected by a thread
// so that a full buffer never blocks the run.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) break;  // the slave is closed
        std::lock_guard<std::mutex> guard(lock_);
        seen_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  ~Terminal() {
    if (slave_ >= 0) ::close(slave_);
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
  }
  int Fd() const { return slave_; }
  /// Everything written, once the writer is done.
  std::string Finish() {
    ::close(slave_);
    slave_ = -1;
    reader_.join();
    return seen_;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::mutex lock_;
  std::string seen_;
  std::thread reader_;
};

class ProgressRun : public testing::Test {
 protected:
  ProgressRun() {
    sim.With([](sim::Exchange& ex) {
      ex.AddModem("COM1", *sim::FindPersonality("standard"), "100");
      return 0;
    });
    platform::RegisterDevice("\\\\.\\COM1", [this] { return sim.MakeTransport("COM1"); });
  }
  ~ProgressRun() override { platform::UnregisterDevice("\\\\.\\COM1"); }

  // A Modem Dial batch run of `actions`; the progress line on `terminal` when given.
  std::string Run(const BatchOptions& options, Terminal* terminal, NoConsole console = {}) {
    std::ostringstream out;
    auto backend =
        std::make_shared<BatchBackend>(out, err, std::make_unique<NoConsole>(console), options);
    Application->SetBackend(backend);
    Application->Initialize();
    {
      std::unique_ptr<ProgressLine> progress;
      auto form = std::make_unique<callprobe::TMain_Form>();
      Application->SetMainForm(form.get());
      if (terminal != nullptr) {
        progress = std::make_unique<ProgressLine>(terminal->Fd());
        progress->Watch(*form);
        backend->SetProgress(progress.get());
      }
      status = RunBatch(*form, *backend, options, err);
      form.reset();
      backend->SetProgress(nullptr);
    }
    Application->Reset();
    return out.str();
  }

  platform::clock::VirtualTimeScope clock{0};
  sim::SimExchange sim;
  std::ostringstream err;
  int status = -1;
};

// --phone is the number the Modem Dial dials, though its Dial asks no box:
// only the service at 700 answers with "Welcome".
TEST_F(ProgressRun, PhoneIsTheNumberTheDialDials) {
  sim.With([](sim::Exchange& ex) {
    ex.AddService("700");
    return 0;
  });
  const std::string log = Run(BatchOptions{"700", {}, {"Dial"}}, nullptr);
  EXPECT_EQ(status, kExitOk);
  EXPECT_NE(log.find("Got Welcome message from server"), std::string::npos) << log;
  EXPECT_NE(err.str().find("Dial: \u2714 Passed \u2013 Connected and got Welcome"),
            std::string::npos)
      << err.str();
}

TEST_F(ProgressRun, CountsDownTheDialWaitOnTheTerminalAndLeavesTheLogAlone) {
  // The number nobody answers: the exchange gives up after the modem waited 51 s.
  const BatchOptions options{{}, {}, {"Dial"}};
  const std::string plain = Run(options, nullptr);
  EXPECT_EQ(status, kExitOk);
  EXPECT_NE(plain.find("Dialed, no carrier, try again"), std::string::npos) << plain;

  Terminal terminal;
  const std::string withProgress = Run(options, &terminal);
  EXPECT_EQ(status, kExitOk);
  const std::string shown = terminal.Finish();
  EXPECT_EQ(withProgress, plain);  // byte for byte
  // The wait's whole seconds, counting down, each drawn in place.
  std::size_t at = 0;
  for (int left : {90, 89, 75, 60, 45, 40}) {
    const std::string text =
        "\rDial \u2013 Waiting for CONNECT \u2013 " + std::to_string(left) + " s left\x1b[K";
    const std::size_t found = shown.find(text, at);
    ASSERT_NE(found, std::string::npos) << left << " s left missing after byte " << at;
    at = found;
  }
  // Taken away at the end: the last thing on the terminal erases the line.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K");
}

TEST_F(ProgressRun, OffWhereStandardErrorIsNoTerminal) {
  EXPECT_FALSE(ProgressLine::WantedOn(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
  Terminal terminal;
  EXPECT_TRUE(ProgressLine::WantedOn(terminal.Fd()));
}

// ---- The power-cycle command ----

class PowerCycleBox : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    dir = folder_.Path();
  }
  void TearDown() override { Application->Reset(); }
  void Make(const std::vector<std::string>& command, bool interactive) {
    BatchOptions options;
    options.powerCycleCommand = command;
    auto console = std::make_unique<NoConsole>();
    console->interactive = interactive;
    backend = std::make_shared<BatchBackend>(out, err, std::move(console), options);
    Application->SetBackend(backend);
    Application->Initialize();
  }
  /// The session's request to cycle the power, as the batch run answers it.
  modem::PowerCycleAnswer Ask(const std::vector<std::string>& command, bool interactive) {
    Make(command, interactive);
    return backend->ConfirmPowerCycle();
  }
  std::string dir;
  simtest::TempFolder folder_{"power_cycle"};
  std::ostringstream out, err;
  std::shared_ptr<BatchBackend> backend;
};

TEST_F(PowerCycleBox, RunsTheCommandWithoutAShellAndGoesOnWhenItEnds) {
  const std::string marker = dir + "/cycled; rm -rf x";
  // At a terminal too: the command answers the box, nobody needs to press Enter.
  EXPECT_TRUE(Ask({"touch", marker}, true).confirmed);
  EXPECT_TRUE(std::filesystem::exists(marker));  // one argument, not a shell line
  EXPECT_EQ(err.str(),
            std::string(forms::kPowerCycleCaption) + ": " + forms::kPowerCycleText + "\n");
  EXPECT_EQ(out.str(), "");
}

TEST_F(PowerCycleBox, AFailingCommandIsOneLine) {
  struct Case {
    std::vector<std::string> command;
    const char* line;
  };
  const Case cases[] = {
      {{"false"}, "The power-cycle command failed: false exited with status 1\n"},
      {{"/nonexistent/modemsim-ctl"},
       "The power-cycle command failed: /nonexistent/modemsim-ctl: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    err.str("");
    const modem::PowerCycleAnswer answer = Ask(c.command, false);
    EXPECT_FALSE(answer.confirmed);
    EXPECT_EQ("The power-cycle command failed: " + answer.why + "\n", c.line);
    EXPECT_EQ(backend->PowerCycleFailure(), answer.why);
    const std::string shown = err.str();
    EXPECT_EQ(shown.substr(shown.find('\n') + 1), c.line);
    Application->Reset();
  }
}

// Only the request runs the command: a box is a box, whatever its text.
TEST_F(PowerCycleBox, BoxesRunNothing) {
  const std::string marker = dir + "/cycled";
  Make({"touch", marker}, false);
  for (const char* text : {"Switch it off. (", forms::kPowerCycleText}) {
    EXPECT_EQ(backend->MessageBox(text, forms::kPowerCycleCaption, classlib::MB_OK),
              classlib::IDOK);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Without a command the request is the box, answered as every box is.
TEST_F(PowerCycleBox, WithoutACommandTheRequestIsTheBox) {
  EXPECT_TRUE(Ask({}, false).confirmed);
  EXPECT_EQ(err.str(),
            std::string(forms::kPowerCycleCaption) + ": " + forms::kPowerCycleText + "\n");
}

}  // namespace
}  // namespace app
