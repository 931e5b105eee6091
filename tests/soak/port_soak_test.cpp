// A thousand opens and closes of one port on the real clock while the line is
// busy the whole time: a thread delivers bytes and changes CTS, DSR, RI and
// CD without pause, the port writes every cycle, and the handlers run through
// each delivery mode in turn. Afterwards the process holds the descriptors
// and threads it held after the warm-up, and every cycle saw its traffic.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "classlib/classlib.h"
#include "serial/comms.h"
#include "tests/support/fake_device.h"
#include "tests/support/process_counts.h"

namespace serial::testing {
namespace {

using namespace win;
using Clock = std::chrono::steady_clock;

constexpr int kCycles = 1000;
// Lazily made one-off things (hidden windows, the first thread of a kind)
// exist after these; the counts are taken from here on.
constexpr int kWarmUpCycles = 5;
// A cycle that has not seen its traffic by then has lost it.
constexpr auto kCycleLimit = std::chrono::seconds(2);

using testsupport::OpenDescriptors;
using testsupport::ThreadCount;

// A thread that has signalled its end leaves the task list a moment later,
// so a count taken right after a join may still include it; a leaked thread
// stays. Waits (boundedly) for the count to come down to `expected`.
int SettledThreads(int expected) {
  const auto limit = Clock::now() + std::chrono::seconds(2);
  int n = ThreadCount();
  while (n > expected && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = ThreadCount();
  }
  return n;
}

// What the handlers saw in one cycle. Atomic: with smNone they run on the
// event thread.
struct Seen {
  std::atomic<int> rxEvents{0};
  std::atomic<int> bytesRead{0};
  std::atomic<int> lineEvents{0};  // CTS, DSR, ring, CD
  std::atomic<int> txEmpty{0};
  void Reset() {
    rxEvents = 0;
    bytesRead = 0;
    lineEvents = 0;
    txEmpty = 0;
  }
};

// Plays the far end until told to stop: bytes, then one of the four input
// lines flipped, over and over. While the port is closed it all goes nowhere.
class BusyLine {
 public:
  explicit BusyLine(testsupport::FakeDevice& device)
      : thread_([this, &device] {
          const DWORD lines[] = {MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON};
          DWORD status = 0;
          for (unsigned k = 0; !stop_.load(); ++k) {
            device.Deliver("OK\r\n");
            status ^= lines[k % 4];
            device.SetModemStatus(status);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~BusyLine() {
    stop_ = true;
    thread_.join();
  }
  BusyLine(const BusyLine&) = delete;
  BusyLine& operator=(const BusyLine&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PortSoakTest : public ::testing::Test {
 protected:
  PortSoakTest() {
    classlib::Application->SetBackend(backend_);
    classlib::Application->Initialize();
  }
  ~PortSoakTest() override { classlib::Application->Reset(); }

  /// Every handler slot counts into `seen`; the receive handler reads what
  /// it is told of when it runs on the main thread (the port is the main
  /// thread's alone, so with smNone it only counts).
  static void AttachHandlers(TComPort& port, Seen& seen) {
    port.OnRxChar = [&port, &seen](classlib::TObject*, int inQue) {
      ++seen.rxEvents;
      if (port.SyncMethod() == smNone || inQue <= 0) return;
      std::string text;
      const int n = port.ReadText(text, inQue, true);
      if (n > 0) seen.bytesRead += n;
    };
    const auto line = [&seen](classlib::TObject*) { ++seen.lineEvents; };
    port.OnCTS = line;
    port.OnDSR = line;
    port.OnRing = line;
    port.OnRLSD = line;
    port.OnTxEmpty = [&seen](classlib::TObject*) { ++seen.txEmpty; };
  }

  /// One open-write-serve-close cycle; an empty text, or what went wrong.
  std::string Cycle(TComPort& port, Seen& seen, int n) {
    static constexpr TSyncMethod kMethods[] = {smSynchronize, smWindow, smNone};
    const TSyncMethod method = kMethods[n % 3];
    const std::string command = "AT S7?  cycle " + std::to_string(n) + "\r";
    seen.Reset();
    const std::size_t writtenBefore = device_->Written().size();
    try {
      port.SetSyncMethod(method);
      port.Open();
      if (port.WriteText(command, true) != static_cast<int>(command.size())) {
        port.Close();
        return "the write was cut short";
      }
      const auto limit = Clock::now() + kCycleLimit;
      const auto done = [&] {
        const bool received = method == smNone ? seen.rxEvents > 0 : seen.bytesRead > 0;
        return received && seen.lineEvents > 0 && seen.txEmpty > 0;
      };
      while (!done() && Clock::now() < limit) {
        classlib::Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      port.Close();
    } catch (const std::exception& e) {
      return std::string("exception: ") + e.what();
    }
    if (port.Connected()) return "still open after Close";
    if (device_->Written().size() != writtenBefore + command.size() ||
        !device_->Written().ends_with(command)) {
      return "the device did not get the command";
    }
    std::string missing;
    if ((method == smNone ? seen.rxEvents.load() : seen.bytesRead.load()) == 0)
      missing += " received bytes";
    if (seen.lineEvents == 0) missing += " line changes";
    if (seen.txEmpty == 0) missing += " output empty";
    return missing.empty() ? std::string() : "nothing of:" + missing;
  }

  std::shared_ptr<classlib::HeadlessBackend> backend_ =
      std::make_shared<classlib::HeadlessBackend>();
  std::shared_ptr<testsupport::FakeDevice> device_ =
      testsupport::FakeDevice::Register("\\\\.\\COM1");
};

TEST_F(PortSoakTest, ThousandOpensOnABusyLineLeaveNothingBehind) {
  TComPort port;
  port.FlowControl().SetControlDtr(dtrEnable);
  port.FlowControl().SetControlRts(rtsEnable);
  Seen seen;
  AttachHandlers(port, seen);

  int fdsAfterWarmUp = -1, threadsAfterWarmUp = -1;
  std::vector<std::string> failures;
  int opensBefore = 0;
  {
    BusyLine line(*device_);
    opensBefore = device_->OpenCount();
    for (int n = 0; n < kCycles; ++n) {
      if (n == kWarmUpCycles) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // see SettledThreads
        fdsAfterWarmUp = OpenDescriptors();
        threadsAfterWarmUp = ThreadCount();
      }
      const std::string problem = Cycle(port, seen, n);
      if (!problem.empty()) failures.push_back("cycle " + std::to_string(n) + ": " + problem);
      // A broken component fails every cycle: stop early instead of for minutes.
      if (failures.size() >= 10) break;
    }
    EXPECT_EQ(OpenDescriptors(), fdsAfterWarmUp);
    EXPECT_EQ(SettledThreads(threadsAfterWarmUp), threadsAfterWarmUp);
  }

  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  EXPECT_EQ(device_->OpenCount() - opensBefore, kCycles);
  EXPECT_FALSE(device_->IsOpen());
  // Nothing escaped to the application's error box either.
  EXPECT_TRUE(backend_->MessageBoxes.empty());
}

}  // namespace
}  // namespace serial::testing
