// --result, --fail-on-outcome and the outcome line of a batch run: the
// Modem Tester's tests against simulated modems on the virtual clock, and
// the JSON itself read back by a small strict parser.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/result.h"
#include "forms/about.h"
#include "lineprobe/lineprobe_main.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/exchange.h"
#include "sim/modem.h"
#include "sim/sim_device.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_folder.h"

namespace app {
namespace {

// ---- A strict reader of one flat JSON object ----

// A value: a string, or the literal text of a number, true, false or null.
struct Value {
  bool isString = false;
  std::string text;
  bool operator==(const Value&) const = default;
};
Value Str(std::string s) { return {true, std::move(s)}; }
Value Lit(std::string s) { return {false, std::move(s)}; }

class JsonObject {
 public:
  /// Parses `json`; false (and `error` says where) when it is not one flat
  /// object of strings, numbers, booleans and nulls followed by blanks only.
  bool Parse(const std::string& json, std::string& error) {
    s_ = json;
    i_ = 0;
    fields.clear();
    if (!Eat('{')) return Fail("no object", error);
    Blank();
    if (Peek() == '}') return Done(error);
    for (;;) {
      std::string name;
      Blank();
      if (!ReadString(name)) return Fail("bad field name", error);
      Blank();
      if (!Eat(':')) return Fail("no colon", error);
      Blank();
      Value v;
      if (Peek() == '"') {
        v.isString = true;
        if (!ReadString(v.text)) return Fail("bad string", error);
      } else {
        while (i_ < s_.size() &&
               std::string("-+.0123456789eEtruefalsn").find(s_[i_]) != std::string::npos)
          v.text += s_[i_++];
        if (v.text != "true" && v.text != "false" && v.text != "null" &&
            v.text.find_first_not_of("-+.0123456789eE") != std::string::npos)
          return Fail("bad literal", error);
        if (v.text.empty()) return Fail("no value", error);
      }
      if (fields.count(name) != 0) return Fail("field twice: " + name, error);
      fields[name] = v;
      Blank();
      if (Eat(',')) continue;
      if (Eat('}')) return Done(error);
      return Fail("no comma", error);
    }
  }
  std::map<std::string, Value> fields;

 private:
  char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  void Blank() {
    while (Peek() == ' ' || Peek() == '\n' || Peek() == '\t' || Peek() == '\r') ++i_;
  }
  bool ReadString(std::string& out) {
    if (!Eat('"')) return false;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // control characters must be escaped
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      const char e = Peek();
      ++i_;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (i_ + 4 > s_.size()) return false;
          const unsigned code = std::stoul(s_.substr(i_, 4), nullptr, 16);
          i_ += 4;
          if (code >= 0x80) return false;  // not needed here
          out += static_cast<char>(code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool Fail(const std::string& what, std::string& error) {
    error = what + " at " + std::to_string(i_);
    return false;
  }
  bool Done(std::string& error) {
    Blank();
    if (i_ != s_.size()) return Fail("text after the object", error);
    error.clear();
    return true;
  }
  std::string s_;
  std::size_t i_ = 0;
};

// ---- The JSON ----

TEST(ResultJson, EveryFieldAndTextsFromOutsideEscaped) {
  // Made apart: at -O3, GCC 12 warns, falsely, that the string of an
  // aggregate nested in a designated initialiser may be used uninitialised.
  const modem::Outcome outcome{modem::OutcomeKind::Failed, "Dial test failed, please check cables",
                               true};
  TestResult r{.program = "lineprobe",
               .version = "9.9",
               .test = "Rover Test",
               .outcome = outcome,
               .port = 3,
               .device = "/dev/tty\"USB\\0\"",
               .identity = std::string("Acme \"56K\"\t\x01\xff Modem \xc3\xa9"),
               .started = 0,
               .ended = 86400 * 366 + 3661,
               .report = "dir/rover \"report\".txt"};
  JsonObject o;
  std::string error;
  ASSERT_TRUE(o.Parse(ResultJson(r), error)) << error << "\n" << ResultJson(r);
  const std::map<std::string, Value> expected = {
      {"schema", Lit("1")},
      {"program", Str("lineprobe")},
      {"version", Str("9.9")},
      {"test", Str("Rover Test")},
      {"outcome", Str("failed")},
      {"headline", Str("Dial test failed, please check cables")},
      {"port_left_open", Lit("true")},
      {"port", Str("COM3")},
      {"device", Str("/dev/tty\"USB\\0\"")},
      // Printable text: a tab and bytes that are no printable UTF-8 as escapes.
      {"modem_identity", Str("Acme \"56K\"\\t\\x01\\xff Modem \xc3\xa9")},
      {"started", Str("1970-01-01T00:00:00Z")},
      {"ended", Str("1971-01-02T01:01:01Z")},
      {"report", Str("dir/rover \"report\".txt")},
      {"timeline", Lit("null")},
  };
  EXPECT_EQ(o.fields, expected);

  // No port opened, no identity.
  r.port = 0;
  r.identity.clear();
  ASSERT_TRUE(o.Parse(ResultJson(r), error)) << error;
  EXPECT_EQ(o.fields["port"], Lit("null"));
  EXPECT_EQ(o.fields["device"], Lit("null"));
  EXPECT_EQ(o.fields["modem_identity"], Lit("null"));
}

TEST(ResultJson, UtcTimestamps) {
  const std::pair<std::time_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},  // a leap day of a century leap year
      {1797377250, "2026-12-15T23:27:30Z"},
      {4107542399, "2100-02-28T23:59:59Z"},  // 2100 is no leap year
      {-1, "1969-12-31T23:59:59Z"},
  };
  for (const auto& [when, text] : cases) EXPECT_EQ(UtcTimestamp(when), text) << when;
}

// ---- Batch runs of the Modem Tester ----

struct RunCase {
  const char* name;
  const char* personality;
  bool service;  // the answering system answers the number
  const char* test;
  bool failOnOutcome;
  int status;
  const char* outcome;
  const char* headline;
  bool ranToItsEnd;                         // copied its report and closed the port
  const char* powerCycleCommand = nullptr;  // split at blanks by the program
};

const RunCase kRuns[] = {
    {"rover_standard_passes", "standard", true, "Rover Test", true, kExitOk, "passed",
     "Modem can be used with a 37779 cable and 5700", true},
    {"rover_dial_fails", "standard", false, "Rover Test", false, kExitOk, "failed",
     "Dial test failed, please check cables", false},
    {"rover_dial_fails_exits_3", "standard", false, "Rover Test", true, kExitTestFailed, "failed",
     "Dial test failed, please check cables", false},
    {"settings_standard_keeps", "standard", false, "Saving Settings Test", true, kExitOk, "passed",
     "Modem keeps its settings", true},
    {"settings_no_store_keeps_nothing", "no-store", false, "Saving Settings Test", true,
     kExitTestFailed, "failed", "Modem does not keep its settings", false},
    // The modem kept its values in memory because its power was never cut:
    // that is no pass.
    {"settings_power_not_cycled", "standard", false, "Saving Settings Test", true, kExitTestFailed,
     "failed", "The power was not cycled (the power-cycle command failed)", true, "false"},
};

class ResultRun : public testing::TestWithParam<RunCase> {
 protected:
  void TearDown() override {
    platform::UnregisterDevice("\\\\.\\COM1");
    ::unlink(result.c_str());
    ::unlink(report.c_str());
  }
  platform::clock::VirtualTimeScope clock{0};
  // A file of this case's own: CTest runs the cases side by side.
  std::string result = testing::TempDir() + "result_test_" + GetParam().name + ".json";
  std::string report = testing::TempDir() + "result_test_" + GetParam().name + "_report.txt";
};

TEST_P(ResultRun, WritesTheOutcomeAndEndsWithIt) {
  const RunCase& c = GetParam();
  ::unlink(result.c_str());
  sim::SimExchange host;
  host.With([&c](sim::Exchange& ex) {
    ex.AddModem("COM1", *sim::FindPersonality(c.personality));
    if (c.service) ex.AddService(sim::Exchange::kDefaultServiceNumber);
    return 0;
  });
  platform::RegisterDevice("\\\\.\\COM1", [&host] { return host.MakeTransport("COM1"); });
  const ProgramInfo program{"lineprobe", [] { return std::make_unique<lineprobe::TMain_Form>(); }};
  std::vector<std::string> args = {"lineprobe",     "--batch",      "--phone",  "1-555-555-0100",
                                   "--result",      result,         "--report", report,
                                   "--no-progress", "Detect/19200", c.test};
  if (c.failOnOutcome) args.insert(args.begin() + 2, "--fail-on-outcome");
  if (c.powerCycleCommand != nullptr)
    args.insert(args.begin() + 2, {"--power-cycle-command", c.powerCycleCommand});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = ProgramMain(program, static_cast<int>(argv.size()), argv.data());
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, c.status) << err;

  std::ifstream in(result, std::ios::binary);
  const std::string json{std::istreambuf_iterator<char>(in), {}};
  JsonObject o;
  std::string error;
  ASSERT_TRUE(o.Parse(json, error)) << error << "\n" << json;
  EXPECT_EQ(o.fields["program"], Str("lineprobe"));
  EXPECT_EQ(o.fields["version"], Str(forms::Version()));
  EXPECT_EQ(o.fields["test"], Str(c.test));
  EXPECT_EQ(o.fields["outcome"], Str(c.outcome));
  EXPECT_EQ(o.fields["headline"], Str(c.headline));
  EXPECT_EQ(o.fields["port"], Str("COM1"));
  EXPECT_EQ(o.fields["modem_identity"],
            std::string(c.test) == "Rover Test" ? Str("SIM-33600 data/fax modem") : Lit("null"));
  // Every test's end writes the report, also one that ended without copying
  // it: then its log as it stood.
  EXPECT_EQ(o.fields["report"], Str(report));
  std::ifstream written(report, std::ios::binary);
  const std::string reportText{std::istreambuf_iterator<char>(written), {}};
  EXPECT_FALSE(reportText.empty());
  EXPECT_EQ(o.fields["timeline"], Lit("null"));
  // The run's last line on standard error: the outcome, in one line.
  const std::string symbol = std::string(c.outcome) == "passed" ? "\u2714 Passed" : "\u2718 Failed";
  const std::string open = c.ranToItsEnd ? "" : " \u2013 port still open";
  EXPECT_TRUE(
      err.ends_with(std::string(c.test) + ": " + symbol + " \u2013 " + c.headline + open + "\n"))
      << err;
}

INSTANTIATE_TEST_SUITE_P(Runs, ResultRun, testing::ValuesIn(kRuns), testsupport::CaseName<RunCase>);

// The simulated modem's port, failing every write from the second time
// `failOn` is written on: a terminal server that went away mid-test.
class FailingPort : public platform::Transport {
 public:
  FailingPort(std::unique_ptr<platform::Transport> inner, std::string failOn)
      : inner_(std::move(inner)), failOn_(std::move(failOn)) {}
  win::DWORD Start(platform::CommSink* sink) override { return inner_->Start(sink); }
  win::DWORD Configure(const win::DCB& dcb) override { return inner_->Configure(dcb); }
  win::DWORD SetControlLines(bool dtr, bool rts) override {
    return inner_->SetControlLines(dtr, rts);
  }
  win::DWORD SetBreak(bool on) override { return inner_->SetBreak(on); }
  std::size_t Transmit(const std::uint8_t* data, std::size_t size, win::DWORD& error) override {
    if (std::string(reinterpret_cast<const char*>(data), size).find(failOn_) != std::string::npos)
      ++seen_;
    if (seen_ < 2) return inner_->Transmit(data, size, error);
    error = win::ERROR_GEN_FAILURE;
    return 0;
  }
  win::DWORD ReadModemStatus(win::DWORD& status) override {
    return inner_->ReadModemStatus(status);
  }
  win::DWORD Purge(win::DWORD flags) override { return inner_->Purge(flags); }
  void Stop() override { inner_->Stop(); }

 private:
  std::unique_ptr<platform::Transport> inner_;
  std::string failOn_;
  int seen_ = 0;
};

// A test that a port failure cuts short: the batch run still writes the log
// so far as the report, and the result names it, but the clipboard is left
// as it was (a window keeps its log). After Exit the log is copied: the
// table of Exit points checks that (tests/suite/exit_test.cpp).
TEST(ReportAfterAPortFailure, IsWrittenButNotCopied) {
  platform::clock::VirtualTimeScope clock{0};
  const std::string report = testing::TempDir() + "result_test_port_failure_report.txt";
  const std::string result = testing::TempDir() + "result_test_port_failure.json";
  ::unlink(report.c_str());
  sim::SimExchange host;
  host.With([](sim::Exchange& ex) {
    ex.AddModem("COM1", *sim::FindPersonality("standard"));
    return 0;
  });
  platform::RegisterDevice("\\\\.\\COM1", [&host] {
    return std::make_unique<FailingPort>(host.MakeTransport("COM1"), "AT &W");
  });
  ::setenv("MODEMPROBE_COM1", "/nonexistent/modemprobe-com1", 1);
  std::ostringstream out, err;
  BatchOptions options{{}, report, {"Detect/19200", "Saving Settings Test"}};
  options.progress = false;
  options.result = result;
  struct NoConsole : Console {
    bool Interactive() override { return false; }
    bool LineEntered() override { return true; }
  };
  auto backend = std::make_shared<BatchBackend>(out, err, std::make_unique<NoConsole>(), options);
  classlib::Application->SetBackend(backend);
  classlib::Application->Initialize();
  auto form = std::make_unique<lineprobe::TMain_Form>();
  classlib::Application->SetMainForm(form.get());
  EXPECT_EQ(RunBatch(*form, *backend, options, err), kExitFailure);
  const std::string log = form->Output_Memo.Lines.Text();
  EXPECT_EQ(backend->ClipboardText(), "");
  std::ifstream in(report, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), log);
  EXPECT_NE(log.find("Dial Timeout set to 51 Seconds"), std::string::npos)
      << out.str() << err.str();
  std::ifstream resultIn(result, std::ios::binary);
  const std::string json{std::istreambuf_iterator<char>(resultIn), {}};
  JsonObject o;
  std::string error;
  ASSERT_TRUE(o.Parse(json, error)) << error << "\n" << json;
  EXPECT_EQ(o.fields["outcome"], Str("port failure"));
  EXPECT_EQ(o.fields["report"], Str(report));

  form.reset();
  classlib::Application->Reset();
  platform::UnregisterDevice("\\\\.\\COM1");
  ::unsetenv("MODEMPROBE_COM1");
  ::unlink(report.c_str());
  ::unlink(result.c_str());
}

// Odd --result targets: refused before any action with the reason, or the
// run goes on and says why the file could not be written; never a hang (a
// FIFO nobody reads), never a link replaced by a file.
struct ResultTarget {
  const char* name;
  std::function<std::string(const std::string& dir)> setUp;  // the --result name
  int status;
  const char* said;               // a part of standard error ("" for nothing)
  const char* written = nullptr;  // the file, in the folder, that holds the JSON
};

const ResultTarget kResultTargets[] = {
    {"folder", [](const std::string& d) { return d; }, kExitUsage, "it is a folder"},
    {"dangling_link",
     [](const std::string& d) {
       EXPECT_EQ(::symlink("missing.json", (d + "/link").c_str()), 0);
       return d + "/link";
     },
     kExitUsage, "it is a link to a missing file"},
    {"link_to_a_file",
     [](const std::string& d) {
       std::ofstream(d + "/real.json") << "old";
       EXPECT_EQ(::symlink("real.json", (d + "/link").c_str()), 0);
       return d + "/link";
     },
     kExitOk, "", "real.json"},
    {"full_device", [](const std::string&) { return std::string("/dev/full"); }, kExitFailure,
     "Cannot write the result /dev/full: No space left on device"},
    {"fifo_nobody_reads",
     [](const std::string& d) {
       EXPECT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
       return d + "/fifo";
     },
     kExitFailure, "fifo: it is a FIFO that nothing reads"},
};

class ResultTargets : public testing::TestWithParam<ResultTarget> {};

TEST_P(ResultTargets, AreRefusedOrWrittenOrSayWhyNot) {
  const ResultTarget& c = GetParam();
  platform::clock::VirtualTimeScope clock{0};
  const simtest::TempFolder temp("result_target");
  ASSERT_TRUE(temp.Made());
  const std::string& folder = temp.Path();
  const std::string path = c.setUp(folder);
  sim::SimExchange host;
  host.With([](sim::Exchange& ex) {
    ex.AddModem("COM1", *sim::FindPersonality("standard"));
    return 0;
  });
  platform::RegisterDevice("\\\\.\\COM1", [&host] { return host.MakeTransport("COM1"); });
  ::setenv("MODEMPROBE_COM1", "/nonexistent/modemprobe-com1", 1);
  const ProgramInfo program{"lineprobe", [] { return std::make_unique<lineprobe::TMain_Form>(); }};
  std::vector<std::string> args = {"lineprobe", "--batch",       "--result",
                                   path,        "--no-progress", "Saving Settings Test"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = ProgramMain(program, static_cast<int>(argv.size()), argv.data());
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  platform::UnregisterDevice("\\\\.\\COM1");
  ::unsetenv("MODEMPROBE_COM1");
  EXPECT_EQ(status, c.status) << err;
  if (c.said[0] != '\0') {
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
  if (c.written != nullptr) {
    std::ifstream in(folder + "/" + c.written, std::ios::binary);
    const std::string json{std::istreambuf_iterator<char>(in), {}};
    JsonObject o;
    std::string error;
    EXPECT_TRUE(o.Parse(json, error)) << error << "\n" << json;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, ResultTargets, testing::ValuesIn(kResultTargets),
                         testsupport::CaseName<ResultTarget>);

// The modem's own words in batch runs: the terminal's command from --at and
// Query Modem's answers in the log and the result; then a second run with
// the same data folder lists the first run's test among the past reports.
TEST(ModemWordsRun, TerminalQueryAndPastReportsAcrossTwoRuns) {
  platform::clock::VirtualTimeScope clock{0};
  const simtest::TempFolder temp("modem_words_run");
  ASSERT_TRUE(temp.Made());
  const std::string& folder = temp.Path();
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::string dataHomeBefore = before != nullptr ? before : "";
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  sim::SimExchange host;
  host.With([](sim::Exchange& ex) {
    ex.AddModem("COM1", *sim::FindPersonality("standard"));
    return 0;
  });
  platform::RegisterDevice("\\\\.\\COM1", [&host] { return host.MakeTransport("COM1"); });
  const ProgramInfo program{"lineprobe", [] { return std::make_unique<lineprobe::TMain_Form>(); }};
  const std::string result = folder + "/result.json";
  auto run = [&program](std::vector<std::string> args, std::string& out, std::string& err) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = ProgramMain(program, static_cast<int>(argv.size()), argv.data());
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return status;
  };
  std::string out, err;
  EXPECT_EQ(run({"lineprobe", "--batch", "--no-progress", "--at", "ATI3", "--result", result,
                 "Port/Terminal...", "Port/Query Modem"},
                out, err),
            kExitOk)
      << err;
  EXPECT_NE(out.find("> ATI3\n< \\r\\n\n< SIM-33600 data/fax modem\\r\\n\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("ATI3: SIM-33600 data/fax modem\n"), std::string::npos) << out;
  std::ifstream in(result, std::ios::binary);
  const std::string json{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(json.find("\"test\": \"Query Modem\""), std::string::npos) << json;
  EXPECT_NE(json.find("{\"command\": \"ATI3\", \"answer\": \"answered\", \"reply\": "
                      "\"SIM-33600 data/fax modem\"}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"command\": \"AT&V\", \"answer\": \"refused\", \"reply\": null}"),
            std::string::npos)
      << json;

  EXPECT_EQ(run({"lineprobe", "--batch", "--no-progress", "File/Past Reports..."}, out, err),
            kExitOk);
  EXPECT_NE(err.find("  lineprobe  Query Modem  COM1  \u2714 Passed \u2013 Modem queried: 8 of 12 "
                     "queries answered, 4 refused\n"),
            std::string::npos)
      << err;
  platform::UnregisterDevice("\\\\.\\COM1");
  if (dataHomeBefore.empty()) {
    ::unsetenv("XDG_DATA_HOME");
  } else {
    ::setenv("XDG_DATA_HOME", dataHomeBefore.c_str(), 1);
  }
}

TEST(ResultCommandLine, NeedsAFileAndTheBatch) {
  EXPECT_EQ(ParseCommandLine({"--batch", "--result", "r.json", "Rover Test"}).options.result,
            std::optional<std::string>("r.json"));
  EXPECT_TRUE(
      ParseCommandLine({"--batch", "--fail-on-outcome", "Rover Test"}).options.failOnOutcome);
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--batch", "--result", "", "Rover Test"},
        std::vector<std::string>{"--batch", "--result=-", "Rover Test"},
        std::vector<std::string>{"--result", "r.json"},
        std::vector<std::string>{"--fail-on-outcome"}}) {
    EXPECT_EQ(ParseCommandLine(bad).kind, CommandLine::Kind::Error) << bad.size();
  }
}

}  // namespace
}  // namespace app
