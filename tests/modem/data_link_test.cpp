// The Data Link Test's building blocks: CRC-24Q, frames, the receiver-style
// scanner and the tally of what came back.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "modem/data_frames.h"
#include "modem/data_stats.h"
#include "protocol/data_test.h"

namespace modem {
namespace {

// CRC-24Q as its definition reads: the message times x^24, divided by the
// polynomial, bit by bit from the most significant end.
std::uint32_t Crc24qByDefinition(std::string_view bytes) {
  std::uint32_t r = 0;
  for (char c : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool in = (static_cast<std::uint8_t>(c) >> bit) & 1u;
      const bool top = (r >> 23) & 1u;
      r = (r << 1) & 0xFFFFFF;
      if (in != top) r ^= 0x864CFB;
    }
  }
  return r;
}

TEST(Crc24q, KnownVectorsAndTheDefinition) {
  EXPECT_EQ(Crc24q(""), 0u);
  EXPECT_EQ(Crc24q("123456789"), 0xCDE703u);  // the published check value
  EXPECT_EQ(Crc24qByDefinition("123456789"), 0xCDE703u);
  std::mt19937 rng(24);
  for (int i = 0; i < 200; ++i) {
    std::string s(rng() % 300, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    ASSERT_EQ(Crc24q(s), Crc24qByDefinition(s)) << i;
  }
  // A frame with its CRC appended divides evenly.
  EXPECT_EQ(Crc24q(BuildFrame(7, 1234, 300)), 0u);
}

TEST(DataFrames, AreShapedLikeRtcm3AndCarryTheirNumbers) {
  for (std::size_t size : {std::size_t{0}, kMinFrameBytes, std::size_t{300}, std::size_t{1000},
                           kMaxFrameBytes, std::size_t{5000}}) {
    const std::string f = BuildFrame(0x01020304, 0xA0B0C0D0, size);
    const std::size_t want = std::clamp(size, kMinFrameBytes, kMaxFrameBytes);
    ASSERT_EQ(f.size(), want) << size;
    EXPECT_EQ(static_cast<std::uint8_t>(f[0]), 0xD3);
    EXPECT_EQ(static_cast<std::uint8_t>(f[1]) & 0xFC, 0) << "reserved bits";
    EXPECT_EQ(((static_cast<std::uint8_t>(f[1]) & 3u) << 8 | static_cast<std::uint8_t>(f[2])),
              want - 6);
    FrameScanner scan;
    auto found = scan.Feed(f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, ScannedFrame::Kind::kIntact);
    EXPECT_EQ(found[0].seq, 0x01020304u);
    EXPECT_EQ(found[0].sendMs, 0xA0B0C0D0u);
  }
  for (std::uint32_t seq = 0; seq < 3000; ++seq) {
    const std::string f = BuildFrame(seq, seq * 1000, 300 + seq % 700);
    ASSERT_FALSE(protocol::ContainsDataTestEnd(f));
    // A base echoes a frame whole, without waiting for the next one.
    ASSERT_EQ(protocol::HeldBackTail(f), 0u) << seq;
  }
  EXPECT_EQ(SizeProfiles().front().frameBytes, 300u);
  EXPECT_EQ(SizeProfiles().back().frameBytes, 1000u);
}

// A stream of frames 0..n-1 (100 bytes each, sent a second apart) changed
// by `edit`, fed in pieces of 7, found 500 ms after each send.
struct Outcome {
  FrameCounts counts;
  std::uint64_t skipped = 0;
};

Outcome Scan(int n, const std::function<std::string(std::vector<std::string>&)>& edit) {
  std::vector<std::string> frames;
  FrameTally tally;
  for (int i = 0; i < n; ++i) {
    frames.push_back(
        BuildFrame(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 1000), 100));
    tally.Sent(static_cast<std::uint32_t>(i * 1000));
  }
  const std::string stream = edit(frames);
  FrameScanner scan;
  for (std::size_t at = 0; at < stream.size(); at += 7)
    for (const auto& f : scan.Feed(std::string_view(stream).substr(at, 7)))
      tally.Found(f, f.kind == ScannedFrame::Kind::kIntact ? f.sendMs + 500 : 0);
  return {tally.Counts(), scan.SkippedBytes()};
}

std::string Join(const std::vector<std::string>& frames) {
  std::string s;
  for (const auto& f : frames) s += f;
  return s;
}

TEST(FrameScanner, ClassifiesWhatCameBack) {
  using Frames = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<std::string(Frames&)> edit;
    FrameCounts counts;  // sent intact damaged lost outOfOrder duplicated unexpected crcFailures
    std::uint64_t skipped;
  };
  const std::string junk = "garbage\r\nNO CARRIER\x01\x02";
  const Case cases[] = {
      {"clean", [](Frames& f) { return Join(f); }, {5, 5, 0, 0, 0, 0, 0, 0}, 0},
      {"garbage before and between",
       [&](Frames& f) { return junk + f[0] + f[1] + junk + f[2] + f[3] + f[4] + junk; },
       {5, 5, 0, 0, 0, 0, 0, 0},
       3 * junk.size()},
      {"a byte of frame 2 damaged",
       [](Frames& f) {
         f[2][50] ^= 0x10;
         return Join(f);
       },
       {5, 4, 1, 0, 0, 0, 0, 1},
       100},
      {"frame 2 lost",
       [](Frames& f) { return f[0] + f[1] + f[3] + f[4]; },
       {5, 4, 0, 1, 0, 0, 0, 0},
       0},
      {"frames 3 and 4 damaged at the end",
       [](Frames& f) {
         f[3][3] ^= 1;
         f[4][99] ^= 1;
         return Join(f);
       },
       {5, 3, 2, 0, 0, 0, 0, 2},
       200},
      {"the last frame cut short",
       [](Frames& f) { return Join(f).substr(0, 450); },
       {5, 4, 0, 1, 0, 0, 0, 0},
       0},
      {"out of order and twice",
       [](Frames& f) { return f[0] + f[2] + f[1] + f[3] + f[3] + f[4]; },
       {5, 5, 0, 0, 1, 1, 0, 0},
       0},
      {"a good CRC with a wrong sequence number",
       [](Frames& f) {
         return f[0] + f[1] + BuildFrame(2, 7000, 100) + f[3] + BuildFrame(99, 0, 100) + f[4];
       },
       {5, 4, 0, 1, 0, 0, 2, 0},
       0},
      {"a false header in the garbage",
       [](Frames& f) {
         return f[0] + std::string("\xD3\x00\x04zzzzzzz", 10) + f[1] + f[2] + f[3] + f[4];
       },
       {5, 5, 0, 0, 0, 0, 0, 1},
       10},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Outcome o = Scan(5, k.edit);
    EXPECT_EQ(o.counts, k.counts) << "intact " << o.counts.intact << " damaged " << o.counts.damaged
                                  << " lost " << o.counts.lost << " ooo " << o.counts.outOfOrder
                                  << " dup " << o.counts.duplicated << " unexpected "
                                  << o.counts.unexpected << " crc " << o.counts.crcFailures;
    EXPECT_EQ(o.skipped, k.skipped);
  }
}

TEST(FrameScanner, ResynchronisesInRandomGarbage) {
  std::mt19937 rng(3);
  for (int round = 0; round < 30; ++round) {
    // Garbage rich in preambles with zero reserved bits, then frames between
    // more of it.
    auto garbage = [&](std::size_t n) {
      std::string g;
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned r = rng() % 8;
        g += r == 0 ? '\xD3' : r == 1 ? '\0' : static_cast<char>(rng());
      }
      return g;
    };
    FrameScanner alone;
    for (int i = 0; i < 20; ++i) {
      for (const auto& f : alone.Feed(garbage(500)))
        ASSERT_NE(f.kind, ScannedFrame::Kind::kIntact) << "garbage is never one of ours";
      ASSERT_LE(alone.Pending(), kMaxFrameBytes);
    }
    std::string stream;
    FrameTally tally;
    const int n = 40;
    for (int i = 0; i < n; ++i) {
      stream += garbage(rng() % 200);
      stream += BuildFrame(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i),
                           20 + rng() % 600);
      tally.Sent(static_cast<std::uint32_t>(i));
    }
    stream += garbage(1100);  // a false header at the end waits no longer than this
    FrameScanner scan;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t piece = 1 + rng() % 300;
      for (const auto& f : scan.Feed(std::string_view(stream).substr(at, piece)))
        tally.Found(f, 10);
      at += piece;
    }
    const FrameCounts c = tally.Counts();
    EXPECT_EQ(c.intact, static_cast<std::uint64_t>(n)) << "round " << round;
    EXPECT_EQ(c.lost + c.damaged + c.outOfOrder + c.duplicated + c.unexpected, 0u);
  }
}

TEST(FrameTally, RoundTripsAndGaps) {
  struct Case {
    std::vector<std::uint32_t> values;
    RttSummary want;
  };
  std::vector<std::uint32_t> hundred;
  for (std::uint32_t i = 100; i >= 1; --i) hundred.push_back(i);
  const Case cases[] = {
      {{}, {}},
      {{5}, {1, 5, 5, 5, 5}},
      {{40, 10, 30, 20}, {4, 10, 20, 40, 40}},
      {hundred, {100, 1, 50, 95, 100}},
  };
  for (const auto& k : cases) EXPECT_EQ(SummarizeRtt(k.values), k.want) << k.values.size();

  FrameTally t;
  for (std::uint32_t i = 0; i < 4; ++i) t.Sent(i * 1000);
  auto found = [&](std::uint32_t seq, std::uint32_t at) {
    ScannedFrame f;
    f.seq = seq;
    f.sendMs = seq * 1000;
    t.Found(f, at);
  };
  EXPECT_EQ(t.CurrentGapMs(800), 800u) << "from the first send";
  found(0, 120);
  found(1, 1130);
  found(3, 3900);  // 2 never came: a gap of 2770 ms
  EXPECT_EQ(t.LongestGapMs(), 2770u);
  EXPECT_EQ(t.LastRttMs(), 900u);
  EXPECT_EQ(t.CurrentGapMs(4000), 100u);
  EXPECT_EQ(t.Rtt(), (RttSummary{3, 120, 130, 900, 900}));
}

}  // namespace
}  // namespace modem
