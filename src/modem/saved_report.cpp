#include "modem/saved_report.h"

#include <string_view>

#include "platform/atomic_file.h"
#include "platform/holders.h"
#include "platform/local_time.h"
#include "platform/printable.h"

namespace modem {

namespace {
// The bytes of the character at the start of `text`: a well-formed UTF-8
// sequence, or one byte (ASCII, or a byte that starts none: it stands for
// a character of its own, as the report's escaping shows it).
std::size_t CharacterBytes(std::string_view text) {
  const std::size_t length = platform::Utf8Sequence(text);
  return length > 0 ? length : 1;
}
}  // namespace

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
  // Cut by characters, not bytes: a cut through a character would leave a
  // broken byte at the end of the header's line.
  std::size_t at = 0;
  for (std::size_t characters = 0; at < identity.size(); ++characters) {
    if (characters == kIdentityLimit) return identity.substr(0, at) + "... (cut)";
    at += CharacterBytes(std::string_view(identity).substr(at));
  }
  return identity;
}

std::string ReportText(const ReportHeader& header, const std::vector<std::string>& log,
                       std::string_view lineEnd) {
  const std::string end(lineEnd);
  std::string text = "Report of " + header.program + " " + header.version + ", " +
                     platform::LocalTimestamp(header.when) + end;
  if (!header.test.empty()) text += "Test: " + header.test + end;
  // Escaped: the device comes from outside, the identity from the modem.
  if (header.port > 0) {
    text += "Port: COM" + std::to_string(header.port) + " = " + platform::Printable(header.device) +
            " (" + header.source + ")" + end;
  }
  if (!header.identity.empty()) text += "Modem: " + platform::Printable(header.identity) + end;
  for (const QueryAnswer& a : header.query) {
    text += "Query: " + a.command + " ";
    if (a.how != QueryAnswer::How::Answered) {
      text += std::string("(") + QueryHowName(a.how) + ")" + std::string(end);
      continue;
    }
    // A reply of several lines keeps them, each under the command.
    std::string shown = platform::Printable(a.reply.substr(0, a.reply.find('\n')));
    for (std::size_t at = a.reply.find('\n'); at != std::string::npos;) {
      const std::size_t next = a.reply.find('\n', at + 1);
      shown += std::string(end) + "       " +
               platform::Printable(a.reply.substr(at + 1, next - at - 1));
      at = next;
    }
    text += "= " + shown + std::string(end);
  }
  if (!header.outcome.empty()) text += "Outcome: " + header.outcome + end;
  if (!header.phone.empty()) text += "Phone: " + platform::Printable(header.phone) + end;
  if (!header.copied) text += "Report: not copied (the test ended without copying it)" + std::string(end);
  text += end;
  for (const std::string& line : log) {
    // A line that holds line breaks of the modem's own keeps them, as the
    // file's line end: CR LF, a lone CR and a lone LF alike.
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\r' || line[i] == '\n') {
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
        plain += end;
      } else {
        plain += line[i];
      }
    }
    text += plain + end;
  }
  return text;
}

std::string SaveReport(const std::string& path, const ReportHeader& header,
                       const std::vector<std::string>& log) {
  return platform::ReplaceFile(path, ReportText(header, log));
}

}  // namespace modem
