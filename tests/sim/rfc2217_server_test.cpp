// The RFC 2217 server on loopback, spoken to by the platform's own client
// transport and by a raw socket. Real time (the server is a real-time
// component), a fraction of a second per test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/device.h"
#include "platform/rfc2217_protocol.h"
#include "sim/rfc2217_server.h"

namespace {

using namespace std::chrono_literals;
namespace rfc = platform::rfc2217;

// Collects what the client transport reports.
struct Sink : platform::CommSink {
  std::mutex mu;
  std::condition_variable cv;
  std::string data;
  win::DWORD status = 0;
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
  void Failed(win::DWORD) override {}
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, limit, [&] { return data.find(text) != std::string::npos; });
  }
  bool WaitStatus(win::DWORD want, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, limit, [&] { return status == want; });
  }
};

struct Served : testing::Test {
  sim::SimExchange host;
  sim::Rfc2217Server server{host, "COM1"};
  Served() {
    host.With([](sim::Exchange& ex) {
      ex.AddModem("COM1", *sim::FindPersonality("standard"));
      return 0;
    });
    std::string error;
    EXPECT_TRUE(server.Start(0, error)) << error;
  }
  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(server.Port()); }

  // A raw telnet client.
  int Connect() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.Port());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }
  static void Send(int fd, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  // What arrives within `ms`, and "<closed>" when the server hung up.
  static std::string ReadFor(int fd, std::chrono::milliseconds ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + ms;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char b[512];
        ssize_t n = ::recv(fd, b, sizeof b, 0);
        if (n <= 0) {
          got += "<closed>";
          break;
        }
        got.append(b, static_cast<std::size_t>(n));
      }
    }
    return got;
  }
  static std::string Notify(std::uint8_t state) {
    std::vector<std::uint8_t> msg;
    rfc::AppendCommand(msg, rfc::command::kNotifyModemState + rfc::command::kServerOffset, state);
    return std::string(msg.begin(), msg.end());
  }
  // WILL BINARY, DO BINARY, WILL SGA, DO SGA, DO COM-PORT.
  const std::string kHello{"\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03\xff\xfd\x2c", 15};
};

TEST_F(Served, PlatformClientTalksToTheModem) {
  Sink sink;
  auto t = platform::MakeRfc2217Transport(Url());
  ASSERT_EQ(t->Start(&sink), 0u);
  win::DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 38400;
  dcb.ByteSize = 8;
  dcb.Parity = win::NOPARITY;
  dcb.StopBits = win::ONESTOPBIT;
  EXPECT_EQ(t->Configure(dcb), 0u);
  EXPECT_EQ(t->SetControlLines(true, true), 0u);
  EXPECT_TRUE(sink.WaitStatus(win::MS_CTS_ON | win::MS_DSR_ON, 2s));
  const std::string cmd = "AT I3\r\n";
  win::DWORD error = 0;
  EXPECT_EQ(t->Transmit(reinterpret_cast<const std::uint8_t*>(cmd.data()), cmd.size(), error),
            cmd.size());
  EXPECT_TRUE(sink.WaitFor("OK\r\n", 2s)) << sink.data;
  EXPECT_EQ(sink.data, "\r\nSIM-33600 data/fax modem\r\n\r\nOK\r\n");

  // A line change travels as NOTIFY-MODEMSTATE.
  host.With([](sim::Exchange& ex) {
    ex.FindModem("COM1")->PowerOff();
    return 0;
  });
  EXPECT_TRUE(sink.WaitStatus(0, 2s));
  t->Stop();
  // Closing the connection closes the port: DTR and RTS drop.
  for (int i = 0; i < 100; ++i) {
    if (!host.With([](sim::Exchange& ex) { return ex.FindModem("COM1")->Dtr(); })) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(host.With([](sim::Exchange& ex) { return ex.FindModem("COM1")->Dtr(); }));
}

// A program that closes the port and opens it again at once: its last bytes
// and its hang-up reach the server together, and the new connection must
// find the port free every time.
TEST_F(Served, AReopenRightAfterACloseWithOutputIsServed) {
  const std::string cmd = "AT\r";
  for (int i = 0; i < 50; ++i) {
    Sink sink;
    auto t = platform::MakeRfc2217Transport(Url());
    ASSERT_EQ(t->Start(&sink), 0u) << "reopen " << i;
    win::DWORD error = 0;
    t->Transmit(reinterpret_cast<const std::uint8_t*>(cmd.data()), cmd.size(), error);
    t->Stop();
  }
}

// Raw telnet: refusals are not answered with refusals, unknown options are
// refused once, and a second client is told the port is in use, which the
// platform's client reports as a port in use.
TEST_F(Served, NegotiationNeverLoopsAndOneClientAtATime) {
  int fd = Connect();
  EXPECT_EQ(ReadFor(fd, 200ms), kHello);

  std::vector<std::uint8_t> msg;
  rfc::AppendOption(msg, rfc::telnet::kWont, 5);  // refusal of what was never asked: no answer
  rfc::AppendOption(msg, rfc::telnet::kDont, 5);
  rfc::AppendOption(msg, rfc::telnet::kWill, 24);  // unknown: refused once
  Send(fd, msg);
  EXPECT_EQ(ReadFor(fd, 200ms), "\xff\xfe\x18");

  msg.clear();
  rfc::AppendOption(msg, rfc::telnet::kWill, rfc::option::kComPort);  // agrees: first NOTIFY
  rfc::AppendData(msg, reinterpret_cast<const std::uint8_t*>("AT\r"), 3);
  Send(fd, msg);
  // CTS and DSR; DTR is low (never set), so &D2 ignores the command.
  EXPECT_EQ(ReadFor(fd, 300ms), Notify(rfc::modemstate::kCts | rfc::modemstate::kDsr));

  int second = Connect();
  EXPECT_EQ(ReadFor(second, 300ms), "port in use\r\n<closed>");
  ::close(second);

  Sink sink;
  auto t = platform::MakeRfc2217Transport(Url());
  EXPECT_EQ(t->Start(&sink), static_cast<win::DWORD>(win::ERROR_ACCESS_DENIED));
  t->Stop();
  ::close(fd);
}

// A client that took our DO COM-PORT-OPTION for the answer to a WILL it had
// not sent yet never sends that WILL, only its commands. Its first command
// agrees to the option: the line state comes once, then every change.
TEST_F(Served, AFirstCommandWithoutWillAgreesToComPort) {
  int fd = Connect();
  EXPECT_EQ(ReadFor(fd, 200ms), kHello);
  std::vector<std::uint8_t> msg;
  rfc::AppendOption(msg, rfc::telnet::kDo, rfc::option::kBinary);
  rfc::AppendOption(msg, rfc::telnet::kWill, rfc::option::kBinary);
  rfc::AppendOption(msg, rfc::telnet::kDo, rfc::option::kEcho);
  rfc::AppendOption(msg, rfc::telnet::kDo, rfc::option::kComPort);
  rfc::AppendCommand32(msg, rfc::command::kSetBaudRate, 19200);
  Send(fd, msg);
  std::vector<std::uint8_t> want;
  rfc::AppendOption(want, rfc::telnet::kWont, rfc::option::kEcho);
  rfc::AppendOption(want, rfc::telnet::kWont, rfc::option::kComPort);
  rfc::AppendCommand(want, rfc::command::kNotifyModemState + rfc::command::kServerOffset,
                     std::uint8_t{rfc::modemstate::kCts | rfc::modemstate::kDsr});
  rfc::AppendCommand32(want, rfc::command::kSetBaudRate + rfc::command::kServerOffset, 19200);
  EXPECT_EQ(ReadFor(fd, 300ms), std::string(want.begin(), want.end()));

  host.With([](sim::Exchange& ex) {
    ex.FindModem("COM1")->PowerOff();
    return 0;
  });
  EXPECT_EQ(ReadFor(fd, 300ms), Notify(rfc::modemstate::kDeltaCts | rfc::modemstate::kDeltaDsr));
  ::close(fd);
}

}  // namespace
