// modemsim as a program: its options, the lines it prints, the commands it
// takes on standard input and the ways it stops. Real time and a real child
// process; every wait is bounded and the whole file runs in a few seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/device.h"
#include "platform/rfc2217_protocol.h"
#include "sim/exchange.h"
#include "sim/personality.h"
#include "tests/support/child_process.h"

namespace simtest {
namespace {

using namespace std::chrono_literals;

const std::string kModemsim = MP_MODEMSIM_PATH;

std::vector<std::string> Args(std::initializer_list<std::string> rest) {
  std::vector<std::string> v{kModemsim};
  v.insert(v.end(), rest);
  return v;
}

// What the platform's RFC 2217 client reports.
struct Sink : platform::CommSink {
  std::mutex mu;
  std::condition_variable cv;
  std::string data;
  win::DWORD status = 0;
  bool failed = false;
  void Received(const std::uint8_t* d, std::size_t n) override {
    std::lock_guard<std::mutex> l(mu);
    data.append(reinterpret_cast<const char*>(d), n);
    cv.notify_all();
  }
  void ModemStatusChanged(win::DWORD s) override {
    std::lock_guard<std::mutex> l(mu);
    status = s;
    cv.notify_all();
  }
  void LineError(win::DWORD) override {}
  void TransmitReady() override {}
  void Failed(win::DWORD) override {
    std::lock_guard<std::mutex> l(mu);
    failed = true;
    cv.notify_all();
  }
  // Waits for `text` and takes the data up to its end.
  bool Take(const std::string& text, std::chrono::milliseconds limit, std::string* got = nullptr) {
    std::unique_lock<std::mutex> l(mu);
    const bool ok = cv.wait_for(l, limit, [&] { return data.find(text) != std::string::npos; });
    const std::size_t end = ok ? data.find(text) + text.size() : data.size();
    if (got) *got = data.substr(0, end);
    data.erase(0, end);
    return ok;
  }
  bool WaitStatus(win::DWORD want, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, limit, [&] { return status == want; });
  }
  bool WaitFailed(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, limit, [&] { return failed; });
  }
};

// A running modemsim and the ports it printed.
struct Running : simtest::Modemsim {
  explicit Running(std::initializer_list<std::string> args) : Modemsim(Args(args), 3000) {}
};

std::uint16_t PortOf(const std::string& url) {
  return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

// A raw connection to a served port, once the negotiation offer has come.
int ConnectServed(const std::string& url) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(PortOf(url));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  pollfd p{fd, POLLIN, 0};
  char buffer[256];
  EXPECT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
  return fd;
}

enum class How { kQuit, kEndOfInput, kSigterm, kSigint };

void Stop(ChildProcess& child, How how) {
  switch (how) {
    case How::kQuit:
      child.Write("quit\n");
      break;
    case How::kEndOfInput:
      child.CloseInput();
      break;
    case How::kSigterm:
      kill(child.Pid(), SIGTERM);
      break;
    case How::kSigint:
      kill(child.Pid(), SIGINT);
      break;
  }
}

TEST(ModemsimProgram, HelpAndPersonalities) {
  ChildProcess help(Args({"--help"}));
  EXPECT_EQ(help.Wait(3000), 0);
  const std::string text = help.Output(100);
  EXPECT_EQ(text.rfind("Usage: modemsim [--base-port N] COMn=PERSONALITY[@NUMBER]...", 0), 0u)
      << text;
  for (const char* word : {"--personalities", "--service NUMBER", "power-cycle COMn", "calls",
                           "quit", sim::Exchange::kDefaultServiceNumber})
    EXPECT_NE(text.find(word), std::string::npos) << word;

  ChildProcess list(Args({"--personalities"}));
  EXPECT_EQ(list.Wait(3000), 0);
  std::istringstream lines(list.Output(100));
  std::vector<std::string> listed;
  for (std::string line; std::getline(lines, line);) listed.push_back(line);
  std::vector<std::string> expected;
  for (const auto& p : sim::Personalities()) expected.push_back(p.name + "\t" + p.description);
  EXPECT_EQ(listed, expected);
}

TEST(ModemsimProgram, BadArgumentsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "no modems given"},
      {{"COM1"}, "not COMn=PERSONALITY[@NUMBER]: COM1"},
      {{"LPT1=standard"}, "not COMn=PERSONALITY"},
      {{"COM0=standard"}, "bad port name in COM0=standard"},
      {{"COM256=standard"}, "bad port name"},
      {{"COMx=standard"}, "bad port name"},
      {{"COM1=nosuch"}, "unknown personality \"nosuch\""},
      {{"COM1=standard+nosuch@123"}, "unknown personality \"standard+nosuch\""},
      {{"COM1=standard", "COM1=echo"}, "COM1 given twice"},
      {{"COM1=standard@555-0199", "COM2=standard", "COM3=echo@5550199"},
       "COM1 and COM3 have the same number 5550199"},
      {{"COM1=standard", "--base-port"}, "--base-port needs a value"},
      {{"COM1=standard", "--base-port", "x"}, "bad --base-port \"x\""},
      {{"COM1=standard", "--base-port", "70000"}, "bad --base-port"},
      {{"COM1=standard", "--base-port", "99999999999"}, "bad --base-port"},
      {{"COM1=standard", "--service"}, "--service needs a value"},
      {{"COM1=standard", "--service", "abc"}, "no digits in service number \"abc\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{kModemsim};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess p(argv);
    EXPECT_EQ(p.Wait(3000), 2) << testing::PrintToString(c.args);
    EXPECT_NE(p.Errors(100).find(c.message), std::string::npos)
        << testing::PrintToString(c.args) << ": " << p.Errors();
    EXPECT_EQ(p.Output(), "") << "nothing served for " << testing::PrintToString(c.args);
  }
}

TEST(ModemsimProgram, ServesModemsAndTakesCommands) {
  Running sim({"--service", "1", "COM1=standard", "COM3=echo@555-0199"});
  ASSERT_TRUE(sim.ready) << sim.Said();
  // One line per modem, in the order given, then "ready".
  ASSERT_EQ(sim.lines.size(), 3u);
  EXPECT_EQ(sim.lines[0], "MODEMPROBE_COM1=" + sim.urls["COM1"]);
  EXPECT_EQ(sim.lines[1], "MODEMPROBE_COM3=" + sim.urls["COM3"]);
  EXPECT_NE(PortOf(sim.urls["COM1"]), PortOf(sim.urls["COM3"]));

  Sink sink;
  auto port = platform::MakeRfc2217Transport(sim.urls["COM1"]);
  ASSERT_EQ(port->Start(&sink), 0u);
  ASSERT_EQ(port->SetControlLines(true, true), 0u);
  EXPECT_TRUE(sink.WaitStatus(win::MS_CTS_ON | win::MS_DSR_ON, 2s)) << sink.status;
  auto send = [&](const std::string& text) {
    win::DWORD error = 0;
    EXPECT_EQ(
        port->Transmit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), error),
        text.size());
  };
  std::string got;
  send("AT\r");
  EXPECT_TRUE(sink.Take("OK\r\n", 2s, &got));
  EXPECT_EQ(got, "\r\nOK\r\n");

  const std::regex countLine(R"(\d+ call\(s\))");
  EXPECT_EQ(sim.Command("calls", countLine), std::vector<std::string>{"0 call(s)"});

  // A call to the service shows in "calls" once the digits are out (~1.1 s).
  send("ATD1\r");
  std::vector<std::string> calls;
  for (int i = 0; i < 40 && calls.size() != 2; ++i) {
    std::this_thread::sleep_for(100ms);
    calls = sim.Command("calls", countLine);
  }
  ASSERT_EQ(calls.size(), 2u) << testing::PrintToString(calls);
  EXPECT_TRUE(std::regex_match(calls[0], std::regex(R"(COM1 -> service 1 ringing for [01] s)")))
      << calls[0];
  EXPECT_EQ(calls[1], "1 call(s)");
  send("\r");  // a key while the call is set up abandons it
  EXPECT_TRUE(sink.Take("NO CARRIER\r\n", 2s));
  EXPECT_EQ(sim.Command("calls", countLine), std::vector<std::string>{"0 call(s)"});

  // The power switch: lines drop, then come back 2 s later.
  const std::regex any(".*");
  EXPECT_EQ(sim.Command("power-cycle COM1", any), std::vector<std::string>{"ok"});
  EXPECT_TRUE(sink.WaitStatus(0, 1s)) << sink.status;
  EXPECT_TRUE(sink.WaitStatus(win::MS_CTS_ON | win::MS_DSR_ON, 4s)) << sink.status;
  send("AT\r");
  EXPECT_TRUE(sink.Take("OK\r\n", 2s));

  EXPECT_EQ(sim.Command("power-cycle COM9", any), std::vector<std::string>{"error: no modem COM9"});
  const auto unknown = sim.Command("frobnicate", any);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].rfind("error: unknown command \"frobnicate\"", 0), 0u) << unknown[0];

  sim.child.Write("quit\n");
  EXPECT_EQ(sim.child.Wait(3000), 0);
  // The server went with it: our side sees a device failure, not a hang.
  EXPECT_TRUE(sink.WaitFailed(3s));
  port->Stop();
}

TEST(ModemsimStop, EveryWayToStopIsClean) {
  for (How how : {How::kQuit, How::kEndOfInput, How::kSigterm, How::kSigint}) {
    SCOPED_TRACE(static_cast<int>(how));
    Running sim({"COM2=standard"});
    ASSERT_TRUE(sim.ready) << sim.Said();
    // With a client connected, so that stopping must close it too.
    const int fd = ConnectServed(sim.urls["COM2"]);
    Stop(sim.child, how);
    EXPECT_EQ(sim.child.Wait(3000), 0);
    EXPECT_EQ(sim.child.Errors(), "");
    // The connection is closed in order: reads end.
    pollfd p{fd, POLLIN, 0};
    char buffer[256];
    ssize_t n = 1;
    for (int i = 0; i < 20 && n > 0; ++i) {
      if (::poll(&p, 1, 100) <= 0) continue;
      n = ::recv(fd, buffer, sizeof buffer, 0);
    }
    EXPECT_EQ(n, 0) << "connection still open";
    ::close(fd);
  }
}

// A client that sends without pause must not hold modemsim up when it is
// told to stop.
TEST(ModemsimStop, AtOnceWhileAClientFloods) {
  for (How how : {How::kQuit, How::kSigterm}) {
    SCOPED_TRACE(static_cast<int>(how));
    Running sim({"COM2=standard"});
    ASSERT_TRUE(sim.ready) << sim.Said();
    const int fd = ConnectServed(sim.urls["COM2"]);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
      // Command lines and line settings: each setting costs the server far
      // more than it costs us, so it falls behind for sure.
      std::vector<std::uint8_t> burst;
      while (burst.size() < 64 * 1024) {
        platform::rfc2217::AppendData(burst, reinterpret_cast<const std::uint8_t*>("AT\r"), 3);
        platform::rfc2217::AppendCommand32(burst, platform::rfc2217::command::kSetBaudRate, 9600);
      }
      while (flooding && ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) > 0) {
      }
    });
    std::this_thread::sleep_for(500ms);
    Stop(sim.child, how);
    const auto begin = ChildProcess::Clock::now();
    EXPECT_EQ(sim.child.Wait(3000), 0);
    EXPECT_LT(ChildProcess::Clock::now() - begin, 1s);
    flooding = false;
    ::shutdown(fd, SHUT_RDWR);
    flood.join();
    ::close(fd);
  }
}

// A line over 1024 bytes is refused whole, however the reads cut it: no
// part of it runs as a command, and the next line is read as usual.
TEST(ModemsimProgram, AnOverlongInputLineIsRefusedWhole) {
  Running sim({"COM1=standard"});
  ASSERT_TRUE(sim.ready) << sim.Said();
  const std::regex countLine(R"(\d+ call\(s\))");
  const std::string overlong[] = {
      std::string(1536, 'x') + "quit",  // dropped unseen once 1024 bytes were read
      std::string(1025, ' ') + "quit",  // complete in the buffer, but too long
  };
  for (const std::string& line : overlong) {
    sim.child.Write(line + "\n");
    EXPECT_EQ(sim.Command("calls", countLine), std::vector<std::string>{"0 call(s)"});
  }
  const std::string refused = "modemsim: input line longer than 1024 bytes ignored\n";
  EXPECT_EQ(sim.child.Errors(100), refused + refused);
  sim.child.Write("quit\n");
  EXPECT_EQ(sim.child.Wait(3000), 0);
}

TEST(ModemsimProgram, BasePortAndAPortInUse) {
  // A free port P from the system; then COM1 with --base-port P-1 serves on P.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int free = ntohs(a.sin_port);
  ASSERT_EQ(::listen(probe, 1), 0);  // held: modemsim cannot have it
  {
    ChildProcess busy(Args({"--base-port", std::to_string(free - 1), "COM1=standard"}));
    EXPECT_EQ(busy.Wait(3000), 1);
    EXPECT_NE(
        busy.Errors(100).find("modemsim: cannot serve COM1: 127.0.0.1:" + std::to_string(free)),
        std::string::npos)
        << busy.Errors();
    EXPECT_EQ(busy.Output().find("ready"), std::string::npos);
  }
  ::close(probe);
  Running sim({"--base-port", std::to_string(free - 1), "COM1=standard"});
  ASSERT_TRUE(sim.ready) << sim.Said();
  EXPECT_EQ(sim.urls["COM1"], "rfc2217://127.0.0.1:" + std::to_string(free));
  kill(sim.child.Pid(), SIGTERM);
  EXPECT_EQ(sim.child.Wait(3000), 0);
}

}  // namespace
}  // namespace simtest
