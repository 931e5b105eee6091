// A child process for the tests that start programs (modemsim, the programs
// in batch mode, python3): argv in, pipes to its standard input, output and
// error, bounded waits only. The destructor kills a child that is still
// running, so a failing test never leaves one behind. Modemsim: one start
// that reads where its ports are.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace simtest {

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  /// What the child gets beyond argv; by default our environment and a
  /// pipe for its standard input.
  struct Options {
    /// Its MODEMPROBE_ variables ("MODEMPROBE_COM1=rfc2217://..."): ours are
    /// left out, so no port of ours reaches it. Nothing: ours as they are.
    std::optional<std::vector<std::string>> ports;
    /// A descriptor of ours for its standard input (a terminal's far side)
    /// instead of a pipe.
    int input = -1;
  };

  explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
  ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    int in[2] = {-1, -1}, out[2], err[2];
    if (options.input < 0 && pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, options.input >= 0 ? options.input : in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText;
    if (options.ports) {
      for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "MODEMPROBE_", 11) != 0) envText.emplace_back(*e);
      }
      envText.insert(envText.end(), options.ports->begin(), options.ports->end());
    }
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    char** env = options.ports ? envp.data() : environ;
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }

  ~ChildProcess() {
    if (pid_ > 0 && !exit_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0) close(fd);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  void Write(const std::string& text) {
    if (in_ < 0) return;
    [[maybe_unused]] ssize_t n = write(in_, text.data(), text.size());
  }
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  /// The next line of standard output (without its newline), or nothing
  /// when none came within `ms` or the output ended.
  std::optional<std::string> ReadLine(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto nl = outBuf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = outBuf_.substr(0, nl);
        outBuf_.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || !Pump(static_cast<int>(left))) return std::nullopt;
    }
  }

  /// Waits up to `ms` for the child to end; its exit code, or 128 + the
  /// signal that ended it, or nothing when it is still running.
  std::optional<int> Wait(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!exit_ && pid_ > 0) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() >= end) break;
      Pump(10);
    }
    return exit_;
  }

  /// Everything the child wrote to standard output and error so far (reads
  /// what is there, waiting at most `ms` for more).
  std::string Output(int ms = 0) {
    Drain(ms);
    return outBuf_;
  }
  std::string Errors(int ms = 0) {
    Drain(ms);
    return errBuf_;
  }

 private:
  // Reads until nothing more comes within what is left of `ms`.
  void Drain(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (!Pump(left > 0 ? static_cast<int>(left) : 0)) break;
    }
  }

  // Reads whatever arrives within `ms` on either pipe; false when nothing did.
  bool Pump(int ms) {
    if (out_ < 0 && err_ < 0) return false;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(fds, 2, ms) <= 0) return false;
    bool got = false;
    std::string* bufs[2] = {&outBuf_, &errBuf_};
    int* fdp[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(*fdp[i], buffer, sizeof buffer);
      if (n > 0) {
        bufs[i]->append(buffer, static_cast<std::size_t>(n));
        got = true;
      } else {
        close(*fdp[i]);
        *fdp[i] = -1;  // poll ignores a negative descriptor
      }
    }
    return got;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outBuf_;
  std::string errBuf_;
  std::optional<int> exit_;
};

/// A modemsim started with `argv` (its path, options and ports:
/// "COM1=standard"), with what it printed up to and with "ready": the URL of
/// each port ("COM1" -> "rfc2217://127.0.0.1:PORT"). Not ready when it
/// printed no "ready" within `lineMs` a line: a test stops with
/// ASSERT_TRUE(sim.ready) << sim.Said().
struct Modemsim {
  explicit Modemsim(const std::vector<std::string>& argv, int lineMs = 10000) : child(argv) {
    static const std::regex kPort(R"(MODEMPROBE_(COM[0-9]+)=(rfc2217://127\.0\.0\.1:[0-9]+))");
    while (auto line = child.ReadLine(lineMs)) {
      lines.push_back(*line);
      std::smatch m;
      if (std::regex_match(*line, m, kPort)) urls[m[1]] = m[2];
      if (*line == "ready") {
        ready = true;
        return;
      }
    }
  }

  /// Why it is not ready: what it printed, and its errors.
  std::string Said() {
    if (!child.Started()) return "modemsim did not start";
    std::string said = "modemsim said no \"ready\"; it printed:\n";
    for (const std::string& line : lines) said += line + "\n";
    return said + child.Errors(100);
  }

  /// Sends one command to its standard input and returns the answer's lines,
  /// up to and with the line that `last` matches.
  std::vector<std::string> Command(const std::string& command, const std::regex& last) {
    child.Write(command + "\n");
    std::vector<std::string> got;
    while (auto line = child.ReadLine(2000)) {
      got.push_back(*line);
      if (std::regex_match(*line, last)) break;
    }
    return got;
  }

  ChildProcess child;
  std::map<std::string, std::string> urls;
  std::vector<std::string> lines;
  bool ready = false;
};

/// Asks a running modemsim for its calls in progress: the lines it lists
/// before its count ("COM1 -> 1-555-555-0100 connected for 3 s"), or nothing
/// when it gave no count within `ms`.
inline std::optional<std::vector<std::string>> ModemsimCalls(ChildProcess& sim, int ms) {
  sim.Write("calls\n");
  std::vector<std::string> calls;
  while (auto line = sim.ReadLine(ms)) {
    if (line->ends_with(" call(s)")) return calls;
    if (line->find(" -> ") != std::string::npos) calls.push_back(*line);
  }
  return std::nullopt;
}

}  // namespace simtest
