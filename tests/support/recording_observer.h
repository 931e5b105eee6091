// An observer that writes down every event of a session as a short line, so
// that a test can compare a whole run's events in order.
//   "test+ NAME" / "test- NAME done|stopped|port failure"
//   "step NAME"
//   "wait COMMAND -> AWAITED TIMEOUTms" / "waited result|timeout|exit"
//   "pause MSms" or "pause MSms deaf" / "paused"
//   "DTR 1" ... "RI 0"
//   "log TEXT" / "log cleared"
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "modem/session_observer.h"

namespace testsupport {

class RecordingObserver : public modem::SessionObserver {
 public:
  std::vector<std::string> events;

  void TestStarted(const std::string& name) override { events.push_back("test+ " + name); }
  void TestFinished(const std::string& name, modem::TestEnd how) override {
    const char* end = how == modem::TestEnd::Done      ? "done"
                      : how == modem::TestEnd::Stopped ? "stopped"
                                                       : "port failure";
    events.push_back("test- " + name + " " + end);
  }
  void StepStarted(const std::string& name) override { events.push_back("step " + name); }
  void WaitStarted(const modem::WaitInfo& wait) override {
    events.push_back("wait " + wait.command + " -> " + wait.awaited + " " +
                     std::to_string(wait.timeoutMs) + "ms");
  }
  void WaitEnded(modem::WaitEnd how, unsigned /*flags*/) override {
    events.push_back(how == modem::WaitEnd::Result     ? "waited result"
                     : how == modem::WaitEnd::TimedOut ? "waited timeout"
                                                       : "waited exit");
  }
  void PauseStarted(unsigned ms, bool handlesMessages) override {
    events.push_back("pause " + std::to_string(ms) + "ms" + (handlesMessages ? "" : " deaf"));
  }
  void PauseEnded() override { events.push_back("paused"); }
  void LineChanged(modem::ControlLine line, bool high) override {
    events.push_back(std::string(modem::ControlLineName(line)) + (high ? " 1" : " 0"));
  }
  void LogLineAdded(const std::string& line) override { events.push_back("log " + line); }
  void LogCleared() override { events.push_back("log cleared"); }

  /// The events that start with `prefix`, in order.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : events) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
  /// The events between the step `step` and the next step (or the end).
  std::vector<std::string> InStep(const std::string& step) const {
    auto from = std::find(events.begin(), events.end(), "step " + step);
    if (from == events.end()) return {};
    auto to = std::find_if(from + 1, events.end(),
                           [](const std::string& e) { return e.rfind("step ", 0) == 0; });
    return std::vector<std::string>(from + 1, to);
  }
  /// Every wait is followed by its end before the next wait, every pause by
  /// its end before anything but a line change or a log line.
  bool Balanced() const {
    bool inWait = false, inPause = false;
    for (const std::string& e : events) {
      if (e.rfind("wait ", 0) == 0) {
        if (inWait || inPause) return false;
        inWait = true;
      } else if (e.rfind("waited ", 0) == 0) {
        if (!inWait) return false;
        inWait = false;
      } else if (e.rfind("pause ", 0) == 0) {
        if (inPause) return false;
        inPause = true;
      } else if (e == "paused") {
        if (!inPause) return false;
        inPause = false;
      }
    }
    return !inWait && !inPause;
  }
};

}  // namespace testsupport
