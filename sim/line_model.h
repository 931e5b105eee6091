// The telephone line between two connected modems: rate, delay, bit errors,
// error correction, retrains and drop-outs, on the exchange's clock.
//
// How this works: each direction has the sending modem's buffer (bytes from
// its computer not yet on the line), a transmitter and the bytes in flight.
// Without error correction every byte takes 10 bits on the line and arrives
// alone, damaged where a bit error hit it. With error correction (the V.42
// kind) the buffer goes out in frames of up to kFrameBytes with
// kFrameOverheadBytes of framing; a frame that an error hit is sent again
// after the reject has come back (twice the delay), so errors cost time, not
// data. Bit errors come from a seeded generator (geometric gaps between
// errors), so a line gives the same errors on every run. Time inside is in
// nanoseconds so that fast lines keep their per-byte timing; the exchange
// asks NextEventMs() and calls Advance() then.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

/// How one modem's end of a call behaves on the line (a personality's part).
/// All zero: an ideal line, data handed over at once (as between two modems
/// side by side); a call is modelled once one end sets anything. Rate 0 then
/// means no limit (only the delay, the drop-out).
struct LineOptions {
  std::uint32_t rate = 0;           ///< line speed, bit/s; the call takes the lower end's
  std::uint32_t delayMs = 0;        ///< one-way delay; the call takes the longer
  std::uint32_t delaySpreadMs = 0;  ///< the call's delay is delayMs plus 0..spread (seeded)
  double bitErrorRate = 0;          ///< errors per bit on the line; the call takes the higher
  bool errorCorrection = true;      ///< V.42-like; a call has it only if both ends do
  std::uint32_t burstEveryMs = 0;   ///< a noise burst every so often (0: none)
  std::uint32_t burstMs = 0;        ///< its length (see kRetrainBurstMs, kDropBurstMs)
  std::uint32_t dropAfterMs = 0;    ///< the carrier is lost this long after connect (0: never)
  std::uint32_t seed = 0;           ///< for the call's delay and its bit errors
  bool operator==(const LineOptions&) const = default;
  /// Nothing set but the seed: the call hands data over at once.
  bool Ideal() const {
    LineOptions ideal;
    ideal.seed = seed;
    return *this == ideal;
  }
};

/// Bytes first in, first out, cheap to take from the front.
class ByteQueue {
 public:
  std::size_t size() const { return data_.size() - head_; }
  bool empty() const { return size() == 0; }
  char front() const { return data_[head_]; }
  std::string_view View() const { return std::string_view(data_).substr(head_); }
  void Append(std::string_view bytes) { data_.append(bytes); }
  void Pop(std::size_t n) {
    head_ += std::min(n, size());
    if (head_ * 2 >= data_.size()) {
      data_.erase(0, head_);
      head_ = 0;
    }
  }
  void Clear() {
    data_.clear();
    head_ = 0;
  }

 private:
  std::string data_;
  std::size_t head_ = 0;
};

/// What a call gets from both ends' options.
LineOptions CombineLines(const LineOptions& a, const LineOptions& b);

/// Copies the fields in which `part` differs from `base` (personalities
/// combined with "+").
void OverlayLine(LineOptions& out, const LineOptions& part, const LineOptions& base);

/// Reads a line part of a personality name ("drop-after:41" drops the carrier
/// 41 s after connect; "seed:7" picks other errors); false when `part` is not one.
bool ParseLinePart(std::string_view part, LineOptions& out, bool& valid);

/// What happened in one direction: the model's own truth, for tests.
struct LineTally {
  std::uint64_t bytesOffered = 0;    ///< taken into the sending modem's buffer
  std::uint64_t bytesDelivered = 0;  ///< handed to the far end
  std::uint64_t bytesDamaged = 0;    ///< delivered, but not as sent
  /// Where the damaged bytes fell: their offsets in what was delivered.
  std::vector<std::uint64_t> damagedAt;
  std::uint64_t bitErrors = 0;       ///< bits the line flipped (bursts included)
  std::uint64_t framesSent = 0;      ///< error-correction frames, repeats included
  std::uint64_t framesRepeated = 0;  ///< sent again after an error
};

class LineModel {
 public:
  /// The sending modem's buffer; what comes beyond it is lost (kept for
  /// whoever fills it to check with Room()).
  static constexpr std::size_t kBufferBytes = 4096;
  /// The modem drops CTS when its buffer holds this much, and raises it
  /// again once it has drained to kResumeBytes.
  static constexpr std::size_t kHoldBytes = 3072;
  static constexpr std::size_t kResumeBytes = 1024;
  static constexpr std::size_t kFrameBytes = 128;
  static constexpr std::size_t kFrameOverheadBytes = 5;  // flag, address, control, FCS
  /// A burst this long makes the modems retrain; they pause for the burst
  /// and kRetrainMs more. From kDropBurstMs on, they give up: carrier lost.
  static constexpr std::uint32_t kRetrainBurstMs = 500;
  static constexpr std::uint32_t kRetrainMs = 1500;
  static constexpr std::uint32_t kDropBurstMs = 3000;

  LineModel(const LineOptions& options, std::uint64_t startMs);

  const LineOptions& Options() const { return options_; }
  /// This call's one-way delay.
  std::uint32_t DelayMs() const { return delayMs_; }
  /// Payload bytes a second the line carries when busy and clean.
  double PayloadBytesPerSecond() const;
  /// How long `bytes` written at once take on the idle, clean line (framing
  /// included), without the delay.
  double LineMs(std::size_t bytes) const;

  /// Direction 0 is caller to callee, 1 the way back. Takes what fits in the
  /// sender's buffer; returns how many bytes it took.
  std::size_t Send(int dir, std::string_view bytes, std::uint64_t nowMs);
  std::size_t Room(int dir) const { return kBufferBytes - dirs_[dir].buffer.size(); }
  std::size_t Backlog(int dir) const { return dirs_[dir].buffer.size(); }
  /// The sender's buffer is over its mark (CTS low, for a modem that flow controls).
  bool Holding(int dir) const { return dirs_[dir].holding; }

  /// Runs the line up to `nowMs`.
  void Advance(std::uint64_t nowMs);
  /// The bytes that have reached the far end of `dir` since the last call.
  std::string TakeArrived(int dir);
  std::optional<std::uint64_t> NextEventMs() const;
  /// When the carrier is lost (a drop-out or a long burst), if it will be.
  std::optional<std::uint64_t> CarrierLossMs() const { return carrierLossMs_; }

  const LineTally& Tally(int dir) const { return dirs_[dir].tally; }
  int Retrains() const { return retrains_; }

 private:
  struct InFlight {
    std::uint64_t arriveNs;
    std::string bytes;
    std::string sent;  // as it left, to count the damage on arrival
  };
  struct Direction {
    ByteQueue buffer;
    bool holding = false;
    std::uint64_t freeNs = 0;  // the transmitter is busy until then
    std::deque<InFlight> inFlight;
    std::string arrived;
    std::uint64_t rng = 0;
    std::uint64_t bitsToError = 0;  // clean bits before the next random error
    LineTally tally;
  };

  std::uint64_t DrawGap(Direction& d) const;
  /// The random errors in the next `bits` bits: their count, and the first
  /// 64 positions as a mask.
  int Errors(Direction& d, std::uint64_t bits, std::uint64_t& mask) const;
  bool InBurst(std::uint64_t fromNs, std::uint64_t toNs) const;
  /// The first moment at or after `ns` that the line is not retraining.
  std::uint64_t AfterRetrain(std::uint64_t ns) const;
  std::uint64_t BitsNs(std::uint64_t bits) const;
  void StartUnits(Direction& d, std::uint64_t nowNs);
  void UpdateHold(Direction& d);

  LineOptions options_;
  std::uint64_t startNs_;
  std::uint64_t delayNs_ = 0;
  std::uint32_t delayMs_ = 0;
  std::optional<std::uint64_t> carrierLossMs_;
  int retrains_ = 0;
  Direction dirs_[2];
};

}  // namespace sim
