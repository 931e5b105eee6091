// Batch runs on a small form of their own, on the virtual clock: the command
// line, finding actions in the menu, exit statuses, the boxes, the report.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Batch.h"
#include "classlib/classlib.h"
#include "platform/clock.h"
#include "serial/Comms.h"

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
};

const ParseCase kParses[] = {
    {"no_arguments_is_the_window", {}, CommandLine::Kind::Window, {}, {}, {}},
    {"help", {"--help"}, CommandLine::Kind::Help, {}, {}, {}},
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
    {"unknown_option", {"--batch", "--fast", "A"}, CommandLine::Kind::Error, {}, {}, {}, "--fast"},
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
  std::vector<std::string> ran;

  TestForm() {
    InsertControl(&Log);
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
    Menu.Add("Quit1", "Quit", [this](TObject*) {
      Run("Quit", "bye");
      Application->Terminate();
    });
    auto* help = Menu.Add("Help1", "Help");
    help->Add("About1", "About")->Enabled = false;
  }

  void Run(const std::string& name, const std::string& line) {
    ran.push_back(name);
    Log.Lines.Add(line);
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
    Application->SetBackend(backend);
    Application->Initialize();
    form = std::make_unique<TestForm>();
    Application->SetMainForm(form.get());
    return RunBatch(*form, *backend, options, err);
  }

  std::string TempDir() {
    std::string pattern = testing::TempDir() + "batch_test_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end() + 1);
    EXPECT_NE(::mkdtemp(buffer.data()), nullptr);
    dir = buffer.data();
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
  FakeConsole* consoleState = nullptr;
  std::shared_ptr<BatchBackend> backend;
  std::unique_ptr<TestForm> form;
  std::string dir;
};

TEST_F(BatchRun, PrintsEveryLogLineAsItIsAdded) {
  EXPECT_EQ(Run({{}, {}, {"Log/Hello", "Log/Hello"}}), kExitOk);
  EXPECT_EQ(out.str(), "hello\nworld\nhello\nworld\n");
  EXPECT_EQ(err.str(), "");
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

TEST_F(BatchRun, ReportFileHoldsTheClipboardAndNoTemporaryFileStays) {
  const std::string path = TempDir() + "/report.txt";
  { std::ofstream(path) << "an older report"; }
  EXPECT_EQ(Run({{}, path, {"Log/Hello", "Log/Report"}}), kExitOk);
  EXPECT_EQ(Contents(path), "hello\r\nworld\r\nversion 1\r\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"report.txt"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IRUSR, 0u);
}

TEST_F(BatchRun, ReportNotCopiedLeavesNoFile) {
  const std::string path = TempDir() + "/report.txt";
  EXPECT_EQ(Run({{}, path, {"Log/Hello"}}), kExitOk);
  EXPECT_TRUE(Files().empty());
  EXPECT_NE(err.str().find("No report was copied"), std::string::npos);
}

TEST_F(BatchRun, ReportThatCannotBeWrittenIsRefusedBeforeAnyAction) {
  const std::string folder = TempDir();
  for (const std::string& path : {folder + "/missing/report.txt", folder}) {
    Restart();
    EXPECT_EQ(Run({{}, path, {"Log/Hello", "Log/Report"}}), kExitUsage) << path;
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("Cannot write the report"), std::string::npos);
  }
  EXPECT_TRUE(Files().empty());
}

TEST(ReportFile, NamesAreTakenLiterally) {
  // A name that a shell would expand or split stays one plain file name.
  const std::string folder = testing::TempDir();
  const std::string path = folder + "report $(touch x); *.txt";
  EXPECT_EQ(WriteFileAtomically(path, "text"), "");
  std::ifstream in(path);
  std::string got;
  std::getline(in, got);
  EXPECT_EQ(got, "text");
  EXPECT_EQ(::access((folder + "x").c_str(), F_OK), -1);
  ::unlink(path.c_str());
  EXPECT_NE(WriteFileAtomically(folder + "no/such/folder/r.txt", "text"), "");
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
  EXPECT_NE(testing::internal::GetCapturedStderr().find("usage: lineprobe --batch"),
            std::string::npos);
}

}  // namespace
}  // namespace app
