// Receive path: bytes arriving in receive events of 64 bytes, through the
// response recognition, against the literal whole-buffer algorithm.
#include <benchmark/benchmark.h>

#include <string>

#include "modem/exchange.h"
#include "tests/modem/reference_receiver.h"

namespace {

constexpr std::size_t kEvent = 64;

std::string Unrecognised(std::size_t size) {
  std::string text;
  const std::string line = "+CSQ: 17,99 unsolicited status from a chatty phone\r\n";
  while (text.size() < size) text += line;
  text.resize(size);
  return text;
}

std::string ResultRich(std::size_t size) {
  std::string text;
  const std::string exchange =
      "AT V1\r\r\nOK\r\nATDT 5550100\r\r\nCONNECT 9600\r\nWelcome\r\nNO CARRIER\r\n";
  while (text.size() < size) text += exchange;
  text.resize(size);
  return text;
}

template <typename Receiver>
void Feed(Receiver& r, const std::string& text) {
  for (std::size_t at = 0; at < text.size(); at += kEvent) r.Receive(text.substr(at, kEvent));
}

void BM_Recognition(benchmark::State& state, std::string (*make)(std::size_t)) {
  const std::string text = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    modem::ExchangeState s(true);
    Feed(s, text);
    benchmark::DoNotOptimize(s.Flags());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_LiteralAlgorithm(benchmark::State& state, std::string (*make)(std::size_t)) {
  const std::string text = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    modem::reference::Receiver r;
    r.recognisesRing = true;
    Feed(r, text);
    benchmark::DoNotOptimize(r.GotOk);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK_CAPTURE(BM_Recognition, unrecognised, Unrecognised)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiteralAlgorithm, unrecognised, Unrecognised)
    ->Arg(1 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Recognition, result_rich, ResultRich)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiteralAlgorithm, result_rich, ResultRich)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
