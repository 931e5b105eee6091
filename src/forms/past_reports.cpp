#include "forms/past_reports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include "forms/modem_form.h"
#include "modem/saved_report.h"
#include "platform/atomic_file.h"
#include "platform/ports.h"
#include "platform/ports_system.h"
#include "platform/printable.h"

namespace forms {

using namespace modem;  // the session and its tests, which this file keeps and runs

namespace fs = std::filesystem;

namespace {

KeptResultText& ResultText() {
  static KeptResultText text;
  return text;
}

// Names sort by time: the seconds since 1970, twelve digits, then a count
// within the second.
std::string FreeName(const std::string& folder, std::time_t when, const std::string& program) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%012lld", static_cast<long long>(when));
  for (int n = 1;; ++n) {
    char count[16];
    std::snprintf(count, sizeof count, "%03d", n);
    const std::string name = folder + "/" + stamp + "-" + count + "-" + program;
    std::error_code ec;
    if (!fs::exists(name + ".txt", ec)) return name;
  }
}

// The kept reports, oldest first.
std::vector<fs::path> KeptFiles(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".txt" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Drops the oldest reports (and their results) beyond the bounds.
void Prune(const std::string& folder) {
  std::vector<fs::path> files = KeptFiles(folder);
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (const fs::path& f : files) bytes += fs::file_size(f, ec);
  std::size_t drop = 0;
  while (drop + 1 < files.size() &&
         (files.size() - drop > kPastReportsKept || bytes > kPastReportsBytes)) {
    bytes -= std::min(bytes, fs::file_size(files[drop], ec));
    fs::remove(files[drop], ec);
    fs::path result = files[drop];
    fs::remove(result.replace_extension(".json"), ec);
    ++drop;
  }
}

// The list's line for a report: from its header lines.
std::string Title(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line, when, program, test, port, outcome, mark;
  for (int n = 0; n < 30 && std::getline(in, line) && !line.empty(); ++n) {
    auto after = [&line](const char* key) {
      const std::string k = key;
      return line.rfind(k, 0) == 0 ? line.substr(k.size()) : std::string();
    };
    if (n == 0) {
      const std::string head = after("Report of ");
      program = head.substr(0, head.find(' '));
      const std::size_t comma = head.rfind(", ");
      if (comma != std::string::npos) when = head.substr(comma + 2);
    } else if (!after("Test: ").empty()) {
      test = after("Test: ");
    } else if (!after("Port: ").empty()) {
      port = after("Port: ").substr(0, after("Port: ").find(' '));
    } else if (!after("Outcome: ").empty()) {
      outcome = after("Outcome: ");
    } else if (!after("Report: not copied").empty()) {
      mark = "(not copied)";
    }
  }
  std::string title;
  for (const std::string* part : {&when, &program, &test, &port, &outcome, &mark}) {
    if (part->empty()) continue;
    title += (title.empty() ? "" : "  ") + *part;
  }
  return title.empty() ? path.filename().string() : title;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps each test of the window that comes out some way.
class Keeper : public SessionObserver {
 public:
  explicit Keeper(TModemForm& form) : form_(form) {}
  void TestStarted(const std::string&) override {
    started_ = std::time(nullptr);
    keptAtStart_ = form_.ReportsKept();
    outcome_ = {};
  }
  void TestConcluded(const std::string&, const Outcome& outcome) override { outcome_ = outcome; }
  void TestFinished(const std::string& name, TestEnd) override {
    if (outcome_.kind == OutcomeKind::None) return;  // a detection, the terminal: no test
    if (!platform::KeepPastReports()) return;
    const std::string folder = platform::PastReportsFolder();
    if (folder.empty()) return;
    const KeptTest test{.test = name,
                        .outcome = outcome_,
                        .started = started_,
                        .ended = std::time(nullptr),
                        .copied = form_.ReportsKept() != keptAtStart_};
    const std::string why = KeepPastReport(form_, test, folder);
    // Said once: a window has no other place for it, and the test's own
    // report is not at stake.
    if (!why.empty() && !told_) {
      told_ = true;
      std::cerr << "modemprobe: cannot keep the report in " << platform::Printable(folder) << ": "
                << platform::Printable(why) << std::endl;
    }
  }

 private:
  TModemForm& form_;
  std::time_t started_ = 0;
  unsigned keptAtStart_ = 0;
  Outcome outcome_;
  bool told_ = false;
};

void ShowReport(const PastReport& report) {
  classlib::Backend& boxes = classlib::Application->GetBackend();
  const std::string text = ReadAll(report.path);
  boxes.OpenMessageBox(text + "\nSave a copy of this report?", "Past Report",
                       classlib::MB_YESNO | classlib::MB_ICONINFORMATION, [text](int answer) {
                         if (answer != classlib::IDYES) return;
                         classlib::Application->GetBackend().OpenSaveFileBox(
                             "Save Report", "Text files (*.txt)", "report.txt",
                             [text](bool chosen, const std::string& path) {
                               if (!chosen) return;
                               const std::string why = platform::ReplaceFile(path, text);
                               if (why.empty()) return;
                               classlib::Application->GetBackend().OpenMessageBox(
                                   "Cannot write " + path + ": " + why, "Save Report",
                                   classlib::MB_OK | classlib::MB_ICONERROR, [](int) {});
                             });
                       });
}

void PastReportsClick() {
  classlib::Backend& boxes = classlib::Application->GetBackend();
  const char* caption = "Past Reports";
  const std::string folder = platform::PastReportsFolder();
  std::string none;
  if (!platform::KeepPastReports()) {
    none = "Past reports are not kept: the settings file " + platform::SettingsFile() +
           " says keep=false in its [reports] section.";
  }
  const std::vector<PastReport> reports = ListPastReports(folder);
  if (reports.empty()) {
    if (none.empty()) none = "No report has been kept yet in " + folder + ".";
    boxes.OpenMessageBox(none, caption, classlib::MB_OK | classlib::MB_ICONINFORMATION, [](int) {});
    return;
  }
  std::vector<std::string> titles;
  for (const PastReport& r : reports) titles.push_back(r.title);
  const auto find = [reports](const std::string& title) -> const PastReport* {
    for (const PastReport& r : reports) {
      if (r.title == title) return &r;
    }
    return nullptr;
  };
  boxes.OpenChooseItem(
      caption, "Newest first; choose one to open or save:", titles, titles.front(),
      [find](const std::string& chosen) {
        return find(chosen) != nullptr ? std::string() : "Choose one of the reports listed.";
      },
      [find](bool confirmed, const std::string& chosen) {
        if (!confirmed) return;
        if (const PastReport* r = find(chosen)) ShowReport(*r);
      });
}

}  // namespace

void SetKeptResultText(KeptResultText text) { ResultText() = std::move(text); }

std::string KeepPastReport(const TModemForm& form, const KeptTest& kept,
                           const std::string& folder) {
  if (std::string why = platform::MakeFolders(folder); !why.empty()) return why;
  const std::string name = FreeName(folder, kept.ended, form.ProgramName());
  ReportHeader header = form.Header(kept.ended);
  header.test = kept.test;
  header.copied = kept.copied;
  KeptTest test = kept;
  test.reportPath = name + ".txt";
  if (std::string why =
          platform::ReplaceFile(test.reportPath, ReportText(header, form.SavedReportLines()));
      !why.empty())
    return why;
  if (ResultText()) {
    if (std::string why = platform::ReplaceFile(name + ".json", ResultText()(form, test));
        !why.empty())
      return why;
  }
  Prune(folder);
  return {};
}

std::vector<PastReport> ListPastReports(const std::string& folder) {
  std::vector<PastReport> reports;
  if (folder.empty()) return reports;
  std::vector<fs::path> files = KeptFiles(folder);
  std::set<std::string> titles;  // each line names one report
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    std::string title = Title(*it);
    for (int n = 2; !titles.insert(title).second; ++n)
      title = Title(*it) + " #" + std::to_string(n);
    reports.push_back({it->string(), title});
  }
  return reports;
}

classlib::TMenuItem* AddPastReports(TModemForm& form, classlib::TMenuItem& parent) {
  // The item's handler owns the keeper; the menu goes after the session, so
  // the keeper hears every test.
  auto keeper = std::make_shared<Keeper>(form);
  form.Modem.AddObserver(keeper.get());
  return parent.Add("PastReports1", "Past Rep&orts...",
                    [keeper](classlib::TObject*) { PastReportsClick(); });
}

}  // namespace forms
