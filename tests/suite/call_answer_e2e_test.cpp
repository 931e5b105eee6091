// Real time, end to end: the suite calls itself. One modemsim exchange holds
// two modems with their own numbers; answerprobe --batch waits on COM1 (number
// 200) and callprobe --batch dials it from COM2. Each program sees only the
// port it uses. The call must reach answerprobe, not the exchange's own
// answering service, so callprobe dials 200 rather than its default number.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "tests/support/e2e.h"

namespace {

using simtest::ChildProcess;
using Clock = std::chrono::steady_clock;

// Every line of `lines` in `text`, in that order; the first one missing, or
// an empty text.
std::string MissingInOrder(const std::string& text, std::initializer_list<const char*> lines) {
  std::size_t from = 0;
  for (const char* line : lines) {
    const std::size_t at = text.find(std::string(line) + "\n", from);
    if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return line;
    from = at + 1;
  }
  return {};
}

TEST(SuiteEndToEnd, CallprobeCallsAnswerprobeThroughModemsim) {
  simtest::Modemsim sim({MP_MODEMSIM, "COM1=standard@200", "COM2=standard@300"});
  ASSERT_TRUE(sim.ready) << sim.Said();
  std::map<std::string, std::string> urls = sim.urls;
  const std::string com1 = urls["COM1"], com2 = urls["COM2"];
  ASSERT_FALSE(com1.empty()) << "modemsim said no more: " << sim.child.Errors();
  ASSERT_FALSE(com2.empty());
  const simtest::TempFolder folder("suite_e2e");
  ASSERT_TRUE(folder.Made());
  const std::string report = folder.File("answer report.txt");

  // The children inherit our environment: each gets only its own port.
  const auto started = Clock::now();
  ::unsetenv("MODEMPROBE_COM2");
  ASSERT_EQ(::setenv("MODEMPROBE_COM1", com1.c_str(), 1), 0);
  ChildProcess answer(
      {MP_ANSWERPROBE, "--batch", "Port/COM1", "Wait For Connection/Normaly", "--report", report});
  ::unsetenv("MODEMPROBE_COM1");
  ASSERT_TRUE(answer.Started());

  // Calls only once the answering modem is set to auto-answer.
  std::string answerLog;
  bool waiting = false;
  const auto waitingBy = Clock::now() + std::chrono::seconds(30);
  while (!waiting && Clock::now() < waitingBy) {
    const std::optional<std::string> line = answer.ReadLine(500);
    if (!line) {
      if (answer.Wait(0).has_value()) break;  // ended before it waited
      continue;
    }
    answerLog += *line + "\n";
    waiting = *line == "Waiting for connection (10 minute time out)";
  }
  ASSERT_TRUE(waiting) << answerLog << answer.Output() << answer.Errors();
  const double waitingAfter = std::chrono::duration<double>(Clock::now() - started).count();

  ASSERT_EQ(::setenv("MODEMPROBE_COM2", com2.c_str(), 1), 0);
  ChildProcess call(
      {MP_CALLPROBE, "--batch", "Port/COM2", "--phone", "200", "File/Phone Number", "Dial"});
  ::unsetenv("MODEMPROBE_COM2");
  ASSERT_TRUE(call.Started());

  // Ring 3 comes about 14 s after the dial, the hang-up some 10 s later.
  const std::optional<int> callStatus = call.Wait(120000);
  const std::optional<int> answerStatus = answer.Wait(60000);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  sim.child.Write("quit\n");
  EXPECT_EQ(sim.child.Wait(5000), std::optional<int>(0));

  answerLog += answer.Output(100);
  const std::string callLog = call.Output(100);
  ASSERT_TRUE(callStatus.has_value()) << "callprobe still running:\n" << callLog;
  ASSERT_TRUE(answerStatus.has_value()) << "answerprobe still running:\n" << answerLog;
  EXPECT_EQ(*callStatus, 0) << call.Errors();
  EXPECT_EQ(*answerStatus, 0) << answer.Errors();
  RecordProperty("wall_seconds", std::to_string(seconds));
  std::cout << "answerprobe waited after " << waitingAfter << " s; the whole run took " << seconds
            << " s of real time\n";

  EXPECT_EQ(MissingInOrder(callLog,
                           {"Dialing 200", "Carrier Detect low before calling, expected.",
                            "Dialed and Connected", "Carrier Detect high after calling, expected",
                            "Got Welcome message from server", "Hang up, takes upto 15 seconds",
                            "Dialer Version 1.00"}),
            "")
      << callLog;
  EXPECT_EQ(callLog.find("Did not get Welcome"), std::string::npos) << callLog;

  EXPECT_EQ(
      MissingInOrder(answerLog,
                     {"Normal Test", "Modem Reset", "Auto answer setting accepted, expected",
                      "Waiting for connection (10 minute time out)", "Ring line raised",
                      "Got RING message", "CD line raised", "Got Connect message",
                      "Carrier Detect high after answering, expected.", "Sending Welcome String.",
                      "Wating for other modem to hang up", "CD line lowered", "Modem Hung Up",
                      "Carrier Detect low after hang up, expected.", "Base Test Version 1.00",
                      "Test Finished, results copied to clipboard"}),
      "")
      << answerLog;
  // Auto-answer on the third ring: three rings before the connect.
  const std::string beforeConnect = answerLog.substr(0, answerLog.find("Got Connect message"));
  std::size_t rings = 0;
  for (auto p = beforeConnect.find("Ring line raised\n"); p != std::string::npos;
       p = beforeConnect.find("Ring line raised\n", p + 1)) {
    ++rings;
  }
  EXPECT_EQ(rings, 3u) << answerLog;

  std::ifstream in(report, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(saved.find("\r\nSending Welcome String.\r\n"), std::string::npos) << saved;
  EXPECT_TRUE(
      saved.ends_with("\r\nModem Hung Up\r\nCarrier Detect low after hang up, expected.\r\n"
                      "DSR high after hang up, expected.\r\nBase Test Version 1.00\r\n"))
      << saved;
}

}  // namespace
