// A report to keep: the log as a text file with a short header, written so
// that the file is either the old one or complete.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "modem/modem_query.h"

namespace modem {

struct ReportHeader {
  std::string program;   // "lineprobe"
  std::string version;   // the build's version
  int port = 0;          // COMn the test ran on, 0 when unknown
  std::string device;    // what COMn led to when the port opened
  std::string source;    // why: "environment", "settings", "default"
  std::string identity;  // the modem's reply to "AT I3", empty when none came
  std::string outcome;   // how the test came out (OutcomeText), empty when none
  std::time_t when = 0;
  std::string phone = {};  // what the Phone Check found (PhoneSummary), empty for other tests
  std::string test = {};                // the test the report is of, empty when not named
  std::vector<QueryAnswer> query = {};  // what Query Modem read, empty when it did not run
  bool copied = true;                   // false: the test ended without copying its report
};

/// A modem's reply to "AT I3" as the header names it: blanks and line
/// breaks between words as one blank, none around; longer than
/// kIdentityLimit characters (UTF-8 characters, a byte that is no UTF-8
/// counting as one), cut there, never inside a character, and marked
/// "... (cut)".
std::string IdentityFromReply(const std::string& reply);
inline constexpr std::size_t kIdentityLimit = 200;

/// How a saved report's lines end where it is read: CR LF on Windows (as
/// Notepad and the clipboard's text have them), LF elsewhere.
#ifdef _WIN32
inline constexpr std::string_view kReportLineEnd = "\r\n";
#else
inline constexpr std::string_view kReportLineEnd = "\n";
#endif

/// The report: the header lines (date and time, program and version, the
/// test, port and the device it led to, the identity, what Query Modem read,
/// the outcome when known, and a mark when the test copied no report), a
/// blank line, then the log; every line ends with `lineEnd`, and so does
/// every line break of the modem's own inside a log line.
std::string ReportText(const ReportHeader& header, const std::vector<std::string>& log,
                       std::string_view lineEnd = kReportLineEnd);

/// Writes ReportText to `path` through a temporary file and a rename.
/// Returns an empty text, or why it failed.
std::string SaveReport(const std::string& path, const ReportHeader& header,
                       const std::vector<std::string>& log);

}  // namespace modem
