// Another process that holds the settings folder's lock (flock, as a save of
// ours takes it) until the object goes: a forked child named "lockholder".
// It lets go by itself after ten seconds, so a test that would wait for ever
// fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class LockHolder {
 public:
  explicit LockHolder(const std::string& folder) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe in the child of a process with threads.
      ::prctl(PR_SET_NAME, "lockholder");
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      const bool held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
      [[maybe_unused]] const ssize_t n = ::write(ready[1], held ? "y" : "n", 1);
      ::alarm(10);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 'n';
    held_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool Held() const { return held_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace testsupport
