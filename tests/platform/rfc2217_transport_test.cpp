// The RFC 2217 client transport against a small in-test server on loopback:
// negotiation, line settings, data with byte 255, modem-state notifications
// as comm events, lost connections and servers that never finish.
//
// Network peers keep real time, so these tests run on the real clock; every
// wait is bounded, and the time-out cases use short bounds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/device_rfc2217.h"
#include "platform/rfc2217_protocol.h"
#include "platform/win32.h"
#include "tests/support/mapped_port.h"

using namespace win;
using testsupport::MappedPort;
using testsupport::OpenCom;
using testsupport::StoredDcb;
namespace rfc = platform::rfc2217;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWaitMs = 2000;  // upper bound only

// ---------------------------------------------------------------------------
// A tiny RFC 2217 server: one connection, answers the client's requests the
// way its Behaviour says, records what it got, and sends what the test asks.
class FakeServer : private rfc::ParserEvents {
 public:
  struct Behaviour {
    bool acceptComPort = true;            // DO COM-PORT-OPTION, else DONT
    bool silent = false;                  // answers nothing at all
    bool notifyOnMask = true;             // first NOTIFY-MODEMSTATE after SET-MODEMSTATE-MASK
    bool closeOnComPort = false;          // hangs up instead of answering WILL COM-PORT-OPTION
    std::uint8_t firstModemState = 0x33;  // CTS and DSR on, both marked changed
    bool offerOtherOptions = false;       // WILL ECHO and DO TERMINAL-TYPE at connect
    const char* busyText = nullptr;       // says this at connect and hangs up (port in use)
  };

  struct Command {
    std::uint8_t code;
    Bytes value;
    bool operator==(const Command&) const = default;
  };

  explicit FakeServer(Behaviour behaviour) : behaviour_(behaviour) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 4);
    socklen_t length = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }

  ~FakeServer() {
    stop_ = true;
    thread_.join();
    if (conn_ >= 0) close(conn_);
    close(listen_);
  }

  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  void SendRaw(const Bytes& bytes) {
    std::lock_guard lock(sendMu_);
    if (conn_ >= 0) send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void SendData(const std::string& text) {
    Bytes out;
    rfc::AppendData(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    SendRaw(out);
  }
  void SendModemState(std::uint8_t state) {
    Bytes out;
    rfc::AppendCommand(out, rfc::command::kNotifyModemState + rfc::command::kServerOffset, state);
    SendRaw(out);
  }
  // Stops reading, so that the client's output backs up.
  void PauseReading() { paused_ = true; }
  void ResumeReading() { paused_ = false; }
  // Hangs up; the descriptor itself is closed by the server thread (or the
  // destructor), never under a recv of that thread.
  void CloseConnection() {
    std::lock_guard lock(sendMu_);
    if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
  }

  // Each waits (bounded) until so much has been recorded.
  bool WaitForData(std::size_t size) {
    return WaitFor([&] { return data_.size() >= size; });
  }
  bool WaitForCommands(std::size_t count) {
    return WaitFor([&] { return commands_.size() >= count; });
  }
  bool WaitForOptions(std::size_t count) {
    return WaitFor([&] { return options_.size() >= count; });
  }

  std::string Data() {
    std::lock_guard lock(mu_);
    return data_;
  }
  std::vector<Command> Commands() {
    std::lock_guard lock(mu_);
    return commands_;
  }
  std::vector<std::pair<int, int>> Options() {
    std::lock_guard lock(mu_);
    return options_;
  }
  void ClearRecords() {
    std::lock_guard lock(mu_);
    commands_.clear();
    options_.clear();
    data_.clear();
  }

 private:
  bool WaitFor(const std::function<bool()>& ready) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), ready);
  }

  void Run() {
    while (!stop_ && conn_ < 0) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(sendMu_);
        conn_ = c;
      }
    }
    if (behaviour_.busyText != nullptr) {
      SendData(behaviour_.busyText);
      CloseConnection();
    }
    if (behaviour_.offerOtherOptions) {
      Bytes hello;
      rfc::AppendOption(hello, rfc::telnet::kWill, rfc::option::kEcho);
      rfc::AppendOption(hello, rfc::telnet::kDo, 24);  // terminal type
      SendRaw(hello);
    }
    std::uint8_t buffer[4096];
    while (!stop_) {
      int fd;
      {
        std::lock_guard lock(sendMu_);
        fd = conn_;
      }
      if (fd < 0) return;
      if (paused_) {
        usleep(5000);
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) {
        if (n < 0 && errno == EAGAIN) continue;
        return;
      }
      if (!behaviour_.silent) parser_.Feed(buffer, static_cast<std::size_t>(n), *this);
    }
  }

  void OnData(const std::uint8_t* data, std::size_t size) override {
    std::lock_guard lock(mu_);
    data_.append(reinterpret_cast<const char*>(data), size);
    cv_.notify_all();
  }

  void OnOption(std::uint8_t verb, std::uint8_t option) override {
    {
      std::lock_guard lock(mu_);
      options_.emplace_back(verb, option);
      cv_.notify_all();
    }
    Bytes reply;
    if (verb == rfc::telnet::kWill && option == rfc::option::kComPort) {
      if (behaviour_.closeOnComPort) {
        CloseConnection();
        return;
      }
      rfc::AppendOption(reply, behaviour_.acceptComPort ? rfc::telnet::kDo : rfc::telnet::kDont,
                        option);
    } else if (verb == rfc::telnet::kWill &&
               (option == rfc::option::kBinary || option == rfc::option::kSga)) {
      rfc::AppendOption(reply, rfc::telnet::kDo, option);
    } else if (verb == rfc::telnet::kDo &&
               (option == rfc::option::kBinary || option == rfc::option::kSga)) {
      rfc::AppendOption(reply, rfc::telnet::kWill, option);
    }
    if (!reply.empty()) SendRaw(reply);
  }

  void OnComPortCommand(std::uint8_t code, const std::uint8_t* value, std::size_t size) override {
    {
      std::lock_guard lock(mu_);
      commands_.push_back(Command{code, Bytes(value, value + size)});
      cv_.notify_all();
    }
    Bytes reply;
    rfc::AppendCommand(reply, static_cast<std::uint8_t>(code + rfc::command::kServerOffset), value,
                       size);
    SendRaw(reply);
    if (code == rfc::command::kSetModemStateMask && behaviour_.notifyOnMask) {
      SendModemState(behaviour_.firstModemState);
    }
  }

  const Behaviour behaviour_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::mutex sendMu_;
  int conn_ = -1;  // guarded by sendMu_
  rfc::Parser parser_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string data_;
  std::vector<Command> commands_;
  std::vector<std::pair<int, int>> options_;
};

// ---------------------------------------------------------------------------

FakeServer::Command Cmd(std::uint8_t code, Bytes value) { return {code, std::move(value)}; }

std::vector<std::uint8_t> ControlsOf(const std::vector<FakeServer::Command>& commands) {
  std::vector<std::uint8_t> controls;
  for (const auto& c : commands) {
    if (c.code == rfc::command::kSetControl && c.value.size() == 1) controls.push_back(c.value[0]);
  }
  return controls;
}

// A sink for transports started directly, without a comm object.
struct CountingSink : platform::CommSink {
  void Received(const std::uint8_t*, std::size_t) override {}
  void ModemStatusChanged(DWORD status) override { lastStatus = status; }
  void LineError(DWORD) override {}
  void TransmitReady() override {}
  void Failed(DWORD) override { ++failed; }
  DWORD lastStatus = 0;
  int failed = 0;
};

// A port on COM5 connected to a FakeServer.
class Rfc2217Port : public ::testing::Test {
 protected:
  void Open(FakeServer::Behaviour behaviour = {}) {
    server_ = std::make_unique<FakeServer>(behaviour);
    map_ = std::make_unique<MappedPort>(5, server_->Url());
    port_ = OpenCom(5);
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 100, 1000};  // reads return what is there
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }
  void TearDown() override {
    if (port_ != nullptr && port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }

  std::string ReadPort(std::size_t count) {
    std::string got;
    const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (got.size() < count && Clock::now() < end) {
      char buffer[256];
      DWORD n = 0;
      if (!ReadFile(port_, buffer, sizeof buffer, &n, nullptr)) break;
      got.append(buffer, n);
      if (n == 0) usleep(1000);
    }
    return got;
  }

  // Starts a WaitCommEvent, lets `cause` happen, and returns the events.
  DWORD EventsAfter(const std::function<void()>& cause) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD mask = 0;
    if (!WaitCommEvent(port_, &mask, &ov)) {
      EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
      cause();
      if (WaitForSingleObject(ov.hEvent, kWaitMs) != WAIT_OBJECT_0) {
        CancelIo(port_);
        mask = 0;
      }
    }
    CloseHandle(ov.hEvent);
    return mask;
  }

  std::unique_ptr<FakeServer> server_;
  std::unique_ptr<MappedPort> map_;
  HANDLE port_ = nullptr;
};

TEST(Rfc2217Open, BadUrlOrNoListenerGiveTheirNumbers) {
  // A port that nobody listens on: bound once, then released.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  close(s);
  const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

  struct Case {
    std::string url;
    DWORD error;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1", ERROR_INVALID_NAME},
      {"rfc2217://127.0.0.1:2217/path", ERROR_INVALID_NAME},
      {refused, ERROR_CONNECTION_REFUSED},
  };
  for (const Case& c : cases) {
    MappedPort map(6, c.url);
    EXPECT_EQ(OpenCom(6), INVALID_HANDLE_VALUE) << c.url;
    EXPECT_EQ(GetLastError(), c.error) << c.url;
  }
}

TEST(Rfc2217Open, ServersThatDoNotFinishGiveABoundedError) {
  struct Case {
    const char* name;
    FakeServer::Behaviour behaviour;
    DWORD error;
  };
  FakeServer::Behaviour silent;
  silent.silent = true;
  FakeServer::Behaviour noNotify;
  noNotify.notifyOnMask = false;
  FakeServer::Behaviour refuses;
  refuses.acceptComPort = false;
  FakeServer::Behaviour hangsUp;
  hangsUp.closeOnComPort = true;
  FakeServer::Behaviour busy;
  busy.busyText = "Port already in use\r\n";
  const Case cases[] = {
      {"never answers", silent, ERROR_SEM_TIMEOUT},
      {"never notifies the modem state", noNotify, ERROR_SEM_TIMEOUT},
      {"refuses COM-PORT-OPTION", refuses, ERROR_NOT_SUPPORTED},
      {"hangs up while negotiating", hangsUp, ERROR_NETNAME_DELETED},
      {"says its port is in use and hangs up", busy, ERROR_ACCESS_DENIED},
  };
  platform::Rfc2217Timeouts bounds;
  bounds.connect = std::chrono::milliseconds(300);
  bounds.negotiation = std::chrono::milliseconds(300);

  for (const Case& c : cases) {
    FakeServer server(c.behaviour);
    auto transport = platform::MakeRfc2217Transport(server.Url(), bounds);
    CountingSink sink;  // Start reports the failure itself, never the sink
    const auto begin = Clock::now();
    EXPECT_EQ(transport->Start(&sink), c.error) << c.name;
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(1500)) << c.name;
    transport->Stop();
    EXPECT_EQ(sink.failed, 0) << c.name;
  }
  EXPECT_LE(platform::Rfc2217Timeouts{}.negotiation, std::chrono::milliseconds(3000));
}

TEST(Rfc2217Open, AListenerThatNeverAcceptsTimesOutTheConnect) {
  // With a backlog of 0 and one connection waiting, the kernel drops the
  // next SYN: the connect gets no answer at all.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 0), 0);
  socklen_t length = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
  const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  platform::Rfc2217Timeouts bounds;
  bounds.connect = std::chrono::milliseconds(200);
  bounds.negotiation = std::chrono::milliseconds(3000);
  auto transport = platform::MakeRfc2217Transport(
      "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), bounds);
  CountingSink sink;
  const auto begin = Clock::now();
  EXPECT_EQ(transport->Start(&sink), ERROR_SEM_TIMEOUT);
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(1000)) << "the connect bound held";
  transport->Stop();
  close(filler);
  close(s);
}

TEST(Rfc2217Open, AHostNameIsLookedUpAndEveryAddressTried) {
  FakeServer server({});  // listens on 127.0.0.1 only; "localhost" may give ::1 first
  const std::string url = "rfc2217://localhost:" + server.Url().substr(server.Url().rfind(':') + 1);
  auto transport = platform::MakeRfc2217Transport(url);
  CountingSink sink;
  ASSERT_EQ(transport->Start(&sink), ERROR_SUCCESS);
  EXPECT_EQ(sink.lastStatus, MS_CTS_ON | MS_DSR_ON) << "the starting state, reported in Start";
  DWORD status = 0;
  EXPECT_EQ(transport->ReadModemStatus(status), ERROR_SUCCESS);
  EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON);
  transport->Stop();
  EXPECT_EQ(sink.failed, 0);
}

TEST_F(Rfc2217Port, NegotiatesOptionsAndRefusesOthersOnce) {
  FakeServer::Behaviour b;
  b.offerOtherOptions = true;
  Open(b);
  using O = std::pair<int, int>;
  const int WILL = rfc::telnet::kWill, WONT = rfc::telnet::kWont, DO = rfc::telnet::kDo,
            DONT = rfc::telnet::kDont;
  ASSERT_TRUE(server_->WaitForOptions(7));
  auto options = server_->Options();
  std::sort(options.begin(), options.end());
  std::vector<O> expected = {{WILL, 0}, {WILL, 3}, {WILL, 44}, {WONT, 24},
                             {DO, 0},   {DO, 3},   {DONT, 1}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(options, expected);
  EXPECT_EQ(server_->Commands().front(), Cmd(rfc::command::kSetModemStateMask, {255}));

  // Refusals and confirmations are never answered; a new offer is refused again.
  server_->ClearRecords();
  Bytes more;
  rfc::AppendOption(more, rfc::telnet::kWont, rfc::option::kEcho);
  rfc::AppendOption(more, rfc::telnet::kDont, 24);
  rfc::AppendOption(more, rfc::telnet::kDo, rfc::option::kComPort);
  rfc::AppendOption(more, rfc::telnet::kWill, 5);
  server_->SendRaw(more);
  ASSERT_TRUE(server_->WaitForOptions(1));
  usleep(30000);  // room for any wrong extra answer to arrive
  EXPECT_EQ(server_->Options(), (std::vector<O>{{DONT, 5}}));
}

TEST_F(Rfc2217Port, LineSettingsAndControlLinesBecomeCommands) {
  Open();
  server_->ClearRecords();
  DCB dcb = StoredDcb();
  ASSERT_TRUE(SetCommState(port_, &dcb)) << GetLastError();
  ASSERT_TRUE(server_->WaitForCommands(8));
  const std::vector<FakeServer::Command> expected = {
      Cmd(rfc::command::kSetBaudRate, {0, 0, 0x25, 0x80}),
      Cmd(rfc::command::kSetDataSize, {8}),
      Cmd(rfc::command::kSetParity, {rfc::parity::kNone}),
      Cmd(rfc::command::kSetStopSize, {rfc::stopsize::kOne}),
      Cmd(rfc::command::kSetControl, {rfc::control::kFlowOutNone}),
      Cmd(rfc::command::kSetControl, {rfc::control::kFlowInNone}),
      Cmd(rfc::command::kSetControl, {rfc::control::kDtrOn}),
      Cmd(rfc::command::kSetControl, {rfc::control::kRtsOn}),
  };
  EXPECT_EQ(server_->Commands(), expected);

  server_->ClearRecords();
  for (DWORD f : {CLRDTR, CLRRTS, SETRTS, SETDTR, SETBREAK, CLRBREAK}) {
    ASSERT_TRUE(EscapeCommFunction(port_, f)) << f;
  }
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR));
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR));
  ASSERT_TRUE(server_->WaitForCommands(8));
  const std::vector<FakeServer::Command> lines = {
      Cmd(rfc::command::kSetControl, {rfc::control::kDtrOff}),
      Cmd(rfc::command::kSetControl, {rfc::control::kRtsOff}),
      Cmd(rfc::command::kSetControl, {rfc::control::kRtsOn}),
      Cmd(rfc::command::kSetControl, {rfc::control::kDtrOn}),
      Cmd(rfc::command::kSetControl, {rfc::control::kBreakOn}),
      Cmd(rfc::command::kSetControl, {rfc::control::kBreakOff}),
      Cmd(rfc::command::kPurgeData, {rfc::purge::kBoth}),
      Cmd(rfc::command::kPurgeData, {rfc::purge::kReceive}),
  };
  EXPECT_EQ(server_->Commands(), lines);
}

TEST_F(Rfc2217Port, FramingAndFlowSettingsMapToTheirCodes) {
  Open();
  struct Case {
    const char* name;
    DWORD baud;
    BYTE size, parity, stop;
    DWORD flags;
    std::vector<std::uint8_t> controls;  // flow out, flow in, then the DTR/RTS that changed
  };
  const Case cases[] = {
      {"115200 7 odd 2, CTS flow, DTR off RTS handshake",
       115200,
       7,
       ODDPARITY,
       TWOSTOPBITS,
       0x2005,
       {rfc::control::kFlowOutHardware, rfc::control::kFlowInHardware, 9, 11}},
      {"300 5 mark 1.5, XON/XOFF",
       300,
       5,
       MARKPARITY,
       ONE5STOPBITS,
       0x0301,
       {rfc::control::kFlowOutXonXoff, rfc::control::kFlowInXonXoff, 12}},
      {"56000 6 space 1, DSR flow, DTR handshake",
       56000,
       6,
       SPACEPARITY,
       ONESTOPBIT,
       0x0029,
       {rfc::control::kFlowDsr, rfc::control::kFlowDtr, 8}},
      {"19200 8 even 1",
       19200,
       8,
       EVENPARITY,
       ONESTOPBIT,
       0x1011,
       {rfc::control::kFlowOutNone, rfc::control::kFlowInNone, 11}},
  };
  const std::uint8_t parityCode[] = {rfc::parity::kNone, rfc::parity::kOdd, rfc::parity::kEven,
                                     rfc::parity::kMark, rfc::parity::kSpace};
  const std::uint8_t stopCode[] = {rfc::stopsize::kOne, rfc::stopsize::kOneAndHalf,
                                   rfc::stopsize::kTwo};
  for (const Case& c : cases) {
    server_->ClearRecords();
    DCB dcb = StoredDcb();
    dcb.BaudRate = c.baud;
    dcb.ByteSize = c.size;
    dcb.Parity = c.parity;
    dcb.StopBits = c.stop;
    dcb.Flags = c.flags;
    ASSERT_TRUE(SetCommState(port_, &dcb)) << c.name;
    const std::size_t count = 4 + c.controls.size();
    ASSERT_TRUE(server_->WaitForCommands(count)) << c.name;
    usleep(20000);  // nothing more may come
    const auto commands = server_->Commands();
    ASSERT_EQ(commands.size(), count) << c.name;
    std::uint32_t baud = 0;
    EXPECT_TRUE(rfc::DecodeU32(commands[0].value.data(), commands[0].value.size(), baud));
    EXPECT_EQ(baud, c.baud) << c.name;
    EXPECT_EQ(commands[1], Cmd(rfc::command::kSetDataSize, {c.size})) << c.name;
    EXPECT_EQ(commands[2], Cmd(rfc::command::kSetParity, {parityCode[c.parity]})) << c.name;
    EXPECT_EQ(commands[3], Cmd(rfc::command::kSetStopSize, {stopCode[c.stop]})) << c.name;
    EXPECT_EQ(ControlsOf(commands), c.controls) << c.name;
  }
}

TEST_F(Rfc2217Port, DataWithByte255PassesBothWays) {
  Open();
  const std::string toPort = std::string("OK\r\n") + '\xff' + '\xff' + std::string("\0x", 2);
  server_->SendData(toPort);
  EXPECT_EQ(ReadPort(toPort.size()), toPort);

  const std::string fromPort = std::string("AT") + '\xff' + "\r\n";
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(port_, fromPort.data(), static_cast<DWORD>(fromPort.size()), &written, nullptr));
  EXPECT_EQ(written, fromPort.size());
  ASSERT_TRUE(server_->WaitForData(fromPort.size()));
  EXPECT_EQ(server_->Data(), fromPort);
}

TEST_F(Rfc2217Port, AWriteThatBacksUpCompletesWhenTheServerReadsAgain) {
  Open();
  server_->PauseReading();
  std::string big(16 * 1024 * 1024, 'y');  // beyond every socket buffer
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = '\xff';
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD written = 0;
  ASSERT_FALSE(WriteFile(port_, big.data(), static_cast<DWORD>(big.size()), &written, &ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 30), WAIT_TIMEOUT);
  server_->ResumeReading();
  // 16 MiB through a sanitizer build on a busy machine takes a while: the
  // bound is generous, and a write still pending is cancelled before `ov`
  // goes out of scope.
  const bool done = WaitForSingleObject(ov.hEvent, 30000) == WAIT_OBJECT_0;
  if (!done) {
    CancelIo(port_);
    WaitForSingleObject(ov.hEvent, INFINITE);
  }
  ASSERT_TRUE(done);
  EXPECT_TRUE(GetOverlappedResult(port_, &ov, &written, FALSE));
  EXPECT_EQ(written, big.size());
  ASSERT_TRUE(server_->WaitForData(big.size()));
  EXPECT_TRUE(server_->Data() == big);
  CloseHandle(ov.hEvent);
}

TEST_F(Rfc2217Port, DataWaitsWhileTheServerSuspendsIt) {
  Open();
  Bytes suspend, resume;
  rfc::AppendCommand(suspend, rfc::command::kFlowControlSuspend + rfc::command::kServerOffset,
                     nullptr, 0);
  rfc::AppendCommand(resume, rfc::command::kFlowControlResume + rfc::command::kServerOffset,
                     nullptr, 0);
  server_->SendRaw(suspend);
  server_->SendData("sync");  // the suspension has been read once this arrives
  EXPECT_EQ(ReadPort(4), "sync");
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port_, "ATZ\r", 4, &written, nullptr));
  usleep(30000);
  EXPECT_EQ(server_->Data(), "");
  server_->SendRaw(resume);
  ASSERT_TRUE(server_->WaitForData(4));
  EXPECT_EQ(server_->Data(), "ATZ\r");
}

TEST_F(Rfc2217Port, NotificationsAfterTheFirstBecomeLineEvents) {
  Open();  // first notification: CTS and DSR on, both marked changed
  DWORD status = 0;
  ASSERT_TRUE(GetCommModemStatus(port_, &status));
  EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON);
  ASSERT_TRUE(SetCommMask(port_, EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_RXCHAR));

  struct Case {
    const char* name;
    std::uint8_t state;
    DWORD events;
    DWORD status;
    DWORD otherEdge;  // a line that went and came back raises its event twice
  };
  using namespace rfc::modemstate;
  const Case cases[] = {
      {"carrier comes", kCd | kDeltaCd | kCts | kDsr, EV_RLSD, MS_RLSD_ON | MS_CTS_ON | MS_DSR_ON,
       0},
      {"DSR goes, no delta bit", kCd | kCts, EV_DSR, MS_RLSD_ON | MS_CTS_ON, 0},
      {"missed ring pulse", kCd | kCts | kRiTrailing, EV_RING, MS_RLSD_ON | MS_CTS_ON, 0},
      {"CTS flickered", kCd | kCts | kDeltaCts, EV_CTS, MS_RLSD_ON | MS_CTS_ON, EV_CTS},
      {"ring on", kCd | kCts | kRi, EV_RING, MS_RLSD_ON | MS_CTS_ON | MS_RING_ON, 0},
      {"everything drops", kRiTrailing | kDeltaCd | kDeltaCts, EV_RLSD | EV_CTS, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EventsAfter([&] { server_->SendModemState(c.state); }), c.events) << c.name;
    ASSERT_TRUE(GetCommModemStatus(port_, &status));
    EXPECT_EQ(status, c.status) << c.name;
    if (c.otherEdge != 0) {
      EXPECT_EQ(EventsAfter([] {}), c.otherEdge) << c.name;
    }
  }
  // A notification that changes nothing raises nothing; data still does.
  EXPECT_EQ(EventsAfter([&] {
              server_->SendModemState(0);
              server_->SendData("x");
            }),
            EV_RXCHAR);
}

TEST_F(Rfc2217Port, AServerThatHangsUpFailsEveryOperation) {
  Open();
  server_->CloseConnection();
  DWORD errors = 0;
  COMSTAT stat{};
  const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (ClearCommError(port_, &errors, &stat) && Clock::now() < end) usleep(1000);
  EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
  char buffer[8];
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
  EXPECT_FALSE(WriteFile(port_, "AT\r", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
  DWORD status = 0;
  EXPECT_FALSE(GetCommModemStatus(port_, &status));
  EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
  EXPECT_FALSE(EscapeCommFunction(port_, CLRDTR));
  EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
}

TEST_F(Rfc2217Port, AHangUpFailsAWriteThatWaitsForRoom) {
  Open();
  server_->PauseReading();
  // Far more than the socket buffers and the transport's queue take.
  std::string big(16 * 1024 * 1024, 'z');
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD written = 0;
  ASSERT_FALSE(WriteFile(port_, big.data(), static_cast<DWORD>(big.size()), &written, &ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 50), WAIT_TIMEOUT);
  server_->CloseConnection();
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, kWaitMs), WAIT_OBJECT_0);
  EXPECT_FALSE(GetOverlappedResult(port_, &ov, &written, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
  CloseHandle(ov.hEvent);
}

}  // namespace
