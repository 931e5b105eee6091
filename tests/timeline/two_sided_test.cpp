// The picture of a link: two sides recorded on one clock, drawn on one time
// axis, each with its own lanes, in rows that read on one screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "modem/response_flag.h"
#include "timeline/recorder.h"
#include "timeline/render.h"
#include "timeline/text.h"
#include "timeline/two_sided.h"

namespace timeline {
namespace {

std::uint64_t clockMs = 0;
std::uint64_t ClockNow() { return clockMs; }

// One side's test, recorded on the shared clock: starts at `startMs`, raises
// CD and says "ATA" at clock time 20 s, ends at `endMs`.
Timeline Record(std::uint64_t startMs, std::uint64_t endMs, const std::string& step) {
  Recorder recorder(&ClockNow);
  clockMs = startMs;
  recorder.TestStarted(step + " test");
  recorder.StepStarted(step);
  clockMs = 20000;
  recorder.WaitStarted({"ATA", "CONNECT", 30000});
  recorder.LineChanged(modem::ControlLine::CD, true);
  clockMs = 21000;
  recorder.WaitEnded(modem::WaitEnd::Result, modem::kConnect);
  clockMs = endMs;
  recorder.TestFinished(step + " test", modem::TestEnd::Done);
  return recorder.Current();
}

// The x of the vertical step of a lane's trace, or -1.
double StepX(const LaneShape& lane) {
  for (std::size_t i = 1; i < lane.trace.size(); ++i) {
    if (lane.trace[i].x == lane.trace[i - 1].x && lane.trace[i].y != lane.trace[i - 1].y) {
      return lane.trace[i].x;
    }
  }
  return -1;
}

TEST(TwoSided, AnEventAtOneClockTimeIsAtOneXOnBothSides) {
  TwoSided link{"Link test",
                modem::Outcome::Passed("Both sides connected"),
                {"Rover: connected", "Base: answered"},
                {"Rover", Record(13000, 40000, "Dialling")},
                {"Base", Record(10000, 45000, "Waiting for call 1")}};
  ASSERT_EQ(link.first.timeline.clockStartMs, 13000u);
  ASSERT_EQ(link.second.timeline.clockStartMs, 10000u);
  const Layout l = TwoSidedLayout(link);
  ASSERT_EQ(l.rows.size(), 1u);
  const Row& row = l.rows[0];
  ASSERT_EQ(row.groups.size(), 2u);
  EXPECT_EQ(row.groups[0].name, "Rover");
  EXPECT_EQ(row.groups[1].name, "Base");
  EXPECT_GT(row.groups[1].stepTop, row.groups[0].plotBottom) << "the base under the rover";
  // The base started first: time 0 is its start; the rover's CD rises and
  // its ATA goes 10 s later on the axis for both, 7 s into the rover's test.
  const double roverCd = StepX(row.groups[0].lanes[4]), baseCd = StepX(row.groups[1].lanes[4]);
  EXPECT_GT(roverCd, row.left);
  EXPECT_DOUBLE_EQ(roverCd, baseCd);
  EXPECT_DOUBLE_EQ(roverCd, l.Place(10000).second);
  for (const LaneGroup& side : row.groups) {
    ASSERT_FALSE(side.labels.empty());
    EXPECT_EQ(side.labels.front().text, "ATA");
    EXPECT_DOUBLE_EQ(side.labels.front().anchorX, roverCd);
    ASSERT_EQ(side.steps.size(), 1u);
  }
  EXPECT_DOUBLE_EQ(row.groups[0].steps[0].x0, l.Place(3000).second);
  EXPECT_DOUBLE_EQ(row.groups[1].steps[0].x0, row.left);
  EXPECT_EQ(row.endMs, 35000u) << "the axis ends with the side that ends last";
  // The verdict and the link's lines under it.
  EXPECT_EQ(l.verdictText, "Passed: Both sides connected");
  ASSERT_EQ(l.verdictLines.size(), 2u);
  EXPECT_EQ(l.verdictLines[1].text, "Base: answered");
  EXPECT_GT(l.verdictLines[0].y, l.verdictY);
  EXPECT_GT(row.top, l.verdictLines[1].y);
}

// Busy sides, a few seconds apart: many rows, both sides in each, no two
// texts on top of each other, within the width.
Timeline Busy(const std::string& command, std::uint64_t clockStartMs) {
  Timeline t;
  t.clockStartMs = clockStartMs;
  t.endMs = 300000;
  for (std::uint64_t ms = 0; ms < t.endMs; ms += 15000) {
    t.steps.push_back({ms, ms + 15000, "Call " + std::to_string(ms / 15000 + 1) + ": waiting"});
  }
  for (std::uint64_t ms = 300; ms < t.endMs; ms += 3000) {
    t.labels.push_back({ms, command, LabelKind::Command});
    t.written.push_back({ms + 100, "+++"});
    t.lanes[ms % 6000 == 300 ? 4 : 0].changes.push_back({ms, ms % 12000 < 6000});
  }
  return t;
}

struct Box {
  double x0, y0, x1, y1;
  std::string text;
};

TEST(TwoSided, BothSidesTextsNeverOverlapAndTheRowsFitTheWidth) {
  const TwoSided link{
      "Link test", {}, {}, {"Rover", Busy("ATDT 200", 50000)}, {"Base", Busy("AT S0=1", 54000)}};
  // Drawn at full size, however tall: this is about the rows.
  LayoutOptions fullSize;
  fullSize.maxHeight = 0;
  const Layout l = TwoSidedLayout(link, fullSize);
  ASSERT_GT(l.rows.size(), 2u);
  EXPECT_LE(l.width, 1700);
  std::vector<Box> boxes;
  auto add = [&boxes](const PlacedText& t, double size) {
    boxes.push_back(
        {t.x, t.y - 0.8 * size, t.x + TextWidth(t.text, size), t.y + 0.2 * size, t.text});
  };
  for (std::size_t r = 0; r < l.rows.size(); ++r) {
    const Row& row = l.rows[r];
    ASSERT_EQ(row.groups.size(), 2u);
    if (r + 1 < l.rows.size()) {
      EXPECT_EQ(row.endMs, l.rows[r + 1].startMs) << "each row's axis goes on from the row above";
    }
    EXPECT_LE(row.right, l.width);
    for (const LaneGroup& side : row.groups) {
      add({side.name, kAdvanceEm, side.nameY}, FontPx::kLaneName);
      boxes.back().x0 = 12;
      boxes.back().x1 = 12 + TextWidth(side.name, FontPx::kLaneName);
      for (const PlacedText& t : side.stepNames) add(t, FontPx::kStep);
      for (const PlacedText& t : side.labels) {
        add(t, FontPx::kLabel);
        EXPECT_LE(boxes.back().x1, l.width);
      }
    }
  }
  EXPECT_GT(boxes.size(), 100u);
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size() && boxes[j].x0 < boxes[i].x1; ++j) {
      EXPECT_FALSE(boxes[i].y0 < boxes[j].y1 && boxes[j].y0 < boxes[i].y1)
          << '"' << boxes[i].text << "\" and \"" << boxes[j].text << "\" overlap at x "
          << boxes[j].x0;
    }
  }
}

// Whether its test began later or never (no clock start), a side with
// nothing recorded shows its lanes, and the other side's start is time 0.
class EmptySide : public testing::TestWithParam<std::uint64_t> {};

TEST_P(EmptySide, StillShowsItsLanes) {
  Timeline empty;
  empty.clockStartMs = GetParam();
  const TwoSided link{
      "Link test", {}, {}, {"Rover", Record(10000, 30000, "Dialling")}, {"Base", empty}};
  const Layout l = TwoSidedLayout(link);
  EXPECT_EQ(l.rows.back().endMs, 20000u);
  EXPECT_DOUBLE_EQ(l.rows.at(0).groups.at(0).steps.at(0).x0, l.rows[0].left);
  ASSERT_EQ(l.rows.size(), 1u);
  ASSERT_EQ(l.rows[0].groups.size(), 2u);
  const LaneGroup& base = l.rows[0].groups[1];
  EXPECT_EQ(base.name, "Base");
  std::vector<std::string> names;
  for (const LaneShape& lane : base.lanes) {
    names.push_back(lane.name);
    EXPECT_GT(lane.bottom, lane.top);
    EXPECT_TRUE(lane.trace.empty());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DTR", "RTS", "CTS", "DSR", "CD", "RI"}));
  EXPECT_GT(base.plotBottom, base.commandTop);
  const std::string svg = TwoSidedSvg(link);
  EXPECT_NE(svg.find("<g class=\"side\" data-side=\"Base\">"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(TwoSided, EmptySide, testing::Values(0, 12000));

TEST(TwoSided, APngOfTheLink) {
  if (!CanWritePng()) GTEST_SKIP() << "this build draws no PNG images";
  const TwoSided link{"Link test",
                      {},
                      {},
                      {"Rover", Record(10000, 30000, "Dialling")},
                      {"Base", Record(11000, 31000, "Waiting for call 1")}};
  std::string error;
  const std::optional<std::string> png = RenderTwoSided(link, "link.PNG", error);
  ASSERT_TRUE(png.has_value()) << error;
  EXPECT_EQ(png->rfind("\x89PNG", 0), 0u);
  const std::optional<std::string> svg = RenderTwoSided(link, "link.svg", error);
  ASSERT_TRUE(svg.has_value());
  EXPECT_EQ(*svg, TwoSidedSvg(link));
}

}  // namespace
}  // namespace timeline
