// The time axis of the timeline: linear, except that long quiet stretches
// shrink to a break of fixed width.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "timeline/layout.h"
#include "timeline/text.h"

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

// A long busy run: forty steps of 12 s, a command every second, a line
// change every two.
Timeline LongRun() {
  Timeline t;
  t.title = "Long run";
  t.endMs = 480000;
  for (std::uint64_t ms = 0; ms < t.endMs; ms += 12000) {
    t.steps.push_back({ms, ms + 12000, "Step at " + std::to_string(ms / 1000) + " s"});
  }
  for (std::uint64_t ms = 500; ms < t.endMs; ms += 1000) {
    t.labels.push_back({ms, ms % 2000 == 500 ? "AT &W" : "AT S7?", LabelKind::Command});
    if (ms % 2000 == 500) t.lanes[4].changes.push_back({ms, ms % 4000 == 500});
  }
  return t;
}

TEST(Rows, ALongRunIsCutIntoRowsThatFitTheWidthAndContinueInTime) {
  const Timeline t = LongRun();
  const Layout l = MakeLayout(t);
  ASSERT_GT(l.rows.size(), 2u);
  EXPECT_LE(l.width, 1700);
  EXPECT_EQ(l.rows.front().startMs, 0u);
  EXPECT_EQ(l.rows.back().endMs, t.endMs);
  std::size_t labels = 0, changes = 0;
  for (std::size_t r = 0; r < l.rows.size(); ++r) {
    const Row& row = l.rows[r];
    if (r + 1 < l.rows.size()) {
      EXPECT_EQ(row.endMs, l.rows[r + 1].startMs);
      EXPECT_GT(l.rows[r + 1].top, row.bottom);
      EXPECT_EQ(row.endMs % 12000, 0u) << "rows are cut where a step begins";
    }
    EXPECT_LE(row.right, l.width);
    labels += row.groups[0].labels.size();
    // Texts of one label row never overlap, and stay in the picture.
    for (std::size_t i = 0; i < row.groups[0].labels.size(); ++i) {
      const PlacedText& a = row.groups[0].labels[i];
      EXPECT_GE(a.x, row.left);
      EXPECT_LE(a.x + TextWidth(a.text, FontPx::kLabel), l.width);
      for (std::size_t j = i + 1; j < row.groups[0].labels.size(); ++j) {
        const PlacedText& b = row.groups[0].labels[j];
        if (a.row != b.row) continue;
        EXPECT_TRUE(a.x + TextWidth(a.text, FontPx::kLabel) <= b.x ||
                    b.x + TextWidth(b.text, FontPx::kLabel) <= a.x)
            << a.text << " at " << a.x << ", " << b.text << " at " << b.x;
      }
    }
    for (const Point& p : row.groups[0].lanes[4].trace) {
      EXPECT_GE(p.x, row.left);
      EXPECT_LE(p.x, row.right);
    }
    changes += row.groups[0].lanes[4].trace.size();
    EXPECT_EQ(l.Place(row.startMs).first, r);
  }
  EXPECT_EQ(labels, t.labels.size()) << "every command is drawn";
  EXPECT_GT(changes, 2 * t.lanes[4].changes.size());  // a vertical step for each

  LayoutOptions oneRow;
  oneRow.width = 0;
  const Layout wide = MakeLayout(t, oneRow);
  ASSERT_EQ(wide.rows.size(), 1u);
  EXPECT_GT(wide.width, 3 * 1700);
}

// A storm of line changes and line noise is drawn as counts: the picture
// stays small and says what it left out.
TEST(Rows, AStormIsDrawnAsCounts) {
  Timeline t;
  t.title = "Storm";
  t.endMs = 60000;
  t.labels.push_back({1000, "AT V1", LabelKind::Command});
  for (std::uint64_t i = 0; i < 5000; ++i)
    t.lanes[2].changes.push_back({10000 + 2 * i, i % 2 == 0});
  for (std::uint64_t i = 0; i < 2000; ++i)
    t.labels.push_back({10001 + 5 * i, "~", LabelKind::Result});
  t.labels.push_back({50000, "ATZ", LabelKind::Command});
  const Layout l = MakeLayout(t);
  EXPECT_LE(l.width, 1700);
  ASSERT_EQ(l.rows.size(), 1u);
  const Row& row = l.rows[0];
  ASSERT_EQ(row.groups[0].lanes[2].summaries.size(), 1u);
  EXPECT_EQ(row.groups[0].lanes[2].summaries[0].text, "5,000 changes of CTS");
  EXPECT_LT(row.groups[0].lanes[2].trace.size(), 10u);
  std::vector<std::string> texts;
  for (const PlacedText& p : row.groups[0].labels) texts.push_back(p.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"AT V1", "2,000 commands and results", "ATZ"}));
  ASSERT_EQ(row.summaries.size(), 1u);
  EXPECT_EQ(row.summaries[0].startMs, 10000u);
}

TEST(Rows, PastTheLastRowTheRestIsDrawnAsCounts) {
  // Lone changes 6 s apart: each a stretch of its own, never summarized by
  // itself.
  Timeline t;
  t.endMs = 6000 * 20000;
  for (std::uint64_t i = 1; i < 20000; ++i) t.lanes[3].changes.push_back({6000 * i, i % 2 == 1});
  LayoutOptions options;
  const Layout l = MakeLayout(t, options);
  EXPECT_LE(l.rows.size(), static_cast<std::size_t>(options.maxRows) + 1);
  ASSERT_FALSE(l.rows.back().groups[0].lanes[3].summaries.empty());
  EXPECT_NE(l.rows.back().groups[0].lanes[3].summaries.back().text.find(" changes of DSR"),
            std::string::npos);
}

// Bytes written as short printable labels.
TEST(Written, TextsArePrintableAndShort) {
  const std::pair<std::string, std::string> kCases[] = {
      {"+++", "+++"},
      {"Welcome", "Welcome"},
      {"\r\n", "\xE2\x8F\x8E"},
      {"\r", "\xE2\x8F\x8E"},
      {"ATZ\r", "ATZ\xE2\x8F\x8E"},
      {std::string("\x1B\x03\x7F", 3), "^[^C^?"},
      {"Welcome, This is a message to make the phone hang up\r\n",
       "Welcome, This is a\xE2\x80\xA6\xE2\x8F\x8E"},
      {"0123456789012345678901", "0123456789012345678\xE2\x80\xA6"},
      {"01234567890123456789", "01234567890123456789"},
  };
  for (const auto& [bytes, text] : kCases) EXPECT_EQ(WrittenText(bytes), text) << bytes;
}

// A wait's command is drawn as the command; what else was written, as
// written bytes at its time.
TEST(Written, TheCommandOfAWaitIsNotDrawnTwice) {
  Timeline t;
  t.labels = {{1000, "AT H0", LabelKind::Command}, {1500, "OK", LabelKind::Result}};
  t.written = {{900, "+++"},        {900, "\r\n"}, {1000, "AT H0\r\n"},
               {2000, "AT H0\r\n"}, {3000, ""},    {3000, "Welcome"}};
  std::vector<std::pair<std::uint64_t, std::string>> drawn;
  for (const Label& l : WrittenLabels(t)) {
    EXPECT_EQ(l.kind, LabelKind::Written);
    drawn.emplace_back(l.ms, l.text);
  }
  EXPECT_EQ(
      drawn,
      (std::vector<std::pair<std::uint64_t, std::string>>{
          {900, "+++"}, {900, "\xE2\x8F\x8E"}, {2000, "AT H0\xE2\x8F\x8E"}, {3000, "Welcome"}}));
  t.endMs = 4000;
  std::size_t labels = 0;
  for (const Row& row : MakeLayout(t).rows) labels += row.groups.at(0).labels.size();
  EXPECT_EQ(labels, 2 + drawn.size());
}

TEST(Duration, Texts) {
  EXPECT_EQ(DurationText(47000), "47 s");
  EXPECT_EQ(DurationText(1500), "1.5 s");
  EXPECT_EQ(DurationText(3000), "3 s");
  EXPECT_EQ(DurationText(125000), "2 min 5 s");
  EXPECT_EQ(CountText(5), "5");
  EXPECT_EQ(CountText(1200), "1,200");
  EXPECT_EQ(CountText(1234567), "1,234,567");
}

// Texts are measured in the picture's monospaced font: its advance times the
// characters (not bytes) of the text as drawn.
TEST(TextWidth, CountsCharactersAsDrawn) {
  EXPECT_DOUBLE_EQ(TextWidth("AT &W", 11), 5 * kAdvanceEm * 11);
  EXPECT_DOUBLE_EQ(TextWidth("\xC3\xA9t\xC3\xA9", 10), 3 * kAdvanceEm * 10);  // UTF-8
  EXPECT_DOUBLE_EQ(TextWidth("\xFF\x80", 10), 2 * kAdvanceEm * 10);  // bytes taken as Latin-1
}

}  // namespace
}  // namespace timeline
