// Real time, end to end: lineprobe --batch runs a detection and the Rover
// test against modemsim over RFC 2217 on loopback, through to the verdict and
// the report file. The modem ignores DTR and has no RTS flow control, so
// every call connects and no 50-second dial time-out is spent: the run takes
// about two and a half minutes, nearly all of it the fixed pauses and the
// modem's own call timings (measured: 143 s; the same run on the virtual clock: 142 s).
// A second run is stopped by SIGTERM as its last dial begins (about two minutes).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/e2e.h"

namespace {

using simtest::ChildProcess;
using Clock = std::chrono::steady_clock;

TEST(RoverEndToEnd, BatchRunAgainstModemsimReachesTheVerdict) {
  simtest::Modemsim sim({MP_MODEMSIM, "COM1=ignore-dtr+no-flow"});
  ASSERT_TRUE(sim.ready) << sim.Said();
  const std::string com1 = sim.urls["COM1"];
  ASSERT_EQ(::setenv("MODEMPROBE_COM1", com1.c_str(), 1), 0);

  const simtest::TempFolder folder("rover_e2e");
  ASSERT_TRUE(folder.Made());
  const std::string report = folder.File("rover report.txt");
  const std::string result = folder.File("rover.json");

  const auto started = Clock::now();
  ChildProcess lineprobe({MP_LINEPROBE, "--batch", "--phone", "1-555-555-0100", "--report", report,
                          "--result", result, "--fail-on-outcome", "Detect/19200", "Rover Test"});
  ASSERT_TRUE(lineprobe.Started());
  const std::optional<int> status = lineprobe.Wait(240000);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ::unsetenv("MODEMPROBE_COM1");
  sim.child.Write("quit\n");
  sim.child.Wait(5000);

  const std::string out = lineprobe.Output(100);
  ASSERT_TRUE(status.has_value()) << "still running after 240 s:\n" << out;
  EXPECT_EQ(*status, 0) << lineprobe.Errors();
  RecordProperty("wall_seconds", std::to_string(seconds));
  std::cout << "Rover batch run: " << seconds << " s of real time\n";
  // The fixed pauses and the modem's timings alone take over two minutes.
  EXPECT_GT(seconds, 120.0);

  for (const char* line :
       {"Modem detected at 19200\n", "Dial test passed\n",
        "Got Welcome in default mode without DTR test, not expected\n",
        "Got welcome message, not expected\n", "AT &H0 &R1 worked\n",
        "Modem can be used with a 37779 cable and 4700 or 5700\nNo init string needed\n"
        "Configure survey controller not to use flow control.\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_TRUE(out.ends_with("Dial Test Version 2.01\nTest Finished, results copied to clipboard\n"))
      << out;

  std::ifstream in(report, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  // The Rover test cleared the log and, a detection having been made, made
  // none of its own: the report starts with the modem's identity.
  EXPECT_TRUE(saved.starts_with("Modem Type \r\nSIM-33600 data/fax modem\r\n")) << saved;
  EXPECT_TRUE(saved.ends_with("\r\n\r\nDial Test Version 2.01\r\n")) << saved;

  // The outcome, read by Python's own JSON reader.
  const std::string check =
      "python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); "
      "sys.exit(0 if (r[\"outcome\"], r[\"headline\"], r[\"test\"]) == "
      "(\"passed\", \"Modem can be used with a 37779 cable and 4700 or 5700\", "
      "\"Rover Test\") else 1)' '" +
      result + "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << lineprobe.Errors();
  EXPECT_TRUE(lineprobe.Errors().ends_with(
      "Rover Test: \u2714 Passed \u2013 Modem can be used with a 37779 cable and 4700 or 5700\n"))
      << lineprobe.Errors();
}

// A run stopped by a signal during its last dial, about two minutes in:
// every line logged so far is the report, and the result says stopped.
TEST(RoverEndToEnd, StoppedDuringTheLastDialStillWritesTheReport) {
  simtest::Modemsim sim({MP_MODEMSIM, "COM1=ignore-dtr+no-flow"});
  ASSERT_TRUE(sim.ready) << sim.Said();
  const std::string com1 = sim.urls["COM1"];
  ASSERT_EQ(::setenv("MODEMPROBE_COM1", com1.c_str(), 1), 0);

  const simtest::TempFolder folder("rover_e2e");
  ASSERT_TRUE(folder.Made());
  const std::string report = folder.File("rover.txt");
  const std::string result = folder.File("rover.json");
  ChildProcess lineprobe({MP_LINEPROBE, "--batch", "--phone", "1-555-555-0100", "--report", report,
                          "--result", result, "Detect/19200", "Rover Test"});
  ASSERT_TRUE(lineprobe.Started());
  std::string logged;
  bool lastDial = false;
  while (std::optional<std::string> line = lineprobe.ReadLine(240000)) {
    logged += *line + "\n";
    if (*line == "Attempting to connect without flow control and &K0") {
      lastDial = true;
      break;
    }
  }
  ASSERT_TRUE(lastDial) << logged << lineprobe.Errors();
  ::kill(lineprobe.Pid(), SIGTERM);
  const std::optional<int> status = lineprobe.Wait(30000);
  ::unsetenv("MODEMPROBE_COM1");
  sim.child.Write("quit\n");
  sim.child.Wait(5000);
  ASSERT_TRUE(status.has_value()) << "still running 30 s after SIGTERM";
  EXPECT_EQ(*status, 128 + SIGTERM) << lineprobe.Errors();
  logged += lineprobe.Output(100);
  EXPECT_EQ(logged.find("Dial Test Version 2.01"), std::string::npos) << logged;

  std::ifstream in(report, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_GT(saved.size(), 1000u);
  // The report is every line logged, with the clipboard's CR LF.
  std::string lf;
  for (char c : saved) {
    if (c != '\r') lf += c;
  }
  // (The detection's lines before it were cleared from the log.)
  EXPECT_TRUE(lf.starts_with("Modem Type \nSIM-33600 data/fax modem\n")) << lf;
  EXPECT_TRUE(logged.ends_with(lf)) << "report:\n" << lf << "\nlogged:\n" << logged;
  EXPECT_EQ(lineprobe.Errors().find("No report was copied"), std::string::npos)
      << lineprobe.Errors();
  const std::string check =
      "python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); "
      "sys.exit(0 if (r[\"outcome\"], r[\"headline\"]) == "
      "(\"stopped\", \"during Dial with RTS low after AT &K0\") else 1)' '" +
      result + "'";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

// The modem was told AT &D0 and DTR is low, so the call of the ignore-DTR
// dial stays up whatever the port does: a stop during it must hang it up
// before the program ends (about a minute and a half).
TEST(RoverEndToEnd, AStopDuringTheIgnoreDtrCallLeavesNoCallUp) {
  simtest::Modemsim sim({MP_MODEMSIM, "COM1=standard"});
  ASSERT_TRUE(sim.ready) << sim.Said();
  const std::string com1 = sim.urls["COM1"];
  ASSERT_EQ(::setenv("MODEMPROBE_COM1", com1.c_str(), 1), 0);
  ChildProcess lineprobe(
      {MP_LINEPROBE, "--batch", "--phone", "1-555-555-0100", "Detect/19200", "Rover Test"});
  ASSERT_TRUE(lineprobe.Started());
  std::string logged;
  bool dialling = false, connected = false;
  while (std::optional<std::string> line = lineprobe.ReadLine(240000)) {
    logged += *line + "\n";
    if (*line == "Dial in ignore DTR mode without DTR test, 1-555-555-0100") dialling = true;
    if (dialling && *line == "Dialed and Connected") {
      connected = true;
      break;
    }
  }
  ASSERT_TRUE(connected) << logged << lineprobe.Errors();
  const std::optional<std::vector<std::string>> before = simtest::ModemsimCalls(sim.child, 5000);
  ::kill(lineprobe.Pid(), SIGTERM);
  const std::optional<int> status = lineprobe.Wait(30000);
  ::unsetenv("MODEMPROBE_COM1");
  const std::optional<std::vector<std::string>> after = simtest::ModemsimCalls(sim.child, 5000);
  sim.child.Write("quit\n");
  sim.child.Wait(5000);
  ASSERT_TRUE(status.has_value()) << "still running 30 s after SIGTERM";
  EXPECT_EQ(*status, 128 + SIGTERM) << lineprobe.Errors();
  ASSERT_TRUE(before.has_value() && after.has_value());
  EXPECT_EQ(before->size(), 1u);  // the call was up when the stop came
  EXPECT_TRUE(after->empty()) << after->front();
  logged += lineprobe.Output(100);
  EXPECT_NE(logged.find("Hang up, takes upto 15 seconds"), std::string::npos) << logged;
  EXPECT_EQ(lineprobe.Errors().find("the call may still be up"), std::string::npos);
}

}  // namespace
