// Frames of the Data Link Test, shaped like RTCM 3 so that a damaged one is
// found as a receiver finds it: the preamble 0xD3, 6 reserved bits (zero) and
// a 10-bit payload length, the payload, and CRC-24Q over all of it.
//
// Our payload: message number 4095 (12 bits) and 4 zero bits, the sequence
// number (32 bits), the send time in ms (32 bits), one salt byte, then
// filler up to the frame's size. A frame never holds the data test's END
// line, nor ends in a tail a base would hold back (the start of that line,
// a '+'): the salt changes until it does not.
//
//   std::string f = modem::BuildFrame(seq, nowMs, 300);
//   modem::FrameScanner scan;  for (auto& found : scan.Feed(bytes)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modem {

inline constexpr std::uint8_t kFramePreamble = 0xD3;
inline constexpr std::size_t kFrameHeaderBytes = 3;
inline constexpr std::size_t kFrameCrcBytes = 3;
inline constexpr std::size_t kMaxFramePayload = 1023;
inline constexpr std::uint16_t kTestMessageNumber = 4095;
/// Message number, sequence number, send time, salt.
inline constexpr std::size_t kMinTestPayload = 11;
inline constexpr std::size_t kMinFrameBytes = kFrameHeaderBytes + kMinTestPayload + kFrameCrcBytes;
inline constexpr std::size_t kMaxFrameBytes = kFrameHeaderBytes + kMaxFramePayload + kFrameCrcBytes;

/// CRC-24Q (polynomial 0x1864CFB, initial value 0, no reflection, no final xor).
std::uint32_t Crc24q(std::string_view bytes);

/// One of our frames of `frameBytes` in all (clamped to kMinFrameBytes..kMaxFrameBytes).
std::string BuildFrame(std::uint32_t seq, std::uint32_t sendMs, std::size_t frameBytes);

/// How big the frames are: one a second at 1 Hz.
struct SizeProfile {
  const char* name;
  const char* description;
  std::size_t frameBytes;
};
/// The built-in profiles, the default first.
const std::vector<SizeProfile>& SizeProfiles();

struct ScannedFrame {
  enum class Kind {
    kIntact,   ///< CRC good, one of ours: seq and sendMs hold
    kDamaged,  ///< a header, but the CRC fails (the scan goes on a byte later)
    kForeign,  ///< CRC good, but not a frame of ours
  };
  Kind kind = Kind::kIntact;
  std::uint32_t seq = 0;
  std::uint32_t sendMs = 0;
  std::size_t bytes = 0;  ///< the frame's size as its header says
};

/// Finds frames in a byte stream as a receiver does: looks for the preamble,
/// takes the length, checks the CRC; after a failure (or garbage) it goes on
/// at the next byte after the preamble it tried.
class FrameScanner {
 public:
  std::vector<ScannedFrame> Feed(std::string_view bytes);
  /// Bytes skipped outside any good frame (garbage and failed candidates).
  std::uint64_t SkippedBytes() const { return skipped_; }
  /// Bytes held for a frame not complete yet.
  std::size_t Pending() const { return buffer_.size() - head_; }

 private:
  std::string buffer_;
  std::size_t head_ = 0;
  std::uint64_t skipped_ = 0;
};

}  // namespace modem
