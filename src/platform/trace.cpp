#include "platform/trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <utility>

#include "platform/clock.h"
#include "platform/holders.h"
#include "platform/trace_file.h"

namespace platform {

// One trace file of this process, shared by the ports that trace into it.
class TraceFile {
 public:
  /// `size`: what the file held when it was opened; the limit counts it too,
  /// so that the file, not one run, stays within it.
  TraceFile(tracefile::Native file, std::size_t limit, std::size_t size)
      : file_(file), limit_(limit), written_(size), startMs_(clock::NowMs()) {}
  ~TraceFile() { tracefile::Close(file_); }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  /// True when a file of `size` bytes has no room left for a trace line.
  static bool Full(std::size_t size, std::size_t limit) { return size + kNoteRoom >= limit; }

  /// Seconds since the file was opened in this run, as "12.345".
  std::string Stamp() const {
    const std::uint64_t ms = clock::NowMs() - startMs_;
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
  }

  /// Appends `text` (whole lines) in one write, so that lines of other
  /// threads and other processes sharing the file do not interleave.
  void Append(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (full_) return;
    if (Full(written_ + text.size(), limit_)) {
      full_ = true;
      const std::string note =
          Stamp() + " trace size limit reached; the rest of this run is not traced\n";
      if (written_ + note.size() <= limit_) WriteAll(note);
      return;
    }
    written_ += text.size();
    WriteAll(text);
  }

 private:
  // Kept free below the limit for the line that says the limit was reached.
  static constexpr std::size_t kNoteRoom = 96;

  // A full disk or a stalled pipe loses trace lines, never the run.
  void WriteAll(const std::string& text) { tracefile::Write(file_, text.data(), text.size()); }

  std::mutex lock_;
  tracefile::Native file_;
  std::size_t limit_;
  std::size_t written_;
  bool full_ = false;
  std::uint64_t startMs_;
};

namespace {

std::atomic<std::size_t> sizeLimit{std::size_t{64} << 20};

struct OpenFiles {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<TraceFile>> byPath;
  std::map<std::string, bool> reported;  // paths whose trace is off, said once
};

OpenFiles& Files() {
  static auto* files = new OpenFiles();
  return *files;
}

// Says once per file on standard error why its trace is off.
// Called with the lock of OpenFiles held.
void Report(const std::string& path, const std::string& problem) {
  bool& reported = Files().reported[path];
  if (reported) return;
  reported = true;
  std::cerr << "MODEMPROBE_TRACE: " << problem << "; no trace is written" << std::endl;
}

std::string Header() {
  const std::tm local = tracefile::LocalTime(std::time(nullptr));
  char when[64];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  return "# " + tracefile::ProgramAndPid() + ", trace started " + when +
         "; times in seconds since then\n";
}

// Opens the trace file at `path`, or says on standard error why not and
// gives kNone. `size` is what the file holds already.
tracefile::Native OpenTraceFile(const std::string& path, std::size_t& size) {
  std::string why;
  const tracefile::Native file = tracefile::Open(path, size, why);
  if (file == tracefile::kNone) {
    Report(path, "cannot open " + Printable(path) + ": " + why);
    return tracefile::kNone;
  }
  if (TraceFile::Full(size, sizeLimit.load())) {
    tracefile::Close(file);
    Report(path, Printable(path) + ": trace size limit reached");
    return tracefile::kNone;
  }
  return file;
}

std::shared_ptr<TraceFile> FileFor(const std::string& path) {
  OpenFiles& files = Files();
  std::lock_guard<std::mutex> guard(files.lock);
  if (auto file = files.byPath[path].lock()) return file;
  std::size_t size = 0;
  const tracefile::Native native = OpenTraceFile(path, size);
  if (native == tracefile::kNone) return nullptr;
  auto file = std::make_shared<TraceFile>(native, sizeLimit.load(), size);
  file->Append(Header());
  files.byPath[path] = file;
  return file;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

}  // namespace

void SetTraceSizeLimit(std::size_t bytes) { sizeLimit = bytes; }

std::unique_ptr<PortTrace> PortTrace::Start(const std::string& port, const std::string& device) {
  const char* path = std::getenv("MODEMPROBE_TRACE");
  if (path == nullptr || *path == '\0') return nullptr;
  std::shared_ptr<TraceFile> file = FileFor(path);
  if (!file) return nullptr;
  auto trace = std::make_unique<PortTrace>(std::move(file), port);
  trace->Event("open " + device);
  return trace;
}

PortTrace::PortTrace(std::shared_ptr<TraceFile> file, std::string port)
    : file_(std::move(file)), port_(std::move(port)) {}

PortTrace::~PortTrace() = default;

void PortTrace::OpenFailed(win::DWORD error) {
  Event("open failed (error " + std::to_string(error) + ")");
}

void PortTrace::Closed() { Event("close"); }

void PortTrace::Failed(win::DWORD error) {
  Event("device failed (error " + std::to_string(error) + ")");
}

void PortTrace::Wrote(const std::uint8_t* data, std::size_t size) {
  // A PIN written to the modem never reaches the trace.
  std::string shown(reinterpret_cast<const char*>(data), size);
  {
    std::lock_guard<std::mutex> guard(lock_);
    secrets_.Apply(shown.data(), shown.size());
  }
  Bytes('>', reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size());
}

void PortTrace::Received(const std::uint8_t* data, std::size_t size) { Bytes('<', data, size); }

void PortTrace::OutputLines(bool dtr, bool rts) {
  const int lines = (dtr ? 1 : 0) | (rts ? 2 : 0);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (lines == lastLines_) return;
    lastLines_ = lines;
  }
  Event(std::string("set DTR ") + OnOff(dtr) + ", RTS " + OnOff(rts));
}

void PortTrace::ModemStatus(win::DWORD status) {
  status &= win::MS_CTS_ON | win::MS_DSR_ON | win::MS_RING_ON | win::MS_RLSD_ON;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (static_cast<long>(status) == lastStatus_) return;
    lastStatus_ = static_cast<long>(status);
  }
  Event(std::string("seen CTS ") + OnOff(status & win::MS_CTS_ON) + ", DSR " +
        OnOff(status & win::MS_DSR_ON) + ", CD " + OnOff(status & win::MS_RLSD_ON) + ", RI " +
        OnOff(status & win::MS_RING_ON));
}

void PortTrace::Break(bool on) { Event(std::string("break ") + OnOff(on)); }

void PortTrace::LineError(win::DWORD ceFlags) {
  static const std::pair<win::DWORD, const char*> kNames[] = {
      {win::CE_BREAK, "break"},
      {win::CE_FRAME, "framing"},
      {win::CE_RXPARITY, "parity"},
      {win::CE_OVERRUN, "overrun"},
      {win::CE_RXOVER, "input queue overflow"},
  };
  std::string text = "line error";
  for (const auto& [flag, name] : kNames) {
    if (ceFlags & flag) text += std::string(" ") + name;
  }
  Event(text);
}

void PortTrace::Bytes(char direction, const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPerLine = 16;
  static const char kHex[] = "0123456789ABCDEF";
  if (size == 0) return;
  const std::string head = file_->Stamp() + " " + port_ + " " + direction;
  std::string text;
  text.reserve((size / kPerLine + 1) * (head.size() + 4 * kPerLine + 5));
  for (std::size_t at = 0; at < size; at += kPerLine) {
    const std::size_t n = std::min(kPerLine, size - at);
    text += head;
    for (std::size_t i = 0; i < n; ++i) {
      text += ' ';
      text += kHex[data[at + i] >> 4];
      text += kHex[data[at + i] & 0x0F];
    }
    text += "  |";
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = data[at + i];
      text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    }
    text += "|\n";
  }
  file_->Append(text);
}

void PortTrace::Event(const std::string& text) {
  file_->Append(file_->Stamp() + " " + port_ + " " + text + "\n");
}

}  // namespace platform
