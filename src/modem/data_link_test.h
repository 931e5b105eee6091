// The Data Link Test: will this call carry corrections? It dials as the
// program dials, asks the far end for the data test (protocol/data_test.h),
// sends RTCM 3-shaped frames at 1 Hz for the session's DataMinutes, then as
// fast as the link carries for a while with a bounded window in flight,
// ends the echo, reads the far end's counts and hangs up. What it found is
// a value (DataLinkFindings); its log lines and its outcome are written from
// it, and its observers hear of every frame (Session::ReportDataFrame).
//
// Every byte goes out through Session::Write; the echo comes in through the
// session's data sink, polled with Session::PollData. It relies on neither
// the port's flow control nor any buffer on the way: what it has written and
// not seen again is bounded by its window.
//
//   modem::Outcome o = modem::DataLinkTest(session).Run();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modem/data_findings.h"
#include "modem/data_frames.h"
#include "modem/data_stats.h"
#include "modem/session.h"

namespace modem {

/// The test's own row: its times, window and limits.
struct DataLinkOptions {
  unsigned readyTimeoutMs = 5000;  // for "DATATEST READY"
  unsigned capacityMs = 10000;     // the capacity phase
  unsigned drainMs = 5000;         // for the last echoes after a phase, at least
  unsigned doneTimeoutMs = 5000;   // for "DATATEST DONE", from the last byte that came
  unsigned doneBoundMs = 120000;   // and at most, whatever still comes
  unsigned pollMs = 10;
  std::size_t capacityFrameBytes = 256;
  std::size_t minWindowBytes = 2048;  // in flight during the capacity phase
  std::size_t maxWindowBytes = 8192;
  unsigned windowBytesPerRttMs = 6;  // the window: this many bytes per ms of round trip
  unsigned pauseMs = 1500;           // no echo this long (beyond a round trip): a retrain
  unsigned rttLimitMs = 2000;        // corrections older than this are of little use
  unsigned gapLimitMs = 5000;        // the longest gap a rover rides out
};
const DataLinkOptions& DefaultDataLinkOptions();

/// The time menu's choices, in minutes.
inline constexpr double kDataMinuteChoices[] = {1, 5, 15, 60};

/// What the findings say, as the test's outcome and headline.
Outcome DataLinkVerdict(const DataLinkFindings& findings,
                        const DataLinkOptions& options = DefaultDataLinkOptions());
/// The test's lines for the log and the report, written from the findings.
std::vector<std::string> DataLinkLines(const DataLinkFindings& findings);

class DataLinkTest {
 public:
  explicit DataLinkTest(Session& session, const DataLinkOptions& options = DefaultDataLinkOptions())
      : s_(session), o_(options) {}
  /// The whole test (detection if none yet, the dial, the data, the hang-up).
  Outcome Run();
  const DataLinkFindings& Findings() const { return f_; }

 private:
  struct Phase;
  /// Asks for the test; false when no READY came (or a stop, or a drop).
  bool Request();
  /// The 1 Hz stream; false after a stop.
  bool Stream();
  /// The capacity phase; false after a stop.
  bool Capacity();
  /// The stream's counts, round trips and gap into the findings.
  void TakeStreamFigures();
  /// END and the far end's DONE; false after a stop.
  bool End();
  /// One poll: takes what arrived; false after a stop. Watches CD and CTS.
  bool Poll();
  bool CallDropped() const { return f_.callEnd == DataCallEnd::kDropped; }
  std::uint32_t Now() const;

  Session& s_;
  const DataLinkOptions& o_;
  DataLinkFindings f_;
  std::string rx_;  // arrived since the last poll took it
  // One scan of the echo through both phases: a frame that straddles them is found whole.
  FrameScanner scan_;
  FrameTally stream_;  // the stream's frames, also those echoed after it
  std::uint64_t startMs_ = 0;
  std::uint64_t lastRxMs_ = 0;
  bool cdAtStart_ = false;
  bool inPause_ = false;
};

}  // namespace modem
