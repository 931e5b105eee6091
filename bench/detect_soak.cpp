// Many detections in a row, on the real clock, against modemsim over RFC 2217:
// the tester's "Detect/19200" menu command clicked on its own window with the
// headless back end, as a batch run does. Every so many detections it prints
// the count, the successes, the resident memory, the open descriptors and the
// threads, and at the end whether memory, descriptors and threads stayed flat.
//
//   detect_soak [--count N] [--every K] [--modemsim PATH | --url URL]
//
// With --modemsim it starts "PATH COM1=standard" and uses the port it prints;
// with --url it uses that port; with neither, MODEMPROBE_COM1 as set.
// Exit status 0 only when every detection succeeded and descriptors and
// threads came back to their values after the warm-up.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "classlib/classlib.h"
#include "lineprobe/lineprobe_main.h"
#include "tests/support/child_process.h"
#include "tests/support/process_counts.h"

namespace {

constexpr const char* kAction = "Detect/19200";
constexpr const char* kDetected = "Modem detected at 19200";
// The first detections may create one-off things (the resolver, lazily made
// windows and threads); the flat checks start after them.
constexpr int kWarmUp = 5;
// Resident memory may move by a few pages with the allocator's caches; more
// than this after the warm-up counts as growth.
constexpr std::int64_t kRssSlackKib = 512;
// Distinct failure texts kept for the summary.
constexpr std::size_t kMaxReasons = 10;

struct Usage {
  std::int64_t rssKib = -1;
  int fds = -1;
  int threads = -1;
};

Usage Measure() {
  // A thread that has signalled its end leaves the task list a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Usage u;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> u.rssKib;
      break;
    }
  }
  u.fds = testsupport::OpenDescriptors();
  u.threads = testsupport::ThreadCount();
  return u;
}

// An exception that escapes the command (a port failure) is counted and
// printed instead of being queued as a message box.
class SoakBackend : public classlib::HeadlessBackend {
 public:
  void ShowException(const std::exception& e) override {
    ++exceptions;
    lastException = e.what();
  }
  int exceptions = 0;
  std::string lastException;
};

struct Options {
  int count = 1000;
  int every = 100;
  std::string modemsim;
  std::string url;
};

bool ParsePositive(const std::string& text, int& out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoi(text);
  return out > 0;
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string v = argv[++i];
    if (a == "--count") {
      if (!ParsePositive(v, o.count)) return std::nullopt;
    } else if (a == "--every") {
      if (!ParsePositive(v, o.every)) return std::nullopt;
    } else if (a == "--modemsim") {
      o.modemsim = v;
    } else if (a == "--url") {
      o.url = v;
    } else {
      return std::nullopt;
    }
  }
  if (!o.modemsim.empty() && !o.url.empty()) return std::nullopt;
  return o;
}

void PrintRow(int done, int successes, const Usage& u) {
  std::cout << "detections " << done << "  successes " << successes << "  rss_kib " << u.rssKib
            << "  fds " << u.fds << "  threads " << u.threads << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  if (!options) {
    std::cerr << "usage: detect_soak [--count N] [--every K] [--modemsim PATH | --url URL]\n";
    return 2;
  }

  std::unique_ptr<simtest::Modemsim> sim;
  std::string url = options->url;
  if (!options->modemsim.empty()) {
    sim = std::make_unique<simtest::Modemsim>(
        std::vector<std::string>{options->modemsim, "COM1=standard"});
    if (!sim->ready) {
      std::cerr << options->modemsim << ": " << sim->Said() << "\n";
      return 1;
    }
    url = sim->urls["COM1"];
  }
  if (!url.empty() && ::setenv("MODEMPROBE_COM1", url.c_str(), 1) != 0) return 1;
  const char* port = std::getenv("MODEMPROBE_COM1");
  if (port == nullptr || *port == '\0') {
    // Never fall back to the machine's own first serial device.
    std::cerr << "no port: give --modemsim or --url, or set MODEMPROBE_COM1\n";
    return 2;
  }
  std::cout << "port " << port << ", " << options->count << " detections (" << kAction << ")"
            << std::endl;

  auto backend = std::make_shared<SoakBackend>();
  classlib::Application->SetBackend(backend);
  classlib::Application->Initialize();
  auto form = std::make_unique<lineprobe::TMain_Form>();
  classlib::Application->SetMainForm(form.get());
  classlib::TMenuItem* detect = form->Menu.FindByPath(kAction);
  if (detect == nullptr) {
    std::cerr << "no menu command " << kAction << "\n";
    return 1;
  }

  const Usage start = Measure();
  PrintRow(0, 0, start);
  Usage baseline = start;
  int successes = 0;
  int firstFailure = 0;
  std::map<std::string, int> failures;  // why, how often
  for (int i = 1; i <= options->count; ++i) {
    const int exceptionsBefore = backend->exceptions;
    form->Modem.DetectedAt19200 = false;
    detect->Click();
    const std::vector<std::string>& log = form->Output_Memo.Lines.Lines();
    const bool ok = backend->exceptions == exceptionsBefore && form->Modem.DetectedAt19200 &&
                    !log.empty() && log.back() == kDetected;
    if (ok) {
      ++successes;
    } else {
      const std::string why = backend->exceptions != exceptionsBefore ? backend->lastException
                              : log.empty()                           ? std::string("(empty log)")
                                                                      : log.back();
      if (failures.count(why) != 0 || failures.size() < kMaxReasons) ++failures[why];
      if (firstFailure == 0) {
        firstFailure = i;
        std::cout << "detection " << i << " failed: " << why << std::endl;
      }
    }
    if (i == kWarmUp) baseline = Measure();
    if (i % options->every == 0 || i == options->count) PrintRow(i, successes, Measure());
  }
  const Usage end = Measure();

  form.reset();  // closes the port if a failed detection left it open
  classlib::Application->Reset();
  if (sim) {
    sim->child.Write("quit\n");
    sim->child.Wait(5000);
  }

  const bool measured = options->count > kWarmUp;
  const bool fdsFlat = measured && end.fds == baseline.fds;
  const bool threadsFlat = measured && end.threads == baseline.threads;
  const std::int64_t growth = end.rssKib - baseline.rssKib;
  const bool memoryFlat = measured && growth <= kRssSlackKib;
  std::cout << "after warm-up (" << kWarmUp << "): rss_kib " << baseline.rssKib << "  fds "
            << baseline.fds << "  threads " << baseline.threads << "\n";
  std::cout << "at the end:         rss_kib " << end.rssKib << "  fds " << end.fds << "  threads "
            << end.threads << "\n";
  std::cout << "memory " << (memoryFlat ? "flat" : "GREW") << " (" << (growth >= 0 ? "+" : "")
            << growth << " KiB since the warm-up), fds " << (fdsFlat ? "flat" : "NOT flat")
            << ", threads " << (threadsFlat ? "flat" : "NOT flat") << "\n";
  for (const auto& [why, times] : failures) std::cout << "failed " << times << "x: " << why << "\n";
  if (successes == options->count) {
    std::cout << "all " << successes << " detections succeeded";
  } else {
    std::cout << successes << " of " << options->count << " detections succeeded";
  }
  std::cout << "; fds " << (fdsFlat ? "flat" : "NOT flat") << "; threads "
            << (threadsFlat ? "flat" : "NOT flat") << std::endl;
  return successes == options->count && fdsFlat && threadsFlat ? 0 : 1;
}
