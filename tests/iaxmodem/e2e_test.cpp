// Real time: the three programs against iaxmodem, a software fax modem whose
// AT interpreter is spandsp's, started by the tests from the Debian package.
// Each modem gets a configuration written here (/etc/iaxmodem/NAME, the only
// place iaxmodem reads one), its pseudo-terminal in the test's folder and its
// own IAX port on 127.0.0.1; it is stopped by its pid and its configuration
// removed, also when a test fails.
//
// What iaxmodem does that these runs rely on or work around:
// - a calling modem dials its `server` on IAX's port 4569: the modem that is
//   called listens there (so these tests hold a CTest resource lock), the
//   caller on a free port;
// - a data call rings and is answered, but never reaches CONNECT; unanswered,
//   the caller says "NO ANSWER" after 45 s of ringing;
// - its pseudo-terminal goes with its process: a restart is a modem whose
//   cable was pulled, so the power-cycle run puts a cable of its own between;
// - a call may be answered "NO DIALTONE" at once: on the first call after a
//   quiet spell, and while the called modem is busied out (five seconds after
//   an "AT Z" or "AT H0" there). The test's own dials try again; a program's
//   dial follows a first call from the test.
//
// Without iaxmodem these tests fail and name the package; with
// MP_ALLOW_MISSING_IAXMODEM=1 they are skipped instead (for a machine where it
// cannot be installed). CI installs it (scripts/deps.sh).
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/iaxmodem/transcripts.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#ifndef MP_LINEPROBE
#error "MP_LINEPROBE must name the lineprobe program"
#endif
#ifndef MP_ANSWERPROBE
#error "MP_ANSWERPROBE must name the answerprobe program"
#endif
#ifndef MP_CALLPROBE
#error "MP_CALLPROBE must name the callprobe program"
#endif

namespace iaxtest {
namespace {

namespace fs = std::filesystem;
using simtest::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* kIaxmodem = "/usr/bin/iaxmodem";
constexpr const char* kConfigDir = "/etc/iaxmodem";
constexpr int kIaxPort = 4569;

// Why iaxmodem cannot run here, or "" when it can.
std::string Missing() {
  if (::access(kIaxmodem, X_OK) != 0)
    return "iaxmodem is not installed: install the Debian package iaxmodem "
           "(bash scripts/deps.sh does)";
  if (::access(kConfigDir, W_OK) != 0)
    return std::string(kConfigDir) +
           " cannot be written: iaxmodem reads its configuration only from there "
           "(the Debian package iaxmodem makes it; the tests must run as root)";
  return "";
}

// Binds a UDP socket to `port` on every address (as iaxmodem does); the port
// it got, or 0 when that port is taken.
int BindUdp(int port) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof a;
  int got = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    got = ntohs(a.sin_port);
  ::close(s);
  return got;
}

int OpenRaw(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fd;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One iaxmodem and its configuration (named after the test's pid).
class IaxModem {
 public:
  IaxModem(const std::string& dir, const std::string& tag, int port, const std::string& number)
      : name_("modemprobe-" + std::to_string(::getpid()) + "-" + tag),
        device_(dir + "/tty" + tag),
        log_(dir + "/" + tag + ".log") {
    const passwd* user = ::getpwuid(::getuid());
    const group* grp = ::getgrgid(::getgid());
    std::ofstream config(Config());
    config << "device " << device_ << "\n"
           << "owner " << (user ? user->pw_name : "root") << ":" << (grp ? grp->gr_name : "root")
           << "\nmode 600\nport " << port << "\nrefresh 0\nserver 127.0.0.1\n"
           << "peername " << name_ << "\nsecret modemprobe\ncidname modemprobe\n"
           << "cidnumber " << number << "\ncodec slinear\n";
  }
  ~IaxModem() {
    Stop();
    std::error_code ec;
    fs::remove(Config(), ec);
  }
  IaxModem(const IaxModem&) = delete;
  IaxModem& operator=(const IaxModem&) = delete;

  /// Starts it and waits for its pseudo-terminal; false when none came.
  bool Start() {
    std::error_code ec;
    fs::remove(device_, ec);
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec \"$0\" \"$1\" >>\"$2\" 2>&1", kIaxmodem, name_, log_});
    if (!process_->Started()) return false;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      if (::access(device_.c_str(), R_OK | W_OK) == 0) return true;
      if (process_->Wait(50)) return false;
    }
    return false;
  }

  /// Stops it by its pid: SIGTERM, then SIGKILL; waits for it.
  void Stop() {
    if (!process_) return;
    if (!process_->Wait(0)) {
      ::kill(process_->Pid(), SIGTERM);
      if (!process_->Wait(5000)) {
        ::kill(process_->Pid(), SIGKILL);
        process_->Wait(5000);
      }
    }
    process_.reset();
    std::error_code ec;
    fs::remove(device_, ec);  // left behind by SIGKILL
  }

  const std::string& Device() const { return device_; }
  std::string Log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string Config() const { return std::string(kConfigDir) + "/" + name_; }

  std::string name_, device_, log_;
  std::unique_ptr<ChildProcess> process_;
};

// The test's own terminal on a modem: raw, each command followed by CR LF.
class Terminal {
 public:
  explicit Terminal(const std::string& device) : fd_(OpenRaw(device)) {}
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Open() const { return fd_ >= 0; }
  void Send(const std::string& command) {
    const std::string line = command + "\r\n";
    [[maybe_unused]] const ssize_t n = ::write(fd_, line.data(), line.size());
  }
  /// The first of `texts` that arrives after what was seen so far, or "" when
  /// none came within `ms`.
  std::string WaitForAny(const std::vector<std::string>& texts, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      std::size_t best = std::string::npos;
      std::string found;
      for (const auto& t : texts) {
        const std::size_t at = got_.find(t, seen_);
        if (at != std::string::npos && at < best) {
          best = at;
          found = t;
        }
      }
      if (!found.empty()) {
        seen_ = best + found.size();
        return found;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return "";
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<long>(left, 100))) > 0) {
        char buffer[512];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) got_.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  const std::string& Received() const { return got_; }

 private:
  int fd_;
  std::string got_;
  std::size_t seen_ = 0;
};

// Dials `number` from the test's terminal: true when the call is placed
// (nothing refused it within a few seconds). "NO DIALTONE" comes at once
// while the called modem is busied out (iaxmodem's five seconds after an
// "AT Z" or "AT H0") and on a first call after a quiet spell: try again.
bool Dial(Terminal& t, const std::string& number) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    t.Send("ATDT" + number);
    const std::string end = t.WaitForAny({"NO DIALTONE", "ERROR", "BUSY", "NO CARRIER"}, 3000);
    if (end.empty()) return true;
    if (end != "NO DIALTONE") return false;
  }
  return false;
}

// A serial cable between a program and an iaxmodem that can be switched off
// and on: the program opens this pseudo-terminal, which stays while the modem
// behind it restarts. The power-cycle command that a batch run is given asks
// for the restart through a FIFO and returns when the modem is back.
class Cable {
 public:
  Cable(IaxModem& modem, const std::string& dir)
      : modem_(modem), request_(dir + "/power-cycle"), reply_(dir + "/power-cycled") {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    device_ = ::ptsname(master_);
    // Held open so that the master never sees a hang-up between the program's opens.
    slave_ = OpenRaw(device_);
    if (::mkfifo(request_.c_str(), 0600) != 0 || ::mkfifo(reply_.c_str(), 0600) != 0) return;
    script_ = dir + "/power-cycle.sh";
    std::ofstream(script_) << "echo cycle >\"$1\" && read answer <\"$2\" && [ \"$answer\" = ok ]\n";
    if (::pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { Run(); });
  }
  ~Cable() {
    if (thread_.joinable()) {
      stop_ = true;
      [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {master_, slave_, wake_[0], wake_[1]})
      if (fd >= 0) ::close(fd);
  }
  Cable(const Cable&) = delete;
  Cable& operator=(const Cable&) = delete;

  bool Ready() const { return thread_.joinable(); }
  const std::string& Device() const { return device_; }
  /// Split at blanks by the program (the test folder's path has none).
  std::string PowerCycleCommand() const {
    return "/bin/sh " + script_ + " " + request_ + " " + reply_;
  }
  int Cycles() const { return cycles_; }

 private:
  // The cable's thread: copies bytes both ways and restarts the modem on request.
  void Run() {
    int modem = OpenRaw(modem_.Device());
    int request = ::open(request_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char buffer[1024];
    while (!stop_) {
      pollfd fds[4] = {
          {master_, POLLIN, 0}, {modem, POLLIN, 0}, {request, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 4, 1000) < 0) continue;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        // A switched-off modem hears nothing.
        if (n > 0 && modem >= 0) {
          [[maybe_unused]] const ssize_t w = ::write(modem, buffer, static_cast<std::size_t>(n));
        }
      }
      if (modem >= 0 && fds[1].revents != 0) {
        const ssize_t n = ::read(modem, buffer, sizeof buffer);
        if (n > 0) {
          [[maybe_unused]] ssize_t w = ::write(master_, buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EAGAIN) {
          ::close(modem);
          modem = -1;
        }
      }
      if (fds[2].revents != 0) {
        const ssize_t n = ::read(request, buffer, sizeof buffer);
        if (n > 0) {
          if (modem >= 0) ::close(modem);
          modem_.Stop();
          modem = modem_.Start() ? OpenRaw(modem_.Device()) : -1;
          ++cycles_;
          const int reply = ::open(reply_.c_str(), O_WRONLY | O_CLOEXEC);
          if (reply >= 0) {
            const std::string answer = modem >= 0 ? "ok\n" : "failed\n";
            [[maybe_unused]] ssize_t w = ::write(reply, answer.data(), answer.size());
            ::close(reply);
          }
        } else {
          // The writer went: reopen, or poll reports the end again and again.
          ::close(request);
          request = ::open(request_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
      }
    }
    if (modem >= 0) ::close(modem);
    if (request >= 0) ::close(request);
  }

  IaxModem& modem_;
  std::string request_, reply_, script_, device_;
  int master_ = -1, slave_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<int> cycles_{0};
  std::thread thread_;
};

class IaxmodemRuns : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = Missing(); !why.empty()) {
      const char* allow = ::getenv("MP_ALLOW_MISSING_IAXMODEM");
      if (allow != nullptr && std::string(allow) == "1") GTEST_SKIP() << why;
      FAIL() << why << " (MP_ALLOW_MISSING_IAXMODEM=1 skips these tests instead)";
    }
    ASSERT_TRUE(folder_.Made());
    dir = folder_.Path();
  }

  /// `program` --batch with COM1 mapped to `device` (and a trace when given).
  static std::unique_ptr<ChildProcess> Program(const char* program, const std::string& device,
                                               std::vector<std::string> args,
                                               const std::string& trace = "") {
    // The mapping goes through env(1), not setenv: the cable's thread may be
    // starting a process of its own from this process's environment.
    args.insert(args.begin(), program);
    if (!trace.empty()) args.insert(args.begin(), "MODEMPROBE_TRACE=" + trace);
    args.insert(args.begin(), {"/usr/bin/env", "MODEMPROBE_COM1=" + device});
    auto child = std::make_unique<ChildProcess>(args);
    child->CloseInput();
    return child;
  }

  /// Reads `p`'s lines into `log` until `line` came; false when it did not
  /// within `ms`.
  static bool ReadUntil(ChildProcess& p, Lines& log, const std::string& line, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      auto got = p.ReadLine(static_cast<int>(left));
      if (!got) return false;
      log.push_back(*got);
      if (*got == line) return true;
    }
    return false;
  }

  /// A free UDP port for a modem that only calls out.
  static int CallerPort() { return BindUdp(0); }

  /// The modem that is called must have IAX's port.
  void RequireIaxPort() {
    ASSERT_NE(BindUdp(kIaxPort), 0)
        << "UDP port " << kIaxPort << " is in use (an iaxmodem or a PBX already running?)";
  }

  std::string dir;
  simtest::TempFolder folder_{"iaxmodem"};
};

struct DetectCase {
  const char* name;
  const char* program;
};

class IaxmodemDetection : public IaxmodemRuns, public testing::WithParamInterface<DetectCase> {};

TEST_P(IaxmodemDetection, AtEachSpeed) {
  IaxModem modem(dir, "detect", CallerPort(), "100");
  ASSERT_TRUE(modem.Start()) << modem.Log();
  auto run = Program(GetParam().program, modem.Device(),
                     {"--batch", "Detect/9600", "Detect/19200", "Detect/38400"});
  EXPECT_EQ(run->Wait(30000), 0) << run->Errors();
  EXPECT_EQ(SplitLines(run->Output(100)), kDetections) << run->Errors();
}

INSTANTIATE_TEST_SUITE_P(Programs, IaxmodemDetection,
                         testing::Values(DetectCase{"lineprobe", MP_LINEPROBE},
                                         DetectCase{"answerprobe", MP_ANSWERPROBE},
                                         DetectCase{"callprobe", MP_CALLPROBE}),
                         [](const auto& param) { return std::string(param.param.name); });

// spandsp says OK to "AT &W" and keeps nothing: the reset brings back S7=060,
// and so does the power cycle, in which iaxmodem really stops and starts again.
TEST_F(IaxmodemRuns, SavingSettingsKeepsNothing) {
  IaxModem modem(dir, "settings", CallerPort(), "100");
  ASSERT_TRUE(modem.Start()) << modem.Log();
  Cable cable(modem, dir);
  ASSERT_TRUE(cable.Ready());
  auto run = Program(
      MP_LINEPROBE, cable.Device(),
      {"--batch", "--power-cycle-command", cable.PowerCycleCommand(), "Saving Settings Test"});
  EXPECT_EQ(run->Wait(120000), 0) << run->Errors();
  EXPECT_EQ(cable.Cycles(), 1) << run->Errors();

  Lines expected = kSavingSettingsReport;
  expected.push_back("Test Finished, results copied to clipboard");
  const Lines log = SplitLines(run->Output(100));
  // Line by line, so that a difference names its line.
  for (std::size_t i = 0; i < std::max(log.size(), expected.size()); ++i) {
    EXPECT_EQ(i < log.size() ? log[i] : "(no line)", i < expected.size() ? expected[i] : "(none)")
        << "line " << i + 1;
  }
}

// A second iaxmodem calls over IAX2: answerprobe hears the RING, its modem
// answers on the third ring, and the call never connects. A stop then ends
// the ten-minute connect wait, and the log ends where it took effect: the
// wait it cut says nothing of the modem (the time-out itself, with its line,
// runs on the virtual clock in sim_test.cpp).
TEST_F(IaxmodemRuns, AnswerprobeHearsTheRingOfACallThatNeverConnects) {
  RequireIaxPort();
  IaxModem base(dir, "base", kIaxPort, "200");
  IaxModem rover(dir, "rover", CallerPort(), "100");
  ASSERT_TRUE(base.Start()) << base.Log();
  ASSERT_TRUE(rover.Start()) << rover.Log();
  auto run = Program(MP_ANSWERPROBE, base.Device(), {"--batch", "Wait For Connection/Normaly"});
  Lines log;
  ASSERT_TRUE(ReadUntil(*run, log, kAnswerWithoutConnect[0], 30000)) << run->Errors();
  Terminal caller(rover.Device());
  ASSERT_TRUE(caller.Open());
  ASSERT_TRUE(Dial(caller, "200")) << caller.Received();
  ASSERT_TRUE(ReadUntil(*run, log, "Got RING message", 20000)) << caller.Received();
  // Rings five seconds apart: the third is answered; nothing more comes.
  std::this_thread::sleep_for(std::chrono::seconds(15));
  ::kill(run->Pid(), SIGTERM);
  EXPECT_EQ(run->Wait(15000), 128 + SIGTERM) << run->Errors();
  for (const std::string& line : SplitLines(run->Output(100))) log.push_back(line);

  const Lines cut(kAnswerWithoutConnect.begin(), kAnswerWithoutConnect.end() - 1);
  ASSERT_GE(log.size(), cut.size());
  EXPECT_EQ(Lines(log.end() - static_cast<long>(cut.size()), log.end()), cut);
  EXPECT_NE(std::search(log.begin(), log.end(), kIdentity.begin(), kIdentity.end()), log.end());
  EXPECT_EQ(caller.Received().find("CONNECT"), std::string::npos) << caller.Received();
}

// The bytes a trace shows as received, in order (control characters as ".").
std::string ReceivedInTrace(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" COM1 < ") == std::string::npos) continue;
    const std::size_t open = line.find("  |");
    if (open == std::string::npos || line.back() != '|') continue;
    text += line.substr(open + 3, line.size() - open - 4);
  }
  return text;
}

// callprobe dials a second iaxmodem that rings and never answers: the modem
// gives up with "NO ANSWER", which callprobe does not recognise, so its wait
// runs out. A first call from the test warms the IAX path up, so that the
// program's own dial is not the one that may meet "NO DIALTONE".
TEST_F(IaxmodemRuns, CallprobeDialsAModemThatNeverAnswers) {
  RequireIaxPort();
  IaxModem base(dir, "base", kIaxPort, "200");
  IaxModem rover(dir, "rover", CallerPort(), "100");
  ASSERT_TRUE(base.Start()) << base.Log();
  ASSERT_TRUE(rover.Start()) << rover.Log();
  Terminal far(base.Device());
  ASSERT_TRUE(far.Open());
  {
    Terminal near(rover.Device());
    ASSERT_TRUE(near.Open());
    ASSERT_TRUE(Dial(near, "200")) << near.Received();
    ASSERT_EQ(far.WaitForAny({"RING"}, 10000), "RING") << far.Received();
    near.Send("ATH0");
    ASSERT_EQ(near.WaitForAny({"OK"}, 3000), "OK") << near.Received();
  }
  // The far modem is busied out for five seconds after the call that rang it.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  const std::string trace = dir + "/callprobe.trace";
  auto run = Program(MP_CALLPROBE, rover.Device(),
                     {"--batch", "--phone", "200", "File/Phone Number", "Dial"}, trace);
  EXPECT_EQ(run->Wait(150000), 0) << run->Errors();
  EXPECT_EQ(SplitLines(run->Output(100)), kDialNeverAnswered);
  EXPECT_EQ(far.WaitForAny({"RING"}, 1000), "RING") << "the far modem rang: " << far.Received();
  EXPECT_NE(ReceivedInTrace(trace).find("NO ANSWER"), std::string::npos) << ReceivedInTrace(trace);
}

}  // namespace
}  // namespace iaxtest
