// One whole Rover test, real clock against virtual clock: how much longer
// than the time it must spend does it take?
//
// The tester's window on the headless back end runs the Rover test against
// an in-process simulated modem that ignores DTR and has no RTS flow control,
// so every call connects, with the answering service at the default number.
// The same run on the virtual clock gives the time the test is required to
// spend (its fixed pauses, the modem's and the exchange's timings, the polls
// of its waits); the run on the real clock gives the wall time. The argument
// is the modem's command delay in ms: 0 for an instant modem, 20 as shipped.
//
// Counters: wall_s, required_s, overhead_s (wall - required), and to explain
// the overhead: main_thread_blocks (voluntary context switches of the main
// thread, about one per poll), overhead_per_block_ms, sleep10_ms (what one
// real Sleep(10) takes on this machine) and cpu_s of the whole process. A
// second benchmark times single command exchanges on both clocks.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "classlib/classlib.h"
#include "lineprobe/lineprobe_main.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/exchange.h"
#include "sim/personality.h"
#include "sim/sim_device.h"

namespace {

constexpr const char* kCom1 = "\\\\.\\COM1";
constexpr const char* kPersonality = "ignore-dtr+no-flow";
constexpr const char* kFinished = "Test Finished, results copied to clipboard";

struct RunResult {
  bool finished = false;
  bool everyCallConnected = false;
  double elapsedMs = 0;  // on the clock in use
  double wallMs = 0;
  long mainBlocks = 0;
  double cpuMs = 0;
};

long MainThreadBlocks() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The window, the simulated modem on COM1 and the answering service at the
// default number, made fresh on the clock in use (virtual or real).
class Rig {
 public:
  explicit Rig(std::uint32_t commandDelayMs) {
    std::optional<sim::Personality> personality = sim::FindPersonality(kPersonality);
    if (!personality) return;
    personality->commandDelayMs = commandDelayMs;
    host_.With([&personality](sim::Exchange& ex) {
      ex.AddModem("COM1", *personality);
      ex.AddService(sim::Exchange::kDefaultServiceNumber);
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return host_.MakeTransport("COM1"); });
    classlib::Application->SetBackend(backend_);
    classlib::Application->Initialize();
    form = std::make_unique<lineprobe::TMain_Form>();
    classlib::Application->SetMainForm(form.get());
  }
  ~Rig() {
    if (form) form->Modem.ClosePort();
    form.reset();
    platform::UnregisterDevice(kCom1);
    classlib::Application->Reset();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  std::unique_ptr<lineprobe::TMain_Form> form;  // null when the personality is unknown

 private:
  sim::SimExchange host_;
  std::shared_ptr<classlib::HeadlessBackend> backend_ =
      std::make_shared<classlib::HeadlessBackend>();
};

// One Rover test from the menu.
RunResult RunRover(std::uint32_t commandDelayMs) {
  RunResult r;
  Rig rig(commandDelayMs);
  if (!rig.form) return r;
  lineprobe::TMain_Form& form = *rig.form;

  const std::uint64_t start = platform::clock::NowMs();
  const auto wall0 = std::chrono::steady_clock::now();
  const long blocks0 = MainThreadBlocks();
  const double cpu0 = ProcessCpuMs();
  form.Test1->Click();  // no answer queued: the number box is cancelled, the default kept
  r.cpuMs = ProcessCpuMs() - cpu0;
  r.mainBlocks = MainThreadBlocks() - blocks0;
  r.wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
  r.elapsedMs = static_cast<double>(platform::clock::NowMs() - start);

  const auto& log = form.Output_Memo.Lines.Lines();
  r.finished = !log.empty() && log.back() == kFinished;
  const lineprobe::RoverOutcomes& o = form.Rover.Outcomes();
  r.everyCallConnected = o.ConnectsWithoutDtr && o.IgnoreDtrWorks && o.ConnectsWithRtsLow &&
                         o.ConnectsWithQ0 && o.ConnectsWithH0R1 && o.ConnectsWithK0;
  return r;
}

// The mean time of one "AT" answered "OK" (the wait's 10 ms poll included),
// on the clock in use; negative when a command was not answered.
double MeanCommandMs(std::uint32_t commandDelayMs, int commands) {
  Rig rig(commandDelayMs);
  if (!rig.form) return -1;
  rig.form->Modem.OpenPort();
  const std::uint64_t start = platform::clock::NowMs();
  for (int i = 0; i < commands; ++i)
    if (!rig.form->Modem.SendCommand("AT", 1500)) return -1;
  return static_cast<double>(platform::clock::NowMs() - start) / commands;
}

// The mean real duration of Sleep(10), the poll step of every wait.
double MeanSleep10Ms() {
  constexpr int kSamples = 100;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kSamples; ++i) win::Sleep(10);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
         kSamples;
}

void BM_RoverTestRealVersusVirtual(benchmark::State& state) {
  const auto commandDelayMs = static_cast<std::uint32_t>(state.range(0));
  RunResult required;
  {
    platform::clock::VirtualTimeScope virtualTime;
    required = RunRover(commandDelayMs);
  }
  if (!required.finished || !required.everyCallConnected) {
    state.SkipWithError("the run on the virtual clock did not reach the verdict with every call");
    return;
  }
  RunResult real;
  for (auto _ : state) {
    real = RunRover(commandDelayMs);
    state.SetIterationTime(real.wallMs / 1e3);
  }
  if (!real.finished || !real.everyCallConnected) {
    state.SkipWithError("the run on the real clock did not reach the verdict with every call");
    return;
  }
  const double overheadMs = real.wallMs - required.elapsedMs;
  state.counters["wall_s"] = real.wallMs / 1e3;
  state.counters["required_s"] = required.elapsedMs / 1e3;
  state.counters["overhead_s"] = overheadMs / 1e3;
  state.counters["overhead_pct"] = 100.0 * overheadMs / required.elapsedMs;
  state.counters["main_thread_blocks"] = static_cast<double>(real.mainBlocks);
  state.counters["overhead_per_block_ms"] =
      real.mainBlocks > 0 ? overheadMs / static_cast<double>(real.mainBlocks) : 0.0;
  state.counters["cpu_s"] = real.cpuMs / 1e3;
  state.counters["sleep10_ms"] = MeanSleep10Ms();
}

// Where the overhead of a run can come from: one command exchange on each
// clock. The virtual clock sees the answer at the first poll after the
// modem's delay; the real clock may see it one poll later.
void BM_CommandRealVersusVirtual(benchmark::State& state) {
  constexpr int kCommands = 50;
  const auto commandDelayMs = static_cast<std::uint32_t>(state.range(0));
  double virtualMs = 0;
  {
    platform::clock::VirtualTimeScope virtualTime;
    virtualMs = MeanCommandMs(commandDelayMs, kCommands);
  }
  double realMs = 0;
  for (auto _ : state) {
    realMs = MeanCommandMs(commandDelayMs, kCommands);
    state.SetIterationTime(realMs * kCommands / 1e3);
  }
  if (virtualMs < 0 || realMs < 0) {
    state.SkipWithError("a command was not answered");
    return;
  }
  state.counters["virtual_ms_per_command"] = virtualMs;
  state.counters["real_ms_per_command"] = realMs;
  state.counters["extra_ms_per_command"] = realMs - virtualMs;
}

BENCHMARK(BM_CommandRealVersusVirtual)
    ->ArgName("command_delay_ms")
    ->Arg(0)
    ->Arg(20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RoverTestRealVersusVirtual)
    ->ArgName("command_delay_ms")
    ->Arg(0)
    ->Arg(20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
