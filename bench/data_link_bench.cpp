// The Data Link Test held to the line model's truth, on the virtual clock.
//
// The Modem Tester's window on the headless back end runs the Data Link
// Test against a simulated modem whose line is modelled (sim/line_model.h);
// the model knows what the test should find:
//   - throughput: the capacity phase against the line's payload byte rate;
//   - round trip: the median against the model's delay both ways plus the
//     frame's time on the line and on the port (rtt_truth_ms);
//   - damage: the frames a damaged byte fell in (either way) against the
//     frames the test found damaged or lost;
//   - cost: the CPU a whole test takes on the virtual clock.
// The argument is the test's length in minutes. Each benchmark fails (skips
// with an error) when its figure is off.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "classlib/classlib.h"
#include "lineprobe/lineprobe_main.h"
#include "modem/data_findings.h"
#include "modem/data_frames.h"
#include "modem/data_link_test.h"
#include "modem/session_observer.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "protocol/data_test.h"
#include "sim/exchange.h"
#include "sim/line_model.h"
#include "sim/personality.h"
#include "sim/sim_device.h"

namespace {

constexpr const char* kCom1 = "\\\\.\\COM1";

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// What the line model says, read when the test reaches its steps (the call
// is still up then).
struct LineTruth {
  bool seen = false;
  sim::LineOptions options;
  std::uint32_t delayMs = 0;
  double payloadBytesPerSecond = 0;
  double frameLineMs = 0;
  sim::LineTally out, back;
  // Delivered each way when the stream started (READY had come).
  std::uint64_t outAtStream = 0, backAtStream = 0;
};

struct Run {
  std::optional<modem::DataLinkFindings> findings;
  modem::Outcome outcome;
  LineTruth truth;
  std::uint32_t dteRate = 0;
  double cpuMs = 0;
};

// The window, the simulated modem on COM1 and the answering service.
class Rig : modem::SessionObserver {
 public:
  explicit Rig(const std::string& personality) {
    std::optional<sim::Personality> p = sim::FindPersonality(personality);
    if (!p) return;
    host_.With([&p](sim::Exchange& ex) {
      ex.AddModem("COM1", *p);
      ex.AddService(sim::Exchange::kDefaultServiceNumber);
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return host_.MakeTransport("COM1"); });
    classlib::Application->SetBackend(backend_);
    classlib::Application->Initialize();
    form_ = std::make_unique<lineprobe::TMain_Form>();
    classlib::Application->SetMainForm(form_.get());
    form_->Modem.AddObserver(this);
  }
  ~Rig() override {
    if (form_) {
      form_->Modem.RemoveObserver(this);
      form_->Modem.ClosePort();
    }
    form_.reset();
    platform::UnregisterDevice(kCom1);
    classlib::Application->Reset();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  std::optional<Run> RunTest(double minutes) {
    if (!form_) return std::nullopt;
    form_->Modem.DataMinutes = minutes;
    classlib::TMenuItem* item = form_->Menu.FindByName("DataLinkTest1");
    if (item == nullptr) return std::nullopt;
    const double cpu0 = ProcessCpuMs();
    item->Click();
    run_.cpuMs = ProcessCpuMs() - cpu0;
    run_.outcome = form_->Modem.LastOutcome();
    return run_;
  }

 private:
  void StepStarted(const std::string& name) override {
    const bool streamStarts = name == "Correction stream";
    if (!streamStarts && name != "Hang up" && name != "End of data test") return;
    host_.With([this, streamStarts](sim::Exchange& ex) {
      sim::Modem* modem = ex.FindModem("COM1");
      const sim::LineModel* line = modem != nullptr ? ex.Line(*modem) : nullptr;
      if (line == nullptr) return 0;
      LineTruth& t = run_.truth;
      if (streamStarts) {
        t.outAtStream = line->Tally(0).bytesDelivered;
        t.backAtStream = line->Tally(1).bytesDelivered;
        return 0;
      }
      t.seen = true;
      t.options = line->Options();
      t.delayMs = line->DelayMs();
      t.payloadBytesPerSecond = line->PayloadBytesPerSecond();
      t.out = line->Tally(0);
      t.back = line->Tally(1);
      run_.dteRate = modem->DteRate();
      return 0;
    });
  }
  void DataTestMeasured(const modem::DataLinkFindings& f) override { run_.findings = f; }

  sim::SimExchange host_;
  std::shared_ptr<classlib::HeadlessBackend> backend_ =
      std::make_shared<classlib::HeadlessBackend>();
  std::unique_ptr<lineprobe::TMain_Form> form_;
  Run run_;
};

// A benchmark that fails shows no counters: they go to standard error too.
void PrintFigures(const benchmark::State& state, const std::string& what) {
  std::string figures = what + ":";
  for (const auto& [name, counter] : state.counters)
    figures += " " + name + "=" + std::to_string(counter.value);
  std::fprintf(stderr, "%s\n", figures.c_str());
}

// The round trip the model gives one stream frame on an idle line, replayed
// on a fresh model of the same call (same options, so the same delay): the
// port carries the frame into the modem a byte every 10 bit times, the line
// takes it out, the far end echoes each byte as it arrives, the line brings
// it back. The time the echo's last byte arrives is the truth, to the ms.
double RttTruthMs(const Run& r, std::size_t frameBytes) {
  sim::LineModel line(r.truth.options, 0);
  const std::uint64_t byteNs = 10ull * 1000000000ull / r.dteRate;
  std::size_t fed = 0, back = 0;
  const std::string frame = modem::BuildFrame(0, 0, frameBytes);
  for (std::uint64_t t = 0; t < 60000; ++t) {
    const auto due =
        static_cast<std::size_t>(std::min<std::uint64_t>(frameBytes, t * 1000000 / byteNs));
    if (due > fed) fed += line.Send(0, std::string_view(frame).substr(fed, due - fed), t);
    line.Advance(t);
    if (const std::string in = line.TakeArrived(0); !in.empty()) line.Send(1, in, t);
    line.Advance(t);
    back += line.TakeArrived(1).size();
    if (back >= frameBytes) return static_cast<double>(t);
  }
  return 0;
}

void BM_CleanLineThroughputAndRoundTrip(benchmark::State& state) {
  std::optional<Run> r;
  for (auto _ : state) {
    platform::clock::VirtualTimeScope virtualTime;
    Rig rig("line-9600");
    r = rig.RunTest(static_cast<double>(state.range(0)));
  }
  if (!r || !r->findings || !r->truth.seen) {
    state.SkipWithError("the test did not run to its findings");
    return;
  }
  const modem::DataLinkFindings& f = *r->findings;
  const double lineRate = r->truth.payloadBytesPerSecond;
  const double truthMs = RttTruthMs(*r, f.frameBytes);
  const double rttOffMs = std::abs(static_cast<double>(f.rtt.medianMs) - truthMs);
  state.counters["line_Bps"] = lineRate;
  state.counters["up_Bps"] = f.upBytesPerSecond;
  state.counters["down_Bps"] = f.downBytesPerSecond;
  state.counters["capacity_pct"] =
      100.0 * std::min(f.upBytesPerSecond, f.downBytesPerSecond) / lineRate;
  state.counters["delay_ms"] = r->truth.delayMs;
  state.counters["rtt_median_ms"] = f.rtt.medianMs;
  state.counters["rtt_min_ms"] = f.rtt.minMs;
  state.counters["rtt_max_ms"] = f.rtt.maxMs;
  state.counters["rtt_truth_ms"] = truthMs;
  state.counters["rtt_off_ms"] = rttOffMs;
  state.counters["dte_rate"] = r->dteRate;
  state.counters["damaged_bytes"] =
      static_cast<double>(r->truth.out.bytesDamaged + r->truth.back.bytesDamaged);
  state.counters["frames_not_intact"] =
      static_cast<double>(f.frames.damaged + f.frames.lost + f.capacityDamaged + f.capacityLost);
  PrintFigures(state, __func__);
  if (std::min(f.upBytesPerSecond, f.downBytesPerSecond) < 0.97 * lineRate)
    state.SkipWithError("the capacity phase stayed under 97 % of the line's byte rate");
  else if (rttOffMs > std::max(2.0, 0.01 * truthMs))
    state.SkipWithError("the round trip's median is off the model's");
  else if (f.frames.damaged + f.frames.lost + f.capacityDamaged + f.capacityLost > 0)
    state.SkipWithError("a clean line gave damaged or lost frames");
}

// The frames a damaged byte fell in, either way: stream and capacity frames
// counted apart. Without error correction the line delivers every byte, and
// the far end echoes every byte, so each way carries the frames in order
// from the stream's start on.
struct DamagedFrames {
  std::set<std::uint64_t> stream, capacity;
};
DamagedFrames TruthDamagedFrames(const Run& r, const modem::DataLinkFindings& f) {
  DamagedFrames d;
  const std::uint64_t streamBytes = f.frames.sent * f.frameBytes;
  const std::size_t capacityBytes = modem::DefaultDataLinkOptions().capacityFrameBytes;
  auto place = [&](const sim::LineTally& tally, std::uint64_t base) {
    for (std::uint64_t at : tally.damagedAt) {
      if (at < base) continue;  // the greeting, the protocol's lines
      const std::uint64_t off = at - base;
      if (off < streamBytes) {
        d.stream.insert(off / f.frameBytes);
      } else if ((off - streamBytes) / capacityBytes < f.capacityFrames) {
        d.capacity.insert((off - streamBytes) / capacityBytes);
      }
    }
  };
  place(r.truth.out, r.truth.outAtStream);
  place(r.truth.back, r.truth.backAtStream);
  return d;
}

void BM_DamageShowsAsDamagedOrLostFrames(benchmark::State& state) {
  static const char* const kLines[] = {"line-9600+no-ec", "line-noisy+no-ec"};
  const char* personality = kLines[state.range(0)];
  std::optional<Run> r;
  for (auto _ : state) {
    platform::clock::VirtualTimeScope virtualTime;
    Rig rig(personality);
    r = rig.RunTest(1);
  }
  if (!r || !r->findings || !r->truth.seen) {
    state.SkipWithError("the test did not run to its findings");
    return;
  }
  const modem::DataLinkFindings& f = *r->findings;
  const DamagedFrames truth = TruthDamagedFrames(*r, f);
  const std::uint64_t streamFound = f.frames.damaged + f.frames.lost;
  const std::uint64_t capacityFound = f.capacityDamaged + f.capacityLost;
  state.SetLabel(personality);
  state.counters["damaged_bytes"] =
      static_cast<double>(r->truth.out.bytesDamaged + r->truth.back.bytesDamaged);
  state.counters["stream_frames_hit"] = static_cast<double>(truth.stream.size());
  state.counters["stream_frames_found"] = static_cast<double>(streamFound);
  state.counters["capacity_frames_hit"] = static_cast<double>(truth.capacity.size());
  state.counters["capacity_frames_found"] = static_cast<double>(capacityFound);
  PrintFigures(state, __func__);
  if (truth.stream.size() != streamFound || truth.capacity.size() != capacityFound)
    state.SkipWithError("the frames found damaged or lost are not the frames the line damaged");
  else if (state.range(0) == 0 && streamFound + capacityFound > 0)
    state.SkipWithError("a clean line gave damaged or lost frames");
  else if (state.range(0) == 1 && truth.stream.empty())
    state.SkipWithError("the noisy line damaged nothing: no case");
}

// A whole test on the virtual clock: CPU of the process (the dial and the
// hang-up included). Must stay under 10 s for 60 minutes.
void BM_CpuOfAWholeTest(benchmark::State& state) {
  std::optional<Run> r;
  for (auto _ : state) {
    platform::clock::VirtualTimeScope virtualTime;
    Rig rig("line-9600");
    r = rig.RunTest(static_cast<double>(state.range(0)));
  }
  if (!r || !r->findings) {
    state.SkipWithError("the test did not run to its findings");
    return;
  }
  state.counters["cpu_s"] = r->cpuMs / 1e3;
  state.counters["frames_sent"] = static_cast<double>(r->findings->frames.sent);
  state.counters["frames_intact"] = static_cast<double>(r->findings->frames.intact);
  PrintFigures(state, __func__);
  if (r->findings->frames.intact != r->findings->frames.sent)
    state.SkipWithError("a clean line lost frames");
  else if (state.range(0) >= 60 && r->cpuMs > 10'000)
    state.SkipWithError("a 60-minute test took 10 s of CPU or more");
}

BENCHMARK(BM_CleanLineThroughputAndRoundTrip)
    ->ArgName("minutes")
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK(BM_DamageShowsAsDamagedOrLostFrames)
    ->ArgName("noisy")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CpuOfAWholeTest)
    ->ArgName("minutes")
    ->Arg(1)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
