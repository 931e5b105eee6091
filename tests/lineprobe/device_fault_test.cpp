// Real devices going wrong under the Modem Tester window, on the real clock
// (ttys and network peers keep real time): a tty that starts failing with EIO,
// a terminal server that resets the connection or goes silent, a server that
// never finishes negotiating, a port another process holds. In each case the
// window reports and stays usable, and a detection works once the device is
// back. Each case takes a few seconds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_rfc2217.h"
#include "sim/rfc2217_server.h"
#include "tests/lineprobe/fixture.h"

namespace lineprobe {
namespace {

using Clock = std::chrono::steady_clock;

// The simulated modem behind a pseudo-terminal: the port opens the pty's
// slave as a tty, a pump carries bytes between the master and the modem.
// Closing the master is the cable pulled out: the slave then fails with EIO.
class PtyModem {
 public:
  explicit PtyModem(sim::SimExchange& host) : transport_(host.MakeTransport("COM1")) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::ptsname(master_);
    // The master would report a hang-up until the slave is first opened;
    // holding it open once avoids that, and closing it again is harmless.
    const int keep = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (transport_->Start(&sink_) != 0) return;
    win::DCB dcb{};
    dcb.BaudRate = 19200;
    dcb.ByteSize = 8;
    transport_->Configure(dcb);
    transport_->SetControlLines(true, true);  // a pty has no DTR; the modem sees it high
    if (keep >= 0) ::close(keep);
    pump_ = std::thread([this] { Pump(); });
  }
  ~PtyModem() {
    Unplug();
    transport_->Stop();
  }
  PtyModem(const PtyModem&) = delete;
  PtyModem& operator=(const PtyModem&) = delete;

  const std::string& SlavePath() const { return slave_; }
  bool Ok() const { return pump_.joinable(); }
  void Unplug() {
    stop_ = true;
    if (pump_.joinable()) pump_.join();
    std::lock_guard lock(mu_);
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  // Modem output goes straight to the master.
  struct Sink : platform::CommSink {
    PtyModem* self;
    explicit Sink(PtyModem* s) : self(s) {}
    void Received(const std::uint8_t* data, std::size_t size) override {
      std::lock_guard lock(self->mu_);
      if (self->master_ >= 0) (void)!::write(self->master_, data, size);
    }
    void ModemStatusChanged(win::DWORD) override {}
    void LineError(win::DWORD) override {}
    void TransmitReady() override {}
    void Failed(win::DWORD) override {}
  };

  void Pump() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      if ((p.revents & POLLIN) == 0) {  // a hang-up while no port has the slave open
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::uint8_t buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      win::DWORD error = 0;
      transport_->Transmit(buffer, static_cast<std::size_t>(n), error);
    }
  }

  std::unique_ptr<platform::Transport> transport_;
  Sink sink_{this};
  std::mutex mu_;  // the modem's output (driver thread) against Unplug
  int master_ = -1;
  std::string slave_;
  std::atomic<bool> stop_{false};
  std::thread pump_;
};

// A TCP relay between the port and the terminal server that can break the
// connection in use: reset it (RST to the port) or go silent (keep it open,
// pass nothing either way). New connections are relayed normally.
class FaultyRelay {
 public:
  explicit FaultyRelay(std::uint16_t upstreamPort) : upstream_(upstreamPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FaultyRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    CloseConnection(false);
    ::close(listen_);
  }
  FaultyRelay(const FaultyRelay&) = delete;
  FaultyRelay& operator=(const FaultyRelay&) = delete;

  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  void Reset() { request_ = kReset; }
  void Silence() { request_ = kSilence; }
  /// Every connection from now on is accepted and never answered.
  void SilenceNewConnections() { silentFromStart_ = true; }

 private:
  enum Request { kNone, kReset, kSilence };

  void CloseConnection(bool reset) {
    if (client_ >= 0 && reset) {
      const linger hard{1, 0};
      ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    for (int* fd : {&client_, &server_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    silent_ = false;
  }

  int ConnectUpstream() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(upstream_);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Moves what `from` has to `to` (or drops it while silent); false at EOF.
  bool Relay(int from, int to) const {
    char buffer[4096];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    if (!silent_ && to >= 0) (void)!::write(to, buffer, static_cast<std::size_t>(n));
    return true;
  }

  void Run() {
    while (!stop_) {
      const Request request = request_.exchange(kNone);
      if (request == kReset) CloseConnection(true);
      if (request == kSilence) silent_ = true;
      pollfd p[3] = {{listen_, POLLIN, 0}, {client_, POLLIN, 0}, {server_, POLLIN, 0}};
      if (::poll(p, 3, 10) <= 0) continue;
      if (p[0].revents & POLLIN) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          CloseConnection(false);
          client_ = fd;
          silent_ = silentFromStart_.load();
          server_ = silent_ ? -1 : ConnectUpstream();
        }
      }
      if (client_ >= 0 && (p[1].revents & (POLLIN | POLLHUP)) && !Relay(client_, server_)) {
        CloseConnection(false);
      }
      if (server_ >= 0 && (p[2].revents & (POLLIN | POLLHUP)) && !Relay(server_, client_)) {
        CloseConnection(false);
      }
    }
  }

  std::uint16_t upstream_;
  std::uint16_t port_ = 0;
  int listen_ = -1;
  int client_ = -1;
  int server_ = -1;
  bool silent_ = false;
  std::atomic<bool> silentFromStart_{false};
  std::atomic<Request> request_{kNone};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class DeviceFaultTest : public testing_support::LineprobeTest {
 protected:
  DeviceFaultTest() : LineprobeTest(RealClock{}) {}
  void SetUp() override {
    LineprobeTest::SetUp();
    AddSimulatedModem("standard");
  }
  void TearDown() override {
    LineprobeTest::TearDown();
    ::unsetenv("MODEMPROBE_COM1");
  }

  /// COM1 is the simulated modem behind a terminal server, reached through
  /// `relay`, which can break the connection.
  void UseTerminalServer(std::chrono::milliseconds negotiation) {
    std::string error;
    EXPECT_TRUE(server.Start(0, error)) << error;
    relay = std::make_unique<FaultyRelay>(server.Port());
    platform::RegisterDevice(testing_support::kCom1, [this, negotiation] {
      platform::Rfc2217Timeouts timeouts;
      timeouts.negotiation = negotiation;
      return platform::MakeRfc2217Transport(relay->Url(), timeouts);
    });
    registered = true;
  }
  void UseTty(const std::string& path) { ::setenv("MODEMPROBE_COM1", path.c_str(), 1); }

  /// Runs the menu item and returns how long it took.
  std::chrono::milliseconds Click(const char* path) {
    const auto start = Clock::now();
    form->Menu.FindByPath(path)->Click();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }
  /// Does `action` when the Saving Settings test asks for the power cycle,
  /// which is in the middle of that test.
  template <typename F>
  void AtPowerCycle(F action) {
    backend->OnMessageBox = [action](const classlib::HeadlessBackend::Shown& shown) {
      if (shown.caption == "Action Required") action();
    };
  }
  std::string LastBox() const {
    return backend->MessageBoxes.empty() ? std::string("(no box)")
                                         : backend->MessageBoxes.back().text;
  }
  std::string LogText() const {
    std::string text;
    for (const std::string& line : Log()) text += line + "\n";
    return text;
  }
  bool Logged(const std::string& line) const {
    return std::find(Log().begin(), Log().end(), line) != Log().end();
  }
  /// What the failed test leaves: the error report with the port's number,
  /// the log as written in the window, and the clipboard as it was.
  void ExpectReported(const std::string& errorSuffix) {
    const std::string box = LastBox();
    ASSERT_GE(box.size(), errorSuffix.size());
    EXPECT_EQ(box.substr(box.size() - errorSuffix.size()), errorSuffix) << box;
    EXPECT_TRUE(Logged("Waiting for power cycle of modem.")) << LastLine();
    EXPECT_EQ(backend->ClipboardText(), "");
    backend->OnMessageBox = nullptr;
  }

  sim::Rfc2217Server server{host, "COM1"};
  std::unique_ptr<FaultyRelay> relay;
};

TEST_F(DeviceFaultTest, ATtyFailingWithEioIsReportedAndTheNextDeviceIsDetected) {
  auto modem = std::make_unique<PtyModem>(host);
  ASSERT_TRUE(modem->Ok()) << "no pseudo-terminal";
  UseTty(modem->SlavePath());
  Click("Detect/19200");
  ASSERT_EQ(LastLine(), "Modem detected at 19200");

  AtPowerCycle([&modem] { modem->Unplug(); });
  Click("Saving Settings Test");
  // The tty hangs up and its reads fail with EIO: the device is not connected.
  ExpectReported(": 1167");

  // Plugged in again it is a new tty (a USB adapter comes back so).
  modem.reset();
  modem = std::make_unique<PtyModem>(host);
  ASSERT_TRUE(modem->Ok());
  UseTty(modem->SlavePath());
  Click("Detect/19200");
  EXPECT_EQ(LastLine(), "Modem detected at 19200") << LogText();
}

TEST_F(DeviceFaultTest, ATerminalServerResettingTheConnectionIsReported) {
  UseTerminalServer(std::chrono::milliseconds(3000));
  Click("Detect/19200");
  ASSERT_EQ(LastLine(), "Modem detected at 19200");

  AtPowerCycle([this] {
    relay->Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the RST arrives
  });
  Click("Saving Settings Test");
  ExpectReported(": 64");  // the network name is no longer available

  Click("Detect/19200");
  EXPECT_EQ(LastLine(), "Modem detected at 19200");
}

TEST_F(DeviceFaultTest, ATerminalServerGoingSilentIsAPortFailureWithinTheDetectionsWait) {
  UseTerminalServer(std::chrono::milliseconds(3000));
  Click("Detect/19200");
  ASSERT_EQ(LastLine(), "Modem detected at 19200");

  // Nothing comes back any more, though the connection stays: the server
  // does not answer the transport's question either, so the port fails
  // (the semaphore time-out) before the detection's 1.5 s are up, and the
  // silence is not taken for a modem that did not come back.
  AtPowerCycle([this] { relay->Silence(); });
  const auto took = Click("Saving Settings Test");
  EXPECT_LT(took, std::chrono::seconds(10));
  ExpectReported("Operation failed: 121");
  EXPECT_FALSE(Logged("Could not detect modem after power cycle. Test aborted")) << LogText();
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::PortFailure);
  // The test values were stored: the person is told they may still be.
  EXPECT_TRUE(std::any_of(Log().begin(), Log().end(), [](const std::string& line) {
    return line.rfind("Could not restore the original settings", 0) == 0;
  })) << LogText();

  Click("Detect/19200");
  EXPECT_EQ(LastLine(), "Modem detected at 19200");
}

TEST_F(DeviceFaultTest, AServerThatNeverNegotiatesFailsTheOpenInBoundedTime) {
  UseTerminalServer(std::chrono::milliseconds(1000));
  relay->SilenceNewConnections();

  const auto took = Click("Detect/19200");
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(LastBox(), "Unable to open com port: 121");  // the semaphore time-out
  EXPECT_FALSE(form->Modem.DetectedAt19200);
}

TEST_F(DeviceFaultTest, APortHeldByAnotherProcessIsRefusedUntilItLetsGo) {
  PtyModem modem(host);
  ASSERT_TRUE(modem.Ok()) << "no pseudo-terminal";
  UseTty(modem.SlavePath());

  // Another program opens the device and locks it, as a second tester would.
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = ::open(modem.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(ok, 'y');

  Click("Detect/19200");
  EXPECT_EQ(LastBox(), "Unable to open com port: 5");  // access denied
  EXPECT_FALSE(form->Modem.DetectedAt19200);

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  Click("Detect/19200");
  EXPECT_EQ(LastLine(), "Modem detected at 19200");
}

}  // namespace
}  // namespace lineprobe
