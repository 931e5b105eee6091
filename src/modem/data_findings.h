// What a Data Link Test found, as values: the log lines, the outcome, the
// status bar, the timeline's data lane and the --result file's `data`
// object are all written from these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modem/data_stats.h"

namespace modem {

/// One frame of the data test: sent, or how its echo came back.
struct DataFrameEvent {
  enum class Kind { kSent, kIntact, kDamaged, kLost };
  Kind kind = Kind::kSent;
  std::uint32_t seq = 0;  // kDamaged: the frame the scan expected next
  std::uint64_t ms = 0;   // platform clock
  /// For the status bar: the counts and the last round trip so far, the
  /// current gap and the time the stream has left.
  std::uint64_t intact = 0, lost = 0;
  std::optional<std::uint32_t> lastRttMs;
  std::uint32_t gapMs = 0;
  std::uint32_t leftMs = 0;
};

/// How the call ended during (or right after) the data test.
enum class DataCallEnd {
  kHungUp,   // we ended it as planned
  kDropped,  // the carrier went (NO CARRIER, CD low) before we hung up
};

struct DataLinkFindings {
  bool farEndTookTest = false;  // READY came within the time
  std::string profile;          // the size profile's name
  std::size_t frameBytes = 0;
  std::uint32_t streamMs = 0;         // how long the correction stream was to run
  FrameCounts frames;                 // the correction stream's frames
  std::vector<FrameFate> frameFates;  // and each one's fate, in the order sent
  RttSummary rtt;
  std::uint32_t longestGapMs = 0;
  /// The capacity phase: bytes a second written and echoed back, the window
  /// it kept in flight; 0 when it did not run.
  double upBytesPerSecond = 0;
  double downBytesPerSecond = 0;
  std::size_t windowBytes = 0;
  bool capacityRan = false;
  std::uint64_t bytesSent = 0;        // all data bytes written (stream and capacity)
  std::uint64_t bytesEchoed = 0;      // all data bytes that came back
  std::uint64_t capacityFrames = 0;   // frames sent in the capacity phase
  std::uint64_t capacityDamaged = 0;  // of them, came back damaged
  std::uint64_t capacityLost = 0;     // and not at all
  bool ctsHeldBack = false;           // CTS was low while we had data to send
  int retrains = 0;                   // silences of a second or more with data in flight
  int cdDrops = 0;
  DataCallEnd callEnd = DataCallEnd::kHungUp;
  std::uint64_t callSeconds = 0;  // from the connect to the drop (kDropped)
  /// The base's DONE counts; none when it sent no DONE line.
  std::optional<std::uint64_t> farReceived, farEchoed;
};

}  // namespace modem
