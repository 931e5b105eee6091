// Real time, end to end: lineprobe --batch runs the Saving Settings test
// against modemsim over RFC 2217 on loopback, with a power cycle of the modem
// while the message box waits at a (pseudo-)terminal for Enter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e.h"

namespace {

using Clock = std::chrono::steady_clock;

// A child process with its standard streams on our descriptors.
struct Child {
  pid_t pid = -1;

  // `in`, `out`, `err`: descriptors for the child's 0, 1, 2.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int in,
             int out, int err) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "MODEMPROBE_", 11) != 0) envText.emplace_back(*e);
    }
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid = ::fork();
    if (pid == 0) {
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return pid > 0;
  }

  // Exit status, or -1 when it had to be killed after `limit`.
  int Wait(std::chrono::milliseconds limit) {
    if (pid <= 0) return -1;
    const auto end = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fd[0] >= 0) ::close(fd[0]);
    fd[0] = -1;
  }
  void CloseWrite() {
    if (fd[1] >= 0) ::close(fd[1]);
    fd[1] = -1;
  }
};

// Reads what is there within `ms`; false at end of file.
bool ReadSome(int fd, std::string& into, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

void WriteText(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(LineprobeEndToEnd, SavingSettingsTestAgainstModemsim) {
  // modemsim with a standard modem on COM1 and the answering service.
  Pipe simIn, simOut;
  Child sim;
  ASSERT_TRUE(sim.Start({MP_MODEMSIM, "COM1=standard"}, {}, simIn.fd[0], simOut.fd[1], 2));
  simIn.CloseRead();
  simOut.CloseWrite();
  std::string simText;
  const auto readyBy = Clock::now() + std::chrono::seconds(10);
  while (simText.find("ready\n") == std::string::npos && Clock::now() < readyBy) {
    ASSERT_TRUE(ReadSome(simOut.fd[0], simText, 100)) << simText;
  }
  const auto at = simText.find("MODEMPROBE_COM1=");
  ASSERT_NE(at, std::string::npos) << simText;
  const std::string com1 = simText.substr(at, simText.find('\n', at) - at);

  // lineprobe, its standard input a terminal so that the box waits for Enter.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  char folder[] = "/tmp/lineprobe_e2e_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string report = std::string(folder) + "/settings report.txt";

  Pipe out, err;
  Child lineprobe;
  ASSERT_TRUE(lineprobe.Start(
      {MP_LINEPROBE, "--batch", "Detect/19200", "Saving Settings Test", "--report", report}, {com1},
      slave, out.fd[1], err.fd[1]));
  ::close(slave);
  out.CloseWrite();
  err.CloseWrite();

  std::string stdoutText, stderrText;
  bool outOpen = true, errOpen = true, cycled = false;
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  while ((outOpen || errOpen) && Clock::now() < deadline) {
    if (outOpen) outOpen = ReadSome(out.fd[0], stdoutText, 20);
    if (errOpen) errOpen = ReadSome(err.fd[0], stderrText, 20);
    if (!cycled && stderrText.find("press Enter") != std::string::npos) {
      cycled = true;
      // The person switches the modem off and on, waits, and presses Enter.
      WriteText(simIn.fd[1], "power-cycle COM1\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      WriteText(master, "\n");
    }
  }
  const int status = lineprobe.Wait(std::chrono::seconds(5));
  ::close(master);
  WriteText(simIn.fd[1], "quit\n");
  EXPECT_EQ(sim.Wait(std::chrono::seconds(5)), 0);

  EXPECT_EQ(status, 0) << stderrText;
  EXPECT_TRUE(cycled) << stderrText;
  EXPECT_NE(
      stderrText.find("Action Required: Please cycle power on modem, press OK when modem fully "
                      "powered up. ("),
      std::string::npos)
      << stderrText;
  for (const char* line : {"Modem detected at 19200\n", "Detected modem after power cycle.\n",
                           "Dial Timeout set to 50 Seconds\n"}) {
    EXPECT_NE(stdoutText.find(line), std::string::npos) << line << "\n" << stdoutText;
  }
  // Read-backs 1 to 4 all found the values.
  std::size_t checked = 0;
  for (auto p = stdoutText.find("Dial Time out setting checked"); p != std::string::npos;
       p = stdoutText.find("Dial Time out setting checked", p + 1)) {
    ++checked;
  }
  EXPECT_EQ(checked, 4u) << stdoutText;
  EXPECT_TRUE(stdoutText.ends_with(
      "Settings Test Version 1.10\nTest Finished, results copied to clipboard\n"))
      << stdoutText;

  std::ifstream in(report, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  // The test found the detection made by the first action and made none of its own.
  EXPECT_TRUE(saved.starts_with("\r\n\r\nIndicated supports writing of settings\r\n")) << saved;
  EXPECT_TRUE(saved.ends_with("\r\nSettings Test Version 1.10\r\n")) << saved;
  ::unlink(report.c_str());
  ::rmdir(folder);
}

}  // namespace
