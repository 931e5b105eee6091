// The POSIX side of batch runs: standard input as the console, and the
// report file: a regular file written through a temporary file and a rename,
// anything else (a FIFO, a device, a link such as /dev/stdout) in place.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch_system.h"
#include "app/terminal_text.h"
#include "classlib/classlib.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/win32.h"

extern char** environ;

namespace app {

namespace {

class StdinConsole : public Console {
 public:
  bool Interactive() override { return ::isatty(STDIN_FILENO) == 1; }

  // One byte at a time, so nothing after the line end is taken away from
  // standard input.
  bool LineEntered() override {
    for (;;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&p, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
      char c = 0;
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return true;  // end of input: nobody is left to answer
      if (c == '\n') return true;
    }
  }
};

std::string Reason(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// How a report reaches its file.
struct Target {
  enum Kind {
    Create,          // no file yet: a temporary file renamed to the name
    Replace,         // a regular file: replaced the same way, all or nothing
    InPlace,         // a FIFO, a device, or any file named through a link: written
                     // where it is, so the link (/dev/stdout) stays a link
    StandardOutput,  // the file of our standard output: after the log lines
  } kind = Create;
  std::string error;  // why it cannot be written at all
  struct stat file {};
};

Target Classify(const std::string& path) {
  Target target;
  if (::stat(path.c_str(), &target.file) != 0) {
    const int error = errno;
    struct stat link {};
    if (error != ENOENT) {
      target.error = Reason(error);
    } else if (::lstat(path.c_str(), &link) == 0) {
      // Creating the file a dangling link names is how a shared folder
      // (/tmp) gets abused: never follow one.
      target.error = "it is a link to a missing file";
    }
    return target;
  }
  if (S_ISDIR(target.file.st_mode)) {
    target.error = "it is a folder";
    return target;
  }
  struct stat out {
  }, link{};
  if (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == target.file.st_dev &&
      out.st_ino == target.file.st_ino) {
    target.kind = Target::StandardOutput;
  } else if (!S_ISREG(target.file.st_mode) ||
             (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))) {
    target.kind = Target::InPlace;
  } else {
    target.kind = Target::Replace;
  }
  return target;
}

std::string WriteInPlace(const std::string& path, const std::string& contents) {
  // Without O_CREAT: the file is there. Non-blocking only for the open, so
  // a FIFO nobody reads fails at once instead of hanging the end of the run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENXIO) return "it is a FIFO that nothing reads";
  if (fd < 0) return Reason(errno);
  int error = 0;
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fstat(fd, &st) != 0 ||
      (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) || !platform::WriteAll(fd, contents)) {
    error = errno;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  return error != 0 ? Reason(error) : std::string();
}

}  // namespace

std::unique_ptr<Console> StandardInput() { return std::make_unique<StdinConsole>(); }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

namespace {

// How long a stopped command has between SIGTERM and SIGKILL.
constexpr std::uint64_t kTermGraceMs = 2000;

// Ends the command's whole process group: SIGTERM, then SIGKILL once the
// grace time has passed. Returns its wait status.
int EndCommand(pid_t pid) {
  ::kill(-pid, SIGTERM);
  const std::uint64_t deadline = platform::clock::NowMs() + kTermGraceMs;
  int status = 0;
  while (platform::clock::NowMs() < deadline) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) {
      // Helpers it left behind in its group go too.
      ::kill(-pid, SIGKILL);
      return status;
    }
    // Not a wait for messages: with a stop signal noted, that returns at once.
    win::Sleep(20);
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::string RunCommand(const std::vector<std::string>& argv) {
  if (argv.empty()) return "no command";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Its output is no part of the log: it goes where our messages go.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  // A process group of its own, so a stop can end it with all it started;
  // every signal at its default and none blocked (we ignore SIGPIPE, and a
  // helper with "set -o pipefail" must not inherit that).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(
      &attributes,
      static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int started = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return argv[0] + ": " + Reason(started);
  int status = 0;
  // Modal: the window keeps handling its messages meanwhile, and Exit or a
  // stop signal ends the command instead of waiting for it.
  for (;;) {
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return argv[0] + ": " + Reason(errno);
    classlib::Application->ProcessMessages();
    if (classlib::Application->Terminated()) {
      status = EndCommand(pid);
      return argv[0] + " was stopped (" +
             (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                  : "it exited") +
             ")";
    }
    classlib::Application->GetBackend().WaitForWork(20);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status))
    return argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status));
  return argv[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
}

void UseBinaryStandardStreams() {}  // POSIX never translates

bool MayReplace(unsigned fileOwner, unsigned folderOwner, unsigned user, bool sticky) {
  return !sticky || user == 0 || user == fileOwner || user == folderOwner;
}

std::string CheckReportTarget(const std::string& path) {
  const Target target = Classify(path);
  if (!target.error.empty()) return target.error;
  switch (target.kind) {
    case Target::StandardOutput:
      return {};
    case Target::InPlace:
      return ::access(path.c_str(), W_OK) == 0 ? std::string() : Reason(errno);
    case Target::Replace: {
      // The rename at the end must not fail after a long test: in a sticky
      // folder (/tmp) another user's file cannot be replaced.
      struct stat folder {};
      if (::stat(FolderOf(path).c_str(), &folder) != 0) return Reason(errno);
      if (!MayReplace(target.file.st_uid, folder.st_uid, ::geteuid(),
                      (folder.st_mode & S_ISVTX) != 0)) {
        return "it is another user's file in a folder where only its owner may replace it";
      }
      [[fallthrough]];
    }
    case Target::Create:
      return platform::TryFileBeside(path);
  }
  return {};
}

std::string WriteReport(const std::string& path, const std::string& contents) {
  const Target target = Classify(path);
  if (!target.error.empty()) return target.error;
  switch (target.kind) {
    case Target::StandardOutput:
      // Our descriptor shares the offset with the log lines written before.
      return platform::WriteAll(STDOUT_FILENO, contents) ? std::string() : Reason(errno);
    case Target::InPlace:
      return WriteInPlace(path, contents);
    case Target::Create:
    case Target::Replace:
      break;
  }
  return platform::ReplaceFile(path, contents);
}

}  // namespace app
