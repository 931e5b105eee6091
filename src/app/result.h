// How a batch run's tests came out, for scripts: the --result file (JSON,
// its fields described in docs/result-schema.md) and the one line per test
// on standard error at the end of the run.
//
// How this works: `ResultRecorder` watches the window's session; each test
// that comes out some way (not a bare detection) becomes a `TestResult` as
// it finishes, after its report was copied, and is written to the --result
// file at once, so a run that a signal or a port failure ends still leaves it.
// Runs on the main thread.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modem/data_findings.h"
#include "modem/modem_query.h"
#include "modem/outcome.h"
#include "modem/session_observer.h"

namespace forms {
class TModemForm;
}

namespace app {

struct TestResult {
  std::string program;  // "lineprobe"
  std::string version;
  std::string test;  // "Rover Test"
  modem::Outcome outcome;
  int port = 0;          // COMn the test opened, 0 when it opened none
  std::string device;    // what COMn led to as it opened
  std::string identity;  // the modem's reply to "AT I3", empty when none
  std::time_t started = 0, ended = 0;
  std::optional<std::string> report = {};            // the --report file the test's report went to
  std::optional<std::string> timeline = {};          // the --timeline file
  std::optional<modem::DataLinkFindings> data = {};  // a Data Link Test's findings
  std::vector<modem::QueryAnswer> query = {};        // what Query Modem read, empty when it did not run
};

/// The result as one JSON object (UTF-8, ending with a line end). Texts from
/// outside (device, identity, paths) are shown as printable text: bytes
/// that are no printable UTF-8 appear as \xNN, as on standard error.
std::string ResultJson(const TestResult& result);

/// "2026-12-16T23:07:30Z".
std::string UtcTimestamp(std::time_t when);

/// "Rover Test: ✔ Passed – Modem can be used with a 37779 cable and 5700".
std::string OutcomeLine(const TestResult& result);

/// The result of `form`'s test as it ended, for the --result file and the
/// past reports.
TestResult ResultOf(const forms::TModemForm& form, const std::string& test,
                    const modem::Outcome& outcome, std::time_t started, std::time_t ended);

/// Past reports keep each test's result (ResultJson) beside its report.
void KeepResultsWithPastReports();

class ResultRecorder : public modem::SessionObserver {
 public:
  /// Watches `form`'s session until destroyed. `finished` is called for each
  /// test with an outcome as it finishes.
  ResultRecorder(forms::TModemForm& form, std::function<void(TestResult&)> finished);
  ~ResultRecorder() override;
  ResultRecorder(const ResultRecorder&) = delete;
  ResultRecorder& operator=(const ResultRecorder&) = delete;

  /// Every test with an outcome so far, in order.
  const std::vector<TestResult>& Results() const { return results_; }

  void TestStarted(const std::string& name) override;
  void TestConcluded(const std::string& name, const modem::Outcome& outcome) override;
  void TestFinished(const std::string& name, modem::TestEnd how) override;
  void DataTestMeasured(const modem::DataLinkFindings& findings) override { data_ = findings; }

 private:
  forms::TModemForm& form_;
  std::function<void(TestResult&)> finished_;
  std::time_t started_ = 0;
  modem::Outcome outcome_;
  std::optional<modem::DataLinkFindings> data_;
  std::vector<TestResult> results_;
};

}  // namespace app
