// Cost of waiting on the real clock: the CPU a long command wait takes (its
// 10 ms poll), and whether a quiet open port wakes its event thread at all.
// Each runs once for a few seconds of wall time; the figures are counters.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "classlib/classlib.h"
#include "forms/modem_form.h"
#include "serial/comms.h"
#include "tests/support/fake_device.h"

namespace {

double CpuMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double WallMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Context switches of every thread but the calling one: each time another
// thread blocks or is preempted after running, it counts here.
std::int64_t OtherThreadSwitches() {
  const long self = syscall(SYS_gettid);
  std::int64_t total = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' || std::stol(entry->d_name) == self) continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    std::string key;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        std::int64_t n = 0;
        status >> n;
        total += n;
      }
    }
  }
  closedir(dir);
  return total;
}

// The application and one scripted device behind COM1, for one benchmark.
struct QuietLine {
  QuietLine() {
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
    device = testsupport::FakeDevice::Register("\\\\.\\COM1");
  }
  ~QuietLine() {
    device.reset();
    classlib::Application->Reset();
  }
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  std::shared_ptr<testsupport::FakeDevice> device;
};

// A command the modem never answers: the whole time-out is spent in the
// wait's poll on the main thread.
void BM_UnansweredCommandWait(benchmark::State& state) {
  const unsigned timeoutMs = static_cast<unsigned>(state.range(0));
  QuietLine line;
  forms::TModemForm form(modem::Program::Lineprobe);
  form.Modem.OpenPort();
  double wallMs = 0, processMs = 0, mainMs = 0;
  for (auto _ : state) {
    const double wall0 = WallMs();
    const double process0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double main0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const modem::WaitResult answered = form.Modem.SendCommand("AT", timeoutMs);
    mainMs += CpuMs(CLOCK_THREAD_CPUTIME_ID) - main0;
    processMs += CpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    wallMs += WallMs() - wall0;
    if (answered || !answered.Got(modem::kTimedOut))
      state.SkipWithError("the wait did not time out");
  }
  form.Modem.ClosePort();
  state.counters["wall_ms"] = wallMs;
  state.counters["process_cpu_ms_per_s"] = processMs / (wallMs / 1e3);
  state.counters["main_cpu_ms_per_s"] = mainMs / (wallMs / 1e3);
}

// An open port on a line where nothing happens, the main thread serving
// messages as the idle loop does: nothing should be delivered and the event
// thread should stay asleep. The second argument, when not 0, sends one byte
// every that many ms instead: the control that shows the counters see wake-ups.
void BM_QuietPortWakeups(benchmark::State& state) {
  const auto quietMs = std::chrono::milliseconds(state.range(0));
  const auto byteEvery = std::chrono::milliseconds(state.range(1));
  QuietLine line;
  serial::TComPort port;
  std::int64_t deliveries = 0;
  port.OnRxChar = [&](classlib::TObject*, int) { ++deliveries; };
  for (classlib::TNotifyEvent* slot :
       {&port.OnTxEmpty, &port.OnBreak, &port.OnRing, &port.OnCTS, &port.OnDSR, &port.OnRLSD,
        &port.OnRxFlag, &port.OnError, &port.OnRx80Full})
    *slot = [&](classlib::TObject*) { ++deliveries; };
  port.Open();
  // Let the event thread reach its wait before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  classlib::Application->ProcessMessages();
  deliveries = 0;
  std::int64_t switches = 0;
  double processMs = 0, mainMs = 0;
  for (auto _ : state) {
    const std::int64_t switches0 = OtherThreadSwitches();
    const double process0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double main0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const auto end = std::chrono::steady_clock::now() + quietMs;
    auto nextByte = std::chrono::steady_clock::now() + byteEvery;
    while (std::chrono::steady_clock::now() < end) {
      if (byteEvery.count() > 0 && std::chrono::steady_clock::now() >= nextByte) {
        line.device->Deliver("x");
        nextByte += byteEvery;
      }
      classlib::Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mainMs += CpuMs(CLOCK_THREAD_CPUTIME_ID) - main0;
    processMs += CpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    switches += OtherThreadSwitches() - switches0;
  }
  port.Close();
  state.counters["handler_deliveries"] = static_cast<double>(deliveries);
  state.counters["other_thread_wakeups"] = static_cast<double>(switches);
  state.counters["other_threads_cpu_ms"] = processMs - mainMs;
}

BENCHMARK(BM_UnansweredCommandWait)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_QuietPortWakeups)
    ->Args({1000, 0})
    ->Args({1000, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
