#include "modem/SavedReport.h"

#include "platform/atomic_file.h"
#include "platform/holders.h"
#include "platform/local_time.h"
#include "platform/ports.h"

namespace modem {
namespace {

// How answerprobe logs the modem's reply to "AT I3".
constexpr std::string_view kIdentityLine = "I3 , ID string responded with ";

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string IdentityFromLog(const std::vector<std::string>& log) {
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind(kIdentityLine, 0) != 0) continue;
    // The reply may follow on the lines after, when it began with a line end.
    std::string identity = Trimmed(std::string_view(log[i]).substr(kIdentityLine.size()));
    for (std::size_t j = i + 1; identity.empty() && j < log.size() && j <= i + 2; ++j)
      identity = Trimmed(log[j]);
    return identity;
  }
  return {};
}

std::string ReportText(const ReportHeader& header, const std::vector<std::string>& log) {
  std::string text = "Report of " + header.program + " " + header.version + ", " +
                     platform::LocalTimestamp(header.when) + "\n";
  if (header.port > 0) {
    const platform::PortMappingInfo map = platform::PortMapping(header.port);
    text += "Port: COM" + std::to_string(header.port) + " = " + platform::Printable(map.device) +
            " (" + platform::SourceName(map.source) + ")\n";
  }
  if (const std::string identity = IdentityFromLog(log); !identity.empty())
    text += "Modem: " + platform::Printable(identity) + "\n";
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
