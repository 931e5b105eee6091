// The timeline layout against the number of events: a run whose control
// lines change and whose modem talks every few hundred milliseconds, with a
// quiet stretch now and then and a step every few thousand events. Reports
// the time per layout and fits the growth (expected: n log n).
//
//   build/release/bench/timeline_layout_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "timeline/layout.h"

namespace {

timeline::Timeline Run(std::int64_t events) {
  timeline::Timeline t;
  t.title = "Benchmark";
  std::uint64_t ms = 0;
  for (std::int64_t i = 0; i < events; ++i) {
    // A quiet stretch of 8 s after every 400 events, else 150-450 ms.
    ms += i % 400 == 399 ? 8000 : 150 + static_cast<std::uint64_t>(i * 7919 % 300);
    if (i % 5000 == 0) t.steps.push_back({ms, ms, "Step " + std::to_string(i / 5000)});
    if (i % 3 == 0) {
      t.labels.push_back({ms, i % 2 == 0 ? "AT S7?" : "OK",
                          i % 2 == 0 ? timeline::LabelKind::Command : timeline::LabelKind::Result});
    } else {
      auto& lane = t.lanes[static_cast<std::size_t>(i % timeline::kLaneCount)];
      lane.changes.push_back({ms, lane.changes.empty() || !lane.changes.back().high});
    }
  }
  for (std::size_t i = 0; i + 1 < t.steps.size(); ++i) t.steps[i].endMs = t.steps[i + 1].startMs;
  t.endMs = ms + 1000;
  if (!t.steps.empty()) t.steps.back().endMs = t.endMs;
  return t;
}

void BM_Layout(benchmark::State& state) {
  const timeline::Timeline t = Run(state.range(0));
  std::size_t rows = 0;
  for (auto _ : state) {
    const timeline::Layout layout = timeline::MakeLayout(t);
    rows = layout.rows.size();
    benchmark::DoNotOptimize(layout.width);
  }
  state.SetComplexityN(state.range(0));
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Layout)
    ->RangeMultiplier(2)
    ->Range(1 << 10, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// The same runs laid out in one row however long (the full-width picture):
// every event is placed, none summarized past the last row.
void BM_LayoutOneRow(benchmark::State& state) {
  const timeline::Timeline t = Run(state.range(0));
  timeline::LayoutOptions options;
  options.width = 0;
  for (auto _ : state) {
    const timeline::Layout layout = timeline::MakeLayout(t, options);
    benchmark::DoNotOptimize(layout.width);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LayoutOneRow)
    ->RangeMultiplier(2)
    ->Range(1 << 10, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace
