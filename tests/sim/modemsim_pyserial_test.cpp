// A peer we did not write: python3-serial's RFC 2217 client against modems
// served by modemsim (tests/sim/modemsim_pyserial_client.py does the talking
// and says "ok STEP" per step). One client runs a whole session on COM1
// while another opens COM2 many times in a row: the first notification has
// to come however the client's threads race at each open. Skipped when
// /usr/bin/python3 cannot import serial.rfc2217. Real time: about fifteen
// seconds, the call on COM1 and the opens of COM2 side by side.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/child_process.h"

namespace simtest {
namespace {

bool PythonSerialPresent() {
  return std::system("/usr/bin/python3 -c 'import serial.rfc2217' >/dev/null 2>&1") == 0;
}

struct Report {
  std::vector<std::string> steps;
  std::string failure;
};

// Reads a client's lines until it ends (each step waits at most 9 s on its
// own, a script at most 30 s), switching COM1 off and on when it asks.
Report Follow(ChildProcess& client, ChildProcess& sim) {
  Report report;
  const auto end = ChildProcess::Clock::now() + std::chrono::seconds(30);
  while (ChildProcess::Clock::now() < end) {
    auto line = client.ReadLine(10000);
    if (!line) break;
    if (*line == "power-cycle") {
      sim.Write("power-cycle COM1\n");
      EXPECT_EQ(sim.ReadLine(2000), "ok");
    } else if (line->rfind("ok ", 0) == 0) {
      report.steps.push_back(line->substr(3));
    } else {
      report.failure += *line + "\n";
    }
  }
  EXPECT_EQ(client.Wait(3000), 0) << report.failure << client.Errors();
  return report;
}

TEST(ModemsimPyserial, ClientSeesTheModemAndTheModemSeesTheClient) {
  if (!PythonSerialPresent()) GTEST_SKIP() << "python3-serial is not installed";
  simtest::Modemsim sim({MP_MODEMSIM_PATH, "--service", "7", "COM1=standard", "COM2=standard"},
                        3000);
  ASSERT_TRUE(sim.ready) << sim.Said();
  auto urls = sim.urls;
  ASSERT_FALSE(urls["COM1"].empty() || urls["COM2"].empty()) << sim.child.Errors();

  constexpr int kReopens = 20;
  ChildProcess reopener(
      {"/usr/bin/python3", MP_PYSERIAL_CLIENT, urls["COM2"], "--reopen", std::to_string(kReopens)});
  ChildProcess session({"/usr/bin/python3", MP_PYSERIAL_CLIENT, urls["COM1"], "7"});
  const Report whole = Follow(session, sim.child);
  EXPECT_EQ(whole.failure, "");
  EXPECT_EQ(whole.steps,
            (std::vector<std::string>{"AT", "DTR", "RTS", "CD DSR", "CTS", "Welcome", "hang-up"}));
  const Report reopens = Follow(reopener, sim.child);
  EXPECT_EQ(reopens.failure, "");
  EXPECT_EQ(reopens.steps, std::vector<std::string>(kReopens, "reopen"));
  sim.child.Write("quit\n");
  EXPECT_EQ(sim.child.Wait(3000), 0);
}

}  // namespace
}  // namespace simtest
