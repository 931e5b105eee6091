// What the Data Link Test makes of the frames it sent and the frames it
// found in the echo: each frame intact, damaged, lost, out of order or
// duplicated; the round trips; the longest gap between intact frames (the
// age of corrections a rover would see).
//
// How frames are told apart: an intact frame names its sequence number; a
// damaged one names nothing (its CRC fails). So the frames missing between
// two intact ones count as damaged as far as CRC failures were seen between
// them, and as lost for the rest. A frame that comes later after all (out
// of order) turns intact again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "modem/data_frames.h"

namespace modem {

struct RttSummary {
  std::size_t count = 0;
  std::uint32_t minMs = 0;
  std::uint32_t medianMs = 0;
  std::uint32_t p95Ms = 0;
  std::uint32_t maxMs = 0;
  bool operator==(const RttSummary&) const = default;
};
/// Min, median, 95th percentile and max (nearest rank); all 0 without values.
RttSummary SummarizeRtt(std::vector<std::uint32_t> values);

struct FrameCounts {
  std::uint64_t sent = 0;
  std::uint64_t intact = 0;
  std::uint64_t damaged = 0;
  std::uint64_t lost = 0;
  std::uint64_t outOfOrder = 0;  ///< intact, but after a later one
  std::uint64_t duplicated = 0;  ///< intact again
  std::uint64_t unexpected = 0;  ///< a good CRC, but a frame we did not send
  std::uint64_t crcFailures = 0;
  bool operator==(const FrameCounts&) const = default;
};

/// What became of one frame sent, as the counts count it.
enum class FrameFate : std::uint8_t { kIntact, kDamaged, kLost };

class FrameTally {
 public:
  /// A phase's frames are numbered from `firstSeq` on, so that a late echo
  /// of an earlier phase's frame is told from one of its own.
  explicit FrameTally(std::uint32_t firstSeq = 0) : firstSeq_(firstSeq) {}
  /// The next frame went out (sequence numbers firstSeq, firstSeq + 1, ...).
  void Sent(std::uint32_t sendMs);
  /// The number the next frame sent gets.
  std::uint32_t NextSeq() const { return firstSeq_ + static_cast<std::uint32_t>(sendMs_.size()); }
  /// Whether `frame` is an intact frame of an earlier phase (numbered below ours).
  bool Earlier(const ScannedFrame& frame) const {
    return frame.kind == ScannedFrame::Kind::kIntact && frame.seq < firstSeq_;
  }
  /// The scanner found `frame` in the echo at `nowMs`.
  void Found(const ScannedFrame& frame, std::uint32_t nowMs);

  FrameCounts Counts() const;
  /// Each frame's fate, in the order sent; as many damaged and lost as Counts() says.
  std::vector<FrameFate> Fates() const;
  RttSummary Rtt() const { return SummarizeRtt(rtts_); }
  std::optional<std::uint32_t> LastRttMs() const;
  /// The longest time between two intact frames coming back.
  std::uint32_t LongestGapMs() const { return longestGapMs_; }
  /// Since the last intact frame (or the first send) at `nowMs`.
  std::uint32_t CurrentGapMs(std::uint32_t nowMs) const;

 private:
  enum : std::uint8_t { kUnseen, kIntact, kDamaged };
  /// Calls `each` with every frame's fate, in the order sent.
  template <class Each>
  void EachFate(Each each) const;
  std::uint32_t firstSeq_ = 0;
  std::vector<std::uint32_t> sendMs_;
  std::vector<std::uint8_t> status_;
  std::vector<std::uint32_t> rtts_;
  std::optional<std::uint32_t> highest_;
  std::uint64_t failsSinceIntact_ = 0;
  std::optional<std::uint32_t> lastIntactMs_;
  std::uint32_t longestGapMs_ = 0;
  FrameCounts counts_;
};

}  // namespace modem
