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
#include <fstream>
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
  /// From now on the modem's output reaches the tty one byte at a time,
  /// `gap` apart, as a slow or chatty adapter passes it on.
  void InPieces(std::chrono::milliseconds gap) { pieceGapMs_ = static_cast<int>(gap.count()); }
  /// The next command line from the port closes the master instead of
  /// reaching the modem: the other end is gone while the port waits for the
  /// reply.
  void UnplugOnNextCommand() { unplugOnCommand_ = true; }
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
      if (self->pieceGapMs_ > 0) {
        self->pieces_.append(reinterpret_cast<const char*>(data), size);
      } else if (self->master_ >= 0) {
        (void)!::write(self->master_, data, size);
      }
    }
    void ModemStatusChanged(win::DWORD) override {}
    void LineError(win::DWORD) override {}
    void TransmitReady() override {}
    void Failed(win::DWORD) override {}
  };

  // Passes on one byte of output held back for pieces, when it is due.
  void PassPiece(Clock::time_point& due) {
    std::lock_guard lock(mu_);
    if (pieces_.empty() || Clock::now() < due || master_ < 0) return;
    (void)!::write(master_, pieces_.data(), 1);
    pieces_.erase(0, 1);
    due = Clock::now() + std::chrono::milliseconds(pieceGapMs_);
  }

  void Pump() {
    Clock::time_point due = Clock::now();
    while (!stop_) {
      PassPiece(due);
      int master;
      {
        std::lock_guard lock(mu_);
        master = master_;
      }
      if (master < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      if ((p.revents & POLLIN) == 0) {  // a hang-up while no port has the slave open
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::uint8_t buffer[256];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) continue;
      if (unplugOnCommand_ && std::find(buffer, buffer + n, '\r') != buffer + n) {
        std::lock_guard lock(mu_);
        ::close(master_);
        master_ = -1;
        continue;
      }
      win::DWORD error = 0;
      transport_->Transmit(buffer, static_cast<std::size_t>(n), error);
    }
  }

  std::unique_ptr<platform::Transport> transport_;
  Sink sink_{this};
  std::mutex mu_;  // the modem's output (driver thread) against Unplug
  int master_ = -1;
  std::string pieces_;  // output held back to be passed on byte by byte
  std::atomic<int> pieceGapMs_{0};
  std::atomic<bool> unplugOnCommand_{false};
  std::string slave_;
  std::atomic<bool> stop_{false};
  std::thread pump_;
};

// A TCP relay between the port and the terminal server that can break the
// connection in use: reset it (RST to the port), go silent (keep it open,
// pass nothing either way), vanish (no FIN, no reading, no answer: the far
// host is gone), flood the port with data nobody asked for, or drip-feed
// the server's bytes one every 100 ms. New connections are relayed normally.
// In a process of its own, the relay can be stopped and continued with
// signals, as a terminal server's process can.
class FaultyRelay {
 public:
  enum class Where { Thread, Process };
  explicit FaultyRelay(std::uint16_t upstreamPort, Where where = Where::Thread)
      : upstream_(upstreamPort) {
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
    if (where == Where::Thread) {
      thread_ = std::thread([this] { Run(); });
      return;
    }
    // The child only polls, accepts and relays; it ends with the test.
    child_ = ::fork();
    if (child_ == 0) {
      Run();
      ::_exit(0);
    }
  }
  ~FaultyRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    CloseConnection(false);
    ::close(listen_);
  }
  FaultyRelay(const FaultyRelay&) = delete;
  FaultyRelay& operator=(const FaultyRelay&) = delete;

  std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  /// The relay's own process (Where::Process), for signals.
  pid_t Process() const { return child_; }
  void Reset() { request_ = kReset; }
  void Silence() { request_ = kSilence; }
  void Vanish() { request_ = kVanish; }
  /// Sends `bytes` of data to the port, unasked, as fast as it takes them.
  void Flood(std::size_t bytes) {
    floodLeft_ = bytes;
    request_ = kFlood;
  }
  void Drip() { request_ = kDrip; }
  /// Every connection from now on is accepted and never answered.
  void SilenceNewConnections() { silentFromStart_ = true; }
  /// Bytes the port has taken of a flood.
  std::size_t Flooded() const { return flooded_; }

 private:
  enum Request { kNone, kReset, kSilence, kVanish, kFlood, kDrip };
  static constexpr auto kDripGap = std::chrono::milliseconds(100);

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
    vanished_ = false;
    drip_ = false;
    dripping_.clear();
    floodLeft_ = 0;
  }

  // A chunk of the flood: plain data (no IAC), taken as the port reads it.
  void FloodSome() {
    static const std::string chunk(64 * 1024, 'x');
    const std::size_t size = std::min<std::size_t>(chunk.size(), floodLeft_);
    const ssize_t n = ::send(client_, chunk.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      floodLeft_ -= static_cast<std::size_t>(n);
      flooded_ += static_cast<std::size_t>(n);
    }
  }

  // One byte of what the server said, when the next is due.
  void DripSome() {
    if (dripping_.empty() || Clock::now() < dripDue_) return;
    (void)!::send(client_, dripping_.data(), 1, MSG_NOSIGNAL);
    dripping_.erase(0, 1);
    dripDue_ = Clock::now() + kDripGap;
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

  // Moves what `from` has to `to` (or drops it while silent, or holds the
  // server's bytes back for the drip); false at EOF.
  bool Relay(int from, int to) {
    char buffer[4096];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    if (drip_ && from == server_) {
      dripping_.append(buffer, static_cast<std::size_t>(n));
    } else if (!silent_ && to >= 0) {
      (void)!::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }
    return true;
  }

  void Run() {
    while (!stop_) {
      const Request request = request_.exchange(kNone);
      if (request == kReset) CloseConnection(true);
      if (request == kSilence) silent_ = true;
      if (request == kVanish) vanished_ = true;
      if (request == kDrip) drip_ = true;
      if (client_ >= 0 && !vanished_ && floodLeft_ > 0) FloodSome();
      if (client_ >= 0 && !vanished_) DripSome();
      // A vanished host neither reads nor answers: its sockets are left alone.
      const int client = vanished_ ? -1 : client_;
      const int server = vanished_ ? -1 : server_;
      pollfd p[3] = {{listen_, POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 3, floodLeft_ > 0 ? 0 : 10) <= 0) continue;
      if (p[0].revents & POLLIN) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          CloseConnection(false);
          client_ = fd;
          silent_ = silentFromStart_.load();
          server_ = silent_ ? -1 : ConnectUpstream();
        }
      }
      if (client >= 0 && (p[1].revents & (POLLIN | POLLHUP)) && !Relay(client_, server_)) {
        CloseConnection(false);
      }
      if (server >= 0 && server_ >= 0 && (p[2].revents & (POLLIN | POLLHUP)) &&
          !Relay(server_, client_)) {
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
  bool vanished_ = false;
  bool drip_ = false;
  std::string dripping_;  // the server's bytes not yet dripped
  Clock::time_point dripDue_;
  std::atomic<std::size_t> floodLeft_{0};
  std::atomic<std::size_t> flooded_{0};
  pid_t child_ = -1;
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
  void UseTerminalServer(std::chrono::milliseconds negotiation,
                         FaultyRelay::Where where = FaultyRelay::Where::Thread) {
    std::string error;
    EXPECT_TRUE(server.Start(0, error)) << error;
    relay = std::make_unique<FaultyRelay>(server.Port(), where);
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

// The process's peak resident memory so far, in KiB.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A server that stops answering while the connection stays: a host gone
// without a FIN (the relay neither reads nor answers any more), or a
// terminal server's process stopped by SIGSTOP. Either is a port failure
// within the detection's wait, never a modem that did not come back; once
// the server is back, the port opens again.
class ServerGoneTest : public DeviceFaultTest,
                       public ::testing::WithParamInterface<FaultyRelay::Where> {};

TEST_P(ServerGoneTest, IsAPortFailureWithinTheWaitAndThePortOpensAgain) {
  const bool stopped = GetParam() == FaultyRelay::Where::Process;
  UseTerminalServer(std::chrono::milliseconds(3000), GetParam());
  Click("Detect/19200");
  ASSERT_EQ(LastLine(), "Modem detected at 19200") << LastBox();

  AtPowerCycle([this, stopped] {
    if (stopped) {
      ::kill(relay->Process(), SIGSTOP);
    } else {
      relay->Vanish();
    }
  });
  const auto took = Click("Saving Settings Test");
  EXPECT_LT(took, std::chrono::seconds(10));
  ExpectReported("Operation failed: 121");
  EXPECT_FALSE(Logged("Could not detect modem after power cycle. Test aborted")) << LogText();
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::PortFailure);

  if (stopped) ::kill(relay->Process(), SIGCONT);
  Click("Detect/19200");
  EXPECT_EQ(LastLine(), "Modem detected at 19200") << LastBox();
}

INSTANTIATE_TEST_SUITE_P(HalfOpenOrStopped, ServerGoneTest,
                         ::testing::Values(FaultyRelay::Where::Thread, FaultyRelay::Where::Process),
                         [](const ::testing::TestParamInfo<FaultyRelay::Where>& where) {
                           return std::string(where.param == FaultyRelay::Where::Thread
                                                  ? "half_open_connection"
                                                  : "server_stopped_with_SIGSTOP");
                         });

// A server that sends megabytes nobody asked for, in the middle of a test:
// what the port holds stays bounded (the flood is not kept), the test ends
// in its bounded time with an outcome, and the port works afterwards.
TEST_F(DeviceFaultTest, AFloodingServerKeepsMemoryBoundedAndTheTestEnds) {
  UseTerminalServer(std::chrono::milliseconds(3000));
  Click("Detect/19200");
  ASSERT_EQ(LastLine(), "Modem detected at 19200");

  constexpr std::size_t kFlood = 256u << 20;
  const long peakBefore = PeakKib();
  AtPowerCycle([this] { relay->Flood(kFlood); });
  const auto took = Click("Saving Settings Test");
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_GT(relay->Flooded(), 8u << 20) << "the port took little of the flood";
  const long grown = PeakKib() - peakBefore;
  RecordProperty("flooded_bytes", std::to_string(relay->Flooded()));
  RecordProperty("peak_growth_kib", std::to_string(grown));
  EXPECT_LT(grown, 64 * 1024) << "KiB more at the peak after " << relay->Flooded() << " bytes";
  // Whatever the flood did to the replies, the test said how it ended.
  EXPECT_FALSE(form->Modem.LastOutcome().headline.empty()) << LogText();
  backend->OnMessageBox = nullptr;

  Click("Detect/19200");
  EXPECT_EQ(LastLine(), "Modem detected at 19200") << LogText();
}

// A server that passes its bytes on one every 100 ms: replies are still
// recognised, and every wait ends by its own bound.
TEST_F(DeviceFaultTest, ADripFedServerStillGivesRecognisedReplies) {
  UseTerminalServer(std::chrono::milliseconds(3000));
  Click("Detect/19200");
  ASSERT_EQ(LastLine(), "Modem detected at 19200");

  AtPowerCycle([this] { relay->Drip(); });
  const auto took = Click("Saving Settings Test");
  EXPECT_LT(took, std::chrono::seconds(120));
  EXPECT_TRUE(Logged("Detected modem after power cycle.")) << LogText();
  EXPECT_NE(form->Modem.LastOutcome().kind, modem::OutcomeKind::PortFailure)
      << form->Modem.LastOutcome().headline << "\n"
      << LogText();
  backend->OnMessageBox = nullptr;
}

// A pseudo-terminal modem whose replies come one byte at a time, 30 ms
// apart: the detection still recognises them.
TEST_F(DeviceFaultTest, APtyReplyInSingleBytesIsRecognised) {
  PtyModem modem(host);
  ASSERT_TRUE(modem.Ok()) << "no pseudo-terminal";
  UseTty(modem.SlavePath());
  modem.InPieces(std::chrono::milliseconds(30));
  Click("Detect/19200");
  EXPECT_EQ(LastLine(), "Modem detected at 19200") << LogText();
}

// The pty's other end closes while the detection waits for the reply: a
// port failure with the exact message, not a modem that did not answer.
TEST_F(DeviceFaultTest, APtyClosedMidWaitIsAPortFailure) {
  PtyModem modem(host);
  ASSERT_TRUE(modem.Ok()) << "no pseudo-terminal";
  UseTty(modem.SlavePath());
  modem.UnplugOnNextCommand();
  const auto took = Click("Detect/19200");
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(LastBox(), "Operation failed: 1167");
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::PortFailure);
  EXPECT_FALSE(Logged("Modem NOT detected at 19200, Try again")) << LogText();
  EXPECT_FALSE(form->Modem.DetectedAt19200);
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
