// Real time, end to end: callprobe --batch dialling modemsim's answering
// service over RFC 2217, stopped by SIGINT while the modem dials. The log so
// far is the report, no line after the stop blames the modem or the cables
// for the wait the stop ended, and no call is left up (a few seconds).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/e2e.h"

namespace {

using simtest::ChildProcess;

TEST(DialEndToEnd, StoppedWhileDiallingKeepsItsReportAndBlamesNothing) {
  simtest::Modemsim sim({MP_MODEMSIM, "COM1=standard"});
  ASSERT_TRUE(sim.ready) << sim.Said();
  const std::string com1 = sim.urls["COM1"];
  ASSERT_EQ(::setenv("MODEMPROBE_COM1", com1.c_str(), 1), 0);
  const simtest::TempFolder folder("dial_e2e");
  ASSERT_TRUE(folder.Made());
  const std::string report = folder.File("dial.txt");
  ChildProcess callprobe({MP_CALLPROBE, "--batch", "--report", report, "Dial"});
  ASSERT_TRUE(callprobe.Started());
  std::string logged;
  bool dialling = false;
  while (std::optional<std::string> line = callprobe.ReadLine(30000)) {
    logged += *line + "\n";
    if (line->starts_with("Carrier Detect low before calling")) {
      dialling = true;
      break;
    }
  }
  ASSERT_TRUE(dialling) << logged << callprobe.Errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(callprobe.Pid(), SIGINT);
  const std::optional<int> status = callprobe.Wait(30000);
  ::unsetenv("MODEMPROBE_COM1");
  // A dial still under way when the program ended would connect by now.
  std::this_thread::sleep_for(std::chrono::seconds(9));
  const std::optional<std::vector<std::string>> calls = simtest::ModemsimCalls(sim.child, 5000);
  sim.child.Write("quit\n");
  sim.child.Wait(5000);
  ASSERT_TRUE(status.has_value()) << "still running 30 s after SIGINT";
  EXPECT_EQ(*status, 128 + SIGINT) << callprobe.Errors();
  logged += callprobe.Output(100);
  for (const char* blame : {"Check cables", "timed out", "not supported", "manual hang up"})
    EXPECT_EQ(logged.find(blame), std::string::npos) << logged;
  EXPECT_EQ(callprobe.Errors().find("No report was copied"), std::string::npos)
      << callprobe.Errors();
  std::ifstream in(report, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  std::string lf;
  for (char c : saved) {
    if (c != '\r') lf += c;
  }
  EXPECT_TRUE(lf.starts_with("Detecting modem\n")) << lf;
  EXPECT_NE(lf.find("Initing Phone\n"), std::string::npos) << lf;
  EXPECT_TRUE(logged.ends_with(lf)) << "report:\n" << lf << "\nlogged:\n" << logged;
  ASSERT_TRUE(calls.has_value());
  EXPECT_TRUE(calls->empty()) << calls->front();
}

}  // namespace
