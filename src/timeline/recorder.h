// Records a session's events as a Timeline: the observer behind the
// timeline picture.
//
// How this works: the lines' levels are followed all the time, so a test
// starts with the levels that held before it; a test start begins a new
// timeline, its steps become bands, each wait a span on the command lane
// with the command at its start and how it ended at its end; every write to
// the modem is kept in order, also those of no wait. The last test
// stays available until the next one starts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modem/session_observer.h"
#include "timeline/timeline.h"

namespace timeline {

class Recorder : public modem::SessionObserver {
 public:
  /// `nowMs` gives the clock the events are timed by.
  explicit Recorder(std::uint64_t (*nowMs)());

  /// Some test has started since this recorder was made.
  bool HasTest() const { return started_; }
  bool Running() const { return running_; }
  /// The last (or running) test; a running one ends now, its open step and
  /// wait too.
  Timeline Current() const;
  /// Called as each test ends, with its whole timeline.
  std::function<void(const Timeline&)> OnTestFinished;

  void TestStarted(const std::string& name) override;
  void TestConcluded(const std::string& name, const modem::Outcome& outcome) override;
  void TestFinished(const std::string& name, modem::TestEnd how) override;
  void StepStarted(const std::string& name) override;
  void BytesWritten(const std::string& bytes) override;
  void WaitStarted(const modem::WaitInfo& wait) override;
  void WaitEnded(modem::WaitEnd how, unsigned flags) override;
  void LineChanged(modem::ControlLine line, bool high) override;
  void DataFrameSeen(const modem::DataFrameEvent& event) override;
  void DataTestMeasured(const modem::DataLinkFindings& findings) override;

  /// Intact echoes further apart than this leave a gap on the data lane:
  /// at 1 Hz, a frame or more did not come.
  static constexpr std::uint64_t kDataGapMs = 1500;

 private:
  std::uint64_t Elapsed() const;
  /// Ends the open step and wait at `ms` in `t`.
  static void Close(Timeline& t, std::uint64_t ms);

  std::uint64_t (*nowMs_)();
  std::array<std::optional<bool>, kLaneCount> levels_{};
  bool started_ = false;
  bool running_ = false;
  std::uint64_t startMs_ = 0;
  bool waitExpectsFailure_ = false;  // of the wait under way
  Timeline timeline_;
  // The data lane's: the last intact echo (none yet), and each frame's
  // place on the lane by its sequence number.
  std::optional<std::uint64_t> lastIntactMs_;
  std::vector<std::size_t> frameAt_;
};

/// The text of a wait's end on the command lane: the result that ended it
/// ("CONNECT", "NO CARRIER", ...), "time-out" (or "time-out (expected)" when
/// `failureExpected`) or "Exit".
Label WaitEndLabel(modem::WaitEnd how, unsigned flags, std::uint64_t ms,
                   bool failureExpected = false);

}  // namespace timeline
