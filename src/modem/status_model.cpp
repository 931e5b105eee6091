#include "modem/status_model.h"

#include "modem/data_findings.h"

namespace modem {

StatusModel::StatusModel(std::uint64_t (*nowMs)()) : nowMs_(nowMs) {}

std::string StatusModel::State() const {
  if (running_) return stopping_ ? "Stopping\u2026" : "Running";
  if (outcome_.kind != OutcomeKind::None) return OutcomeText(outcome_);
  // A command that decides nothing may still have seen something to say.
  return outcome_.headline.empty() ? "Idle" : outcome_.headline;
}

unsigned StatusModel::SecondsLeft(std::uint64_t startMs, unsigned lengthMs) const {
  const std::uint64_t end = startMs + lengthMs;
  const std::uint64_t now = nowMs_();
  if (now >= end) return 0;
  return static_cast<unsigned>((end - now + 999) / 1000);
}

std::string StatusModel::Text() const {
  if (!running_) return {};
  const std::string dash = " \u2013 ";
  std::string text = test_;
  if (!tally_.empty()) text += dash + tally_;
  if (!step_.empty() && step_ != test_) text += dash + step_;
  if (wait_) {
    text += dash + "Waiting for " + wait_->awaited + dash +
            std::to_string(SecondsLeft(waitStartMs_, wait_->timeoutMs)) + " s left";
  } else if (pauseMs_) {
    text +=
        dash + "Pause" + dash + std::to_string(SecondsLeft(pauseStartMs_, *pauseMs_)) + " s left";
  }
  if (stopping_) text += dash + "stopping";
  return text;
}

void StatusModel::TestStarted(const std::string& name) {
  running_ = true;
  stopping_ = false;
  outcome_ = {};
  test_ = name;
  step_.clear();
  tally_.clear();
  wait_.reset();
  pauseMs_.reset();
}

void StatusModel::TestFinished(const std::string&, TestEnd) {
  running_ = false;
  stopping_ = false;
  test_.clear();
  step_.clear();
  tally_.clear();
  wait_.reset();
  pauseMs_.reset();
}

void StatusModel::WaitStarted(const WaitInfo& wait) {
  wait_ = wait;
  waitStartMs_ = nowMs_();
}

void StatusModel::WaitEnded(WaitEnd how, unsigned) {
  wait_.reset();
  if (how == WaitEnd::Exit) SetStopping();
}

void StatusModel::PauseStarted(unsigned ms, bool) {
  pauseMs_ = ms;
  pauseStartMs_ = nowMs_();
}

void StatusModel::LineChanged(ControlLine line, bool high) {
  lights_[static_cast<std::size_t>(line)] = high;
}

void StatusModel::DataFrameSeen(const DataFrameEvent& e) {
  const auto tenths = [](std::uint32_t ms) {
    return std::to_string(ms / 1000) + "." + std::to_string(ms / 100 % 10) + " s";
  };
  tally_ = std::to_string(e.intact) + " intact, " + std::to_string(e.lost) + " lost, round trip " +
           (e.lastRttMs ? std::to_string(*e.lastRttMs) + " ms" : std::string("-")) + ", gap " +
           tenths(e.gapMs) + ", " + std::to_string((e.leftMs + 999) / 1000) + " s left";
}

}  // namespace modem
