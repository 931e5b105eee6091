// The power-cycle command of batch runs, with real child processes that
// end within milliseconds: a stop ends it with all it started, it runs with
// the signals as a shell would set them, and its failure is in the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "classlib/classlib.h"
#include "classlib/signals.h"
#include "forms/modem_form.h"
#include "forms/prompts.h"
#include "platform/clock.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using classlib::Application;

class NoConsole : public Console {
 public:
  bool Interactive() override { return false; }
  bool LineEntered() override { return true; }
};

// Whether process `pid` has ended (gone, or a zombie nobody reaped yet).
// A process killed with its group dies a moment later: a second at most.
bool Ended(pid_t pid) {
  for (int tries = 0; tries < 100; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, comm, state;
    if (!(stat >> pidText >> comm >> state) || state == "Z" || state == "X") return true;
    ::usleep(10000);
  }
  return false;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class PowerCycle : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) / ("power_cycle_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    form.reset();
    Application->Reset();
    fs::remove_all(dir);
  }

  /// A script in the test's folder, run by sh with the folder's "out" file
  /// as its argument.
  std::vector<std::string> Script(const std::string& body) {
    const fs::path script = dir / "command.sh";
    std::ofstream(script) << body;
    return {"sh", script.string(), (dir / "out").string()};
  }

  /// The tester's window in a batch run whose only action asks for the
  /// power cycle; `signal` (0: none) is raised once `raiseWhen` holds.
  int Run(
      std::vector<std::string> command, int signal = 0,
      std::function<bool()> raiseWhen = [] { return true; }) {
    BatchOptions options;
    options.powerCycleCommand = std::move(command);
    options.actions = {"Power"};
    backend = std::make_shared<BatchBackend>(out, err, std::make_unique<NoConsole>(), options);
    Application->SetBackend(backend);
    Application->Initialize();
    form = std::make_unique<forms::TModemForm>(modem::Program::Lineprobe);
    Application->SetMainForm(form.get());
    classlib::TTimer stopper;
    stopper.SetEnabled(false);
    stopper.SetInterval(20);
    stopper.OnTimer = [&](classlib::TObject*) {
      if (!raiseWhen()) return;
      stopper.SetEnabled(false);
      std::raise(signal);
    };
    form->Menu.Add("Power1", "Power", [&](classlib::TObject*) {
      stopper.SetEnabled(signal != 0);
      form->Modem.ConfirmPowerCycle();
      form->Modem.Log("box closed");
    });
    return RunBatch(*form, *backend, options, err);
  }

  platform::clock::VirtualTimeScope clock{0};
  fs::path dir;
  std::ostringstream out, err;
  std::shared_ptr<BatchBackend> backend;
  std::unique_ptr<forms::TModemForm> form;
};

// A stop signal while the command runs ends it and every process it
// started, also one that ignores SIGTERM (SIGKILL follows); the box then
// closes and the run winds down as after Exit.
TEST_F(PowerCycle, AStopEndsTheCommandAndItsGroup) {
  struct Case {
    int signal;
    const char* script;
  };
  const Case cases[] = {
      {SIGTERM, "sleep 30 & echo $$ $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait\n"},
      {SIGHUP, "sleep 30 & echo $$ $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait\n"},
      {SIGINT,
       "trap '' TERM; sleep 30 & echo $$ $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; "
       "while :; do wait; done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.signal));
    fs::remove(dir / "out");
    {
      const classlib::StopSignals signals;
      Run(Script(c.script), c.signal, [this] { return fs::exists(dir / "out"); });
      EXPECT_EQ(classlib::StopSignalReceived(), c.signal);
    }
    pid_t shell = 0, sleeper = 0;
    std::istringstream(Contents(dir / "out")) >> shell >> sleeper;
    ASSERT_GT(shell, 0);
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(Ended(shell));
    EXPECT_TRUE(Ended(sleeper));
    EXPECT_EQ(form->Modem.LogLines().Lines(), std::vector<std::string>{"box closed"});
    EXPECT_EQ(backend->PowerCycleFailure(), "");
    EXPECT_EQ(err.str().find("failed"), std::string::npos) << err.str();
    form.reset();
    Application->Reset();
    err.str("");
  }
}

// The command is a program of its own: its own process group, every signal
// at its default (we ignore SIGPIPE) and none blocked.
TEST_F(PowerCycle, TheCommandStartsWithDefaultSignals) {
  const classlib::StopSignals signals;  // ignores SIGPIPE, as a run does
  Run(
      Script("read -r pid comm state ppid pgrp rest < /proc/$$/stat\n"
             "echo \"group $pgrp of $pid\" > \"$1\"\n"
             // Read by the shell itself: a child reading the shell's masks
             // may catch it inside a fork, with every signal blocked.
             "while read -r key value; do case $key in SigIgn:|SigBlk:) echo \"$key $value\";;"
             " esac; done < /proc/$$/status >> \"$1\"\n"));
  std::istringstream lines(Contents(dir / "out"));
  std::string group, of;
  pid_t pgrp = 0, pid = 0;
  lines >> group >> pgrp >> of >> pid;
  EXPECT_EQ(pgrp, pid);
  std::string name, mask;
  int masks = 0;
  while (lines >> name >> mask) {
    // Signals 1 to 31; the real-time ones above are the C library's own.
    EXPECT_EQ(std::stoull(mask, nullptr, 16) & 0x7FFFFFFFu, 0u) << name << " " << mask;
    ++masks;
  }
  EXPECT_EQ(masks, 2);
}

// A command that fails leaves a line of its own in the log, so the report
// does not read as if the power had been cycled.
TEST_F(PowerCycle, AFailureIsInTheLog) {
  struct Case {
    std::vector<std::string> command;
    std::string failure;
  };
  const Case cases[] = {
      {{"true"}, ""},
      {{"false"}, "false exited with status 1"},
      {{"sh", "-c", "kill -9 $$"}, "sh was ended by signal 9"},
      {{"/nonexistent/power-switch"}, "/nonexistent/power-switch: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front());
    EXPECT_EQ(Run(c.command), kExitOk);
    EXPECT_EQ(backend->PowerCycleFailure(), c.failure);
    EXPECT_EQ(form->Modem.PowerCycleFailure(), c.failure);
    std::vector<std::string> log;
    if (!c.failure.empty()) log.push_back("The power-cycle command failed: " + c.failure);
    log.push_back("box closed");
    EXPECT_EQ(form->Modem.LogLines().Lines(), log);
    form.reset();
    Application->Reset();
  }
}

}  // namespace
}  // namespace app
