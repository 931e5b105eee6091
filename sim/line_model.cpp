#include "sim/line_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace sim {

namespace {

constexpr std::uint64_t kNsPerMs = 1000000;
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t CeilMs(std::uint64_t ns) { return (ns + kNsPerMs - 1) / kNsPerMs; }

std::uint32_t MinSet(std::uint32_t a, std::uint32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

}  // namespace

LineOptions CombineLines(const LineOptions& a, const LineOptions& b) {
  LineOptions c;
  c.rate = MinSet(a.rate, b.rate);
  c.delayMs = std::max(a.delayMs, b.delayMs);
  c.delaySpreadMs = std::max(a.delaySpreadMs, b.delaySpreadMs);
  c.bitErrorRate = std::max(a.bitErrorRate, b.bitErrorRate);
  c.errorCorrection = a.errorCorrection && b.errorCorrection;
  c.burstEveryMs = MinSet(a.burstEveryMs, b.burstEveryMs);
  c.burstMs = std::max(a.burstMs, b.burstMs);
  c.dropAfterMs = MinSet(a.dropAfterMs, b.dropAfterMs);
  c.seed = a.seed * 1000003u + b.seed;
  return c;
}

void OverlayLine(LineOptions& out, const LineOptions& part, const LineOptions& base) {
  auto take = [](auto& dst, const auto& src, const auto& ref) {
    if (!(src == ref)) dst = src;
  };
  take(out.rate, part.rate, base.rate);
  take(out.delayMs, part.delayMs, base.delayMs);
  take(out.delaySpreadMs, part.delaySpreadMs, base.delaySpreadMs);
  take(out.bitErrorRate, part.bitErrorRate, base.bitErrorRate);
  take(out.errorCorrection, part.errorCorrection, base.errorCorrection);
  take(out.burstEveryMs, part.burstEveryMs, base.burstEveryMs);
  take(out.burstMs, part.burstMs, base.burstMs);
  take(out.dropAfterMs, part.dropAfterMs, base.dropAfterMs);
  take(out.seed, part.seed, base.seed);
}

bool ParseLinePart(std::string_view part, LineOptions& out, bool& valid) {
  auto value = [&](std::string_view prefix, double& v) {
    if (part.substr(0, prefix.size()) != prefix) return false;
    const std::string text(part.substr(prefix.size()));
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    valid = !text.empty() && end == text.c_str() + text.size() && v >= 0 && v < 4.0e6;
    return true;
  };
  double v = 0;
  if (value("drop-after:", v)) {
    if (valid) out.dropAfterMs = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(v * 1000));
    return true;
  }
  if (value("seed:", v)) {
    if (valid) out.seed = static_cast<std::uint32_t>(v);
    return true;
  }
  return false;
}

LineModel::LineModel(const LineOptions& options, std::uint64_t startMs)
    : options_(options), startNs_(startMs * kNsPerMs) {
  std::uint64_t state = options_.seed;
  delayMs_ = options_.delayMs;
  if (options_.delaySpreadMs > 0)
    delayMs_ += static_cast<std::uint32_t>(SplitMix(state) % (options_.delaySpreadMs + 1u));
  delayNs_ = std::uint64_t{delayMs_} * kNsPerMs;
  for (auto& d : dirs_) {
    d.rng = SplitMix(state);
    d.freeNs = startNs_;
    d.bitsToError = DrawGap(d);
  }
  if (options_.dropAfterMs > 0) carrierLossMs_ = startMs + options_.dropAfterMs;
  if (options_.burstEveryMs > 0 && options_.burstMs >= kDropBurstMs) {
    const std::uint64_t lost = startMs + options_.burstEveryMs + kDropBurstMs;
    if (!carrierLossMs_ || lost < *carrierLossMs_) carrierLossMs_ = lost;
  }
}

double LineModel::PayloadBytesPerSecond() const {
  if (options_.rate == 0) return 0;
  if (!options_.errorCorrection) return options_.rate / 10.0;
  return options_.rate / 8.0 * kFrameBytes / (kFrameBytes + kFrameOverheadBytes);
}

double LineModel::LineMs(std::size_t bytes) const {
  if (options_.rate == 0) return 0;
  const std::size_t frames = (bytes + kFrameBytes - 1) / kFrameBytes;
  const double bits = options_.errorCorrection
                          ? static_cast<double>(bytes + frames * kFrameOverheadBytes) * 8
                          : static_cast<double>(bytes) * 10;
  return bits * 1000 / options_.rate;
}

std::uint64_t LineModel::DrawGap(Direction& d) const {
  const double p = options_.bitErrorRate;
  if (p <= 0) return kNever;
  if (p >= 1) return 0;
  // Geometric: clean bits before the next error.
  const double u = (static_cast<double>(SplitMix(d.rng) >> 11) + 1.0) * 0x1.0p-53;
  const double gap = std::floor(std::log(u) / std::log1p(-p));
  return gap >= 1.8e19 ? kNever : static_cast<std::uint64_t>(gap);
}

int LineModel::Errors(Direction& d, std::uint64_t bits, std::uint64_t& mask) const {
  int n = 0;
  mask = 0;
  std::uint64_t pos = 0;
  while (d.bitsToError < bits - pos) {
    pos += d.bitsToError;
    if (pos < 64) mask |= std::uint64_t{1} << pos;
    ++n;
    ++pos;
    d.bitsToError = DrawGap(d);
  }
  d.bitsToError -= bits - pos;
  return n;
}

bool LineModel::InBurst(std::uint64_t fromNs, std::uint64_t toNs) const {
  if (options_.burstEveryMs == 0 || options_.burstMs == 0 || toNs <= startNs_) return false;
  const std::uint64_t every = std::uint64_t{options_.burstEveryMs} * kNsPerMs;
  const std::uint64_t length = std::uint64_t{options_.burstMs} * kNsPerMs;
  // Bursts start at start + k * every, k >= 1; look back from the last one
  // that starts before `toNs`.
  for (std::uint64_t k = (toNs - 1 - startNs_) / every; k >= 1; --k) {
    const std::uint64_t s = startNs_ + k * every;
    if (s + length <= fromNs) break;
    if (s < toNs) return true;
  }
  return false;
}

std::uint64_t LineModel::AfterRetrain(std::uint64_t ns) const {
  if (options_.burstEveryMs == 0 || options_.burstMs < kRetrainBurstMs || ns < startNs_) return ns;
  const std::uint64_t every = std::uint64_t{options_.burstEveryMs} * kNsPerMs;
  const std::uint64_t pause =
      (std::uint64_t{options_.burstMs} + kRetrainMs) * kNsPerMs;  // noise, then training
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t k = (ns - startNs_) / every;
    if (k == 0) return ns;
    const std::uint64_t s = startNs_ + k * every;
    if (ns >= s + pause) return ns;
    ns = s + pause;
  }
  return ns;
}

std::uint64_t LineModel::BitsNs(std::uint64_t bits) const {
  return bits * 1000000000ull / options_.rate;
}

std::size_t LineModel::Send(int dir, std::string_view bytes, std::uint64_t nowMs) {
  Direction& d = dirs_[dir];
  if (options_.rate == 0) {
    // No rate: nothing waits in the modem, the bytes only take the delay.
    if (bytes.empty()) return 0;
    d.tally.bytesOffered += bytes.size();
    d.inFlight.push_back({nowMs * kNsPerMs + delayNs_, std::string(bytes), std::string(bytes)});
    return bytes.size();
  }
  const std::size_t n = std::min(bytes.size(), Room(dir));
  if (n == 0) return 0;
  // An idle transmitter starts when the data comes, not when it went idle.
  if (d.buffer.empty()) d.freeNs = std::max(d.freeNs, nowMs * kNsPerMs);
  d.buffer.Append(bytes.substr(0, n));
  d.tally.bytesOffered += n;
  UpdateHold(d);
  return n;
}

void LineModel::UpdateHold(Direction& d) {
  if (!d.holding && d.buffer.size() >= kHoldBytes) d.holding = true;
  if (d.holding && d.buffer.size() <= kResumeBytes) d.holding = false;
}

void LineModel::StartUnits(Direction& d, std::uint64_t nowNs) {
  if (options_.rate == 0) return;
  while (!d.buffer.empty()) {
    const std::uint64_t t = AfterRetrain(d.freeNs);
    if (t > nowNs) {
      d.freeNs = t;
      break;
    }
    std::uint64_t mask = 0;
    if (options_.errorCorrection) {
      const std::size_t n = std::min(d.buffer.size(), kFrameBytes);
      const std::uint64_t bits = (n + kFrameOverheadBytes) * 8;
      const std::uint64_t end = t + BitsNs(bits);
      const int errors = Errors(d, bits, mask);
      const bool burst = InBurst(t, end);
      d.tally.bitErrors += static_cast<std::uint64_t>(errors) + (burst ? bits / 2 : 0);
      ++d.tally.framesSent;
      if (errors > 0 || burst) {
        // The receiver drops the frame and rejects it; the sender repeats it
        // once the reject is back.
        ++d.tally.framesRepeated;
        d.freeNs = end + 2 * delayNs_;
        continue;
      }
      std::string frame(d.buffer.View().substr(0, n));
      d.buffer.Pop(n);
      d.inFlight.push_back({end + delayNs_, frame, frame});
      d.freeNs = end;
    } else {
      // Start bit, 8 data bits, stop bit: an error on a framing bit still
      // spoils the byte as the far UART reads it.
      const std::uint64_t end = t + BitsNs(10);
      const auto sent = static_cast<std::uint8_t>(d.buffer.front());
      d.buffer.Pop(1);
      const int errors = Errors(d, 10, mask);
      std::uint8_t flip = 0;
      for (unsigned bit = 0; bit < 10; ++bit)
        if (mask & (1u << bit)) flip ^= static_cast<std::uint8_t>(1u << ((bit + 7) % 8));
      d.tally.bitErrors += static_cast<std::uint64_t>(errors);
      if (InBurst(t, end)) {
        // Noise: whatever the far end makes of it, it is not what was sent.
        std::uint8_t noise = 0;
        while (noise == 0) noise = static_cast<std::uint8_t>(SplitMix(d.rng));
        flip = noise;
        d.tally.bitErrors += static_cast<std::uint64_t>(std::popcount(noise));
      }
      const std::string orig(1, static_cast<char>(sent));
      const std::string got(1, static_cast<char>(sent ^ flip));
      if (!d.inFlight.empty() && d.inFlight.back().arriveNs == end + delayNs_) {
        d.inFlight.back().bytes += got;
        d.inFlight.back().sent += orig;
      } else {
        d.inFlight.push_back({end + delayNs_, got, orig});
      }
      d.freeNs = end;
    }
  }
  UpdateHold(d);
}

void LineModel::Advance(std::uint64_t nowMs) {
  const std::uint64_t nowNs = nowMs * kNsPerMs;
  for (auto& d : dirs_) {
    StartUnits(d, nowNs);
    while (!d.inFlight.empty() && d.inFlight.front().arriveNs <= nowNs) {
      InFlight& f = d.inFlight.front();
      for (std::size_t i = 0; i < f.bytes.size(); ++i) {
        if (f.bytes[i] == f.sent[i]) continue;
        ++d.tally.bytesDamaged;
        d.tally.damagedAt.push_back(d.tally.bytesDelivered + i);
      }
      d.tally.bytesDelivered += f.bytes.size();
      d.arrived += f.bytes;
      d.inFlight.pop_front();
    }
  }
  if (options_.burstEveryMs > 0 && options_.burstMs >= kRetrainBurstMs &&
      options_.burstMs < kDropBurstMs && nowNs > startNs_) {
    const std::uint64_t every = std::uint64_t{options_.burstEveryMs} * kNsPerMs;
    retrains_ = static_cast<int>((nowNs - startNs_) / every);
  }
}

std::string LineModel::TakeArrived(int dir) {
  std::string out;
  out.swap(dirs_[dir].arrived);
  return out;
}

std::optional<std::uint64_t> LineModel::NextEventMs() const {
  std::optional<std::uint64_t> best = carrierLossMs_;
  auto consider = [&](std::uint64_t ms) {
    if (!best || ms < *best) best = ms;
  };
  for (const auto& d : dirs_) {
    if (!d.buffer.empty() && options_.rate > 0) consider(CeilMs(AfterRetrain(d.freeNs)));
    if (!d.inFlight.empty()) consider(CeilMs(d.inFlight.front().arriveNs));
  }
  return best;
}

}  // namespace sim
