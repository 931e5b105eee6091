// The port commands: their command line, --list-ports and --find-modem over
// injected device lists and probes, the detection probe itself on a
// simulated modem and on pseudo-terminals, and the detail line of a port
// failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/batch.h"
#include "app/ports.h"
#include "classlib/classlib.h"
#include "classlib/signals.h"
#include "modem/port_advice.h"
#include "modem/probe.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "serial/comms.h"
#include "sim/sim_device.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_folder.h"

namespace app {
namespace {

// No mapping of the machine or the person leaks into a case.
class CleanPorts : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    dir = folder_.Path();
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    for (int n = 1; n <= 12; ++n) ::unsetenv(("MODEMPROBE_COM" + std::to_string(n)).c_str());
  }
  void TearDown() override {
    for (int n = 1; n <= 12; ++n) ::unsetenv(("MODEMPROBE_COM" + std::to_string(n)).c_str());
    ::unsetenv("XDG_CONFIG_HOME");
  }
  std::string dir;
  simtest::TempFolder folder_{"ports_cmd"};
};

// ---- Command line ----

struct PortParseCase {
  const char* name;
  std::vector<std::string> args;
  CommandLine::Kind kind;
  int port = 0;
  const char* device = "";
  const char* error = "";
};

const PortParseCase kPortParses[] = {
    {"list", {"--list-ports"}, CommandLine::Kind::ListPorts},
    {"find_with_or_without_batch", {"--batch", "--find-modem"}, CommandLine::Kind::FindModem},
    {"save", {"--save-port", "COM3=/dev/ttyUSB0"}, CommandLine::Kind::SavePort, 3, "/dev/ttyUSB0"},
    {"save_url",
     {"--save-port=COM10=rfc2217://h:1"},
     CommandLine::Kind::SavePort,
     10,
     "rfc2217://h:1"},
    {"clear", {"--clear-port", "COM2"}, CommandLine::Kind::SavePort, 2, ""},
    {"save_bad_device",
     {"--save-port", "COM1=ttyUSB0"},
     CommandLine::Kind::Error,
     0,
     "",
     "absolute path under /dev"},
    {"save_no_port",
     {"--save-port", "COM11=/dev/ttyS1"},
     CommandLine::Kind::Error,
     0,
     "",
     "COM1 to COM10"},
    {"save_without_device",
     {"--save-port", "COM1="},
     CommandLine::Kind::Error,
     0,
     "",
     "needs a device"},
    {"two_port_commands",
     {"--list-ports", "--find-modem"},
     CommandLine::Kind::Error,
     0,
     "",
     "cannot be combined"},
    {"port_command_with_actions",
     {"--batch", "--list-ports", "Detect/19200"},
     CommandLine::Kind::Error,
     0,
     "",
     "takes no actions"},
    {"no_progress_needs_batch", {"--no-progress"}, CommandLine::Kind::Error, 0, "", "need --batch"},
    {"empty_power_cycle_command",
     {"--batch", "--power-cycle-command", "  ", "A"},
     CommandLine::Kind::Error,
     0,
     "",
     "is empty"},
};

class PortParse : public testing::TestWithParam<PortParseCase> {};

TEST_P(PortParse, CommandLine) {
  const PortParseCase& c = GetParam();
  const CommandLine line = ParseCommandLine(c.args);
  EXPECT_EQ(line.kind, c.kind) << line.error;
  EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
  if (c.kind == CommandLine::Kind::Error) return;
  EXPECT_EQ(line.port, c.port);
  EXPECT_EQ(line.device, c.device);
}

INSTANTIATE_TEST_SUITE_P(Ports, PortParse, testing::ValuesIn(kPortParses),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(PortParse, BatchOptionsOfProgressAndPowerCycle) {
  const CommandLine line = ParseCommandLine(
      {"--batch", "--no-progress", "--power-cycle-command", " ctl  power-cycle\tCOM1 ", "A"});
  ASSERT_EQ(line.kind, CommandLine::Kind::Batch) << line.error;
  EXPECT_FALSE(line.options.progress);
  EXPECT_EQ(line.options.powerCycleCommand,
            (std::vector<std::string>{"ctl", "power-cycle", "COM1"}));
  EXPECT_TRUE(ParseCommandLine({"--batch", "A"}).options.progress);
}

// ---- --list-ports ----

TEST_F(CleanPorts, ListPortsSaysWhereEachPortLeadsAndWhatIsThere) {
  ::setenv("MODEMPROBE_COM2", "rfc2217://127.0.0.1:7000", 1);
  ASSERT_EQ(platform::SavePortChoice(3, "/dev/serial/by-id/usb-X-if00"), "");
  ASSERT_EQ(platform::SavePortChoice(2, "/dev/ttyUSB9"), "");  // the environment wins
  std::ostringstream out;
  ListPorts(out, {{"/dev/serial/by-id/usb-X-if00", "/dev/ttyUSB0", "FTDI FT232R", false},
                  {"/dev/ttyUSB0", "", "FTDI FT232R", false},
                  {"/dev/ttyS0", "", "", true}});
  EXPECT_EQ(out.str(),
            "COM1  /dev/ttyS0  (default)\n"
            "COM2  rfc2217://127.0.0.1:7000  (environment)\n"
            "COM3  /dev/serial/by-id/usb-X-if00  (settings)\n"
            "COM4  /dev/ttyS3  (default)\n"
            "COM5  /dev/ttyS4  (default)\n"
            "COM6  /dev/ttyS5  (default)\n"
            "COM7  /dev/ttyS6  (default)\n"
            "COM8  /dev/ttyS7  (default)\n"
            "COM9  /dev/ttyS8  (default)\n"
            "COM10 /dev/ttyS9  (default)\n"
            "\nSerial devices found:\n"
            "  /dev/serial/by-id/usb-X-if00 -> /dev/ttyUSB0  FTDI FT232R\n"
            "  /dev/ttyUSB0  FTDI FT232R\n"
            "  /dev/ttyS0  (the system console)\n");
}

// ---- --find-modem over an injected probe ----

// --save-port and --clear-port while another process holds the settings:
// a stop signal ends the wait with the signal's status, and says so.
TEST_F(CleanPorts, AStopSignalEndsTheWaitForTheSettingsLock) {
#if defined(__SANITIZE_THREAD__)
  // The lock holder is a forked child of a threaded test program, which the
  // thread sanitizer's run-time does not survive; the other rounds run it.
  GTEST_SKIP() << "forks a lock holder from a threaded program";
#endif
  const std::string folder = dir + "/modemprobe";
  std::filesystem::create_directories(folder);
  const testsupport::LockHolder holder(folder);
  ASSERT_TRUE(holder.Held());
  const ProgramInfo program{"lineprobe", [] { return std::make_unique<classlib::TForm>(); }};
  for (const char* command : {"--save-port=COM3=/dev/ttyUSB0", "--clear-port=COM3"}) {
    SCOPED_TRACE(command);
    std::string name = "lineprobe", arg = command;
    char* argv[] = {name.data(), arg.data()};
    // Real time: the stop comes from another thread once the handlers are in.
    std::thread stopper([] {
      while (!classlib::StopSignalsWatched())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::kill(::getpid(), SIGTERM);
    });
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    const int status = ProgramMain(program, 2, argv);
    const std::string err = testing::internal::GetCapturedStderr();
    stopper.join();
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(err, "lineprobe: cannot lock the settings in " + folder +
                       ": the wait for another process to let go of them was stopped\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

TEST(FindModem, TriesEachSpeedReportsRefusalsAndSkipsTheConsoleAndDuplicates) {
  // device -> the speed it answers at (0: never), or -1: it cannot be opened.
  const std::map<std::string, int> modems = {
      {"/dev/ttyUSB0", 9600}, {"/dev/ttyUSB1", -1}, {"/dev/ttyACM0", 0}, {"/dev/ttyS0", 19200}};
  std::vector<std::string> probes;
  const modem::DetectProbe probe = [&](const std::string& device, unsigned speed) {
    probes.push_back(device + "@" + std::to_string(speed));
    const int answers = modems.at(device);
    if (answers < 0) throw serial::EComPort("Unable to open com port: 5", device, 12, 5);
    return static_cast<unsigned>(answers) == speed;
  };
  std::ostringstream out;
  const int found = FindModem(
      out,
      {{"/dev/serial/by-id/usb-A", "/dev/ttyUSB0", "", false},
       {"/dev/ttyUSB0", "", "", false},
       {"/dev/ttyUSB1", "", "", false},
       {"/dev/ttyACM0", "", "", false},
       {"/dev/ttyS0", "", "", true}},
      [&](const std::string& device, unsigned speed) {
        // The stable name probes its device.
        return probe(device == "/dev/serial/by-id/usb-A" ? "/dev/ttyUSB0" : device, speed);
      },
      "lineprobe");
  EXPECT_EQ(found, 1);
  EXPECT_EQ(probes, (std::vector<std::string>{"/dev/ttyUSB0@19200", "/dev/ttyUSB0@9600",
                                              "/dev/ttyUSB1@19200", "/dev/ttyACM0@19200",
                                              "/dev/ttyACM0@9600", "/dev/ttyACM0@38400"}));
  EXPECT_EQ(out.str(),
            "/dev/serial/by-id/usb-A at 19200: no answer\n"
            "/dev/serial/by-id/usb-A at 9600: a modem answers\n"
            "/dev/ttyUSB1 at 19200: cannot be opened (Unable to open com port: 5: the port is in "
            "use by another program, or you may not open it)\n"
            "/dev/ttyACM0 at 19200: no answer\n"
            "/dev/ttyACM0 at 9600: no answer\n"
            "/dev/ttyACM0 at 38400: no answer\n"
            "/dev/ttyS0: skipped, it is the system console\n"
            "\nTo use it on COM1 for one run, set MODEMPROBE_COM1=/dev/serial/by-id/usb-A\n"
            "To keep that choice: lineprobe --save-port COM1=/dev/serial/by-id/usb-A\n");
}

// A stop signal (or Exit) during the search ends it at once: the device
// being tried is not reported as silent, and the rest are not tried.
TEST(FindModem, AStopEndsTheSearch) {
  classlib::Application->Initialize();
  std::vector<std::string> probes;
  std::ostringstream out;
  const int found = FindModem(
      out, {{"/dev/ttyUSB0", "", "", false}, {"/dev/ttyUSB1", "", "", false}},
      [&](const std::string& device, unsigned speed) {
        probes.push_back(device + "@" + std::to_string(speed));
        if (probes.size() == 2) classlib::Application->Terminate();
        return false;
      },
      "lineprobe");
  classlib::Application->Reset();
  EXPECT_EQ(found, 0);
  EXPECT_EQ(probes, (std::vector<std::string>{"/dev/ttyUSB0@19200", "/dev/ttyUSB0@9600"}));
  EXPECT_EQ(out.str(), "/dev/ttyUSB0 at 19200: no answer\n\nThe search was stopped.\n");
}

TEST(FindModem, NoneAnswers) {
  std::ostringstream out;
  EXPECT_EQ(FindModem(
                out, {}, [](const std::string&, unsigned) { return true; }, "callprobe"),
            0);
  EXPECT_NE(out.str().find("No modem answered"), std::string::npos);
}

// ---- The default probe ----

// A pseudo-terminal whose far end answers "AT V1" like a modem (or not).
class PtyModem {
 public:
  explicit PtyModem(bool answers) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    path_ = ::ptsname(master_);
    termios raw{};
    const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);
    thread_ = std::thread([this, answers] {
      std::string heard;
      char buffer[256];
      while (!stop_) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        heard.append(buffer, static_cast<std::size_t>(n));
        if (answers && heard.find("AT V1\r") != std::string::npos) {
          heard.clear();
          [[maybe_unused]] ssize_t w = ::write(master_, "\r\nOK\r\n", 6);
        }
      }
    });
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~PtyModem() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
  }
  const std::string& Path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Probe : public CleanPorts {
 protected:
  void SetUp() override {
    CleanPorts::SetUp();
    classlib::Application->Initialize();
  }
  void TearDown() override {
    classlib::Application->Reset();
    CleanPorts::TearDown();
  }
};

TEST_F(Probe, SimulatedModemAnswersAtEverySpeedAndAMissingOneRaises) {
  const platform::clock::VirtualTimeScope clock(0);
  sim::SimExchange host;
  host.With([](sim::Exchange& ex) {
    ex.AddModem("A", *sim::FindPersonality("standard"));
    return 0;
  });
  platform::RegisterDevice("sim-modem-a", [&host] { return host.MakeTransport("A"); });
  for (unsigned speed : modem::kProbeSpeeds)
    EXPECT_TRUE(modem::ProbeDevice("in-process:sim-modem-a", speed)) << speed;
  platform::UnregisterDevice("sim-modem-a");
  try {
    modem::ProbeDevice("/nonexistent/modemprobe-tty", 19200);
    ADD_FAILURE() << "no failure";
  } catch (const serial::EComPort& e) {
    EXPECT_STREQ(e.what(), "Unable to open \\\\.\\COM12(Error: 2)");
    EXPECT_EQ(e.Error(), 2u);
  }
  // The probe's own mapping is gone again.
  EXPECT_EQ(platform::ResolveDevice("\\\\.\\COM12"), "/dev/ttyS11");
}

// A silent device is left at once when a stop has come, instead of after
// its whole answer time.
TEST_F(Probe, AStopEndsTheWaitForAnAnswer) {
  PtyModem silent(false);
  classlib::Application->Terminate();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(modem::ProbeDevice(silent.Path(), 19200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

// The rfc2217:// addresses the COM ports lead to, each once, for a search.
TEST_F(CleanPorts, NetworkChoicesAreSearchedToo) {
  ::setenv("MODEMPROBE_COM4", "rfc2217://192.0.2.1:7001", 1);
  ::setenv("MODEMPROBE_COM6", "rfc2217://192.0.2.1:7001", 1);
  ::setenv("MODEMPROBE_COM7", "/dev/ttyUSB3", 1);
  ASSERT_EQ(platform::SavePortChoice(9, "rfc2217://[::1]:7002"), "");
  const std::vector<platform::SerialDevice> found = modem::NetworkPortChoices();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, "rfc2217://192.0.2.1:7001");
  EXPECT_EQ(found[0].describes, "COM4 (environment)");
  EXPECT_EQ(found[1].path, "rfc2217://[::1]:7002");
  EXPECT_EQ(found[1].describes, "COM9 (settings)");
}

// Real time on pseudo-terminals: an answering one, a silent one (the whole
// 1.5 s answer time), a held one that is reported and does not end the search.
TEST_F(Probe, FindModemOnPseudoTerminals) {
  PtyModem answering(true), silent(false);
  PtyModem held(false);
  const int lock = ::open(held.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  std::ostringstream out;
  const int found = FindModem(
      out,
      {{held.Path(), "", "", false},
       {silent.Path(), "", "", false},
       {answering.Path(), "", "", false}},
      [](const std::string& device, unsigned speed) {
        // One speed of the silent one is enough real time.
        return speed == 19200 ? modem::ProbeDevice(device, speed) : false;
      },
      "lineprobe");
  ::close(lock);
  EXPECT_EQ(found, 1) << out.str();
  EXPECT_NE(out.str().find(held.Path() + " at 19200: cannot be opened (Unable to open "
                                         "\\\\.\\COM12(Error: 5): the port is in use"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find(silent.Path() + " at 19200: no answer\n"), std::string::npos);
  EXPECT_NE(out.str().find(answering.Path() + " at 19200: a modem answers\n"), std::string::npos);
}

// ---- What a port failure means ----

struct DetailCase {
  const char* name;
  const char* mapping;  // MODEMPROBE_COM4, or null for the default
  unsigned long error;
  std::string detail;
};

const DetailCase kDetails[] = {
    {"missing_default_device", nullptr, 2,
     "COM4 is /dev/ttyS3 (the default; set MODEMPROBE_COM4 or save a choice to use another). "
     "Error 2: no such device, or an unknown host. Try: nothing is at that path: plug the device "
     "in, or map the port to one that is there (--list-ports shows them)."},
    {"refused_connection", "rfc2217://127.0.0.1:9", 1225,
     "COM4 is rfc2217://127.0.0.1:9 (from MODEMPROBE_COM4). Error 1225: the terminal server "
     "refused the connection. Try: check the address and port: no server listens there, or it "
     "is not running."},
    {"silent_server", "rfc2217://192.0.2.1:2217", 121,
     "COM4 is rfc2217://192.0.2.1:2217 (from MODEMPROBE_COM4). Error 121: the terminal server "
     "did not answer in time. Try: check the address: a wrong address, or no server is running "
     "there."},
    {"unexplained_number", "/dev/ttyUSB0", 87,
     "COM4 is /dev/ttyUSB0 (from MODEMPROBE_COM4). Error 87 is not one the README explains; send "
     "the report and a trace (MODEMPROBE_TRACE)."},
    {"no_number", "/dev/ttyUSB0", 0, "COM4 is /dev/ttyUSB0 (from MODEMPROBE_COM4)."},
};

class Detail : public CleanPorts, public testing::WithParamInterface<DetailCase> {};

TEST_P(Detail, SaysWhichPortWhereWhatAndWhatToTry) {
  const DetailCase& c = GetParam();
  if (c.mapping != nullptr) ::setenv("MODEMPROBE_COM4", c.mapping, 1);
  const serial::EComPort failure("Unable to open com port: " + std::to_string(c.error), "", 4,
                                 c.error);
  EXPECT_EQ(modem::PortFailureDetail(failure), c.detail);
}

INSTANTIATE_TEST_SUITE_P(Ports, Detail, testing::ValuesIn(kDetails),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CleanPorts, RefusedDeviceNamesItsHolderOrTheDialoutGroup) {
  PtyModem held(false);
  ::setenv("MODEMPROBE_COM9", held.Path().c_str(), 1);
  std::string detail = modem::PortFailureDetail(serial::EComPort("x", held.Path(), 9, 5));
  EXPECT_NE(detail.find("the dialout group"), std::string::npos) << detail;
  const int holder = ::open(held.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  detail = modem::PortFailureDetail(serial::EComPort("x", held.Path(), 9, 5));
  ::close(holder);
  EXPECT_NE(detail.find(held.Path() + " is held by " + std::to_string(::getpid()) + " ("),
            std::string::npos)
      << detail;
  EXPECT_NE(detail.find("ModemManager"), std::string::npos);
}

}  // namespace
}  // namespace app
