// What a test is doing right now, in a few words, for a status bar or a
// progress line: the test and its step, the wait or pause under way with the
// whole seconds it has left, and the six control lines.
//
// How this works: it is an observer of the session; it keeps the state the
// events describe and the clock time each wait or pause began, and turns
// them into text for any given time, so a caller can redraw every second
// without a new event.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "modem/session_observer.h"

namespace modem {

class StatusModel : public SessionObserver {
 public:
  /// `nowMs` gives the clock the events are timed by.
  explicit StatusModel(std::uint64_t (*nowMs)());

  /// "Running" or "Stopping…" while a test runs; after it, how it came out
  /// ("✔ Passed – …", see OutcomeText); "Idle" before any test and after a
  /// command that decides nothing (a detection).
  std::string State() const;
  /// How the last test came out (kind None while one runs).
  const Outcome& LastOutcome() const { return outcome_; }
  /// The test (with its tally, if it keeps one) and step, then the wait or
  /// pause with the time it has left: "Rover Test – Dial test – Waiting for
  /// CONNECT – 37 s left". Empty when idle.
  std::string Text() const;
  /// The lines in the order DTR, RTS, CTS, DSR, CD, RI; unknown until seen
  /// and while the port is closed.
  const std::array<std::optional<bool>, 6>& Lights() const { return lights_; }
  /// A count the running test keeps ("2 calls served, 0 failed"), shown
  /// after its name until the test ends.
  void SetTally(std::string tally) { tally_ = std::move(tally); }
  /// Another port, or another device for it, was chosen: a port failure
  /// shown since was the old port's and goes.
  void PortChanged() {
    if (outcome_.kind == OutcomeKind::PortFailure) outcome_ = {};
  }
  /// Exit was chosen: the running test is winding down.
  void SetStopping() { stopping_ = running_; }

  void TestStarted(const std::string& name) override;
  void TestConcluded(const std::string&, const Outcome& outcome) override { outcome_ = outcome; }
  void TestFinished(const std::string& name, TestEnd how) override;
  void StepStarted(const std::string& name) override { step_ = name; }
  void WaitStarted(const WaitInfo& wait) override;
  void WaitEnded(WaitEnd how, unsigned flags) override;
  void PauseStarted(unsigned ms, bool handlesMessages) override;
  void PauseEnded() override { pauseMs_.reset(); }
  void LineChanged(ControlLine line, bool high) override;
  void PortClosed() override { lights_ = {}; }
  /// A data test's frames: intact and lost so far, the last round trip, the
  /// current gap and the time left become its tally.
  void DataFrameSeen(const DataFrameEvent& event) override;

 private:
  /// Whole seconds from now to `startMs + lengthMs`, rounded up (0 when past).
  unsigned SecondsLeft(std::uint64_t startMs, unsigned lengthMs) const;

  std::uint64_t (*nowMs_)();
  bool running_ = false;
  bool stopping_ = false;
  std::string test_, step_, tally_;
  std::optional<WaitInfo> wait_;
  std::uint64_t waitStartMs_ = 0;
  std::optional<unsigned> pauseMs_;
  std::uint64_t pauseStartMs_ = 0;
  std::array<std::optional<bool>, 6> lights_{};
  Outcome outcome_;
};

}  // namespace modem
