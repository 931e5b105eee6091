// Real time, end to end: lineprobe --batch runs the Saving Settings test
// against modemsim over RFC 2217 on loopback, with a power cycle of the modem
// while the message box waits at a (pseudo-)terminal for Enter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e.h"

namespace {

using simtest::ChildProcess;
using Clock = std::chrono::steady_clock;

void WriteText(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(LineprobeEndToEnd, SavingSettingsTestAgainstModemsim) {
  // modemsim with a standard modem on COM1 and the answering service.
  simtest::Modemsim sim({MP_MODEMSIM, "COM1=standard"});
  ASSERT_TRUE(sim.ready) << sim.Said();

  // lineprobe, its standard input a terminal so that the box waits for Enter.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const simtest::TempFolder folder("lineprobe_e2e");
  ASSERT_TRUE(folder.Made());
  const std::string report = folder.File("settings report.txt");

  ChildProcess lineprobe(
      {MP_LINEPROBE, "--batch", "Detect/19200", "Saving Settings Test", "--report", report},
      {.ports = std::vector<std::string>{"MODEMPROBE_COM1=" + sim.urls["COM1"]}, .input = slave});
  ASSERT_TRUE(lineprobe.Started());
  ::close(slave);

  bool cycled = false;
  std::optional<int> status;
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  while (!status && Clock::now() < deadline) {
    if (!cycled && lineprobe.Errors(20).find("press Enter") != std::string::npos) {
      cycled = true;
      // The person switches the modem off and on, waits, and presses Enter.
      sim.child.Write("power-cycle COM1\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      WriteText(master, "\n");
    }
    status = lineprobe.Wait(20);
  }
  if (!status) status = lineprobe.Wait(5000);
  const std::string stdoutText = lineprobe.Output(100);
  const std::string stderrText = lineprobe.Errors();
  ::close(master);
  sim.child.Write("quit\n");
  EXPECT_EQ(sim.child.Wait(5000), std::optional<int>(0));

  EXPECT_EQ(status, std::optional<int>(0)) << stderrText;
  EXPECT_TRUE(cycled) << stderrText;
  EXPECT_NE(
      stderrText.find("Action Required: Please cycle power on modem, press OK when modem fully "
                      "powered up. ("),
      std::string::npos)
      << stderrText;
  for (const char* line : {"Modem detected at 19200\n", "Detected modem after power cycle.\n",
                           "Dial Timeout set to 50 Seconds\n"}) {
    EXPECT_NE(stdoutText.find(line), std::string::npos) << line << "\n" << stdoutText;
  }
  // Read-backs 1 to 4 all found the values.
  std::size_t checked = 0;
  for (auto p = stdoutText.find("Dial Time out setting checked"); p != std::string::npos;
       p = stdoutText.find("Dial Time out setting checked", p + 1)) {
    ++checked;
  }
  EXPECT_EQ(checked, 4u) << stdoutText;
  EXPECT_TRUE(stdoutText.ends_with(
      "Settings Test Version 1.10\nTest Finished, results copied to clipboard\n"))
      << stdoutText;

  std::ifstream in(report, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  // The test found the detection made by the first action and made none of its own.
  EXPECT_TRUE(saved.starts_with("\r\n\r\nIndicated supports writing of settings\r\n")) << saved;
  EXPECT_TRUE(saved.ends_with("\r\nSettings Test Version 1.10\r\n")) << saved;
}

}  // namespace
