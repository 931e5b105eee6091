// Real time, end to end: the Data Link Test by lineprobe --batch against
// modemsim over RFC 2217 on loopback, a quarter-minute stream on each of
// the lines the simulator models, and by linkprobe --batch through our own
// base. Each case takes 40 to 60 s (measured in a debug build, five side by
// side: the detection, the dial, 15 s of stream, 10 s of capacity, the
// drain, END and DONE, the hang-up).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace {

using simtest::ChildProcess;
using Clock = std::chrono::steady_clock;

struct DataRun {
  std::optional<int> status;
  std::string errors, report, result;
  double seconds = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// `program` --batch "Data Link Test" for a quarter of a minute, its modem
// (COM1, number 100) of `personality`; linkprobe's base on COM2 (number 200).
DataRun RunDataTest(const char* program, const std::string& personality, bool link) {
  DataRun run;
  std::vector<std::string> simArgs = {MP_MODEMSIM, "COM1=" + personality + "@100"};
  if (link) simArgs.push_back("COM2=standard@200");
  simtest::Modemsim sim(simArgs);
  EXPECT_TRUE(sim.ready) << sim.Said();
  std::map<std::string, std::string> urls = sim.urls;
  EXPECT_EQ(::setenv("MODEMPROBE_COM1", urls["COM1"].c_str(), 1), 0);
  if (link) {
    EXPECT_EQ(::setenv("MODEMPROBE_COM2", urls["COM2"].c_str(), 1), 0);
  }

  const simtest::TempFolder folder("data_e2e");
  EXPECT_TRUE(folder.Made());
  const std::string report = folder.File("report.txt");
  const std::string result = folder.File("result.json");
  const auto started = Clock::now();
  std::vector<std::string> args = {program,    "--batch", "--data-minutes", "0.25",
                                   "--report", report,    "--result",       result};
  if (link) args.insert(args.end(), {"--phone", "200"});
  args.emplace_back("Data Link Test");
  ChildProcess probe(args);
  EXPECT_TRUE(probe.Started());
  run.status = probe.Wait(120000);
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ::unsetenv("MODEMPROBE_COM1");
  ::unsetenv("MODEMPROBE_COM2");
  sim.child.Write("quit\n");
  sim.child.Wait(5000);
  run.errors = probe.Errors();
  run.report = ReadFile(report);
  run.result = ReadFile(result);
  std::cout << "Data Link Test on " << personality << ": " << run.seconds << " s of real time\n";
  return run;
}

// The number after `"name": ` in the result (the first such), or -1.
long Figure(const std::string& json, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + name + "\": ([0-9]+)"))) return -1;
  return std::stol(m[1]);
}

struct DataCase {
  const char* name;
  const char* personality;
  const char* outcome;  // on standard error, after "Data Link Test: "
};

class DataLinkEndToEnd : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataLinkEndToEnd, GivesTheOutcomeAndFiguresOfItsLine) {
  const DataCase& c = GetParam();
  const DataRun run = RunDataTest(MP_LINEPROBE, c.personality, false);
  ASSERT_TRUE(run.status.has_value()) << "still running:\n" << run.errors;
  RecordProperty("wall_seconds", std::to_string(run.seconds));
  EXPECT_NE(run.errors.find(std::string("Data Link Test: ") + c.outcome), std::string::npos)
      << run.errors;
  // The figures, in --result and in the report.
  EXPECT_NE(run.result.find("\"data\": {"), std::string::npos) << run.result;
  EXPECT_EQ(Figure(run.result, "frames_sent"), 15) << run.result;
  EXPECT_NE(run.report.find("Data test: round trip min "), std::string::npos) << run.report;
  const std::string name = c.name;
  if (name == "clean" || name == "corrected") {
    EXPECT_EQ(Figure(run.result, "frames_intact"), 15) << run.result;
    EXPECT_GT(Figure(run.result, "up"), 0) << run.result;
    EXPECT_NE(run.result.find("\"far_end\": {\"received\": "), std::string::npos) << run.result;
  }
  if (name == "corrected") {  // repeats cost round trip, not frames
    EXPECT_GT(Figure(run.result, "max"), Figure(run.result, "min") + 100) << run.result;
  }
  if (name == "no_correction") {
    EXPECT_GT(Figure(run.result, "frames_damaged"), 0) << run.result;
  }
  if (name == "no_flow_control") {
    EXPECT_GT(Figure(run.result, "frames_lost") + Figure(run.result, "capacity_frames_lost"), 0)
        << run.result;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DataLinkEndToEnd,
    ::testing::Values(
        DataCase{"clean", "standard", "\u2714 Passed \u2013 Carries 1 Hz corrections of up to "},
        DataCase{"no_correction", "line-noisy+no-ec", "\u2718 Failed \u2013 "},
        DataCase{"corrected", "line-noisy", "\u2714 Passed \u2013 Carries 1 Hz corrections"},
        DataCase{"no_flow_control", "no-flow-2400",
                 "\u2718 Failed \u2013 Data lost while the port was faster than the line"}),
    [](const ::testing::TestParamInfo<DataCase>& p) { return std::string(p.param.name); });

// Through our own base: the base's DONE counts are in the verdict.
TEST(DataLinkEndToEndLink, ThroughOurBaseWithItsCounts) {
  const DataRun run = RunDataTest(MP_LINKPROBE, "standard", true);
  ASSERT_TRUE(run.status.has_value()) << "still running:\n" << run.errors;
  RecordProperty("wall_seconds", std::to_string(run.seconds));
  EXPECT_EQ(*run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("Data Link Test: \u2714 Passed"), std::string::npos) << run.errors;
  EXPECT_TRUE(
      std::regex_search(run.report, std::regex("the far end received ([0-9]+) and echoed \\1")))
      << run.report;
  EXPECT_NE(run.report.find("\r\nLink verdict\r\n"), std::string::npos) << run.report;
}

}  // namespace
