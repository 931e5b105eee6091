#include "modem/terminal_exchange.h"

#include <string_view>
#include <vector>

#include "modem/session.h"
#include "platform/printable.h"

namespace modem {

namespace {

// `raw` in pieces that each end after a line feed, control characters shown.
std::vector<std::string> ShownPieces(const std::string& raw) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\n', start);
    end = end == std::string::npos ? raw.size() : end + 1;
    pieces.push_back(platform::Printable(std::string_view(raw).substr(start, end - start)));
    start = end;
  }
  return pieces;
}

}  // namespace

std::string TerminalExchange(Session& s, const std::string& command) {
  s.Step("Terminal");
  const bool opened = !s.PortOpen();
  if (opened) s.OpenPort();
  std::string shown = "> " + platform::Printable(command) + "\n";
  s.LogPersons("> " + platform::Printable(command));
  const WaitResult r = s.SendCommand(command, kTerminalWaitMs);
  // The bytes as they came: the result the wait recognised is taken out of
  // the received text, so it is put back where it ended the reply.
  std::string raw = r.received;
  if (r.Got(kOk)) raw += "OK\r\n";
  if (r.Got(kError)) raw += "ERROR\r\n";
  std::vector<std::string> pieces = ShownPieces(raw);
  if (r.how == WaitEnd::TimedOut)
    pieces.push_back("(no OK or ERROR within " + std::to_string(kTerminalWaitMs / 1000) + " s)");
  if (raw.empty() && r.how != WaitEnd::TimedOut) pieces.push_back("(nothing)");
  for (const std::string& piece : pieces) {
    s.LogPersons("< " + piece);
    shown += "< " + piece + "\n";
  }
  if (opened) s.ClosePort();
  return shown;
}

}  // namespace modem
