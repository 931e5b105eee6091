#include "modem/data_frames.h"

#include <algorithm>
#include <array>

#include "protocol/data_test.h"

namespace modem {

namespace {

constexpr std::uint32_t kCrc24qPoly = 0x1864CFB;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000) crc ^= kCrc24qPoly;
    }
    table[i] = crc & 0xFFFFFF;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

void PutU32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

std::uint32_t GetU32(std::string_view in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(in[i]);
  return v;
}

}  // namespace

std::uint32_t Crc24q(std::string_view bytes) {
  std::uint32_t crc = 0;
  for (char c : bytes)
    crc = ((crc << 8) & 0xFFFFFF) ^ kCrcTable[((crc >> 16) ^ static_cast<std::uint8_t>(c)) & 0xFF];
  return crc;
}

std::string BuildFrame(std::uint32_t seq, std::uint32_t sendMs, std::size_t frameBytes) {
  frameBytes = std::clamp(frameBytes, kMinFrameBytes, kMaxFrameBytes);
  const std::size_t payload = frameBytes - kFrameHeaderBytes - kFrameCrcBytes;
  for (unsigned salt = 0;; ++salt) {
    std::string f;
    f.reserve(frameBytes);
    f += static_cast<char>(kFramePreamble);
    f += static_cast<char>((payload >> 8) & 0x03);
    f += static_cast<char>(payload & 0xFF);
    f += static_cast<char>(kTestMessageNumber >> 4);
    f += static_cast<char>((kTestMessageNumber & 0x0F) << 4);
    PutU32(f, seq);
    PutU32(f, sendMs);
    f += static_cast<char>(salt & 0xFF);
    // Filler that changes with the frame, so that a byte slipped or
    // repeated by the line does not look like the next frame's.
    for (std::size_t i = kMinTestPayload; i < payload; ++i)
      f += static_cast<char>((seq * 131u + i * 7u + salt) & 0xFF);
    const std::uint32_t crc = Crc24q(f);
    f += static_cast<char>((crc >> 16) & 0xFF);
    f += static_cast<char>((crc >> 8) & 0xFF);
    f += static_cast<char>(crc & 0xFF);
    // Nor ends in bytes a base holds back: the frame's echo would wait for
    // the next one, a second later, and its round trip would show that.
    if ((!protocol::ContainsDataTestEnd(f) && protocol::HeldBackTail(f) == 0) || salt > 255)
      return f;
  }
}

const std::vector<SizeProfile>& SizeProfiles() {
  static const std::vector<SizeProfile> profiles = {
      {"gps-glonass", "a typical GPS+GLONASS message set, about 300 bytes a second", 300},
      {"full", "four systems with full observations, about 1000 bytes a second", 1000},
  };
  return profiles;
}

std::vector<ScannedFrame> FrameScanner::Feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<ScannedFrame> found;
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(head_);
    const std::size_t start = rest.find(static_cast<char>(kFramePreamble));
    if (start == std::string_view::npos) {
      skipped_ += rest.size();
      head_ = buffer_.size();
      break;
    }
    skipped_ += start;
    head_ += start;
    const std::string_view cand = std::string_view(buffer_).substr(head_);
    if (cand.size() < kFrameHeaderBytes) break;
    const auto b1 = static_cast<std::uint8_t>(cand[1]);
    if ((b1 & 0xFC) != 0) {  // reserved bits set: not a header
      ++skipped_;
      ++head_;
      continue;
    }
    const std::size_t payload = (std::size_t{b1 & 0x03u} << 8) | static_cast<std::uint8_t>(cand[2]);
    const std::size_t total = kFrameHeaderBytes + payload + kFrameCrcBytes;
    if (cand.size() < total) break;
    const std::string_view body = cand.substr(0, total - kFrameCrcBytes);
    const std::uint32_t crc = (std::uint32_t{static_cast<std::uint8_t>(cand[total - 3])} << 16) |
                              (std::uint32_t{static_cast<std::uint8_t>(cand[total - 2])} << 8) |
                              static_cast<std::uint8_t>(cand[total - 1]);
    ScannedFrame f;
    f.bytes = total;
    if (Crc24q(body) != crc) {
      f.kind = ScannedFrame::Kind::kDamaged;
      found.push_back(f);
      ++skipped_;
      ++head_;
      continue;
    }
    const std::string_view p = body.substr(kFrameHeaderBytes);
    const bool ours = p.size() >= kMinTestPayload &&
                      ((static_cast<std::uint8_t>(p[0]) << 4) |
                       (static_cast<std::uint8_t>(p[1]) >> 4)) == kTestMessageNumber;
    if (ours) {
      f.seq = GetU32(p.substr(2));
      f.sendMs = GetU32(p.substr(6));
    } else {
      f.kind = ScannedFrame::Kind::kForeign;
    }
    found.push_back(f);
    head_ += total;
  }
  if (head_ * 2 >= buffer_.size()) {
    buffer_.erase(0, head_);
    head_ = 0;
  }
  return found;
}

}  // namespace modem
