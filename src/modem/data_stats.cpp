#include "modem/data_stats.h"

#include <algorithm>

namespace modem {

RttSummary SummarizeRtt(std::vector<std::uint32_t> values) {
  RttSummary s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // Nearest rank: the smallest value with at least p of the values at or below it.
  auto rank = [&](std::size_t percent) { return values[(percent * n + 99) / 100 - 1]; };
  s.count = n;
  s.minMs = values.front();
  s.medianMs = rank(50);
  s.p95Ms = rank(95);
  s.maxMs = values.back();
  return s;
}

void FrameTally::Sent(std::uint32_t sendMs) {
  sendMs_.push_back(sendMs);
  status_.push_back(kUnseen);
  ++counts_.sent;
}

void FrameTally::Found(const ScannedFrame& frame, std::uint32_t nowMs) {
  if (frame.kind == ScannedFrame::Kind::kDamaged) {
    ++counts_.crcFailures;
    ++failsSinceIntact_;
    return;
  }
  // A good CRC on a frame we did not send as such (a foreign one, or a
  // sequence number with another send time) is nobody's echo.
  if (frame.kind == ScannedFrame::Kind::kForeign || frame.seq < firstSeq_ ||
      frame.seq - firstSeq_ >= sendMs_.size() || sendMs_[frame.seq - firstSeq_] != frame.sendMs) {
    ++counts_.unexpected;
    return;
  }
  const std::uint32_t seq = frame.seq - firstSeq_;
  if (status_[seq] == kIntact) {
    ++counts_.duplicated;
    return;
  }
  if (highest_ && seq < *highest_) ++counts_.outOfOrder;
  if (!highest_ || seq > *highest_) {
    // The frames skipped since the last intact one: damaged as far as CRC
    // failures stood in their place.
    const std::uint32_t from = highest_ ? *highest_ + 1 : 0;
    for (std::uint32_t s = from; s < seq && failsSinceIntact_ > 0; ++s) {
      if (status_[s] != kUnseen) continue;
      status_[s] = kDamaged;
      --failsSinceIntact_;
    }
    failsSinceIntact_ = 0;
    highest_ = seq;
  }
  status_[seq] = kIntact;
  rtts_.push_back(nowMs >= frame.sendMs ? nowMs - frame.sendMs : 0);
  if (lastIntactMs_) longestGapMs_ = std::max(longestGapMs_, nowMs - *lastIntactMs_);
  lastIntactMs_ = nowMs;
}

template <class Each>
void FrameTally::EachFate(Each each) const {
  // After the last intact frame: damaged as far as failures were seen.
  const std::size_t after = highest_ ? *highest_ + 1 : 0;
  std::uint64_t fails = failsSinceIntact_;
  for (std::size_t s = 0; s < status_.size(); ++s) {
    if (status_[s] == kIntact) {
      each(FrameFate::kIntact);
    } else if (status_[s] == kDamaged || (s >= after && fails > 0)) {
      if (status_[s] == kUnseen) --fails;
      each(FrameFate::kDamaged);
    } else {
      each(FrameFate::kLost);
    }
  }
}

std::vector<FrameFate> FrameTally::Fates() const {
  std::vector<FrameFate> fates;
  fates.reserve(status_.size());
  EachFate([&fates](FrameFate fate) { fates.push_back(fate); });
  return fates;
}

FrameCounts FrameTally::Counts() const {
  FrameCounts c = counts_;
  c.intact = c.damaged = 0;
  EachFate([&c](FrameFate fate) {
    c.intact += fate == FrameFate::kIntact;
    c.damaged += fate == FrameFate::kDamaged;
  });
  c.lost = c.sent - c.intact - c.damaged;
  return c;
}

std::optional<std::uint32_t> FrameTally::LastRttMs() const {
  if (rtts_.empty()) return std::nullopt;
  return rtts_.back();
}

std::uint32_t FrameTally::CurrentGapMs(std::uint32_t nowMs) const {
  const std::uint32_t since =
      lastIntactMs_ ? *lastIntactMs_ : (sendMs_.empty() ? nowMs : sendMs_[0]);
  return nowMs >= since ? nowMs - since : 0;
}

}  // namespace modem
