// A peer we did not write: python3-serial's RFC 2217 client against a modem
// served by modemsim (tests/sim/modemsim_pyserial_client.py does the talking
// and says "ok STEP" per step). Skipped when /usr/bin/python3 cannot import
// serial.rfc2217. Real time: about ten seconds, most of it the call.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/sim/child_process.h"

namespace simtest {
namespace {

bool PythonSerialPresent() {
  return std::system("/usr/bin/python3 -c 'import serial.rfc2217' >/dev/null 2>&1") == 0;
}

TEST(ModemsimPyserial, ClientSeesTheModemAndTheModemSeesTheClient) {
  if (!PythonSerialPresent()) GTEST_SKIP() << "python3-serial is not installed";
  ChildProcess sim({MP_MODEMSIM_PATH, "--service", "7", "COM1=standard"});
  const std::string url = simtest::ReadModemsimStart(sim, 3000).urls["COM1"];
  ASSERT_FALSE(url.empty()) << sim.Errors();

  ChildProcess client({"/usr/bin/python3", MP_PYSERIAL_CLIENT, url, "7"});
  std::vector<std::string> steps;
  std::string failure;
  // Each step waits at most 9 s on its own; the whole script at most 30 s.
  const auto end = ChildProcess::Clock::now() + std::chrono::seconds(30);
  while (ChildProcess::Clock::now() < end) {
    auto line = client.ReadLine(10000);
    if (!line) break;
    if (*line == "power-cycle") {
      sim.Write("power-cycle COM1\n");
      EXPECT_EQ(sim.ReadLine(2000), "ok");
    } else if (line->rfind("ok ", 0) == 0) {
      steps.push_back(line->substr(3));
    } else {
      failure += *line + "\n";
    }
  }
  EXPECT_EQ(client.Wait(3000), 0) << failure << client.Errors();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(steps,
            (std::vector<std::string>{"AT", "DTR", "RTS", "CD DSR", "CTS", "Welcome", "hang-up"}));
  sim.Write("quit\n");
  EXPECT_EQ(sim.Wait(3000), 0);
}

}  // namespace
}  // namespace simtest
