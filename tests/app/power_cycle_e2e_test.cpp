// Real time: lineprobe --batch runs the Saving Settings test against
// modemsim, and --power-cycle-command really switches the simulated modem
// off and on through scripts/modemsim-ctl.sh. A standard modem keeps its
// stored profile across it; a forgetful one shows that the power did go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/e2e.h"

namespace {

using simtest::ChildProcess;

struct PowerCase {
  const char* personality;
  const char* afterPowerCycle;  // the read-back of S7 after it
};

class PowerCycleCommand : public testing::TestWithParam<PowerCase> {};

TEST_P(PowerCycleCommand, TheTestsRequestCyclesTheSimulatedModem) {
  const simtest::TempFolder folder("power_e2e");
  ASSERT_TRUE(folder.Made());
  const std::string fifo = folder.File("sim-in");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // modemsim reads its commands from the FIFO, as scripts/run.sh starts it.
  // Held open for writing (read-write: the open does not wait for modemsim),
  // so its input never ends.
  const int keepOpen = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(keepOpen, 0);
  simtest::Modemsim sim({"/bin/sh", "-c", "exec \"$0\" COM1=\"$1\" <\"$2\"", MP_MODEMSIM,
                         GetParam().personality, fifo});
  ASSERT_TRUE(sim.ready) << sim.Said();
  ::setenv("MODEMPROBE_COM1", sim.urls.at("COM1").c_str(), 1);
  ChildProcess lineprobe({MP_LINEPROBE, "--batch", "--power-cycle-command",
                          std::string("bash ") + MP_MODEMSIM_CTL + " " + fifo + " power-cycle COM1",
                          "Detect/19200", "Saving Settings Test"});
  ::unsetenv("MODEMPROBE_COM1");
  lineprobe.CloseInput();
  EXPECT_EQ(lineprobe.Wait(120000), 0);
  const std::string log = lineprobe.Output(100);
  ::close(keepOpen);

  const std::size_t cycled = log.find("Detected modem after power cycle.\n");
  ASSERT_NE(cycled, std::string::npos) << log << lineprobe.Errors();
  EXPECT_NE(log.find(GetParam().afterPowerCycle, cycled), std::string::npos) << log;
  EXPECT_NE(log.find("Settings Test Version 1.10"), std::string::npos);
  // modemsim was told, and said so.
  EXPECT_NE(sim.child.Output(100).find("ok\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Batch, PowerCycleCommand,
                         testing::Values(PowerCase{"standard", "Dial Time out setting checked"},
                                         PowerCase{"forgetful",
                                                   "Did not get correct dial timeout (S7) value"}),
                         [](const auto& param) { return std::string(param.param.personality); });

}  // namespace
