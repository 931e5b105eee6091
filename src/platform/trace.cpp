#include "platform/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <utility>

#include "platform/clock.h"

namespace platform {

// One trace file of this process, shared by the ports that trace into it.
class TraceFile {
 public:
  /// `size`: what the file held when it was opened; the limit counts it too,
  /// so that the file, not one run, stays within it.
  TraceFile(int fd, std::size_t limit, std::size_t size)
      : fd_(fd), limit_(limit), written_(size), startMs_(clock::NowMs()) {}
  ~TraceFile() { close(fd_); }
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

  void WriteAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a full disk or a stalled pipe loses trace lines, never the run
      done += static_cast<std::size_t>(n);
    }
  }

  std::mutex lock_;
  int fd_;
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
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[64];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  return std::string("# ") + program_invocation_short_name + " pid " + std::to_string(getpid()) +
         ", trace started " + when + "; times in seconds since then\n";
}

// Why the file `info` describes may not take a trace, or null. The trace
// may show what a user typed; it must not land in a file that others can
// read or that a link planted by someone else points to.
const char* Refusal(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_uid != geteuid()) return "owned by another user";
  return nullptr;
}

// Opens the trace file at `path`, or says on standard error why not and
// gives -1. `size` is what the file holds already.
int OpenTraceFile(const std::string& path, std::size_t& size) {
  // No shell and no inherited descriptor; O_NONBLOCK so that a FIFO without
  // a reader fails instead of hanging the program. The checks after the
  // open look at the file opened, not at what the name says now.
  const int fd =
      open(path.c_str(),
           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
  const int openError = errno;
  struct stat info {};
  const char* why = nullptr;
  if (fd < 0) {
    why = lstat(path.c_str(), &info) == 0 ? Refusal(info) : nullptr;
    if (why == nullptr) why = std::strerror(openError);
  } else if (fstat(fd, &info) != 0) {
    why = std::strerror(errno);
  } else if ((why = Refusal(info)) == nullptr && (info.st_mode & 07777) != 0600 &&
             fchmod(fd, 0600) != 0) {
    why = std::strerror(errno);
  }
  if (why != nullptr) {
    if (fd >= 0) close(fd);
    Report(path, std::string("cannot open ") + path + ": " + why);
    return -1;
  }
  size = static_cast<std::size_t>(info.st_size);
  if (TraceFile::Full(size, sizeLimit.load())) {
    close(fd);
    Report(path, path + ": trace size limit reached");
    return -1;
  }
  return fd;
}

std::shared_ptr<TraceFile> FileFor(const std::string& path) {
  OpenFiles& files = Files();
  std::lock_guard<std::mutex> guard(files.lock);
  if (auto file = files.byPath[path].lock()) return file;
  std::size_t size = 0;
  const int fd = OpenTraceFile(path, size);
  if (fd < 0) return nullptr;
  auto file = std::make_shared<TraceFile>(fd, sizeLimit.load(), size);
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

void PortTrace::Wrote(const std::uint8_t* data, std::size_t size) { Bytes('>', data, size); }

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
