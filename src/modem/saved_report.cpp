#include "modem/saved_report.h"

#include "platform/atomic_file.h"
#include "platform/holders.h"
#include "platform/local_time.h"

namespace modem {

std::string IdentityFromReply(const std::string& reply) {
  std::string identity;
  bool gap = false;  // blanks and line breaks since the last word
  for (char c : reply) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      gap = !identity.empty();
      continue;
    }
    if (gap) identity += ' ';
    gap = false;
    identity += c;
  }
  if (identity.size() > kIdentityLimit) identity = identity.substr(0, kIdentityLimit) + "... (cut)";
  return identity;
}

std::string ReportText(const ReportHeader& header, const std::vector<std::string>& log) {
  std::string text = "Report of " + header.program + " " + header.version + ", " +
                     platform::LocalTimestamp(header.when) + "\n";
  // Escaped: the device comes from outside, the identity from the modem.
  if (header.port > 0) {
    text += "Port: COM" + std::to_string(header.port) + " = " + platform::Printable(header.device) +
            " (" + header.source + ")\n";
  }
  if (!header.identity.empty()) text += "Modem: " + platform::Printable(header.identity) + "\n";
  if (!header.outcome.empty()) text += "Outcome: " + header.outcome + "\n";
  text += "\n";
  for (const std::string& line : log) {
    // A line that holds line breaks of the modem's own keeps them, as LF.
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\r') {
        if (i + 1 < line.size() && line[i + 1] == '\n') continue;
        plain += '\n';
      } else {
        plain += line[i];
      }
    }
    text += plain + "\n";
  }
  return text;
}

std::string SaveReport(const std::string& path, const ReportHeader& header,
                       const std::vector<std::string>& log) {
  return platform::ReplaceFile(path, ReportText(header, log));
}

}  // namespace modem
