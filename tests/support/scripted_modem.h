// A scripted modem on a FakeDevice for the program tests: it answers every
// command line from a table (default "OK\r\n") and plays timed events that
// are set off by what the program wrote ("500 ms after the second
// "AT S0=3"", "100 ms after the 30th data message"). One platform thread
// polls the device every 10 ms of platform time, so on the virtual clock the
// whole script runs in lock step with the program. Bytes written while the
// carrier is up are data: a command after the call starts a line of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/win32.h"
#include "tests/support/fake_device.h"

namespace testsupport {

class ScriptedModem {
 public:
  /// What happens `delayMs` after `marker` has been written `occurrence`
  /// times: `text` arrives (when not empty) and the status lines become
  /// `status` (when set).
  struct Event {
    std::string marker;
    int occurrence = 1;
    std::uint64_t delayMs = 0;
    std::string text;
    std::optional<win::DWORD> status;
  };
  /// A command line as the program wrote it (without CR LF) and the DTR
  /// state when it was seen.
  struct Command {
    std::string line;
    bool dtr;
  };

  ScriptedModem(std::shared_ptr<FakeDevice> device, std::map<std::string, std::string> replies,
                std::vector<Event> events)
      : device_(std::move(device)), replies_(std::move(replies)) {
    for (Event& e : events) pending_.push_back({std::move(e), State::kWaiting, 0});
    thread_ = win::CreateThread(nullptr, 0, &ScriptedModem::Main, this, 0, nullptr);
  }
  ~ScriptedModem() { Stop(); }
  ScriptedModem(const ScriptedModem&) = delete;
  ScriptedModem& operator=(const ScriptedModem&) = delete;

  /// Ends the script (main thread; serves nothing, so call it before the
  /// port is closed and while no delivery can wait for the main thread).
  void Stop() {
    if (thread_ == nullptr) return;
    stop_ = true;
    win::WaitForSingleObject(thread_, win::INFINITE);
    win::CloseHandle(thread_);
    thread_ = nullptr;
  }
  std::vector<Command> Commands() const {
    std::lock_guard<std::mutex> g(mu_);
    return commands_;
  }

 private:
  enum class State { kWaiting, kArmed, kDone };
  struct Pending {
    Event event;
    State state;
    std::uint64_t dueMs;
  };

  static win::DWORD Main(void* self) {
    static_cast<ScriptedModem*>(self)->Loop();
    return 0;
  }

  void Loop() {
    std::size_t seen = 0;  // bytes of Written() already taken as lines
    std::string partial;
    while (!stop_) {
      win::Sleep(10);
      const std::string written = device_->Written();
      const std::uint64_t now = platform::clock::NowMs();
      for (Pending& p : pending_) {
        if (p.state == State::kWaiting && Count(written, p.event.marker) >= p.event.occurrence) {
          p.state = State::kArmed;
          p.dueMs = now + p.event.delayMs;
        }
      }
      if (written.size() > seen) {
        partial += written.substr(seen);
        seen = written.size();
        std::size_t end;
        while ((end = partial.find('\r')) != std::string::npos) {
          std::string line = partial.substr(0, end);
          partial.erase(0, end + 1);
          if (!partial.empty() && partial.front() == '\n') partial.erase(0, 1);
          if (line.rfind("AT", 0) != 0) continue;  // data, not a command
          {
            std::lock_guard<std::mutex> g(mu_);
            commands_.push_back({line, device_->CurrentLines().dtr});
          }
          const auto reply = replies_.find(line);
          const std::string text = reply == replies_.end() ? "OK\r\n" : reply->second;
          if (!text.empty()) device_->Deliver(text);
        }
      }
      for (Pending& p : pending_) {
        if (p.state != State::kArmed || p.dueMs > now) continue;
        p.state = State::kDone;
        if (p.event.status) {
          // The carrier falls: the modem is back in command mode, and what
          // was written during the call (no line end needed) went to the
          // far end.
          if ((device_->ModemStatus() & win::MS_RLSD_ON) != 0 &&
              (*p.event.status & win::MS_RLSD_ON) == 0) {
            partial.clear();
          }
          device_->SetModemStatus(*p.event.status);
        }
        if (!p.event.text.empty()) device_->Deliver(p.event.text);
      }
    }
  }

  static int Count(const std::string& text, const std::string& marker) {
    if (marker.empty()) return 1;  // set off at the start
    int n = 0;
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + marker.size())) {
      ++n;
    }
    return n;
  }

  std::shared_ptr<FakeDevice> device_;
  std::map<std::string, std::string> replies_;
  std::vector<Pending> pending_;  // the script thread's own
  mutable std::mutex mu_;
  std::vector<Command> commands_;
  std::atomic<bool> stop_{false};
  win::HANDLE thread_ = nullptr;
};

}  // namespace testsupport
