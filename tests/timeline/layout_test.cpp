// The time axis of the timeline: linear, except that long quiet stretches
// shrink to a break of fixed width.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "timeline/Layout.h"

namespace timeline {
namespace {

struct AxisCase {
  const char* name;
  std::vector<std::uint64_t> events;
  std::uint64_t endMs;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> compressed;  // what the breaks hide
};

// With the defaults: 14 px/s, at least 14 px between events, compressed above
// 5 s quiet, 1 s kept at each side.
const AxisCase kAxes[] = {
    {"busy_run_stays_linear", {1000, 5000, 9000, 14000}, 15000, {}},
    {"quiet_of_exactly_the_limit_stays", {0, 5000}, 5000, {}},
    {"just_over_the_limit_shrinks", {0, 5001}, 5001, {{1000, 4001}}},
    {"fifty_second_wait", {2000, 3000, 53000, 53500}, 54000, {{4000, 52000}}},
    {"two_waits_in_order", {1000, 31000, 32000, 82000}, 83000, {{2000, 30000}, {33000, 81000}}},
    {"quiet_end_of_the_run", {0, 1000}, 30000, {{2000, 29000}}},
    {"events_in_any_order_and_repeated", {53000, 2000, 2000, 53000}, 54000, {{3000, 52000}}},
    {"burst_is_drawn_wider", {1000, 1010, 1050, 1100}, 2000, {}},
};

class Axis : public testing::TestWithParam<AxisCase> {};

TEST_P(Axis, CompressesOnlyLongQuietStretches) {
  const AxisCase& c = GetParam();
  const LayoutOptions options;
  const TimeAxis axis(c.events, c.endMs, 100, options);

  std::vector<std::pair<std::uint64_t, std::uint64_t>> compressed;
  double width = 0;
  for (const AxisPiece& p : axis.Pieces()) {
    const double expected = p.compressed
                                ? options.breakPx
                                : std::max(static_cast<double>(p.endMs - p.startMs) * 0.014, 14.0);
    if (p.compressed) compressed.emplace_back(p.startMs, p.endMs);
    EXPECT_NEAR(p.x1 - p.x0, expected, 1e-9) << p.startMs << ".." << p.endMs;
    EXPECT_NEAR(p.x0, 100 + width, 1e-9);
    width += expected;
  }
  EXPECT_EQ(compressed, c.compressed);
  EXPECT_NEAR(axis.Right(), 100 + width, 1e-9);
  EXPECT_DOUBLE_EQ(axis.X(0), 100);
  EXPECT_DOUBLE_EQ(axis.X(c.endMs), axis.Right());
  // Later is never left of earlier, and no event falls into a break.
  for (std::uint64_t ms = 0; ms < c.endMs; ms += 250) EXPECT_LE(axis.X(ms), axis.X(ms + 250));
  for (const std::uint64_t e : c.events) {
    for (const auto& [from, to] : compressed) EXPECT_FALSE(e > from && e < to) << e;
  }
}

INSTANTIATE_TEST_SUITE_P(Layout, Axis, testing::ValuesIn(kAxes),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Rows, ATextTakesTheFirstFreeRowElseMovesRightOfTheRowThatFreesFirst) {
  // Width 50 each, gap 5, two rows.
  const std::vector<Slot> slots =
      PlaceInRows({{0, 50}, {10, 50}, {20, 50}, {200, 50}, {201, 50}}, 2, 5);
  ASSERT_EQ(slots.size(), 5u);
  EXPECT_EQ(slots[0].row, 0);
  EXPECT_EQ(slots[0].x, 0);
  EXPECT_EQ(slots[1].row, 1);
  EXPECT_EQ(slots[1].x, 10);
  EXPECT_EQ(slots[2].row, 0);  // row 0 frees at 50, before row 1 (60)
  EXPECT_EQ(slots[2].x, 55);
  EXPECT_EQ(slots[3].row, 0);
  EXPECT_EQ(slots[3].x, 200);
  EXPECT_EQ(slots[4].row, 1);
  EXPECT_EQ(slots[4].x, 201);
}

TEST(Duration, Texts) {
  EXPECT_EQ(DurationText(47000), "47 s");
  EXPECT_EQ(DurationText(1500), "1.5 s");
  EXPECT_EQ(DurationText(3000), "3 s");
  EXPECT_EQ(DurationText(125000), "2 min 5 s");
}

}  // namespace
}  // namespace timeline
