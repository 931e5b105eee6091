#include "timeline/trace_reader.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

namespace timeline {

namespace {

struct Event {
  std::uint64_t ms = 0;
  std::string port, rest;
};

// "12.345 COM1 rest": false when the line is not an event line.
bool ParseEvent(const std::string& line, Event& e) {
  std::istringstream in(line);
  std::string stamp;
  if (!(in >> stamp >> e.port)) return false;
  const std::size_t dot = stamp.find('.');
  if (dot == std::string::npos || dot == 0 || stamp.size() != dot + 4) return false;
  std::uint64_t seconds = 0, ms = 0;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    if (i == dot) continue;
    if (stamp[i] < '0' || stamp[i] > '9' || i > 15) return false;
    (i < dot ? seconds : ms) =
        (i < dot ? seconds : ms) * 10 + static_cast<unsigned>(stamp[i] - '0');
  }
  e.ms = seconds * 1000 + ms;
  std::getline(in >> std::ws, e.rest);
  return true;
}

// The bytes of "> 41 54 0D  |AT.|".
std::string HexBytes(const std::string& text) {
  std::istringstream in(text);
  std::string token, bytes;
  while (in >> token && token.size() == 2 && token[0] != '|') {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = nibble(token[0]), lo = nibble(token[1]);
    if (hi < 0 || lo < 0) break;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

void SetLevel(Timeline& t, const std::string& name, bool high, std::uint64_t ms) {
  Lane* lane = t.FindLane(name);
  if (lane == nullptr) return;
  const std::optional<bool> now =
      lane->changes.empty() ? lane->initial : std::optional<bool>(lane->changes.back().high);
  if (now != high) lane->changes.push_back({ms, high});
}

// "DTR on, RTS off" and the like.
void SetLevels(Timeline& t, const std::string& list, std::uint64_t ms) {
  std::istringstream in(list);
  std::string name, state;
  while (in >> name >> state) {
    if (!state.empty() && state.back() == ',') state.pop_back();
    SetLevel(t, name, state == "on", ms);
  }
}

// A line of the modem's or ours past this many bytes is cut ("…" ends it):
// a flood without line ends would otherwise become one label the size of
// the trace.
constexpr std::size_t kMaxLineBytes = 1024;

// `c` added to the line `text`, which stops growing at kMaxLineBytes.
void AddToLine(std::string& text, char c) {
  if (text.size() < kMaxLineBytes) {
    text += c;
  } else if (text.size() == kMaxLineBytes) {
    text += "\xE2\x80\xA6";  // …
  }
}

// One run of the trace, read event by event: only its timeline so far is
// held, never the trace's lines.
class RunReader {
 public:
  void Read(const std::string& text) {
    Event e;
    if (!ParseEvent(text, e)) return;
    if (port_.empty()) {
      port_ = e.port;
      startMs_ = e.ms;
    }
    if (e.port != port_ || e.ms < startMs_) return;
    any_ = true;
    const std::uint64_t ms = e.ms - startMs_;
    t_.endMs = std::max(t_.endMs, ms);
    const std::string& r = e.rest;
    if (r.rfind("open ", 0) == 0 && r.rfind("open failed", 0) != 0) {
      t_.steps.push_back({ms, ms, port_ + " open"});
      open_ = true;
    } else if (r == "close") {
      if (open_) t_.steps.back().endMs = ms;
      open_ = false;
      SetLevel(t_, "DTR", false, ms);
      SetLevel(t_, "RTS", false, ms);
    } else if (r.rfind("set ", 0) == 0 || r.rfind("seen ", 0) == 0) {
      SetLevels(t_, r.substr(r.find(' ') + 1), ms);
    } else if (r.rfind("> ", 0) == 0) {
      for (const char c : HexBytes(r.substr(2))) {
        if (sent_.empty()) sentMs_ = ms;
        if (c == '\r' || c == '\n') {
          if (!sent_.empty()) t_.labels.push_back({sentMs_, sent_, LabelKind::Command});
          if (!sent_.empty()) lastCommand_ = sent_;
          sent_.clear();
        } else {
          AddToLine(sent_, c);
        }
      }
      if (sent_ == "+++") {  // the escape goes without a carriage return
        t_.labels.push_back({sentMs_, sent_, LabelKind::Command});
        sent_.clear();
      }
    } else if (r.rfind("< ", 0) == 0) {
      for (const char c : HexBytes(r.substr(2))) {
        if (c == '\r' || c == '\n') {
          FlushReceived(ms);
        } else {
          AddToLine(received_, c);
        }
      }
    }
  }

  std::optional<Timeline> Finish(const std::string& header, std::string& error) {
    if (!any_) {
      error = "no port events in the trace";
      return std::nullopt;
    }
    FlushReceived(t_.endMs);
    std::stable_sort(t_.labels.begin(), t_.labels.end(),
                     [](const Label& a, const Label& b) { return a.ms < b.ms; });
    if (open_) t_.steps.back().endMs = t_.endMs;
    t_.title = "Trace of " + port_;
    // A header of only blanks says nothing.
    if (const std::size_t from = header.find_first_not_of(" \t"); from != std::string::npos) {
      t_.title += " (" + header.substr(from) + ")";
    }
    // Keep the title short: the header's explanation of the time stamps is
    // said by the axis.
    if (const std::size_t cut = t_.title.find("; times"); cut != std::string::npos) {
      t_.title = t_.title.substr(0, cut) + ")";
    }
    return std::move(t_);
  }

 private:
  void FlushReceived(std::uint64_t ms) {
    if (!received_.empty() && received_ != lastCommand_) {
      t_.labels.push_back({ms, received_, LabelKind::Result});
    }
    received_.clear();
  }

  Timeline t_;
  std::string port_, sent_, received_, lastCommand_;
  std::uint64_t startMs_ = 0, sentMs_ = 0;
  bool any_ = false, open_ = false;
};

}  // namespace

std::optional<Timeline> ReadTrace(std::istream& in, std::string& error) {
  // Only the last run: earlier runs in the same file have their own clock,
  // so a header starts the reading afresh.
  RunReader run;
  std::string header, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') {
      header = line.substr(1);
      run = RunReader();
      continue;
    }
    run.Read(line);
  }
  return run.Finish(header, error);
}

}  // namespace timeline
