// Past reports: every test's report (with its header: date, program, test,
// port, device, the modem's identity and the outcome) and its result, kept
// in the user's data folder (platform::PastReportsFolder), also when the
// test ended without copying its report, marked so. The last kPastReportsKept
// (and at most kPastReportsBytes) stay; the settings file can switch keeping
// off. "File › Past Reports..." lists them newest first, shows one and saves
// a copy where the person says.
//
// One row in each window's menu table:
//   Row{.depth = 1, .part = MenuPart::Added, .add = &forms::AddPastReportsItem<TMain_Form>}
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "modem/outcome.h"

namespace forms {

class TModemForm;

inline constexpr std::size_t kPastReportsKept = 500;
inline constexpr std::uintmax_t kPastReportsBytes = 50u * 1024 * 1024;

/// A test as it is kept.
struct KeptTest {
  std::string test;
  modem::Outcome outcome;
  std::time_t started = 0, ended = 0;
  bool copied = true;
  std::string reportPath = {};  // the kept report
};
/// The result file kept beside each report (the program's --result JSON),
/// set once at start-up; without it only the report is kept.
using KeptResultText = std::function<std::string(const TModemForm& form, const KeptTest& test)>;
void SetKeptResultText(KeptResultText text);

/// Keeps `test` of `form` in `folder`: the report as NAME.txt, the result as
/// NAME.json, then drops the oldest beyond the bounds. Empty, or why not.
std::string KeepPastReport(const TModemForm& form, const KeptTest& test, const std::string& folder);

/// One kept report, as the list shows it.
struct PastReport {
  std::string path;
  std::string title;  // "2026-12-16 23:07:30  lineprobe  Rover Test  COM2  ✔ Passed – …"
};
/// The reports kept in `folder`, newest first.
std::vector<PastReport> ListPastReports(const std::string& folder);

/// The item, and the keeper that watches the window's tests.
classlib::TMenuItem* AddPastReports(TModemForm& form, classlib::TMenuItem& parent);

template <class Form>
classlib::TMenuItem* AddPastReportsItem(Form& form, classlib::TMenuItem& parent) {
  return AddPastReports(form, parent);
}

}  // namespace forms
