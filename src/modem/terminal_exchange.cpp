#include "modem/terminal_exchange.h"

#include <string_view>
#include <vector>

#include "modem/session.h"
#include "modem/session_observer.h"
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

// Hears the modem's bytes as they come, while it lives.
class RawBytes : public SessionObserver {
 public:
  explicit RawBytes(Session& s) : s_(s) { s_.AddObserver(this); }
  ~RawBytes() override { s_.RemoveObserver(this); }
  RawBytes(const RawBytes&) = delete;
  RawBytes& operator=(const RawBytes&) = delete;
  void BytesReceived(std::string_view bytes) override { text.append(bytes); }
  std::string text;

 private:
  Session& s_;
};

}  // namespace

std::string TerminalExchange(Session& s, const std::string& command) {
  s.Step("Terminal");
  const bool opened = !s.PortOpen();
  if (opened) s.OpenPort();
  std::string shown = "> " + platform::Printable(command) + "\n";
  s.LogPersons("> " + platform::Printable(command));
  std::string raw;
  WaitResult r;
  {
    RawBytes heard(s);
    r = s.SendCommand(command, kTerminalWaitMs);
    raw = std::move(heard.text);
  }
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
