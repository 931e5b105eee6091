// modemsim's standard input on Windows: a reader thread blocks in ReadFile
// (a console or a pipe cannot be polled together with anything else), and
// the console's Ctrl+C or close ends the wait.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "sim/command_input.h"

namespace sim {
namespace {

struct Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::string data;
  bool ended = false;    // end of input, or no input at all
  bool stopped = false;  // Ctrl+C, Ctrl+Break, the console closed
};

Shared& State() {
  static auto* shared = new Shared();  // the reader may outlive main
  return *shared;
}

BOOL WINAPI OnConsoleControl(DWORD) {
  Shared& s = State();
  {
    std::lock_guard lock(s.mu);
    s.stopped = true;
  }
  s.cv.notify_all();
  return TRUE;
}

void ReadInput() {
  Shared& s = State();
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    char buffer[512];
    DWORD n = 0;
    const bool ok = in != nullptr && in != INVALID_HANDLE_VALUE &&
                    ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0;
    {
      std::lock_guard lock(s.mu);
      if (ok) {
        s.data.append(buffer, n);
      } else {
        s.ended = true;
      }
    }
    s.cv.notify_all();
    if (!ok) return;
  }
}

}  // namespace

CommandInput::CommandInput() {
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  // Blocked in ReadFile until input comes; the process ends without it.
  std::thread(ReadInput).detach();
}

CommandInput::~CommandInput() { SetConsoleCtrlHandler(&OnConsoleControl, FALSE); }

bool CommandInput::Ok() const { return true; }

long CommandInput::Read(char* buffer, std::size_t size) {
  Shared& s = State();
  std::unique_lock lock(s.mu);
  s.cv.wait(lock, [&] { return s.stopped || !s.data.empty() || s.ended; });
  if (s.stopped || s.data.empty()) return 0;
  const std::size_t n = s.data.size() < size ? s.data.size() : size;
  s.data.copy(buffer, n);
  s.data.erase(0, n);
  return static_cast<long>(n);
}

}  // namespace sim
