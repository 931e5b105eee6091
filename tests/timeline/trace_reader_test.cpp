// A timeline from a port trace: the last run's line changes, commands and
// results, for the first port in it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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
