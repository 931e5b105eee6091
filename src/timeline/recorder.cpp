#include "timeline/recorder.h"

#include <limits>

#include "modem/data_findings.h"
#include "modem/response_flag.h"

namespace timeline {

namespace {
// A span still open carries this end until it closes.
constexpr std::uint64_t kOpen = std::numeric_limits<std::uint64_t>::max();
}  // namespace

Recorder::Recorder(std::uint64_t (*nowMs)()) : nowMs_(nowMs) {}

std::uint64_t Recorder::Elapsed() const {
  const std::uint64_t now = nowMs_();
  return now > startMs_ ? now - startMs_ : 0;
}

void Recorder::Close(Timeline& t, std::uint64_t ms) {
  if (!t.steps.empty() && t.steps.back().endMs == kOpen) t.steps.back().endMs = ms;
  if (!t.waits.empty() && t.waits.back().endMs == kOpen) t.waits.back().endMs = ms;
  t.endMs = ms;
}

Timeline Recorder::Current() const {
  Timeline t = timeline_;
  if (running_) Close(t, Elapsed());
  return t;
}

void Recorder::TestStarted(const std::string& name) {
  started_ = true;
  running_ = true;
  startMs_ = nowMs_();
  timeline_ = Timeline();
  timeline_.title = name;
  timeline_.clockStartMs = startMs_;
  for (std::size_t i = 0; i < kLaneCount; ++i) timeline_.lanes[i].initial = levels_[i];
  lastIntactMs_.reset();
  frameAt_.clear();
}

void Recorder::TestConcluded(const std::string&, const modem::Outcome& outcome) {
  if (running_) timeline_.verdict = outcome;
}

void Recorder::TestFinished(const std::string&, modem::TestEnd how) {
  if (!running_) return;
  running_ = false;
  Close(timeline_, Elapsed());
  if (how == modem::TestEnd::Stopped) timeline_.title += " (stopped)";
  if (how == modem::TestEnd::PortFailure) timeline_.title += " (port failure)";
  if (OnTestFinished) OnTestFinished(timeline_);
}

void Recorder::StepStarted(const std::string& name) {
  if (!running_) return;
  const std::uint64_t ms = Elapsed();
  if (!timeline_.steps.empty() && timeline_.steps.back().endMs == kOpen) {
    timeline_.steps.back().endMs = ms;
  }
  timeline_.steps.push_back({ms, kOpen, name});
}

void Recorder::BytesWritten(const std::string& bytes) {
  if (running_) timeline_.written.push_back({Elapsed(), bytes});
}

void Recorder::WaitStarted(const modem::WaitInfo& wait) {
  if (!running_) return;
  const std::uint64_t ms = Elapsed();
  if (!wait.command.empty()) timeline_.labels.push_back({ms, wait.command, LabelKind::Command});
  timeline_.waits.push_back({ms, kOpen, wait.awaited});
  waitExpectsFailure_ = wait.failureExpected;
}

void Recorder::WaitEnded(modem::WaitEnd how, unsigned flags) {
  if (!running_) return;
  const std::uint64_t ms = Elapsed();
  if (!timeline_.waits.empty() && timeline_.waits.back().endMs == kOpen) {
    timeline_.waits.back().endMs = ms;
  }
  timeline_.labels.push_back(WaitEndLabel(how, flags, ms, waitExpectsFailure_));
  waitExpectsFailure_ = false;
}

void Recorder::LineChanged(modem::ControlLine line, bool high) {
  const auto i = static_cast<std::size_t>(line);
  if (i >= kLaneCount) return;
  levels_[i] = high;
  if (running_) timeline_.lanes[i].changes.push_back({Elapsed(), high});
}

void Recorder::DataFrameSeen(const modem::DataFrameEvent& e) {
  if (!running_) return;
  const std::uint64_t ms = Elapsed();
  DataLane& lane = timeline_.data;
  using Kind = modem::DataFrameEvent::Kind;
  // The status bar hears of the last frame sent again each second: only a
  // new sequence number is a frame.
  if (e.kind == Kind::kSent && e.seq == frameAt_.size()) {
    frameAt_.push_back(lane.frames.size());
    lane.frames.push_back({ms, e.seq, FrameFate::Open});
    return;
  }
  if (e.kind != Kind::kIntact || e.seq >= frameAt_.size()) return;
  lane.frames[frameAt_[e.seq]].fate = FrameFate::Intact;
  const std::uint64_t since = lastIntactMs_ ? *lastIntactMs_ : lane.frames.front().ms;
  if (ms > since + kDataGapMs) lane.gaps.push_back({since, ms, ""});
  lastIntactMs_ = ms;
}

void Recorder::DataTestMeasured(const modem::DataLinkFindings& findings) {
  if (!running_) return;
  DataLane& lane = timeline_.data;
  bool endsIntact = true;
  for (std::size_t seq = 0; seq < findings.frameFates.size() && seq < frameAt_.size(); ++seq) {
    DataFrame& frame = lane.frames[frameAt_[seq]];
    switch (findings.frameFates[seq]) {
      case modem::FrameFate::kIntact:
        frame.fate = FrameFate::Intact;
        break;
      case modem::FrameFate::kDamaged:
        frame.fate = FrameFate::Damaged;
        break;
      case modem::FrameFate::kLost:
        frame.fate = FrameFate::Lost;
        break;
    }
    endsIntact = frame.fate == FrameFate::Intact;
  }
  // The stream's last frames never came: no corrections from the last
  // intact echo to the stream's end (the next frame's time).
  if (lane.frames.empty() || endsIntact) return;
  const std::uint64_t since = lastIntactMs_ ? *lastIntactMs_ : lane.frames.front().ms;
  const std::uint64_t until = lane.frames.back().ms + 1000;
  if (until > since + kDataGapMs) lane.gaps.push_back({since, until, ""});
}

Label WaitEndLabel(modem::WaitEnd how, unsigned flags, std::uint64_t ms, bool failureExpected) {
  if (how == modem::WaitEnd::Exit) return {ms, "Exit", LabelKind::Exit};
  if (how == modem::WaitEnd::TimedOut && failureExpected) {
    return {ms, "time-out (expected)", LabelKind::ExpectedTimeOut};
  }
  if (how == modem::WaitEnd::TimedOut) return {ms, "time-out", LabelKind::TimedOut};
  // Several results may have arrived during one wait; the one that says
  // most about the call is named.
  static const std::pair<unsigned, const char*> kOrder[] = {
      {modem::kConnect, "CONNECT"}, {modem::kNoCarrier, "NO CARRIER"},
      {modem::kError, "ERROR"},     {modem::kWelcome, "Welcome"},
      {modem::kRing, "RING"},       {modem::kOk, "OK"},
  };
  for (const auto& [flag, text] : kOrder) {
    if (flags & flag) return {ms, text, LabelKind::Result};
  }
  return {ms, "result", LabelKind::Result};
}

}  // namespace timeline
