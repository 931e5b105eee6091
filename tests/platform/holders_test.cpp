// Naming the process that holds a device another program cannot open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/holders.h"

namespace {

// A pseudo-terminal whose other side this test process holds open.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;
  // A failed step returns early with `slave` still -1, so tests check `slave` before they use
  // `path`.
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    // ptsname returns a buffer that a later call may overwrite, so the name is copied at once.
    path = ptsname(master);
    slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // A copy would close the same two descriptors a second time.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
};

// Builds the entry expected for this process, such as "123 (name)". The name is read from /proc
// because the kernel cuts it to 15 characters.
std::string Self() {
  std::ifstream in("/proc/self/comm");
  std::string comm;
  std::getline(in, comm);
  return std::to_string(getpid()) + " (" + comm + ")";
}

TEST(DeviceHolders, FindsThisProcessHoldingAPty) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const std::vector<std::string> holders = platform::DeviceHolders(pty.path);
  EXPECT_NE(std::find(holders.begin(), holders.end(), Self()), holders.end());
  // rfind from position 0 matches only at the start, so this checks the prefix.
  EXPECT_EQ(platform::DescribeHolders(pty.path).rfind(pty.path + " is held by ", 0), 0u);
}

TEST(DeviceHolders, NobodyHoldsAFreedOrMissingDevice) {
  std::string freed;
  {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    // The path is copied out because the closing brace below closes both sides, which frees the
    // device.
    freed = pty.path;
  }
  for (const std::string& path : {freed, std::string("/dev/no-such-modem"), std::string()}) {
    EXPECT_TRUE(platform::DeviceHolders(path).empty()) << path;
  }
  EXPECT_EQ(platform::DescribeHolders("/dev/no-such-modem"),
            "/dev/no-such-modem is not held by a process this user can see; it may be another "
            "user's (ModemManager runs as root) or this user may lack permission (the dialout "
            "group)");
}

}  // namespace
