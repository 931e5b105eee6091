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
// held, never the trace's lines, and past `limits` only counts.
class RunReader {
 public:
  explicit RunReader(const TraceLimits& limits) : limits_(limits) {}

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
      Open(ms);
    } else if (r == "close") {
      if (open_ && !t_.steps.empty()) t_.steps.back().endMs = ms;
      open_ = false;
      SetLevel("DTR", false, ms);
      SetLevel("RTS", false, ms);
    } else if (r.rfind("set ", 0) == 0 || r.rfind("seen ", 0) == 0) {
      SetLevels(r.substr(r.find(' ') + 1), ms);
    } else if (r.rfind("> ", 0) == 0) {
      for (const char c : HexBytes(r.substr(2))) {
        if (sent_.empty()) sentMs_ = ms;
        if (c == '\r' || c == '\n') {
          if (!sent_.empty()) AddLabel(sentMs_, sent_, LabelKind::Command);
          if (!sent_.empty()) lastCommand_ = sent_;
          sent_.clear();
        } else {
          AddToLine(sent_, c);
        }
      }
      if (sent_ == "+++") {  // the escape goes without a carriage return
        AddLabel(sentMs_, sent_, LabelKind::Command);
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
    if (open_ && !t_.steps.empty()) t_.steps.back().endMs = t_.endMs;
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
  // Whether the run so far fills the limits: from then on events are
  // counted, not kept.
  bool Full() const { return kept_ >= limits_.events || textBytes_ >= limits_.textBytes; }

  // An event at `ms` counted instead of kept.
  void Count(std::uint64_t ms) {
    Counted& n = t_.counted;
    n.startMs = n.events == 0 ? ms : std::min(n.startMs, ms);
    n.endMs = n.events == 0 ? ms : std::max(n.endMs, ms);
    ++n.events;
  }

  void AddLabel(std::uint64_t ms, const std::string& text, LabelKind kind) {
    if (Full()) {
      Count(ms);
      ++t_.counted.labels;
      return;
    }
    t_.labels.push_back({ms, text, kind});
    ++kept_;
    textBytes_ += text.size();
  }

  // Past the limit of steps the last one kept lasts to the last close: the
  // picture counts that stretch.
  void Open(std::uint64_t ms) {
    open_ = true;
    if (t_.steps.size() < limits_.steps) {
      t_.steps.push_back({ms, ms, port_ + " open"});
    } else {
      Count(ms);
    }
  }

  void SetLevel(const std::string& name, bool high, std::uint64_t ms) {
    Lane* lane = t_.FindLane(name);
    if (lane == nullptr) return;
    const std::size_t i = static_cast<std::size_t>(lane - t_.lanes.data());
    Counted& n = t_.counted;
    const std::optional<bool> now = n.changes[i] > 0 ? std::optional<bool>(n.high[i])
                                    : lane->changes.empty()
                                        ? lane->initial
                                        : std::optional<bool>(lane->changes.back().high);
    if (now == high) return;
    if (Full()) {
      Count(ms);
      ++n.changes[i];
      n.high[i] = high;
      return;
    }
    lane->changes.push_back({ms, high});
    ++kept_;
  }

  // "DTR on, RTS off" and the like.
  void SetLevels(const std::string& list, std::uint64_t ms) {
    std::istringstream in(list);
    std::string name, state;
    while (in >> name >> state) {
      if (!state.empty() && state.back() == ',') state.pop_back();
      SetLevel(name, state == "on", ms);
    }
  }

  void FlushReceived(std::uint64_t ms) {
    if (!received_.empty() && received_ != lastCommand_) {
      AddLabel(ms, received_, LabelKind::Result);
    }
    received_.clear();
  }

  TraceLimits limits_;
  Timeline t_;
  std::string port_, sent_, received_, lastCommand_;
  std::uint64_t startMs_ = 0, sentMs_ = 0;
  std::size_t kept_ = 0, textBytes_ = 0;  // of what t_ holds one by one
  bool any_ = false, open_ = false;
};

// A line of the trace is at most this long: the trace writes 16 bytes a
// line. The rest of a longer one (a damaged file) is skipped, so that no
// line is held whole.
constexpr std::size_t kMaxTraceLine = 4096;

// The next line of `in` without its end, cut at kMaxTraceLine; false at the
// end of the input.
bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf& buf = *in.rdbuf();
  bool any = false;
  for (int c = buf.sbumpc(); c != std::char_traits<char>::eof(); c = buf.sbumpc()) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < kMaxTraceLine) line += static_cast<char>(c);
  }
  in.setstate(std::ios::eofbit);
  return any;
}

}  // namespace

std::optional<Timeline> ReadTrace(std::istream& in, std::string& error, const TraceLimits& limits) {
  // Only the last run: earlier runs in the same file have their own clock,
  // so a header starts the reading afresh.
  RunReader run(limits);
  std::string header, line;
  while (ReadLine(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') {
      header = line.substr(1);
      run = RunReader(limits);
      continue;
    }
    run.Read(line);
  }
  return run.Finish(header, error);
}

}  // namespace timeline
