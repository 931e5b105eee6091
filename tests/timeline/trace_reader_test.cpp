// A timeline from a port trace: the last run's line changes, commands and
// results, for the first port in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "timeline/layout.h"
#include "timeline/svg.h"
#include "timeline/trace_reader.h"

namespace timeline {
namespace {

// Two runs in one file; the first must be ignored. COM2 in the second run
// belongs to another port.
const char* const kTrace =
    "# lineprobe pid 10, trace started 2024-05-01 10:00:00; times in seconds since then\n"
    "0.000 COM1 open rfc2217://127.0.0.1:1\n"
    "0.010 COM1 > 41 54 5A 0D  |ATZ.|\n"
    "# lineprobe pid 11, trace started 2024-05-01 10:05:00; times in seconds since then\n"
    "1.000 COM1 open rfc2217://127.0.0.1:40001\n"
    "1.002 COM1 set DTR on, RTS on\n"
    "1.003 COM1 seen CTS on, DSR on, CD off, RI off\n"
    "1.100 COM2 > 41 54 0D  |AT.|\n"
    "1.120 COM1 > 41 54 20 56 31 0D 0A  |AT V1..|\n"
    "1.180 COM1 < 41 54 20 56 31 0D 0D 0A 4F 4B 0D 0A  |AT V1....OK..|\n"
    "3.500 COM1 > 41 54 44 54 20 35 35 35 0D 0A  |ATDT 555..|\n"
    "20.250 COM1 seen CTS on, DSR on, CD on, RI off\n"
    "20.260 COM1 < 0D 0A 43 4F 4E 4E 45 43 54 20 31 39 32 30 30 0D  |..CONNECT 19200.|\n"
    "20.261 COM1 < 0A  |.|\n"
    "not a trace line\n"
    "24.000 COM1 > 2B 2B 2B  |+++|\n"
    "26.000 COM1 set DTR off, RTS on\n"
    "26.100 COM1 seen CTS on, DSR on, CD off, RI off\n"
    "27.000 COM1 close\n";

TEST(TraceReader, ReadsTheLastRunOfTheFirstPort) {
  std::istringstream in(kTrace);
  std::string error;
  const std::optional<Timeline> t = ReadTrace(in, error);
  ASSERT_TRUE(t.has_value()) << error;
  EXPECT_EQ(t->title, "Trace of COM1 (lineprobe pid 11, trace started 2024-05-01 10:05:00)");
  EXPECT_EQ(t->endMs, 26000u);

  std::vector<std::string> labels;
  for (const Label& l : t->labels) {
    labels.push_back(std::to_string(l.ms) + (l.kind == LabelKind::Command ? " > " : " < ") +
                     l.text);
  }
  // The echo of "AT V1" is not a result; "+++" goes without a carriage return.
  EXPECT_EQ(labels, (std::vector<std::string>{"120 > AT V1", "180 < OK", "2500 > ATDT 555",
                                              "19260 < CONNECT 19200", "23000 > +++"}));

  auto changes = [&t](const char* lane) {
    std::vector<std::string> out;
    for (const Timeline& c : {*t}) {
      for (const Lane& l : c.lanes) {
        if (l.name != lane) continue;
        for (const Change& ch : l.changes)
          out.push_back(std::to_string(ch.ms) + (ch.high ? "+" : "-"));
      }
    }
    return out;
  };
  EXPECT_EQ(changes("DTR"), (std::vector<std::string>{"2+", "25000-"}));
  EXPECT_EQ(changes("RTS"), (std::vector<std::string>{"2+", "26000-"}));  // the port closed
  EXPECT_EQ(changes("CTS"), (std::vector<std::string>{"3+"}));
  EXPECT_EQ(changes("CD"), (std::vector<std::string>{"3-", "19250+", "25100-"}));
  EXPECT_EQ(changes("RI"), (std::vector<std::string>{"3-"}));

  ASSERT_EQ(t->steps.size(), 1u);
  EXPECT_EQ(t->steps[0].name, "COM1 open");
  EXPECT_EQ(t->steps[0].startMs, 0u);
  EXPECT_EQ(t->steps[0].endMs, 26000u);
}

// A flood of received bytes without a line end is one label, cut at 1 KiB:
// the trace is never held whole, nor grown into one text.
TEST(TraceReader, ALineWithoutEndIsCut) {
  std::string trace = "1.000 COM1 open x\n";
  for (int i = 0; i < 200; ++i) trace += "1.001 COM1 < 41 42 43 44 45 46 47 48  |ABCDEFGH|\n";
  trace += "1.002 COM1 < 0D 0A  |..|\n";
  std::istringstream in(trace);
  std::string error;
  const std::optional<Timeline> t = ReadTrace(in, error);
  ASSERT_TRUE(t.has_value()) << error;
  ASSERT_EQ(t->labels.size(), 1u);
  std::string expected;
  while (expected.size() < 1024) expected += "ABCDEFGH";
  EXPECT_EQ(t->labels[0].text, expected + "\xE2\x80\xA6");
}

// A long busy run of `lines` trace lines, 20 to 26 ms apart with a pause of
// 9 s every 500: commands, their results and CD going on and off; the port
// is closed and opened again every 1,000 lines.
std::string BusyTrace(int lines) {
  auto hex = [](const std::string& bytes) {
    std::string out;
    char byte[4];
    for (const char c : bytes) {
      std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c));
      out += byte;
    }
    return out + " |" + std::string(bytes.size(), '.') + "|";
  };
  std::string trace = "# lineprobe pid 1, trace started 2024-05-01 10:00:00\n";
  std::uint64_t ms = 0;
  char stamp[32];
  for (int i = 0; i < lines; ++i) {
    ms += i % 500 == 499 ? 9000 : 20 + i % 7;
    std::snprintf(stamp, sizeof stamp, "%llu.%03llu COM1 ",
                  static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    trace += stamp;
    if (i % 1000 == 0) {
      trace += "open x\n" + std::string(stamp) + "set DTR on, RTS on";
    } else if (i % 1000 == 999) {
      trace += "close";
    } else if (i % 4 == 0) {
      trace += "> " + hex("AT S" + std::to_string(i % 100) + "?\r");
    } else if (i % 4 == 1) {
      trace += "< " + hex("\r\n00" + std::to_string(i % 10) + "\r\nOK\r\n");
    } else {
      trace += i % 8 == 2 ? "seen CD on" : "seen CD off";
    }
    trace += '\n';
  }
  return trace;
}

Timeline Read(const std::string& trace, const TraceLimits& limits = {}) {
  std::istringstream in(trace);
  std::string error;
  std::optional<Timeline> t = ReadTrace(in, error, limits);
  EXPECT_TRUE(t.has_value()) << error;
  return t ? std::move(*t) : Timeline();
}

// The events a timeline keeps one by one of those TraceLimits::events
// bounds.
std::size_t Kept(const Timeline& t) {
  std::size_t n = t.labels.size();
  for (const Lane& lane : t.lanes) n += lane.changes.size();
  return n;
}

// Past its limits the reader keeps no more events, only counts them; the
// picture draws them as counts with the events of their busy stretch, so
// that nothing is lost from the totals.
TEST(TraceReader, PastItsLimitsOnlyCounts) {
  const std::string trace = BusyTrace(6000);
  const Timeline all = Read(trace);
  ASSERT_TRUE(all.counted.Empty());
  ASSERT_GT(Kept(all), 4000u);
  ASSERT_EQ(all.steps.size(), 6u);
  const Timeline few = Read(trace, {200, 1u << 20, 2});
  EXPECT_EQ(Kept(few), 200u);
  EXPECT_EQ(few.counted.events, Kept(all) - 200 + 4);  // and 4 opens
  EXPECT_EQ(few.labels.size() + few.counted.labels, all.labels.size());
  for (std::size_t i = 0; i < kLaneCount; ++i) {
    const Lane& lane = all.lanes[i];
    EXPECT_EQ(few.lanes[i].changes.size() + few.counted.changes[i], lane.changes.size())
        << lane.name;
    if (few.counted.changes[i] > 0) {
      EXPECT_EQ(few.counted.high[i], lane.changes.back().high) << lane.name;
    }
  }
  // Past the limit of steps the last one kept lasts to the last close.
  ASSERT_EQ(few.steps.size(), 2u);
  EXPECT_EQ(few.steps.back().endMs, all.steps.back().endMs);
  // The labels' text has a limit of its own: the label that reaches it is
  // the last kept.
  const Timeline shortTexts = Read(trace, {100000, 600});
  std::size_t bytes = 0;
  for (const Label& l : shortTexts.labels) bytes += l.text.size();
  EXPECT_GE(bytes, 600u);
  EXPECT_LT(bytes, 608u);
  EXPECT_EQ(shortTexts.labels.size() + shortTexts.counted.labels, all.labels.size());

  // The first counted event falls in the first busy stretch: all of the run
  // is counted.
  const Layout layout = MakeLayout(few);
  ASSERT_EQ(layout.rows.size(), 1u);
  const LaneGroup& group = layout.rows[0].groups[0];
  ASSERT_EQ(group.labels.size(), 1u);
  EXPECT_EQ(group.labels[0].text, CountText(all.labels.size()) + " commands and results");
  ASSERT_EQ(group.lanes[4].summaries.size(), 1u);
  EXPECT_EQ(group.lanes[4].summaries[0].text,
            CountText(all.lanes[4].changes.size()) + " changes of CD");
  ASSERT_EQ(group.lanes[0].summaries.size(), 1u);
  EXPECT_EQ(group.lanes[0].summaries[0].text,
            CountText(all.lanes[0].changes.size()) + " changes of DTR");
  EXPECT_TRUE(group.lanes[2].summaries.empty());  // CTS never reported
}

// A picture that counts the rest of the run before the reader's limits is
// the same whether the reader kept everything or not.
TEST(TraceReader, APictureThatCountsAnywayIsTheSame) {
  const std::string trace = BusyTrace(6000);
  LayoutOptions options;
  options.maxRows = 4;  // room for the first busy stretch only
  options.maxHeight = 0;
  const Timeline few = Read(trace, {2000, 1u << 20});
  ASSERT_FALSE(few.counted.Empty());
  const std::string svg = ToSvg(MakeLayout(few, options));
  EXPECT_EQ(svg, ToSvg(MakeLayout(Read(trace), options)));
  EXPECT_NE(svg.find(">AT S4?<"), std::string::npos);  // drawn one by one
  EXPECT_NE(svg.find(" commands and results<"), std::string::npos);
}

TEST(TraceReader, ATraceWithoutPortEventsIsAnError) {
  for (const char* text : {"", "# lineprobe pid 1, trace started\n", "garbage\n1.2 COM1\n"}) {
    std::istringstream in(text);
    std::string error;
    EXPECT_FALSE(ReadTrace(in, error).has_value()) << text;
    EXPECT_EQ(error, "no port events in the trace");
  }
}

}  // namespace
}  // namespace timeline
