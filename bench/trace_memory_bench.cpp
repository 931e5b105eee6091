// The timeline tool's work on a large port trace (modemprobe-timeline
// --from-trace): read as a stream, laid out and written as SVG, with the
// process's peak memory (getrusage maxrss) reported beside the trace's size
// and how many events the timeline kept one by one and only counted. Two
// traces of the given size in MiB: a run of commands, results and line
// changes, and a data flood without line ends.
//
//   build/release/bench/trace_memory_bench --benchmark_filter=Commands/512/
//
// Peak memory stays bounded whatever the trace's length: past TraceLimits
// (100,000 events) the reader only counts, and the picture is the same as
// when every event was kept. Release build, one size a run:
//   Commands/64   13.6 MiB  kept 100k, counted 1.13M  (99 MiB keeping all)
//   Commands/512  14.1 MiB  kept 100k, counted 9.58M  (629 MiB keeping all)
//   Flood/64       4.0 MiB  one label, cut at 1 KiB
//   Flood/512      4.1 MiB
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "timeline/layout.h"
#include "timeline/svg.h"
#include "timeline/trace_reader.h"

namespace {

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
    out += ' ';
  }
  return out + " |" + std::string(bytes.size(), '.') + "|";
}

// A trace of about `mib` MiB, written line by line.
std::string WriteTrace(std::int64_t mib, bool flood) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("mp-trace-bench-" + std::to_string(mib) + (flood ? "-flood" : "")))
                               .string();
  std::ofstream out(path, std::ios::binary);
  out << "# lineprobe pid 1, trace started 2024-05-01 10:00:00; times in seconds since then\n";
  const std::uint64_t limit = static_cast<std::uint64_t>(mib) << 20;
  std::uint64_t ms = 0, written = 0;
  char stamp[32];
  for (std::uint64_t i = 0; written < limit; ++i) {
    ms += i % 500 == 499 ? 9000 : 20 + i % 7;
    std::snprintf(stamp, sizeof stamp, "%llu.%03llu COM1 ",
                  static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    std::string line = stamp;
    if (flood) {
      line += i == 0 ? "open x" : "< " + Hex("ABCDEFGHIJKLMNOP");
    } else if (i % 4 == 0) {
      line += "> " + Hex("AT S" + std::to_string(i % 100) + "?\r");
    } else if (i % 4 == 1) {
      line += "< " + Hex("\r\n00" + std::to_string(i % 10) + "\r\nOK\r\n");
    } else {
      line +=
          i % 8 == 2 ? "seen CTS on, DSR on, CD on, RI off" : "seen CTS on, DSR on, CD off, RI off";
    }
    line += '\n';
    out << line;
    written += line.size();
  }
  return path;
}

void Run(benchmark::State& state, bool flood) {
  const std::string path = WriteTrace(state.range(0), flood);
  std::size_t svgBytes = 0, kept = 0, counted = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string error;
    const std::optional<timeline::Timeline> t = timeline::ReadTrace(in, error);
    if (!t) {
      state.SkipWithError(error.c_str());
      break;
    }
    svgBytes = timeline::ToSvg(timeline::MakeLayout(*t)).size();
    kept = t->labels.size() + t->steps.size();
    for (const timeline::Lane& lane : t->lanes) kept += lane.changes.size();
    counted = t->counted.events;
  }
  std::filesystem::remove(path);
  state.counters["trace_MiB"] = static_cast<double>(state.range(0));
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["svg_KiB"] = static_cast<double>(svgBytes) / 1024.0;
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["counted"] = static_cast<double>(counted);
}

void BM_Commands(benchmark::State& state) { Run(state, false); }
void BM_Flood(benchmark::State& state) { Run(state, true); }
// Each size in a process of its own (peak memory only grows): run one at a
// time with --benchmark_filter.
BENCHMARK(BM_Commands)->Arg(64)->Arg(512)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Flood)->Arg(64)->Arg(512)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
