// Where a COM port maps and from where, the saved choices file, and the
// serial devices found in a fake /dev and /sys tree.
#include "platform/ports.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A private config folder and no MODEMPROBE_COMn for the test.
class PortsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    dir = folder_.Path();
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    for (int n = 1; n <= 12; ++n) ::unsetenv(("MODEMPROBE_COM" + std::to_string(n)).c_str());
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    for (int n = 1; n <= 12; ++n) ::unsetenv(("MODEMPROBE_COM" + std::to_string(n)).c_str());
  }
  std::string File() const { return dir + "/modemprobe/modemprobe.conf"; }
  void Write(const std::string& text) {
    fs::create_directories(dir + "/modemprobe");
    std::ofstream(File(), std::ios::binary) << text;
  }
  std::string Read() const {
    std::ifstream in(File(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir;
  simtest::TempFolder folder_{"ports_test"};
};

TEST_F(PortsTest, SettingsFileFollowsXdgAndFallsBackToHome) {
  EXPECT_EQ(SettingsFile(), dir + "/modemprobe/modemprobe.conf");
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(SettingsFile(), std::string(home) + "/.config/modemprobe/modemprobe.conf");
}

struct MappingCase {
  const char* name;
  const char* environment;  // MODEMPROBE_COM2, or null
  const char* file;         // the settings file, or null for none
  std::string device;
  PortMappingInfo::Source source;
};

const MappingCase kMappings[] = {
    {"default", nullptr, nullptr, "/dev/ttyS1", PortMappingInfo::Source::Default},
    {"saved", nullptr, "[ports]\nCOM2=/dev/ttyUSB0\n", "/dev/ttyUSB0",
     PortMappingInfo::Source::Settings},
    {"environment_wins", "rfc2217://127.0.0.1:7000", "[ports]\nCOM2=/dev/ttyUSB0\n",
     "rfc2217://127.0.0.1:7000", PortMappingInfo::Source::Environment},
    {"other_port_saved", nullptr, "[ports]\nCOM1=/dev/ttyUSB0\n", "/dev/ttyS1",
     PortMappingInfo::Source::Default},
    {"other_section", nullptr, "[General]\nCOM2=/dev/ttyUSB0\n", "/dev/ttyS1",
     PortMappingInfo::Source::Default},
    {"quoted_url", nullptr, "; saved by hand\n[ports]\n  COM2 = \"rfc2217://[::1]:4001\"\n",
     "rfc2217://[::1]:4001", PortMappingInfo::Source::Settings},
};

class Mapping : public PortsTest, public testing::WithParamInterface<MappingCase> {};

TEST_P(Mapping, EnvironmentThenSettingsThenDefault) {
  const MappingCase& c = GetParam();
  if (c.environment != nullptr) ::setenv("MODEMPROBE_COM2", c.environment, 1);
  if (c.file != nullptr) Write(c.file);
  const PortMappingInfo info = PortMapping(2);
  EXPECT_EQ(info.device, c.device);
  EXPECT_EQ(info.source, c.source);
  // Opening the port goes where the mapping says.
  EXPECT_EQ(ResolveDevice("\\\\.\\COM2"), c.device);
}

INSTANTIATE_TEST_SUITE_P(Ports, Mapping, testing::ValuesIn(kMappings),
                         [](const auto& param) { return std::string(param.param.name); });

struct ParseCase {
  const char* name;
  const char* text;
  bool ok;
  std::vector<std::string> saved;  // COM1, COM2, ... as far as given
  const char* error = "";
};

const ParseCase kParses[] = {
    {"empty", "", true, {}},
    {"two_ports_and_others_kept_apart",
     "[General]\ngeometry=@ByteArray(x)\n\n[ports]\nCOM1=/dev/serial/by-id/usb-X-if00\r\n"
     "# comment\nCOM3=rfc2217://host.example:2217\nCOM11=/dev/ttyS10\nSpeed=19200\n",
     true,
     {"/dev/serial/by-id/usb-X-if00", "", "rfc2217://host.example:2217"}},
    {"empty_value_is_no_choice", "[ports]\nCOM1=\n", true, {""}},
    {"line_without_equals", "[ports]\nCOM1 /dev/ttyUSB0\n", false, {}, "line 2"},
    {"unclosed_section", "[ports\nCOM1=/dev/ttyUSB0\n", false, {}, "line 1"},
    {"relative_device", "[ports]\nCOM1=ttyUSB0\n", false, {}, "absolute path under /dev"},
    {"path_outside_dev", "[ports]\nCOM1=/etc/passwd\n", false, {}, "under /dev"},
    {"climbing_out_of_dev", "[ports]\nCOM1=/dev/../etc/passwd\n", false, {}, "under /dev"},
    {"bad_url", "[ports]\nCOM2=rfc2217://host\n", false, {}, "not a valid rfc2217"},
    {"unclosed_quote", "[ports]\nCOM1=\"/dev/ttyUSB0\n", false, {}, "unclosed quote"},
};

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, SavedChoices) {
  const ParseCase& c = GetParam();
  std::vector<std::string> choices;
  std::string error;
  EXPECT_EQ(ParsePortChoices(c.text, choices, error), c.ok) << error;
  ASSERT_EQ(choices.size(), static_cast<std::size_t>(kSavablePorts));
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const std::string expected = c.ok && i < c.saved.size() ? c.saved[i] : "";
    EXPECT_EQ(choices[i], expected) << "COM" << i + 1;
  }
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Ports, Parse, testing::ValuesIn(kParses),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(PortsTest, SaveKeepsTheRestOfTheFileAndReadsBack) {
  Write("[General]\nsize=@Size(640 480)\n\n[ports]\nCOM1=/dev/ttyUSB0\n\n[view]\nx=1\n");
  ASSERT_EQ(SavePortChoice(2, "/dev/odd,name;x"), "");
  ASSERT_EQ(SavePortChoice(1, "rfc2217://127.0.0.1:4001"), "");
  EXPECT_EQ(Read(),
            "[General]\nsize=@Size(640 480)\n\n[ports]\nCOM1=rfc2217://127.0.0.1:4001\n"
            "COM2=\"/dev/odd,name;x\"\n\n[view]\nx=1\n");
  EXPECT_EQ(PortMapping(2).device, "/dev/odd,name;x");
  EXPECT_EQ(PortMapping(2).source, PortMappingInfo::Source::Settings);
  ASSERT_EQ(ClearPortChoice(1), "");
  EXPECT_EQ(PortMapping(1).device, "/dev/ttyS0");
  EXPECT_EQ(PortMapping(1).source, PortMappingInfo::Source::Default);
  // Written through a temporary file and a rename: nothing else is left.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir + "/modemprobe"))
    names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"modemprobe.conf"});
}

TEST_F(PortsTest, SaveMakesTheFolderAndTheSection) {
  ASSERT_EQ(SavePortChoice(10, "/dev/ttyACM0"), "");
  EXPECT_EQ(Read(), "[ports]\nCOM10=/dev/ttyACM0\n");
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);  // a person's own settings
}

TEST_F(PortsTest, SaveRefusesWhatCannotBeAPortAndLeavesAMalformedFileAlone) {
  struct Case {
    int n;
    const char* device;
    const char* error;
  };
  const Case cases[] = {
      {1, "COM3", "absolute path under /dev"},
      {1, "rfc2217://host:99999", "not a valid rfc2217"},
      {1, "/dev/tty\nUSB0", "absolute path under /dev"},
      {11, "/dev/ttyUSB0", "only COM1 to COM10"},
      {1, "", "no device given"},
  };
  for (const Case& c : cases) {
    const std::string why = SavePortChoice(c.n, c.device);
    EXPECT_NE(why.find(c.error), std::string::npos) << c.device << ": " << why;
  }
  EXPECT_FALSE(fs::exists(File()));
  Write("[ports]\nthis is not ini\n");
  EXPECT_NE(SavePortChoice(1, "/dev/ttyUSB0").find("malformed"), std::string::npos);
  EXPECT_EQ(Read(), "[ports]\nthis is not ini\n");
}

TEST_F(PortsTest, MalformedFileIsIgnoredWithOneLine) {
  Write("[ports]\nCOM1=/dev/ttyUSB0\nbroken\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(PortMapping(1).source, PortMappingInfo::Source::Default);
  EXPECT_EQ(PortMapping(2).source, PortMappingInfo::Source::Default);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "modemprobe: ignoring the saved port choices in " + File() +
                     ": line 3 is neither [section] nor key=value\n");
}

TEST_F(PortsTest, ASettingsFileThatIsAFolderIsNeitherReadNorReplaced) {
  fs::create_directories(File());
  EXPECT_EQ(SavePortChoice(1, "/dev/ttyUSB0"), "cannot read " + File() + ": it is a folder");
  testing::internal::CaptureStderr();
  EXPECT_EQ(PortMapping(1).source, PortMappingInfo::Source::Default);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "modemprobe: ignoring the saved port choices in " + File() + ": it is a folder\n");
  EXPECT_TRUE(fs::is_directory(File()));
}

// ---- What may stand where the settings file is ----

struct SettingsFileCase {
  const char* name;
  std::function<void(const std::string& file)> make;
  const char* ignored;  // the reason on the one line; null when the choice is read
};

const SettingsFileCase kSettingsFiles[] = {
    {"regular_file_of_64_KiB",
     [](const std::string& file) {
       std::string text = "[ports]\nCOM1=/dev/ttyUSB7\n";
       text.resize(64 * 1024 - 1, ';');
       std::ofstream(file, std::ios::binary) << text << "\n";
     },
     nullptr},
    // Opening a FIFO to read waits for a writer: every start would hang.
    {"fifo", [](const std::string& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
     "it is not a regular file"},
    {"link_to_a_device", [](const std::string& file) { fs::create_symlink("/dev/zero", file); },
     "it is not a regular file"},
    {"larger_than_64_KiB",
     [](const std::string& file) {
       std::string text = "[ports]\nCOM1=/dev/ttyUSB7\n";
       text.resize(64 * 1024 + 1, '\n');
       std::ofstream(file, std::ios::binary) << text;
     },
     "it is larger than 64 KiB"},
    {"folder", [](const std::string& file) { fs::create_directories(file); }, "it is a folder"},
};

class SettingsFiles : public PortsTest, public testing::WithParamInterface<SettingsFileCase> {};

TEST_P(SettingsFiles, OnlyASmallRegularFileIsRead) {
  const SettingsFileCase& c = GetParam();
  fs::create_directories(dir + "/modemprobe");
  c.make(File());
  testing::internal::CaptureStderr();
  const PortMappingInfo first = PortMapping(1);
  const PortMappingInfo second = PortMapping(1);
  const std::string err = testing::internal::GetCapturedStderr();
  if (c.ignored == nullptr) {
    EXPECT_EQ(first.device, "/dev/ttyUSB7");
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(first.source, PortMappingInfo::Source::Default);
    EXPECT_EQ(second.source, PortMappingInfo::Source::Default);
    EXPECT_EQ(err,
              "modemprobe: ignoring the saved port choices in " + File() + ": " + c.ignored + "\n");
    EXPECT_NE(SavePortChoice(2, "/dev/ttyUSB0").find(c.ignored), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, SettingsFiles, testing::ValuesIn(kSettingsFiles),
                         [](const auto& p) { return std::string(p.param.name); });

// A window maps its port at every status refresh: the file is read once, and
// again only after it has changed.
TEST_F(PortsTest, TheSettingsAreReadAgainOnlyWhenChanged) {
  Write("[ports]\nCOM1=/dev/ttyUSB1\n");
  const unsigned before = SettingsReads();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(PortMapping(1).device, "/dev/ttyUSB1");
  EXPECT_EQ(SettingsReads() - before, 1u);
  ASSERT_EQ(SavePortChoice(1, "/dev/ttyUSB2"), "");
  for (int i = 0; i < 100; ++i) EXPECT_EQ(PortMapping(1).device, "/dev/ttyUSB2");
  EXPECT_EQ(SettingsReads() - before, 3u);  // the save read it once too
  fs::remove(File());
  EXPECT_EQ(PortMapping(1).source, PortMappingInfo::Source::Default);
}

// Writers at the same moment: each reads, changes and renames under the
// lock, so none renames its version over another's choice.
TEST_F(PortsTest, ConcurrentSavesKeepEveryChoice) {
  std::atomic<int> ready{0};
  std::vector<std::thread> writers;
  std::vector<std::string> errors(kSavablePorts);
  for (int n = 1; n <= kSavablePorts; ++n) {
    writers.emplace_back([n, &ready, &errors] {
      ++ready;
      while (ready.load() < kSavablePorts) std::this_thread::yield();
      errors[static_cast<std::size_t>(n - 1)] =
          SavePortChoice(n, "/dev/ttyUSB" + std::to_string(n));
    });
  }
  for (std::thread& t : writers) t.join();
  for (int n = 1; n <= kSavablePorts; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(errors[static_cast<std::size_t>(n - 1)], "");
    EXPECT_EQ(PortMapping(n).device, "/dev/ttyUSB" + std::to_string(n));
  }
}

// Another process holds the settings (a save of its own that hangs, or one
// stopped with SIGSTOP): a save waits only so long, names the holder and
// changes nothing; a stop ends the wait sooner; once it lets go, saves work.
TEST_F(PortsTest, ASaveWaitsForAnotherHolderBoundedNamesItAndHearsAStop) {
  const clock::VirtualTimeScope virtualTime{0};
  const std::string folder = dir + "/modemprobe";
  fs::create_directories(folder);
  {
    const testsupport::LockHolder holder(folder);
    ASSERT_TRUE(holder.Held());
    const std::string cannot = "cannot lock the settings in " + folder + ": ";
    std::uint64_t start = clock::NowMs();
    EXPECT_EQ(SavePortChoice(1, "/dev/ttyUSB0"),
              cannot + std::to_string(holder.Pid()) +
                  " (lockholder) has held them for 5 s; try again when it is done");
    EXPECT_GE(clock::NowMs() - start, kSettingsLockWaitMs);
    EXPECT_LT(clock::NowMs() - start, kSettingsLockWaitMs + 200);

    int asked = 0;
    start = clock::NowMs();
    EXPECT_EQ(ClearPortChoice(1, [&asked] { return ++asked == 3; }),
              cannot + "the wait for another process to let go of them was stopped");
    EXPECT_EQ(asked, 3);
    EXPECT_LT(clock::NowMs() - start, 500u);
    EXPECT_FALSE(fs::exists(File()));
  }
  EXPECT_EQ(SavePortChoice(1, "/dev/ttyUSB0"), "");
  EXPECT_EQ(PortMapping(1).device, "/dev/ttyUSB0");
}

// A settings file kept elsewhere through a link (a dotfiles folder) stays
// linked: the file the link names gets the choice. A link to nothing is
// refused rather than made into a file somewhere.
TEST_F(PortsTest, ALinkedSettingsFileIsWrittenThrough) {
  fs::create_directories(dir + "/modemprobe");
  fs::create_directories(dir + "/dotfiles");
  const std::string real = dir + "/dotfiles/modemprobe.conf";
  std::ofstream(real) << "[view]\nx=1\n";
  fs::create_symlink(real, File());
  ASSERT_EQ(SavePortChoice(3, "/dev/ttyACM0"), "");
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(Read(), "[view]\nx=1\n\n[ports]\nCOM3=/dev/ttyACM0\n");
  EXPECT_EQ(PortMapping(3).device, "/dev/ttyACM0");

  fs::remove(real);
  EXPECT_EQ(
      SavePortChoice(3, "/dev/ttyACM1"),
      "cannot write " + File() + ": it is a link to a missing file, and no file is made there");
  EXPECT_FALSE(fs::exists(real));
  EXPECT_TRUE(fs::is_symlink(File()));
}

// ---- Devices present, in a fake tree ----

class DeviceTree : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    root = folder_.Path();
    roots = {root + "/dev", root + "/sys"};
    fs::create_directories(roots.dev);
    fs::create_directories(roots.sys + "/class/tty");
  }

  void File(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
  // A /dev entry (a plain file stands in for the node: nothing opens it)
  // and its sysfs folder; `usb` puts it under a USB device with those names.
  void Tty(const std::string& name, const std::string& type = "", const std::string& maker = "",
           const std::string& product = "") {
    File(roots.dev + "/" + name, "");
    const std::string cls = roots.sys + "/class/tty/" + name;
    fs::create_directories(cls);
    if (!type.empty()) File(cls + "/type", type + "\n");
    if (!maker.empty()) {
      const std::string usb = roots.sys + "/devices/pci0/usb1/1-" + name;
      File(usb + "/idVendor", "0403\n");
      File(usb + "/manufacturer", maker + "\n");
      File(usb + "/product", product + "\n");
      fs::create_directories(usb + "/1-1:1.0/" + name);
      fs::create_directory_symlink(usb + "/1-1:1.0/" + name, cls + "/device");
    }
  }

  std::string root;
  simtest::TempFolder folder_{"device_tree"};
  DeviceRoots roots;
};

TEST_F(DeviceTree, StableNamesFirstThenUsbAcmAndRealUarts) {
  Tty("ttyUSB10", "", "FTDI", "FT232R USB UART");
  Tty("ttyUSB2", "", "Prolific", "USB-Serial Controller");
  Tty("ttyACM0", "", "Acme Modems", "Phone");
  Tty("ttyS0", "4");  // a UART the kernel found
  Tty("ttyS1", "0");  // a placeholder
  Tty("ttyS2");       // no type at all
  Tty("ttyprintk");   // not a serial port
  Tty("ttyUSBx");     // not a numbered one
  File(roots.sys + "/class/tty/console/active", "tty0 ttyS0\n");
  fs::create_directories(roots.dev + "/serial/by-id");
  fs::create_symlink("../../ttyUSB2", roots.dev + "/serial/by-id/usb-Prolific-if00-port0");
  fs::create_symlink("../../ttyUSB7", roots.dev + "/serial/by-id/usb-gone-if00");  // dangling

  const std::vector<SerialDevice> found = ListSerialDevices(roots);
  std::vector<std::string> lines;
  for (const SerialDevice& d : found) {
    std::string line = d.path.substr(roots.dev.size()) + "|" +
                       (d.target.empty() ? "" : d.target.substr(roots.dev.size())) + "|" +
                       d.describes + (d.console ? "|console" : "");
    lines.push_back(line);
  }
  const std::vector<std::string> expected = {
      "/serial/by-id/usb-Prolific-if00-port0|/ttyUSB2|Prolific USB-Serial Controller",
      "/ttyUSB2||Prolific USB-Serial Controller",
      "/ttyUSB10||FTDI FT232R USB UART",
      "/ttyACM0||Acme Modems Phone",
      "/ttyS0|||console",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(DeviceTree, NoDevicesNoSerialFolder) {
  Tty("ttyS0", "0");
  EXPECT_TRUE(ListSerialDevices(roots).empty());
  EXPECT_TRUE(ListSerialDevices({root + "/missing", root + "/missing"}).empty());
}

}  // namespace
}  // namespace platform
