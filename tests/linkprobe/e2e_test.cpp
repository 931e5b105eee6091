// Real time, end to end: linkprobe --batch drives both ends of a link through
// one modemsim exchange over RFC 2217 on loopback, the rover on COM1 (number
// 100) and the base on COM2 (number 200). One whole Rover test of a modem as
// it ships (measured: 290 s, two of its dials waiting out their time-outs);
// the base that never answers and the rover that ignores DTR take the plain
// dial (measured: 85 s, the dial's time-out, and 33 s).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace {

using simtest::ChildProcess;
using Clock = std::chrono::steady_clock;

struct LinkRun {
  std::optional<int> status;
  std::string out, errors, report, timeline;
  double seconds = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// linkprobe --batch `command` with the rover's and the base's modems of the
// personalities given.
LinkRun RunLinkprobe(const std::string& rover, const std::string& base, const std::string& command,
                     int limitMs) {
  LinkRun run;
  simtest::Modemsim sim({MP_MODEMSIM, "COM1=" + rover + "@100", "COM2=" + base + "@200"});
  EXPECT_TRUE(sim.ready) << sim.Said();
  std::map<std::string, std::string> urls = sim.urls;
  EXPECT_FALSE(urls["COM1"].empty() || urls["COM2"].empty()) << sim.child.Errors();
  EXPECT_EQ(::setenv("MODEMPROBE_COM1", urls["COM1"].c_str(), 1), 0);
  EXPECT_EQ(::setenv("MODEMPROBE_COM2", urls["COM2"].c_str(), 1), 0);

  const simtest::TempFolder folder("link_e2e");
  EXPECT_TRUE(folder.Made());
  const std::string report = folder.File("link report.txt");
  const std::string timeline = folder.File("link.svg");
  const auto started = Clock::now();
  ChildProcess linkprobe({MP_LINKPROBE, "--batch", "--phone", "200", "--report", report,
                          "--timeline", timeline, command});
  EXPECT_TRUE(linkprobe.Started());
  run.status = linkprobe.Wait(limitMs);
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ::unsetenv("MODEMPROBE_COM1");
  ::unsetenv("MODEMPROBE_COM2");
  sim.child.Write("quit\n");
  sim.child.Wait(5000);
  run.out = linkprobe.Output(100);
  run.errors = linkprobe.Errors();
  run.report = ReadFile(report);
  run.timeline = ReadFile(timeline);
  std::cout << command << " with " << rover << " calling " << base << ": " << run.seconds
            << " s of real time\n";
  return run;
}

void ExpectIn(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& part : parts)
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n---\n" << text;
}

TEST(LinkEndToEnd, RoverTestThroughOurBase) {
  const LinkRun run = RunLinkprobe("standard", "standard", "Rover Test", 600000);
  ASSERT_TRUE(run.status.has_value()) << "still running:\n" << run.out;
  EXPECT_EQ(*run.status, 0) << run.errors;
  RecordProperty("wall_seconds", std::to_string(run.seconds));
  ExpectIn(run.out, {"B Base service: answering every call on ring 3 until Exit\n",
                     "R Dial test passed\n", "B Call 1: caller hung up after "});
  ExpectIn(run.report, {"R Dial test passed\r\n", "\r\nLink verdict\r\nRover Test: Passed - ",
                        "Dial 1 (Dial test): base rang, answered, greeted"});
  ExpectIn(run.errors,
           {"Rover Test: \u2714 Passed", "\nDial 1 (Dial test): base rang, answered, greeted\n"});
  EXPECT_NE(run.timeline.find("<svg"), std::string::npos) << run.timeline.substr(0, 200);
}

struct DialCase {
  const char* rover;
  const char* base;
  const char* outcome;  // the outcome line on standard error
  const char* dial;     // the verdict's line for the dial
};

class LinkDialEndToEnd : public ::testing::TestWithParam<DialCase> {};

TEST_P(LinkDialEndToEnd, PlainDial) {
  const DialCase& c = GetParam();
  const LinkRun run = RunLinkprobe(c.rover, c.base, "Dial", 180000);
  ASSERT_TRUE(run.status.has_value()) << "still running:\n" << run.out;
  EXPECT_EQ(*run.status, 0) << run.errors;
  RecordProperty("wall_seconds", std::to_string(run.seconds));
  ExpectIn(run.errors, {c.outcome, std::string("\n") + c.dial + "\n"});
  ExpectIn(run.report, {std::string("\r\n") + c.dial});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkDialEndToEnd,
    ::testing::Values(DialCase{"standard", "aa-switch-off",
                               "Dial: \u2718 Failed \u2013 Did not connect",
                               "Dial 1 (Dial): base rang, did not answer"},
                      DialCase{"ignore-dtr", "standard",
                               "Dial: \u2714 Passed \u2013 Connected and got Welcome",
                               "Dial 1 (Dial): base rang, answered, greeted"}),
    [](const ::testing::TestParamInfo<DialCase>& p) {
      return p.index == 0 ? std::string("BaseNeverAnswers") : std::string("RoverIgnoresDtr");
    });

}  // namespace
