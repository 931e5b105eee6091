// Real time, end to end: answerprobe serves as the base. One modemsim
// exchange holds two modems; answerprobe --batch serves on COM2 (number 200)
// and callprobe --batch dials it three times from COM1. A stop signal ends
// the service as Exit does: the log then holds each call and the count.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "tests/support/e2e.h"

namespace {

using simtest::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 3;

// Reads `child`'s lines into `log` until one starts with `prefix` (true) or
// `ms` have passed or the child ended (false).
bool ReadUntil(ChildProcess& child, std::string& log, const std::string& prefix, int ms) {
  const auto by = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < by) {
    const std::optional<std::string> line = child.ReadLine(500);
    if (!line) {
      if (child.Wait(0).has_value()) return false;
      continue;
    }
    log += *line + "\n";
    if (line->rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::size_t Count(const std::string& text, const std::regex& line) {
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
}

TEST(BaseServiceEndToEnd, AnswerprobeServesThreeCallsUntilStopped) {
  simtest::Modemsim sim({MP_MODEMSIM, "COM1=standard@100", "COM2=standard@200"});
  ASSERT_TRUE(sim.ready) << sim.Said();
  std::map<std::string, std::string> urls = sim.urls;
  const std::string com1 = urls["COM1"], com2 = urls["COM2"];
  ASSERT_FALSE(com1.empty()) << "modemsim said no more: " << sim.child.Errors();
  ASSERT_FALSE(com2.empty());

  // The children inherit our environment: each gets only its own port.
  const auto started = Clock::now();
  ::unsetenv("MODEMPROBE_COM1");
  ASSERT_EQ(::setenv("MODEMPROBE_COM2", com2.c_str(), 1), 0);
  ChildProcess answer(
      {MP_ANSWERPROBE, "--batch", "Port/COM2", "Wait For Connection/Serve As Base"});
  ::unsetenv("MODEMPROBE_COM2");
  ASSERT_TRUE(answer.Started());
  std::string answerLog;
  ASSERT_TRUE(ReadUntil(answer, answerLog, "Base service: answering every call", 30000))
      << answerLog << answer.Output() << answer.Errors();

  for (int n = 1; n <= kCalls; ++n) {
    ASSERT_EQ(::setenv("MODEMPROBE_COM1", com1.c_str(), 1), 0);
    ChildProcess call(
        {MP_CALLPROBE, "--batch", "Port/COM1", "--phone", "200", "File/Phone Number", "Dial"});
    ::unsetenv("MODEMPROBE_COM1");
    ASSERT_TRUE(call.Started());
    // Ring 3 comes about 14 s after the dial, the hang-up some 10 s later.
    const std::optional<int> status = call.Wait(120000);
    const std::string callLog = call.Output(100);
    ASSERT_EQ(status, std::optional<int>(0)) << "call " << n << ":\n" << callLog << call.Errors();
    EXPECT_NE(callLog.find("Got Welcome message from server\n"), std::string::npos) << callLog;
    // The service has seen the hang-up and makes the modem ready again
    // before the next dial rings.
    ASSERT_TRUE(
        ReadUntil(answer, answerLog, "Call " + std::to_string(n) + ": caller hung up", 30000))
        << answerLog << answer.Errors();
  }

  ASSERT_EQ(::kill(answer.Pid(), SIGTERM), 0);
  const std::optional<int> answerStatus = answer.Wait(30000);
  answerLog += answer.Output(100);
  const std::string answerErrors = answer.Errors();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  sim.child.Write("quit\n");
  EXPECT_EQ(sim.child.Wait(5000), std::optional<int>(0));
  RecordProperty("wall_seconds", std::to_string(seconds));
  std::cout << "three calls served in " << seconds << " s of real time\n";

  ASSERT_TRUE(answerStatus.has_value()) << "answerprobe still running:\n" << answerLog;
  EXPECT_EQ(*answerStatus, 128 + SIGTERM) << answerErrors;
  EXPECT_EQ(Count(answerLog, std::regex(R"(Call [1-3] at \d\d:\d\d:\d\d: CONNECT \d+)")), 3u)
      << answerLog;
  EXPECT_EQ(
      Count(answerLog, std::regex(R"(Call [1-3]: lines at answer CTS high, DSR high, CD high\n)")),
      3u)
      << answerLog;
  EXPECT_EQ(Count(answerLog, std::regex(R"(Call [1-3]: caller hung up after \d+ s\n)")), 3u)
      << answerLog;
  EXPECT_NE(answerLog.find("\nBase service ended: 3 calls served, 0 failed\n"), std::string::npos)
      << answerLog;
  EXPECT_NE(answerErrors.find("Base service: \u2714 Passed \u2013 3 calls served, 0 failed"),
            std::string::npos)
      << answerErrors;
}

}  // namespace
