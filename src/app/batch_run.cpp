#include "app/batch_run.h"

#include <optional>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/batch_system.h"
#include "app/exit_status.h"
#include "app/result.h"
#include "classlib/application.h"
#include "classlib/form.h"
#include "classlib/menu.h"
#include "classlib/signals.h"
#include "forms/modem_form.h"
#include "platform/clock.h"
#include "platform/holders.h"
#include "timeline/recorder.h"
#include "timeline/render.h"

namespace app {

using classlib::Application;
using classlib::TMenuItem;

namespace {

// Writes the timeline picture of each test that ends during the run, also
// one that Exit, a signal or a port failure cut short.
class TimelineWriter {
 public:
  TimelineWriter(classlib::TForm& form, const std::string& path, std::ostream& err,
                 const BatchHooks& hooks)
      : form_(dynamic_cast<forms::TModemForm*>(&form)), recorder_(&platform::clock::NowMs) {
    if (form_ == nullptr) return;
    recorder_.OnTestFinished = [this, &form, path, &err, &hooks](const timeline::Timeline& t) {
      std::string why;
      if (hooks.saveTimeline) {
        why = hooks.saveTimeline(form, t, path);
      } else if (std::optional<std::string> bytes = timeline::Render(t, path, why)) {
        why = WriteReport(path, *bytes);
      }
      if (why.empty()) return;
      err << "Cannot write the timeline " << platform::Printable(path) << ": " << why << std::endl;
      failed_ = true;
    };
    form_->Modem.AddObserver(&recorder_);
  }
  ~TimelineWriter() {
    if (form_ != nullptr) form_->Modem.RemoveObserver(&recorder_);
  }
  TimelineWriter(const TimelineWriter&) = delete;
  TimelineWriter& operator=(const TimelineWriter&) = delete;
  bool Failed() const { return failed_; }

 private:
  forms::TModemForm* form_;
  timeline::Recorder recorder_;
  bool failed_ = false;
};

// A test that ends without copying its report (an answer mode that gives
// up) still writes --report: its log as it stands. The clipboard stays as it
// was.
class ReportAtEveryEnd : public modem::SessionObserver {
 public:
  ReportAtEveryEnd(forms::TModemForm& form, BatchBackend& backend)
      : form_(form), backend_(backend) {
    form_.Modem.AddObserver(this);
  }
  ~ReportAtEveryEnd() override { form_.Modem.RemoveObserver(this); }
  ReportAtEveryEnd(const ReportAtEveryEnd&) = delete;
  ReportAtEveryEnd& operator=(const ReportAtEveryEnd&) = delete;
  void TestStarted(const std::string&) override {
    kept_ = form_.ReportsKept();
    outcome_ = {};
  }
  void TestConcluded(const std::string&, const modem::Outcome& outcome) override {
    outcome_ = outcome;
  }
  void TestFinished(const std::string&, modem::TestEnd) override {
    if (outcome_.kind == modem::OutcomeKind::None || form_.ReportsKept() != kept_) return;
    std::string text;
    for (const std::string& line : form_.SavedReportLines()) text += line + "\r\n";
    if (!text.empty()) backend_.KeepReport(text);
  }

 private:
  forms::TModemForm& form_;
  BatchBackend& backend_;
  unsigned kept_ = 0;
  modem::Outcome outcome_;
};

}  // namespace

int RunBatch(classlib::TForm& form, BatchBackend& backend, const BatchOptions& options,
             std::ostream& err, const BatchHooks& hooks) {
  std::vector<TMenuItem*> commands;
  if (std::string error = ResolveActions(form.Menu, options.actions, commands); !error.empty()) {
    err << error << "\nThe actions are:\n";
    PrintActions(form.Menu, err, "  ");
    return kExitUsage;
  }
  if (options.report && *options.report != kReportToStandardOutput) {
    if (std::string why = CheckReportTarget(*options.report); !why.empty()) {
      err << "Cannot write the report " << platform::Printable(*options.report) << ": " << why
          << std::endl;
      return kExitUsage;
    }
  }
  std::optional<TimelineWriter> timeline;
  if (options.timeline) {
    if (std::string why = CheckReportTarget(*options.timeline); !why.empty()) {
      err << "Cannot write the timeline " << platform::Printable(*options.timeline) << ": " << why
          << std::endl;
      return kExitUsage;
    }
    timeline.emplace(form, *options.timeline, err, hooks);
  }
  std::optional<ReportAtEveryEnd> reportAtEveryEnd;  // heard before the result is recorded
  if (auto* window = dynamic_cast<forms::TModemForm*>(&form); window && options.report)
    reportAtEveryEnd.emplace(*window, backend);
  std::optional<ResultRecorder> results;
  bool resultFailed = false;
  // What the session asks of a person, the run answers while it runs.
  struct PrompterInstalled {
    forms::TModemForm* window;
    ~PrompterInstalled() {
      if (window != nullptr) window->SetPrompter(nullptr);
    }
  } prompter{dynamic_cast<forms::TModemForm*>(&form)};
  if (prompter.window != nullptr) prompter.window->SetPrompter(&backend);
  // --phone is the number to dial in every program, also one whose test asks
  // no box for it; a box that asks still gets it as its answer.
  if (prompter.window != nullptr && options.phone)
    prompter.window->Modem.PhoneNumber = *options.phone;
  if (auto* window = dynamic_cast<forms::TModemForm*>(&form)) {
    if (options.result) {
      if (std::string why = CheckReportTarget(*options.result); !why.empty()) {
        err << "Cannot write the result " << platform::Printable(*options.result) << ": " << why
            << std::endl;
        return kExitUsage;
      }
    }
    if (options.dataMinutes) window->Modem.DataMinutes = *options.dataMinutes;
    results.emplace(*window, [&](TestResult& result) {
      if (backend.Copied()) result.report = options.report;
      result.timeline = options.timeline;
      if (!options.result) return;
      if (std::string why = WriteReport(*options.result, ResultJson(result)); !why.empty()) {
        err << "Cannot write the result " << platform::Printable(*options.result) << ": " << why
            << std::endl;
        resultFailed = true;
      }
    });
  }
  // Each test's outcome in one line, however the run ends.
  struct OutcomeLines {
    const std::optional<ResultRecorder>& results;
    BatchBackend& backend;
    std::ostream& err;
    classlib::TForm& form;
    const BatchHooks& hooks;
    ~OutcomeLines() {
      if (!results) return;
      backend.ClearProgress();
      for (const TestResult& r : results->Results()) err << OutcomeLine(r) << '\n';
      if (hooks.closingLines) hooks.closingLines(form, err);
      err.flush();
    }
  } outcomeLines{results, backend, err, form, hooks};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    commands[i]->Click();
    if (backend.Failed()) return kExitFailure;
    classlib::NoticeStopSignal();  // one that came after the command's last poll
    if (Application->Terminated()) {
      if (i + 1 < commands.size()) {
        err << "The program was ended; the actions after \"" << options.actions[i]
            << "\" were not run" << std::endl;
      }
      break;
    }
  }
  if (options.report && !backend.Copied()) {
    err << "No report was copied; " << platform::Printable(*options.report) << " was not written"
        << std::endl;
  }
  if ((timeline && timeline->Failed()) || resultFailed) return kExitFailure;
  if (options.failOnOutcome && results) {
    for (const TestResult& r : results->Results()) {
      if (r.outcome.kind == modem::OutcomeKind::Failed) return kExitTestFailed;
    }
  }
  return kExitOk;
}

}  // namespace app
