// The Data Link Test's frames over the line model: every frame the line
// damaged is found damaged or lost, a clean line damages none, and the time
// a frame takes is the model's delay plus its time on the line.
#include <gtest/gtest.h>

#include "modem/data_frames.h"
#include "modem/data_stats.h"
#include "sim/line_model.h"
#include "sim/personality.h"

namespace {

struct FrameRun {
  modem::FrameCounts counts;
  modem::RttSummary oneWay;
  std::uint64_t truthDamagedFrames = 0;
  double expectMs = 0;  // delay plus one frame's time on the line
};

// One 300-byte frame a second for `seconds`, one way, found as they arrive.
FrameRun SendFrames(const std::string& personality, int seconds) {
  const sim::LineOptions options = sim::FindPersonality(personality)->line;
  sim::LineModel line(options, 0);
  modem::FrameScanner scan;
  modem::FrameTally tally;
  std::vector<std::string> sent;
  std::string arrived;
  for (std::uint32_t t = 0; t <= static_cast<std::uint32_t>(seconds + 5) * 1000; ++t) {
    if (t % 1000 == 0 && t < static_cast<std::uint32_t>(seconds) * 1000) {
      sent.push_back(modem::BuildFrame(static_cast<std::uint32_t>(sent.size()), t, 300));
      tally.Sent(t);
      EXPECT_EQ(line.Send(0, sent.back(), t), 300u);
    }
    line.Advance(t);
    const std::string in = line.TakeArrived(0);
    arrived += in;
    for (const auto& f : scan.Feed(in)) tally.Found(f, t);
  }
  FrameRun r;
  r.counts = tally.Counts();
  r.oneWay = tally.Rtt();
  // The truth: without error correction the model delivers every byte, so
  // the frames line up with what was sent.
  EXPECT_EQ(arrived.size(), sent.size() * 300);
  for (std::size_t i = 0; i < sent.size() && (i + 1) * 300 <= arrived.size(); ++i)
    r.truthDamagedFrames += arrived.compare(i * 300, 300, sent[i]) != 0;
  EXPECT_EQ(line.Tally(0).bytesDamaged > 0, r.truthDamagedFrames > 0);
  r.expectMs = line.DelayMs() + line.LineMs(300);
  return r;
}

TEST(DataLinkOverTheLine, DamageShowsAsDamagedOrLostFrames) {
  struct Case {
    const char* personality;
    bool damages;
    double slackMs;  // how far the one-way median may be from delay + frame time
  };
  const Case cases[] = {
      {"line-9600+no-ec", false, 2},
      {"line-noisy+no-ec", true, 2},
      {"line-9600", false, 2},
      {"line-noisy", false, 400},  // intact, but repeats cost time
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.personality);
    FrameRun r = SendFrames(k.personality, 120);
    EXPECT_EQ(r.counts.sent, 120u);
    EXPECT_EQ(r.truthDamagedFrames > 0, k.damages);
    EXPECT_EQ(r.counts.damaged + r.counts.lost, r.truthDamagedFrames);
    EXPECT_EQ(r.counts.intact, 120u - r.truthDamagedFrames);
    if (k.slackMs <= 2) {
      EXPECT_NEAR(r.oneWay.medianMs, r.expectMs, k.slackMs);
    } else {
      EXPECT_GT(r.oneWay.maxMs, r.expectMs + 100);
    }
  }
}

}  // namespace
