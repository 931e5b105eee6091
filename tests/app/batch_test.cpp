// Batch runs on a small form of their own, on the virtual clock: the command
// line, finding actions in the menu, exit statuses, the boxes, the report.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "classlib/classlib.h"
#include "classlib/signals.h"
#include "platform/clock.h"
#include "platform/holders.h"
#include "platform/win32.h"
#include "serial/comms.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_folder.h"

namespace app {
namespace {

using classlib::Application;
using classlib::TObject;

// ---- Command line ----

struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  CommandLine::Kind kind;
  std::vector<std::string> actions;
  std::optional<std::string> phone, report;
  const char* error = "";  // a part of the error text
  std::optional<std::string> timeline = {};
};

const ParseCase kParses[] = {
    {"no_arguments_is_the_window", {}, CommandLine::Kind::Window, {}, {}, {}},
    {"help", {"--help"}, CommandLine::Kind::Help, {}, {}, {}},
    {"version", {"--version"}, CommandLine::Kind::Version, {}, {}, {}},
    {"list_actions", {"--list-actions"}, CommandLine::Kind::ListActions, {}, {}, {}},
    {"actions_in_order",
     {"--batch", "Detect/19200", "Saving Settings Test"},
     CommandLine::Kind::Batch,
     {"Detect/19200", "Saving Settings Test"},
     {},
     {}},
    {"phone_and_report",
     {"--batch", "--phone", "5551234", "--report", "r.txt", "File/Phone Number"},
     CommandLine::Kind::Batch,
     {"File/Phone Number"},
     "5551234",
     "r.txt"},
    {"options_with_equals_and_after_actions",
     {"--batch", "A", "--phone=", "--report=x"},
     CommandLine::Kind::Batch,
     {"A"},
     "",
     "x"},
    {"phone_that_carries_a_command_is_refused",
     {"--batch", "--phone", "15555550100\rATS7=99&W", "Dial"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "character 12 (0x0D) is not a dial character"},
    {"double_dash_ends_options",
     {"--batch", "--", "--phone"},
     CommandLine::Kind::Batch,
     {"--phone"},
     {},
     {}},
    {"batch_without_actions",
     {"--batch"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "at least one action"},
    {"actions_without_batch",
     {"Detect/19200"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "need --batch"},
    {"phone_without_value",
     {"--batch", "A", "--phone"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "needs a value"},
    {"empty_report_name",
     {"--batch", "A", "--report="},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "file name"},
    {"phone_twice",
     {"--batch", "--phone", "1", "--phone", "2", "A"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "twice"},
    {"power_cycle_command_twice",
     {"--batch", "--power-cycle-command", "switch off", "--power-cycle-command=switch on", "A"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--power-cycle-command given twice"},
    {"unknown_option", {"--batch", "--fast", "A"}, CommandLine::Kind::Error, {}, {}, {}, "--fast"},
    {"timeline",
     {"--batch", "--timeline", "t.svg", "A"},
     CommandLine::Kind::Batch,
     {"A"},
     {},
     {},
     "",
     "t.svg"},
    {"timeline_with_equals",
     {"--batch", "--timeline=t.png", "A"},
     CommandLine::Kind::Batch,
     {"A"},
     {},
     {},
     "",
     "t.png"},
    {"empty_timeline_name",
     {"--batch", "A", "--timeline="},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--timeline needs a file name"},
    // Every option that takes a value: repeated, or with none after it.
    {"report_twice",
     {"--batch", "--report=a", "--report", "b", "A"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--report given twice"},
    {"result_twice",
     {"--batch", "--result=a", "--result=b", "A"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--result given twice"},
    {"timeline_twice",
     {"--batch", "--timeline=a", "--timeline=b", "A"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--timeline given twice"},
    {"report_without_value",
     {"--batch", "A", "--report"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--report needs a value"},
    {"result_without_value",
     {"--batch", "A", "--result"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--result needs a value"},
    {"timeline_without_value",
     {"--batch", "A", "--timeline"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--timeline needs a value"},
    {"power_cycle_command_without_value",
     {"--batch", "A", "--power-cycle-command"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--power-cycle-command needs a value"},
    {"empty_power_cycle_command",
     {"--batch", "--power-cycle-command=  ", "A"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--power-cycle-command is empty"},
    {"save_port_without_value",
     {"--save-port"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--save-port needs a value"},
    {"clear_port_without_value",
     {"--clear-port"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "--clear-port needs a value"},
    {"two_port_commands",
     {"--clear-port=COM1", "--clear-port=COM2"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "cannot be combined"},
    {"batch_twice_is_one_batch",
     {"--batch", "--batch", "A"},
     CommandLine::Kind::Batch,
     {"A"},
     {},
     {}},
    // Bytes that are not UTF-8: an unknown option is named (escaped when
    // printed), a phone number is refused, a file name is taken as it is.
    {"unknown_option_not_utf8",
     {"--batch", "--r\xe9port", "A"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "unknown option --r\xe9port"},
    {"phone_not_utf8",
     {"--batch", "--phone", "555\xff", "A"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "not a dial character"},
    {"report_name_not_utf8",
     {"--batch", "--report", "r\xe9.txt", "A"},
     CommandLine::Kind::Batch,
     {"A"},
     {},
     "r\xe9.txt"},
    {"timeline_without_batch",
     {"--timeline", "t.svg"},
     CommandLine::Kind::Error,
     {},
     {},
     {},
     "need --batch"},
};

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, CommandLine) {
  const ParseCase& c = GetParam();
  const CommandLine line = ParseCommandLine(c.args);
  EXPECT_EQ(line.kind, c.kind);
  EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
  if (c.kind != CommandLine::Kind::Batch) return;
  EXPECT_EQ(line.options.actions, c.actions);
  EXPECT_EQ(line.options.phone, c.phone);
  EXPECT_EQ(line.options.report, c.report);
  EXPECT_EQ(line.options.timeline, c.timeline);
}

INSTANTIATE_TEST_SUITE_P(Batch, Parse, testing::ValuesIn(kParses),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- Runs on a small form ----

class FakeConsole : public Console {
 public:
  bool interactive = false;
  int pollsUntilEnter = 0;  // LineEntered answers true at this poll
  int polls = 0;
  bool Interactive() override { return interactive; }
  bool LineEntered() override { return ++polls >= pollsUntilEnter; }
};

// A form with one command for each thing a batch run must handle.
class TestForm : public classlib::TForm {
 public:
  classlib::TMemo Log;
  classlib::TTimer Ticker;
  classlib::TTimer Signaller;  // raises `signal` 100 ms after Wait starts
  int signal = 0;
  std::vector<std::string> ran;

  TestForm() {
    InsertControl(&Log);
    Signaller.SetEnabled(false);
    Signaller.SetInterval(100);
    Signaller.OnTimer = [this](TObject*) {
      Signaller.SetEnabled(false);
      std::raise(signal);
    };
    Ticker.SetEnabled(false);
    Ticker.SetInterval(100);
    Ticker.OnTimer = [this](TObject*) {
      Ticker.SetEnabled(false);
      Log.Lines.Add("tick");
    };
    auto* logMenu = Menu.Add("Log1", "&Log");
    logMenu->Add("Hello1", "&Hello", [this](TObject*) { Run("Hello", "hello\r\nworld"); });
    logMenu->Add("N1", "-");
    logMenu->Add("Report1", "&Report", [this](TObject*) {
      Run("Report", "version 1");
      Log.SelectAll();
      Log.CopyToClipboard();
      Log.Lines.Add("copied");
    });
    Menu.Add("Port1", "&Port failure", [this](TObject*) {
      Run("Port", "opening");
      throw serial::EComPort("Unable to open com port: 2");
    });
    Menu.Add("Range1", "Range", [this](TObject*) {
      Run("Range", "adding");
      throw classlib::ERangeError();
    });
    Menu.Add("Ask1", "Ask", [this](TObject*) {
      Run("Ask", "number: " + classlib::InputBox("Enter Phone Number", "Phone Number", "default"));
    });
    Menu.Add("Box1", "Box", [this](TObject*) {
      Ticker.SetEnabled(true);
      const int answer = Application->MessageBox("Switch it off. (", "Action Required",
                                                 classlib::MB_OK | classlib::MB_ICONWARNING);
      Run("Box", "answer " + std::to_string(answer));
    });
    // A long wait as the programs have them: poll, sleep, until done or Exit.
    Menu.Add("Wait1", "Wait", [this](TObject*) {
      Run("Wait", "waiting");
      Signaller.SetEnabled(signal != 0);
      const std::uint64_t start = platform::clock::NowMs();
      while (!Application->Terminated() && platform::clock::NowMs() - start < 600000) {
        Application->ProcessMessages();
        win::Sleep(10);
      }
      Log.Lines.Add("waited " + std::to_string(platform::clock::NowMs() - start) + " ms");
    });
    Menu.Add("Quit1", "Quit", [this](TObject*) {
      Run("Quit", "bye");
      Application->Terminate();
    });
    // Opens COM9, a device the test names; the second opens COM8 after a
    // refused COM9 it handles itself.
    Menu.Add("Held1", "Held port", [this](TObject*) {
      Run("Held", "opening");
      OpenPort(serial::COM9);
    });
    Menu.Add("Other1", "Other port", [this](TObject*) {
      Run("Other", "opening");
      try {
        OpenPort(serial::COM9);
      } catch (const serial::EComPort&) {
      }
      OpenPort(serial::COM8);
    });
    // What a hostile modem answers: a new terminal title, a cleared screen,
    // a C1 CSI, a Latin-1 letter, and a right-to-left override.
    Menu.Add("Reply1", "Reply", [this](TObject*) {
      Run("Reply",
          "\x1b]0;owned\x07\x1b[2J\x9b"
          "31m caf\xe9 \u202eKO devas lla");
      Log.SelectAll();
      Log.CopyToClipboard();
    });
    auto* help = Menu.Add("Help1", "Help");
    help->Add("About1", "About")->Enabled = false;
  }

  void Run(const std::string& name, const std::string& line) {
    ran.push_back(name);
    Log.Lines.Add(line);
  }
  static void OpenPort(serial::TPortType which) {
    serial::TComPort port;
    port.SetPort(which);
    port.Open();
  }
};

class BatchRun : public testing::Test {
 protected:
  void TearDown() override {
    Restart();
    if (!dir.empty()) {
      for (const std::string& f : Files()) ::unlink((dir + "/" + f).c_str());
      ::rmdir(dir.c_str());
    }
  }

  // Ready for another run in the same test.
  void Restart() {
    form.reset();
    Application->Reset();
    out.str("");
    err.str("");
  }

  int Run(BatchOptions options) {
    auto console = std::make_unique<FakeConsole>();
    consoleState = console.get();
    *consoleState = consoleSetup;
    backend = std::make_shared<BatchBackend>(out, err, std::move(console), options);
    backend->SetTerminalOutput(terminal);
    Application->SetBackend(backend);
    Application->Initialize();
    form = std::make_unique<TestForm>();
    Application->SetMainForm(form.get());
    return RunBatch(*form, *backend, options, err);
  }

  std::string TempDir() {
    EXPECT_TRUE(folder_.Made());
    dir = folder_.Path();
    return dir;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  platform::clock::VirtualTimeScope clock{0};
  std::ostringstream out, err;
  FakeConsole consoleSetup;
  bool terminal = false;  // standard output is a terminal
  FakeConsole* consoleState = nullptr;
  std::shared_ptr<BatchBackend> backend;
  std::unique_ptr<TestForm> form;
  std::string dir;
  simtest::TempFolder folder_{"batch_test"};
};

TEST_F(BatchRun, PrintsEveryLogLineAsItIsAdded) {
  EXPECT_EQ(Run({{}, {}, {"Log/Hello", "Log/Hello"}}), kExitOk);
  EXPECT_EQ(out.str(), "hello\nworld\nhello\nworld\n");
  EXPECT_EQ(err.str(), "");
}

// A terminal would obey the modem's escape sequences: there they are shown
// as the window shows them. A file or a pipe keeps the bytes.
TEST_F(BatchRun, ModemBytesReachATerminalAsSymbols) {
  struct Case {
    bool terminal;
    std::string printed;
  };
  const std::string raw =
      "\x1b]0;owned\x07\x1b[2J\x9b"
      "31m caf\xe9 \u202eKO devas lla";
  // The override's bytes as the window shows them, Latin-1: no override.
  const std::string shown =
      "\u241b]0;owned\u2407\u241b[2J\\x9b31m caf\u00e9 \u00e2\\x80\u00aeKO devas lla";
  const Case cases[] = {{false, raw + "\n" + raw + "\r\n"}, {true, shown + "\n" + shown + "\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    terminal = c.terminal;
    EXPECT_EQ(Run({{}, std::string(kReportToStandardOutput), {"Reply"}}), kExitOk);
    EXPECT_EQ(out.str(), c.printed);
    Restart();
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> actions;
  int status;
  std::vector<std::string> ran;
  const char* errorText;
};

const FailureCase kFailures[] = {
    {"port_failure_ends_the_run",
     {"Log/Hello", "Port failure", "Log/Hello"},
     kExitFailure,
     {"Hello", "Port"},
     "Unable to open com port: 2\n"},
    {"range_error_ends_the_run",
     {"Range", "Log/Hello"},
     kExitFailure,
     {"Range"},
     "Range check error\n"},
    {"unknown_action_runs_nothing",
     {"Log/Hello", "Log/Goodbye"},
     kExitUsage,
     {},
     "unknown action \"Log/Goodbye\""},
    {"submenu_is_no_action", {"Log"}, kExitUsage, {}, "\"Log\" is a menu, not a command"},
    {"separator_is_no_action", {"Log/-"}, kExitUsage, {}, "unknown action \"Log/-\""},
    {"path_too_deep", {"Log/Hello/Again"}, kExitUsage, {}, "unknown action"},
    {"disabled_item", {"Help/About"}, kExitUsage, {}, "\"Help/About\" is disabled"},
    {"caption_as_written_matches_too", {"&Log/Hello"}, kExitOk, {"Hello"}, ""},
    {"exit_skips_the_rest", {"Quit", "Log/Hello"}, kExitOk, {"Quit"}, "were not run"},
    {"unknown_action_is_printed_escaped",
     {"Log/\x1b]0;owned\x07\r"},
     kExitUsage,
     {},
     "unknown action \"Log/\\x1b]0;owned\\x07\\r\"\n"},
};

class BatchFailures : public BatchRun, public testing::WithParamInterface<FailureCase> {};

TEST_P(BatchFailures, ExitStatusAndWhatRan) {
  const FailureCase& c = GetParam();
  EXPECT_EQ(Run({{}, {}, c.actions}), c.status);
  EXPECT_EQ(form->ran, c.ran);
  EXPECT_NE(err.str().find(c.errorText), std::string::npos) << err.str();
  if (c.status == kExitUsage) {
    EXPECT_EQ(out.str(), "");
    // The error lists what can be run instead.
    EXPECT_NE(err.str().find("  Log/Hello\n  Log/Report\n  Port failure\n"), std::string::npos);
    EXPECT_EQ(err.str().find("  Help/About"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, BatchFailures, testing::ValuesIn(kFailures),
                         [](const auto& param) { return std::string(param.param.name); });

// A port another program holds: the failure, then who holds the device;
// only for the failure that ends the run, never for an earlier refusal the
// command handled itself.
TEST_F(BatchRun, ARefusedOpenNamesTheHolderOfThatDeviceOnly) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string pty = ::ptsname(master);
  const int slave = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  // The tty transport locks the device; our lock makes it look held elsewhere.
  ASSERT_EQ(::flock(slave, LOCK_EX | LOCK_NB), 0);
  ::setenv("MODEMPROBE_COM9", pty.c_str(), 1);
  ::setenv("MODEMPROBE_COM8", "/nonexistent/modemprobe-tty", 1);
  struct Case {
    const char* action;
    std::string errorText;
  };
  const std::string self = " is held by " + std::to_string(::getpid()) + " (";
  // The exact message, then the line that says what it means and what to try.
  const Case cases[] = {
      {"Held port", "Unable to open \\\\.\\COM9(Error: 5)\nCOM9 is " + pty +
                        " (from MODEMPROBE_COM9). Error 5: the port is in use by another "
                        "program, or you may not open it. Try: " +
                        pty + self},
      {"Other port",
       "Unable to open \\\\.\\COM8(Error: 2)\nCOM8 is /nonexistent/modemprobe-tty (from "
       "MODEMPROBE_COM8). Error 2: no such device, or an unknown host. Try: nothing is at that "
       "path: plug the device in, or map the port to one that is there (--list-ports shows "
       "them).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(Run({{}, {}, {c.action}}), kExitFailure);
    if (c.errorText.back() == '\n') {
      EXPECT_EQ(err.str(), c.errorText);
    } else {
      EXPECT_EQ(err.str().rfind(c.errorText, 0), 0u) << err.str();
    }
    Restart();
  }
  ::unsetenv("MODEMPROBE_COM9");
  ::unsetenv("MODEMPROBE_COM8");
  ::close(slave);
  ::close(master);
}

TEST_F(BatchRun, InputBoxAnswersWithTheNumberOrCancels) {
  EXPECT_EQ(Run({"5551234", {}, {"Ask"}}), kExitOk);
  EXPECT_EQ(out.str(), "number: 5551234\n");
  EXPECT_NE(err.str().find("Enter Phone Number: Phone Number"), std::string::npos);
  Restart();
  EXPECT_EQ(Run({"", {}, {"Ask"}}), kExitOk);
  EXPECT_EQ(out.str(), "number: \n");  // an empty number is confirmed too
  Restart();
  EXPECT_EQ(Run({{}, {}, {"Ask"}}), kExitOk);
  EXPECT_EQ(out.str(), "number: default\n");
}

TEST_F(BatchRun, MessageBoxWithoutTerminalGoesOnAtOnce) {
  EXPECT_EQ(Run({{}, {}, {"Box"}}), kExitOk);
  EXPECT_EQ(err.str(), "Action Required: Switch it off. (\n");
  EXPECT_EQ(out.str(), "answer 1\n");
  EXPECT_EQ(consoleState->polls, 0);
  EXPECT_EQ(platform::clock::NowMs(), 0u);
}

TEST_F(BatchRun, MessageBoxAtTerminalWaitsForEnterAndServesMessages) {
  consoleSetup.interactive = true;
  consoleSetup.pollsUntilEnter = 30;
  EXPECT_EQ(Run({{}, {}, {"Box"}}), kExitOk);
  // The form's timer ran while the box was up.
  EXPECT_EQ(out.str(), "tick\nanswer 1\n");
  EXPECT_EQ(consoleState->polls, 30);
  EXPECT_GE(platform::clock::NowMs(), 100u);
  EXPECT_NE(err.str().find("press Enter"), std::string::npos);
}

// ---- Report targets ----

constexpr const char* kReport = "hello\r\nworld\r\nversion 1\r\n";

// Where a report can be sent, and what becomes of it. `setUp` makes what the
// case needs in the test's folder and returns the --report name; `file` is
// read back afterwards ("" for standard output).
struct ReportCase {
  const char* name;
  std::function<std::string(const std::string& dir)> setUp;
  int status;
  const char* errorText;           // a part of standard error; "" for none at all
  const char* file;                // where the report must be found, relative to the folder
  std::vector<std::string> files;  // every name in the folder afterwards
  bool linkStays = false;          // "link" is still a symbolic link
};

const ReportCase kReportTargets[] = {
    {"new_file",
     [](const std::string& d) { return d + "/report.txt"; },
     kExitOk,
     "",
     "report.txt",
     {"report.txt"}},
    {"older_report_is_replaced",
     [](const std::string& d) {
       std::ofstream(d + "/report.txt") << "an older report";
       return d + "/report.txt";
     },
     kExitOk,
     "",
     "report.txt",
     {"report.txt"}},
    {"dash_is_standard_output",
     [](const std::string&) { return std::string("-"); },
     kExitOk,
     "",
     "",
     {}},
    {"folder_is_refused_before_any_action",
     [](const std::string& d) { return d; },
     kExitUsage,
     "Cannot write the report",
     nullptr,
     {}},
    {"missing_folder_is_refused_before_any_action",
     [](const std::string& d) { return d + "/missing/report.txt"; },
     kExitUsage,
     "Cannot write the report",
     nullptr,
     {}},
    {"link_to_a_file_is_written_through_and_stays",
     [](const std::string& d) {
       std::ofstream(d + "/real.txt") << "an older report that is longer than the new one....";
       EXPECT_EQ(::symlink("real.txt", (d + "/link").c_str()), 0);
       return d + "/link";
     },
     kExitOk,
     "",
     "real.txt",
     {"link", "real.txt"},
     true},
    {"dangling_link_is_refused_before_any_action",
     [](const std::string& d) {
       EXPECT_EQ(::symlink("elsewhere.txt", (d + "/link").c_str()), 0);
       return d + "/link";
     },
     kExitUsage,
     "a link to a missing file",
     nullptr,
     {"link"}},
    // As /dev/stdout is when the output goes through a pipe.
    {"link_to_a_fifo_is_written_in_place",
     [](const std::string& d) {
       EXPECT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
       EXPECT_EQ(::symlink("fifo", (d + "/link").c_str()), 0);
       return d + "/link";
     },
     kExitOk,
     "",
     "fifo",
     {"fifo", "link"},
     true},
    {"fifo_nobody_reads_fails_without_hanging",
     [](const std::string& d) {
       EXPECT_EQ(::mkfifo((d + "/unread").c_str(), 0600), 0);
       return d + "/unread";
     },
     kExitFailure,
     "Cannot write the report",
     nullptr,
     {"unread"}},
};

class ReportTargets : public BatchRun, public testing::WithParamInterface<ReportCase> {
 protected:
  void TearDown() override {
    if (fifoReader >= 0) ::close(fifoReader);
    BatchRun::TearDown();
  }
  int fifoReader = -1;  // a person's `cat` on the FIFO; the report fits its buffer
};

TEST_P(ReportTargets, ReportGoesWhereNamedOrTheRunIsRefused) {
  const ReportCase& c = GetParam();
  const std::string folder = TempDir();
  const std::string path = c.setUp(folder);
  const bool fifo = std::string(c.file == nullptr ? "" : c.file) == "fifo";
  if (fifo) fifoReader = ::open((folder + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_EQ(Run({{}, path, {"Log/Hello", "Log/Report"}}), c.status);
  if (c.errorText[0] == '\0') {
    EXPECT_EQ(err.str(), "");
  } else {
    EXPECT_NE(err.str().find(c.errorText), std::string::npos) << err.str();
  }
  const std::string log = "hello\nworld\nversion 1\n";
  if (c.status == kExitUsage) {
    EXPECT_TRUE(form->ran.empty());
    EXPECT_EQ(out.str(), "");
  } else if (c.file == nullptr) {
    EXPECT_EQ(out.str(), log + "copied\n");
  } else if (c.file[0] == '\0') {
    // After the log lines that came before the copy, before those after it.
    EXPECT_EQ(out.str(), log + kReport + "copied\n");
  } else if (fifo) {
    char buffer[256];
    const ssize_t n = ::read(fifoReader, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), kReport);
  } else {
    EXPECT_EQ(Contents(folder + "/" + c.file), kReport);
  }
  std::vector<std::string> files = Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, c.files);  // no temporary file stays, nothing replaced a link
  if (c.linkStays) {
    struct stat st {};
    ASSERT_EQ(::lstat((folder + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, ReportTargets, testing::ValuesIn(kReportTargets),
                         testsupport::CaseName<ReportCase>);

TEST_F(BatchRun, ReportNotCopiedLeavesNoFile) {
  const std::string path = TempDir() + "/report.txt";
  EXPECT_EQ(Run({{}, path, {"Log/Hello"}}), kExitOk);
  EXPECT_TRUE(Files().empty());
  EXPECT_NE(err.str().find("No report was copied"), std::string::npos);
}

// A regular report file is replaced by a rename at the end of the run; in a
// sticky folder (/tmp) that fails for another user's file, so the check
// before the run must refuse it. (Root passes, so this is the rule alone.)
TEST(ReportFile, ReplacingInAStickyFolderNeedsTheFileOrTheFolder) {
  struct Case {
    unsigned fileOwner, folderOwner, user;
    bool sticky, may;
  };
  const Case cases[] = {
      {1001, 0, 1000, true, false},    // another user's report in /tmp
      {1000, 0, 1000, true, true},     // our own
      {1001, 1000, 1000, true, true},  // our folder
      {1001, 0, 0, true, true},        // root
      {1001, 0, 1000, false, true},    // not sticky: the folder's write access decides
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayReplace(c.fileOwner, c.folderOwner, c.user, c.sticky), c.may)
        << c.fileOwner << " " << c.folderOwner << " " << c.user << " " << c.sticky;
  }
}

TEST(ReportFile, NamesAreTakenLiterally) {
  // A name that a shell would expand or split stays one plain file name.
  const std::string folder = testing::TempDir();
  const std::string path = folder + "report $(touch x); *.txt";
  EXPECT_EQ(WriteReport(path, "text"), "");
  std::ifstream in(path);
  std::string got;
  std::getline(in, got);
  EXPECT_EQ(got, "text");
  EXPECT_EQ(::access((folder + "x").c_str(), F_OK), -1);
  ::unlink(path.c_str());
  EXPECT_NE(WriteReport(folder + "no/such/folder/r.txt", "text"), "");
}

// Standard output is a file: --report naming that file (/dev/stdout, or its
// own name) puts the report after the log lines instead of replacing it.
// /dev/stdout links to /proc/self/fd/1; the test names the latter, where a
// rename could never replace anything.
TEST(ReportFile, TheFileOfStandardOutputGetsTheReportAfterTheLog) {
  const std::string path = testing::TempDir() + "batch_test_stdout.txt";
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  std::fflush(stdout);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  const bool logged = ::write(STDOUT_FILENO, "log line\n", 9) == 9;
  const std::string viaLink = WriteReport("/proc/self/fd/1", "report\r\n");
  const std::string byName = WriteReport(path, "again\r\n");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_TRUE(logged);
  EXPECT_EQ(viaLink, "");
  EXPECT_EQ(byName, "");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "log line\nreport\r\nagain\r\n");
  ::unlink(path.c_str());
}

// ---- Escaping outside text ----

TEST(Printable, EscapesWhatATerminalWouldObey) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"Port/COM2 (ModemManager)", "Port/COM2 (ModemManager)"},
      {"a\\b \"q\"", "a\\b \"q\""},  // printable text stays as it is
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"line\r\nnext\tcol", "line\\r\\nnext\\tcol"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x9e", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x9e"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\xc2\\x9b31m"},  // a CSI in UTF-8 form
      {"raw \x9b"
       "31m",
       "raw \\x9b31m"},                                                   // and as one byte
      {"cut \xc3", "cut \\xc3"},                                          // a sequence cut short
      {"long \xc0\xaf \xed\xa0\x80", "long \\xc0\\xaf \\xed\\xa0\\x80"},  // overlong, surrogate
      {"\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},                       // beyond U+10FFFF
      // Bidirectional controls would reorder what follows them on screen.
      {"COM1 \u202e\u2066evil\u2069\u202a\u202d", "COM1 \\u202e\\u2066evil\\u2069\\u202a\\u202d"},
      {"\u2029 \u200f \u2067\u2068", "\u2029 \u200f \\u2067\\u2068"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::Printable(c.text), c.shown) << c.shown;
}

// The same escaping of the bidirectional controls, alone, for texts that
// keep their other bytes (the timeline picture's).
TEST(Printable, EscapeBidiWritesOutOnlyTheBidiControls) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"\u202eKO devas lla", "\\u202eKO devas lla"},
      {"\u202a\u202b\u202c\u202d \u2066\u2067\u2068\u2069",
       "\\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069"},
      {"\x1b[2J caf\xe9 \u200f \u2029", "\x1b[2J caf\xe9 \u200f \u2029"},  // all else as it is
      {"cut \xe2\x80", "cut \xe2\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::EscapeBidi(c.text), c.shown) << c.shown;
}

// A holder's process name is whatever the process chose (prctl, the name of
// the file it runs from); escape sequences in it must not reach the terminal.
TEST(Printable, HoldersAreNamedEscaped) {
  char saved[17] = {};
  ASSERT_EQ(::prctl(PR_GET_NAME, saved), 0);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string pty = ::ptsname(master);
  const int slave = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  ASSERT_EQ(::prctl(PR_SET_NAME, "ev\x1b[2Jil\r"), 0);
  const std::string line = platform::DescribeHolders(pty);
  ::prctl(PR_SET_NAME, saved);
  ::close(slave);
  ::close(master);
  EXPECT_NE(line.find(" (ev\\x1b[2Jil\\r)"), std::string::npos) << line;
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

// ---- Signals ----

// A batch run of a program whose command waits long; a signal arrives
// 100 ms into the wait.
class SignalRun : public testing::TestWithParam<int> {
 protected:
  platform::clock::VirtualTimeScope clock{0};
};

TEST_P(SignalRun, EndsTheRunAsExitAndTheStatusNamesTheSignal) {
  const int signal = GetParam();
  TestForm* made = nullptr;
  const ProgramInfo program{"lineprobe", [&] {
                              auto form = std::make_unique<TestForm>();
                              form->signal = signal;
                              made = form.get();
                              return form;
                            }};
  std::vector<std::string> args = {"lineprobe", "--batch", "Wait", "Log/Hello"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = ProgramMain(program, static_cast<int>(argv.size()), argv.data());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 128 + signal);
  EXPECT_NE(made, nullptr);
  // The wait ended at its next poll after the signal; the next action never ran.
  const std::string waited = "waiting\nwaited ";
  ASSERT_EQ(out.rfind(waited, 0), 0u) << out;
  EXPECT_LE(std::stoi(out.substr(waited.size())), 110) << out;
  EXPECT_NE(err.find("the actions after \"Wait\" were not run"), std::string::npos) << err;
  EXPECT_EQ(classlib::StopSignalReceived(), 0);  // uninstalled with the run
}

INSTANTIATE_TEST_SUITE_P(Batch, SignalRun, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

// Output piped to a program that has ended (`| head`): the log lines are
// lost, the process and its report are not.
TEST(SignalRunPipe, ClosedStandardOutputDoesNotLoseTheReport) {
  platform::clock::VirtualTimeScope clock{0};
  const std::string report = testing::TempDir() + "batch_test_pipe_report.txt";
  ::unlink(report.c_str());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody reads
  const int saved = ::dup(STDOUT_FILENO);
  std::fflush(stdout);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
  std::vector<std::string> args = {"lineprobe", "--batch",   "--report",
                                   report,      "Log/Hello", "Log/Report"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const ProgramInfo program{"lineprobe", [] { return std::make_unique<TestForm>(); }};
  const int status = ProgramMain(program, static_cast<int>(argv.size()), argv.data());
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::cout.clear();
  EXPECT_EQ(status, kExitOk);
  std::ifstream in(report, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kReport);
  ::unlink(report.c_str());
}

TEST(ProgramStart, WithoutBatchAndWithoutADisplayNoWindowOpens) {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(variable);
  char name[] = "lineprobe";
  char* argv[] = {name};
  const ProgramInfo program{"lineprobe", [] { return std::make_unique<classlib::TForm>(); }};
  testing::internal::CaptureStderr();
  EXPECT_EQ(ProgramMain(program, 1, argv), kExitUsage);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("--batch"), std::string::npos) << said;

  char batch[] = "--batch";
  char bad[] = "--fast";
  char* badArgv[] = {name, batch, bad};
  testing::internal::CaptureStderr();
  EXPECT_EQ(ProgramMain(program, 3, badArgv), kExitUsage);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Usage: lineprobe --batch"),
            std::string::npos);
}

}  // namespace
}  // namespace app
