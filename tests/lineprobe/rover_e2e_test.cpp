// Real time, end to end: lineprobe --batch runs a detection and the Rover
// test against modemsim over RFC 2217 on loopback, through to the verdict and
// the report file. The modem ignores DTR and has no RTS flow control, so
// every call connects and no 50-second dial time-out is spent: the run takes
// about two and a half minutes, nearly all of it the fixed pauses and the
// modem's own call timings (measured: 143 s; the same run on the virtual clock: 142 s).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tests/support/ChildProcess.h"

#ifndef MP_MODEMSIM
#error "MP_MODEMSIM must name the modemsim program"
#endif
#ifndef MP_LINEPROBE
#error "MP_LINEPROBE must name the lineprobe program"
#endif

namespace {

using simtest::ChildProcess;
using Clock = std::chrono::steady_clock;

TEST(RoverEndToEnd, BatchRunAgainstModemsimReachesTheVerdict) {
  ChildProcess sim({MP_MODEMSIM, "COM1=ignore-dtr+no-flow"});
  ASSERT_TRUE(sim.Started());
  const std::string com1 = simtest::ReadModemsimStart(sim, 10000).urls["COM1"];
  ASSERT_FALSE(com1.empty()) << "modemsim said no more: " << sim.Errors();
  ASSERT_EQ(::setenv("MODEMPROBE_COM1", com1.c_str(), 1), 0);

  char folder[] = "/tmp/rover_e2e_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string report = std::string(folder) + "/rover report.txt";

  const auto started = Clock::now();
  ChildProcess lineprobe({MP_LINEPROBE, "--batch", "--phone", "1-555-555-0100", "--report", report,
                          "Detect/19200", "Rover Test"});
  ASSERT_TRUE(lineprobe.Started());
  const std::optional<int> status = lineprobe.Wait(240000);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ::unsetenv("MODEMPROBE_COM1");
  sim.Write("quit\n");
  sim.Wait(5000);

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
  ::unlink(report.c_str());
  ::rmdir(folder);
}

}  // namespace
