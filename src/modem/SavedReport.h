// A report to keep: the log as a text file with a short header, written so
// that the file is either the old one or complete.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace modem {

struct ReportHeader {
  std::string program;  // "lineprobe"
  std::string version;  // the build's version
  int port = 0;         // COMn the test ran on, 0 when unknown
  std::time_t when = 0;
};

/// The modem's identity line as a test logged it ("I3 , ID string responded
/// with ..."), or empty when no test read one.
std::string IdentityFromLog(const std::vector<std::string>& log);

/// The report: the header lines (date and time, program and version, port
/// and the device it maps to, the identity when known), a blank line, then
/// the log; every line ends with LF.
std::string ReportText(const ReportHeader& header, const std::vector<std::string>& log);

/// Writes ReportText to `path` through a temporary file and a rename.
/// Returns an empty text, or why it failed.
std::string SaveReport(const std::string& path, const ReportHeader& header,
                       const std::vector<std::string>& log);

}  // namespace modem
