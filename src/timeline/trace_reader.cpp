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

}  // namespace

std::optional<Timeline> ReadTrace(std::istream& in, std::string& error) {
  // Only the last run: earlier runs in the same file have their own clock.
  std::vector<std::string> lines;
  std::string header, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') {
      header = line.substr(1);
      lines.clear();
      continue;
    }
    lines.push_back(line);
  }

  Timeline t;
  std::string port, sent, received, lastCommand;
  std::uint64_t startMs = 0, sentMs = 0;
  bool any = false, open = false;
  auto flushReceived = [&](std::uint64_t ms) {
    if (!received.empty() && received != lastCommand) {
      t.labels.push_back({ms, received, LabelKind::Result});
    }
    received.clear();
  };
  for (const std::string& text : lines) {
    Event e;
    if (!ParseEvent(text, e)) continue;
    if (port.empty()) {
      port = e.port;
      startMs = e.ms;
    }
    if (e.port != port || e.ms < startMs) continue;
    any = true;
    const std::uint64_t ms = e.ms - startMs;
    t.endMs = std::max(t.endMs, ms);
    const std::string& r = e.rest;
    if (r.rfind("open ", 0) == 0 && r.rfind("open failed", 0) != 0) {
      t.steps.push_back({ms, ms, port + " open"});
      open = true;
    } else if (r == "close") {
      if (open) t.steps.back().endMs = ms;
      open = false;
      SetLevel(t, "DTR", false, ms);
      SetLevel(t, "RTS", false, ms);
    } else if (r.rfind("set ", 0) == 0 || r.rfind("seen ", 0) == 0) {
      SetLevels(t, r.substr(r.find(' ') + 1), ms);
    } else if (r.rfind("> ", 0) == 0) {
      for (const char c : HexBytes(r.substr(2))) {
        if (sent.empty()) sentMs = ms;
        if (c == '\r' || c == '\n') {
          if (!sent.empty()) t.labels.push_back({sentMs, sent, LabelKind::Command});
          if (!sent.empty()) lastCommand = sent;
          sent.clear();
        } else {
          sent += c;
        }
      }
      if (sent == "+++") {  // the escape goes without a carriage return
        t.labels.push_back({sentMs, sent, LabelKind::Command});
        sent.clear();
      }
    } else if (r.rfind("< ", 0) == 0) {
      for (const char c : HexBytes(r.substr(2))) {
        if (c == '\r' || c == '\n') {
          flushReceived(ms);
        } else {
          received += c;
        }
      }
    }
  }
  if (!any) {
    error = "no port events in the trace";
    return std::nullopt;
  }
  flushReceived(t.endMs);
  std::stable_sort(t.labels.begin(), t.labels.end(),
                   [](const Label& a, const Label& b) { return a.ms < b.ms; });
  if (open) t.steps.back().endMs = t.endMs;
  t.title = "Trace of " + port;
  // A header of only blanks says nothing.
  if (const std::size_t from = header.find_first_not_of(" \t"); from != std::string::npos) {
    t.title += " (" + header.substr(from) + ")";
  }
  // Keep the title short: the header's explanation of the time stamps is
  // said by the axis.
  if (const std::size_t cut = t.title.find("; times"); cut != std::string::npos) {
    t.title = t.title.substr(0, cut) + ")";
  }
  return t;
}

}  // namespace timeline
