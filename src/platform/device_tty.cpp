// The tty transport: a serial device through termios.
//
// How this works: Start opens the device non-blocking and exclusive (a flock
// on the device node, which also holds between handles of this process, plus
// TIOCEXCL against other programs) and puts it in raw mode. An I/O thread
// polls the device and an eventfd: input goes to the sink, POLLOUT after a
// short write becomes TransmitReady, a hang-up or EIO becomes Failed once.
// A second thread watches the modem lines: TIOCMIWAIT where the driver has
// it (woken for Stop by a signal), else TIOCMGET every 20 ms. Both threads are
// plain std::threads on the real clock: a tty is real hardware, so it is
// never used under the virtual clock.
//
// Device quirks:
// - Pseudo-terminals have no modem lines: TIOCMGET, TIOCMBIS and TIOCMBIC
//   fail with ENOTTY or EINVAL. Such a device reads as status 0, never
//   reports a line change, and takes DTR/RTS changes without effect.
// - Linux has no DTR/DSR handshake and no DSR-gated output; those DCB
//   fields are accepted and ignored. 1.5 stop bits become 2.
// - PARMRK marks breaks and (with parity checking) parity or framing errors
//   in the input stream; the I/O thread turns the marks into LineError.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/device_tty_speed.h"

namespace platform {
namespace {

/// The one place where this backend turns errno into a Win32 error number.
win::DWORD TtyError(int err) {
  switch (err) {
    case 0:
      return win::ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR:
    // A path that loops or is too long leads to no device either; the
    // malformed-address number would send the person to the rfc2217 syntax.
    case ENAMETOOLONG:
    case ELOOP:
      return win::ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
    case EROFS:
      return win::ERROR_ACCESS_DENIED;
    case EBADF:
      return win::ERROR_INVALID_HANDLE;
    case ENOMEM:
      return win::ERROR_NOT_ENOUGH_MEMORY;
    case ENXIO:
    case ENODEV:
      return win::ERROR_DEVICE_NOT_CONNECTED;
    case EINVAL:
      return win::ERROR_INVALID_PARAMETER;
    case ENOTTY:
    case EISDIR:
      return win::ERROR_NOT_SUPPORTED;
    case ETIMEDOUT:
      return win::ERROR_SEM_TIMEOUT;
    case EINTR:
      return win::ERROR_OPERATION_ABORTED;
    case EIO:
    default:
      return win::ERROR_GEN_FAILURE;
  }
}

/// A driver without modem lines (pseudo-terminal) answers line ioctls so.
bool NoModemLines(int err) { return err == ENOTTY || err == EINVAL; }

constexpr int kLineBits = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;
constexpr auto kLinePollInterval = std::chrono::milliseconds(20);

win::DWORD StatusFromTiocm(int bits) {
  win::DWORD status = 0;
  if (bits & TIOCM_CTS) status |= win::MS_CTS_ON;
  if (bits & TIOCM_DSR) status |= win::MS_DSR_ON;
  if (bits & TIOCM_RNG) status |= win::MS_RING_ON;
  if (bits & TIOCM_CAR) status |= win::MS_RLSD_ON;
  return status;
}

struct StandardSpeed {
  unsigned rate;
  speed_t code;
};
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};
constexpr unsigned kMaxCustomSpeed = 4000000;

// The line-watch thread is woken out of TIOCMIWAIT by this signal. SIGURG
// is ignored by default, so a stray one harms nobody.
constexpr int kWakeSignal = SIGURG;
extern "C" void IgnoreWakeSignal(int) {}

/// Installs the wake handler once (without SA_RESTART, so the ioctl returns
/// EINTR). False when the program has a handler of its own for the signal:
/// then TIOCMIWAIT is not used and the lines are polled.
bool WakeSignalReady() {
  static const bool ready = [] {
    struct sigaction current {};
    if (sigaction(kWakeSignal, nullptr, &current) != 0) return false;
    if (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) return false;
    struct sigaction action {};
    action.sa_handler = IgnoreWakeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(kWakeSignal, &action, nullptr) == 0;
  }();
  return ready;
}

/// Undoes PARMRK marking: \377\377 is a data byte 255, \377\0\0 a break,
/// \377\0 c the byte c received with a parity or framing error. Runs on the
/// I/O thread only.
class MarkDecoder {
 public:
  struct Options {
    bool parityCheck = false;
    bool discardNull = false;
    bool replaceErrors = false;
    std::uint8_t errorChar = 0;
  };

  void SetOptions(const Options& options) {
    std::lock_guard lock(mu_);
    options_ = options;
  }

  /// Appends the data bytes of `in` to `out` and returns the CE_* flags seen.
  win::DWORD Decode(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out) {
    Options options;
    {
      std::lock_guard lock(mu_);
      options = options_;
    }
    win::DWORD errors = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint8_t c = in[i];
      switch (state_) {
        case State::kData:
          if (c == 0xFF) {
            state_ = State::kMark;
          } else if (!(c == 0 && options.discardNull)) {
            out.push_back(c);
          }
          break;
        case State::kMark:
          if (c == 0) {
            state_ = State::kMarkZero;
          } else {
            // \377\377 is a data byte; anything else cannot come from the
            // line discipline, so keep both bytes rather than lose one.
            out.push_back(0xFF);
            if (c != 0xFF) out.push_back(c);
            state_ = State::kData;
          }
          break;
        case State::kMarkZero:
          if (c == 0) {
            errors |= win::CE_BREAK;
          } else {
            errors |= options.parityCheck ? win::CE_RXPARITY : win::CE_FRAME;
            out.push_back(options.replaceErrors ? options.errorChar : c);
          }
          state_ = State::kData;
          break;
      }
    }
    return errors;
  }

 private:
  enum class State { kData, kMark, kMarkZero };
  std::mutex mu_;
  Options options_;
  State state_ = State::kData;
};

class TtyTransport final : public Transport {
 public:
  explicit TtyTransport(std::string path) : path_(std::move(path)) {}
  ~TtyTransport() override { Stop(); }
  TtyTransport(const TtyTransport&) = delete;
  TtyTransport& operator=(const TtyTransport&) = delete;

  // Runs on the caller's thread.
  win::DWORD Start(CommSink* sink) override {
    if (fd_ >= 0) return win::ERROR_ACCESS_DENIED;
    const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return TtyError(errno);
    const auto fail = [fd](int err) {
      close(fd);
      return TtyError(err);
    };
    termios tio{};
    // Not a terminal: most drivers answer ENOTTY, the random devices EINVAL.
    if (tcgetattr(fd, &tio) != 0) return fail(errno == EINVAL ? ENOTTY : errno);
    // The lock first: TIOCEXCL on a device that someone else holds would
    // change their device.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno);
    if (ioctl(fd, TIOCEXCL) != 0) return fail(errno);
    // What the device had, put back on close: a console or another program
    // sharing the device later finds its own settings, not our raw mode.
    found_ = tio;
    MakeRaw(tio);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
      const int err = errno;
      ioctl(fd, TIOCNXCL);
      return fail(err);
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
      const int err = errno;
      ioctl(fd, TIOCNXCL);
      return fail(err);
    }

    int bits = 0;
    hasLines_ = ioctl(fd, TIOCMGET, &bits) == 0;
    lastStatus_ = hasLines_ ? StatusFromTiocm(bits) : 0;
    if (hasLines_) ReadCounters(fd, lastCounters_);

    fd_ = fd;
    wakeFd_ = wake;
    sink_ = sink;
    stop_ = false;
    failed_ = false;
    failError_ = win::ERROR_SUCCESS;
    wantTransmitReady_ = false;
    // The starting state, so that the first change is measured against it.
    if (lastStatus_ != 0) sink_->ModemStatusChanged(lastStatus_);
    io_ = std::thread([this] { IoLoop(); });
    if (hasLines_) {
      usesLineWait_ = WakeSignalReady();
      linesExited_ = false;
      lines_ = std::thread([this] { LinesLoop(); });
    }
    return win::ERROR_SUCCESS;
  }

  // Runs on the caller's thread.
  win::DWORD Configure(const win::DCB& dcb) override {
    if (fd_ < 0) return win::ERROR_INVALID_HANDLE;
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return TtyError(errno);
    MakeRaw(tio);

    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    switch (dcb.ByteSize) {
      case 5:
        tio.c_cflag |= CS5;
        break;
      case 6:
        tio.c_cflag |= CS6;
        break;
      case 7:
        tio.c_cflag |= CS7;
        break;
      case 8:
        tio.c_cflag |= CS8;
        break;
      default:
        return win::ERROR_INVALID_PARAMETER;
    }

    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    switch (dcb.Parity) {
      case win::NOPARITY:
        break;
      case win::ODDPARITY:
        tio.c_cflag |= PARENB | PARODD;
        break;
      case win::EVENPARITY:
        tio.c_cflag |= PARENB;
        break;
      case win::MARKPARITY:
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
      case win::SPACEPARITY:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
      default:
        return win::ERROR_INVALID_PARAMETER;
    }
    const bool parityCheck = (dcb.Flags & win::DCB_fParity) != 0 && dcb.Parity != win::NOPARITY;
    if (parityCheck) tio.c_iflag |= INPCK;

    switch (dcb.StopBits) {
      case win::ONESTOPBIT:
        tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        break;
      case win::ONE5STOPBITS:  // termios knows no 1.5; 2 is the safe side
      case win::TWOSTOPBITS:
        tio.c_cflag |= CSTOPB;
        break;
      default:
        return win::ERROR_INVALID_PARAMETER;
    }

    if ((dcb.Flags & win::DCB_fOutxCtsFlow) != 0 ||
        win::DcbRtsControl(dcb) == win::RTS_CONTROL_HANDSHAKE) {
      tio.c_cflag |= CRTSCTS;
    }
    const bool outX = (dcb.Flags & win::DCB_fOutX) != 0;
    const bool inX = (dcb.Flags & win::DCB_fInX) != 0;
    if ((outX || inX) && dcb.XonChar == dcb.XoffChar) return win::ERROR_INVALID_PARAMETER;
    if (outX) tio.c_iflag |= IXON;
    if (inX) tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);

    bool custom = false;
    if (dcb.BaudRate == 0 || dcb.BaudRate > kMaxCustomSpeed) return win::ERROR_INVALID_PARAMETER;
    speed_t code = B38400;
    custom = true;
    for (const auto& s : kStandardSpeeds) {
      if (s.rate == dcb.BaudRate) {
        code = s.code;
        custom = false;
      }
    }
    if (cfsetspeed(&tio, code) != 0) return TtyError(errno);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return TtyError(errno);
    if (custom && SetTtyCustomSpeed(fd_, dcb.BaudRate) != 0) {
      return win::ERROR_INVALID_PARAMETER;
    }

    MarkDecoder::Options options;
    options.parityCheck = parityCheck;
    options.discardNull = (dcb.Flags & win::DCB_fNull) != 0;
    options.replaceErrors = (dcb.Flags & win::DCB_fErrorChar) != 0;
    options.errorChar = static_cast<std::uint8_t>(dcb.ErrorChar);
    decoder_.SetOptions(options);
    return win::ERROR_SUCCESS;
  }

  // Runs on the caller's thread.
  win::DWORD SetControlLines(bool dtr, bool rts) override {
    if (fd_ < 0) return win::ERROR_INVALID_HANDLE;
    const int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    const int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (on != 0 && ioctl(fd_, TIOCMBIS, &on) != 0 && !NoModemLines(errno)) return TtyError(errno);
    if (off != 0 && ioctl(fd_, TIOCMBIC, &off) != 0 && !NoModemLines(errno)) {
      return TtyError(errno);
    }
    return win::ERROR_SUCCESS;
  }

  // Runs on the caller's thread.
  win::DWORD SetBreak(bool on) override {
    if (fd_ < 0) return win::ERROR_INVALID_HANDLE;
    if (ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0) return TtyError(errno);
    return win::ERROR_SUCCESS;
  }

  // Runs on the caller's thread; the I/O thread reports TransmitReady.
  std::size_t Transmit(const std::uint8_t* data, std::size_t size, win::DWORD& error) override {
    error = win::ERROR_SUCCESS;
    if (fd_ < 0) {
      error = win::ERROR_INVALID_HANDLE;
      return 0;
    }
    if (failed_) {
      error = failError_;
      return 0;
    }
    if (size == 0) return 0;
    ssize_t n;
    do {
      n = write(fd_, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN) {
      error = TtyError(errno);
      return 0;
    }
    const std::size_t taken = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (taken < size) {
      wantTransmitReady_ = true;
      Wake();
    }
    return taken;
  }

  // Runs on the caller's thread.
  win::DWORD ReadModemStatus(win::DWORD& modemStatus) override {
    modemStatus = 0;
    if (fd_ < 0) return win::ERROR_INVALID_HANDLE;
    if (failed_) return failError_;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) {
      return NoModemLines(errno) ? win::ERROR_SUCCESS : TtyError(errno);
    }
    modemStatus = StatusFromTiocm(bits);
    return win::ERROR_SUCCESS;
  }

  // Runs on the caller's thread.
  win::DWORD Purge(win::DWORD flags) override {
    if (fd_ < 0) return win::ERROR_INVALID_HANDLE;
    const bool rx = (flags & win::PURGE_RXCLEAR) != 0;
    const bool tx = (flags & win::PURGE_TXCLEAR) != 0;
    if (!rx && !tx) return win::ERROR_SUCCESS;
    const int queue = rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
    if (tcflush(fd_, queue) != 0) return TtyError(errno);
    return win::ERROR_SUCCESS;
  }

  // Runs on the caller's thread, never on one of this transport's threads.
  void Stop() override {
    if (fd_ < 0) return;
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    Wake();
    if (io_.joinable()) io_.join();
    if (lines_.joinable()) {
      // The signal can land just before the thread enters the ioctl, so it
      // is sent again until the thread has left.
      while (!linesExited_) {
        if (WakeSignalReady()) pthread_kill(lines_.native_handle(), kWakeSignal);
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(10), [this] { return linesExited_.load(); });
      }
      lines_.join();
    }
    // A device that failed refuses this too; there is nothing left to restore.
    tcsetattr(fd_, TCSANOW, &found_);
    ioctl(fd_, TIOCNXCL);
    close(fd_);
    close(wakeFd_);
    fd_ = -1;
    wakeFd_ = -1;
    sink_ = nullptr;
  }

 private:
  struct Counters {
    int cts = 0, dsr = 0, rng = 0, dcd = 0;
  };

  static void MakeRaw(termios& tio) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR | IGNBRK | BRKINT);
    tio.c_iflag |= PARMRK;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
  }

  static bool ReadCounters(int fd, Counters& counters) {
    serial_icounter_struct icount{};
    if (ioctl(fd, TIOCGICOUNT, &icount) != 0) return false;
    counters = {icount.cts, icount.dsr, icount.rng, icount.dcd};
    return true;
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
  }

  // Runs on the I/O thread or the line-watch thread.
  void Fail(win::DWORD error) {
    win::DWORD none = win::ERROR_SUCCESS;
    if (!failError_.compare_exchange_strong(none, error)) return;
    failed_ = true;
    sink_->Failed(error);
  }

  // The I/O thread.
  void IoLoop() {
    std::uint8_t buffer[4096];
    std::vector<std::uint8_t> data;
    while (!stop_) {
      pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (wantTransmitReady_ ? POLLOUT : 0)), 0},
                       {wakeFd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        Fail(TtyError(errno));
        return;
      }
      if (fds[1].revents != 0) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
      }
      if (stop_) return;
      const short ev = fds[0].revents;
      if (ev & (POLLIN | POLLHUP | POLLERR)) {
        bool ended = false;  // read() found the end of the device
        for (;;) {
          const ssize_t n = read(fd_, buffer, sizeof buffer);
          if (n > 0) {
            data.clear();
            const win::DWORD errors = decoder_.Decode(buffer, static_cast<std::size_t>(n), data);
            if (!data.empty()) sink_->Received(data.data(), data.size());
            if (errors != 0) sink_->LineError(errors);
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && errno != EAGAIN) {
            Fail(TtyError(errno));
            return;
          }
          ended = n == 0;
          break;
        }
        // A hung-up tty (USB adapter unplugged) polls POLLHUP and reads 0.
        if ((ev & (POLLHUP | POLLERR)) && ended) {
          Fail(win::ERROR_DEVICE_NOT_CONNECTED);
          return;
        }
      }
      if (ev & POLLNVAL) {
        Fail(win::ERROR_INVALID_HANDLE);
        return;
      }
      if ((ev & POLLOUT) && wantTransmitReady_.exchange(false)) sink_->TransmitReady();
    }
  }

  // The line-watch thread.
  void LinesLoop() {
    while (!stop_ && !failed_) {
      if (usesLineWait_) {
        if (ioctl(fd_, TIOCMIWAIT, kLineBits) != 0) {
          if (errno == EINTR) continue;
          if (NoModemLines(errno)) {
            usesLineWait_ = false;  // this driver has no TIOCMIWAIT: poll
            continue;
          }
          break;  // the I/O thread reports the device's failure
        }
      } else {
        std::unique_lock lock(mu_);
        if (cv_.wait_for(lock, kLinePollInterval, [this] { return stop_.load(); })) break;
      }
      if (stop_) break;
      if (!CheckLines()) break;
    }
    linesExited_ = true;
    cv_.notify_all();
  }

  // The line-watch thread. Reports a change; a line that went and came back
  // between two looks (a short ring pulse) shows in the driver's counters
  // and is reported as two changes. False when the device failed.
  bool CheckLines() {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return NoModemLines(errno);
    const win::DWORD status = StatusFromTiocm(bits);
    Counters counters;
    win::DWORD pulsed = 0;
    if (ReadCounters(fd_, counters)) {
      if (counters.cts != lastCounters_.cts) pulsed |= win::MS_CTS_ON;
      if (counters.dsr != lastCounters_.dsr) pulsed |= win::MS_DSR_ON;
      if (counters.rng != lastCounters_.rng) pulsed |= win::MS_RING_ON;
      if (counters.dcd != lastCounters_.dcd) pulsed |= win::MS_RLSD_ON;
      lastCounters_ = counters;
    }
    pulsed &= ~(status ^ lastStatus_);
    const bool changed = status != lastStatus_;
    lastStatus_ = status;
    if (stop_ || failed_) return false;
    if (pulsed != 0) sink_->ModemStatusChanged(status ^ pulsed);
    if (pulsed != 0 || changed) sink_->ModemStatusChanged(status);
    return true;
  }

  const std::string path_;
  int fd_ = -1;
  int wakeFd_ = -1;
  termios found_{};  // the device's settings before Start
  CommSink* sink_ = nullptr;
  std::thread io_;
  std::thread lines_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<win::DWORD> failError_{win::ERROR_SUCCESS};
  std::atomic<bool> wantTransmitReady_{false};
  std::atomic<bool> linesExited_{true};
  std::atomic<bool> usesLineWait_{false};
  bool hasLines_ = false;
  win::DWORD lastStatus_ = 0;  // line-watch thread after Start
  Counters lastCounters_;      // line-watch thread after Start
  MarkDecoder decoder_;
};

}  // namespace

std::unique_ptr<Transport> MakeTtyTransport(const std::string& path) {
  return std::make_unique<TtyTransport>(path);
}

std::unique_ptr<Transport> MakeSerialTransport(const std::string& path) {
  return MakeTtyTransport(path);
}

std::string DefaultSerialDevice(int n) { return "/dev/ttyS" + std::to_string(n - 1); }

}  // namespace platform
