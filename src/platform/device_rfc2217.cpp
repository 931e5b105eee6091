// The RFC 2217 transport: a serial port on a terminal server over TCP.
//
// How this works: Start parses the URL (rfc2217_url.h), connects within a
// bounded time and starts an I/O thread, then waits (bounded) until the
// server has agreed to COM-PORT-OPTION and sent its first NOTIFY-MODEMSTATE.
// The I/O thread reads the socket through the rfc2217::Parser: data goes to
// the sink, option requests are answered by the option negotiation
// (rfc2217_options.h), notifications update the modem state. Everything the
// transport sends (data with IAC doubled, commands, negotiation answers) goes
// through one ordered output queue that the calling thread or the I/O thread
// flushes, so commands never overtake data written before them. The thread is
// a std::thread on the real clock: a network peer keeps real time whatever
// clock the process uses.
//
// Quirks of real servers:
// - python3-serial's server marks every line that is on as changed in its
//   first notification; the first notification therefore only sets the
//   starting state (reported to the sink inside Start, before any event
//   mask exists, so it raises no event).
// - Servers poll the lines (python3-serial) or notify about once a second
//   (ser2net): a line read right after a DTR or RTS change may show the old
//   state.
// - Servers offer options a serial port has no use for (ECHO, terminal
//   type); those are refused once, and refusals are never answered.
// - A terminal server whose port another client has says so in plain text
//   ("Port already in use") and hangs up, without any negotiation: a
//   connection that ends after text and before COM-PORT-OPTION was agreed
//   is a port in use (ERROR_ACCESS_DENIED), not a lost connection.
#include "platform/device_rfc2217.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "platform/rfc2217_options.h"
#include "platform/rfc2217_protocol.h"

namespace platform {

namespace rfc = rfc2217;
using Clock = std::chrono::steady_clock;

namespace {

/// The one place where this backend turns a socket failure into a Win32
/// error number. Once a session is up, any failure of its connection is
/// reported as ERROR_NETNAME_DELETED instead (the connection is gone,
/// whatever the cause).
win::DWORD SocketError(net::Error err) {
  switch (err) {
    case net::Error::kNone:
      return win::ERROR_SUCCESS;
    case net::Error::kRefused:
      return win::ERROR_CONNECTION_REFUSED;
    case net::Error::kTimedOut:
    case net::Error::kInProgress:
      return win::ERROR_SEM_TIMEOUT;
    case net::Error::kConnectionLost:
      return win::ERROR_NETNAME_DELETED;
    case net::Error::kUnreachable:
      return win::ERROR_DEVICE_NOT_CONNECTED;
    case net::Error::kDenied:
      return win::ERROR_ACCESS_DENIED;
    case net::Error::kNoResources:
      return win::ERROR_NOT_ENOUGH_MEMORY;
    case net::Error::kInvalid:
      return win::ERROR_INVALID_PARAMETER;
    case net::Error::kWouldBlock:
    case net::Error::kOther:
      break;
  }
  return win::ERROR_GEN_FAILURE;
}

using net::Address;

// Name look-up on a helper thread, so that a resolver that does not answer
// cannot hold Start past its bound. The thread owns its share of the state
// and ends on its own when the resolver gives up.
win::DWORD Resolve(const Rfc2217Endpoint& endpoint, Clock::time_point deadline,
                   std::vector<Address>& addresses) {
  struct Lookup {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    std::vector<Address> addresses;
  };
  auto lookup = std::make_shared<Lookup>();
  const bool numeric = endpoint.host.find_first_not_of("0123456789.") == std::string::npos ||
                       endpoint.host.find(':') != std::string::npos;
  auto work = [lookup, host = endpoint.host, port = std::to_string(endpoint.port), numeric] {
    std::vector<Address> found;
    const bool ok = net::Lookup(host, port, numeric, found);
    std::lock_guard lock(lookup->mu);
    lookup->rc = ok ? 0 : 1;
    lookup->addresses = std::move(found);
    lookup->done = true;
    lookup->cv.notify_all();
  };
  if (numeric) {
    work();  // no resolver involved
  } else {
    std::thread(work).detach();
  }
  std::unique_lock lock(lookup->mu);
  if (!lookup->cv.wait_until(lock, deadline, [&] { return lookup->done; })) {
    return win::ERROR_SEM_TIMEOUT;
  }
  if (lookup->rc != 0 || lookup->addresses.empty()) return win::ERROR_FILE_NOT_FOUND;
  addresses = lookup->addresses;
  return win::ERROR_SUCCESS;
}

int RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Tries the addresses in turn until one connects; the deadline bounds them all.
win::DWORD Connect(const std::vector<Address>& addresses, Clock::time_point deadline,
                   net::Socket& fd) {
  net::Error lastError = net::Error::kRefused;
  for (const Address& a : addresses) {
    net::Socket s = net::kNoSocket;
    net::Error err = net::StartConnect(a, s);
    if (err == net::Error::kInProgress) {
      err = net::FinishConnect(s, RemainingMs(deadline));
      if (err == net::Error::kTimedOut) {
        net::Close(s);
        return win::ERROR_SEM_TIMEOUT;
      }
    }
    if (err == net::Error::kNone) {
      fd = s;
      return win::ERROR_SUCCESS;
    }
    net::Close(s);
    lastError = err;
    if (RemainingMs(deadline) == 0) return win::ERROR_SEM_TIMEOUT;
  }
  return SocketError(lastError);
}

/// Outgoing data (encoded) the queue holds before Transmit takes no more.
constexpr std::size_t kDataLimit = 16 * 1024;
/// Whole queue bound: past it the server has stopped reading altogether.
constexpr std::size_t kQueueLimit = 64 * 1024;

class Rfc2217Transport final : public Transport, private rfc::ParserEvents {
 public:
  Rfc2217Transport(std::string url, const Rfc2217Timeouts& timeouts)
      : url_(std::move(url)), timeouts_(timeouts) {}
  ~Rfc2217Transport() override { Stop(); }
  Rfc2217Transport(const Rfc2217Transport&) = delete;
  Rfc2217Transport& operator=(const Rfc2217Transport&) = delete;

  // Runs on the caller's thread.
  win::DWORD Start(CommSink* sink) override {
    if (fd_ != net::kNoSocket) return win::ERROR_ACCESS_DENIED;
    Rfc2217Endpoint endpoint;
    if (!ParseRfc2217Url(url_, endpoint)) return win::ERROR_INVALID_NAME;
    const auto connectDeadline = Clock::now() + timeouts_.connect;
    std::vector<Address> addresses;
    if (const win::DWORD e = Resolve(endpoint, connectDeadline, addresses)) return e;
    net::Socket fd = net::kNoSocket;
    if (const win::DWORD e = Connect(addresses, connectDeadline, fd)) return e;
    net::Tune(fd, true);
    auto poller = std::make_unique<net::Poller>();
    if (!poller->Ok()) {
      net::Close(fd);
      return win::ERROR_NOT_ENOUGH_MEMORY;
    }

    fd_ = fd;
    poller_ = std::move(poller);
    sink_ = sink;
    {
      std::lock_guard lock(mu_);
      ResetSessionLocked();
      QueueLocked(options_.Opening(), false);
    }
    io_ = std::thread([this] { IoLoop(); });

    win::DWORD result;
    {
      std::unique_lock lock(mu_);
      const bool ready = cv_.wait_for(lock, timeouts_.negotiation, [this] {
        return failError_ != win::ERROR_SUCCESS || options_.ComPortRefused() ||
               (options_.ComPortReady() && haveModem_);
      });
      if (failError_ != win::ERROR_SUCCESS) {
        result = failError_;
      } else if (options_.ComPortRefused()) {
        result = win::ERROR_NOT_SUPPORTED;
      } else if (!ready) {
        result = win::ERROR_SEM_TIMEOUT;
      } else {
        result = win::ERROR_SUCCESS;
        started_ = true;
        heardAt_ = Clock::now();
      }
    }
    if (result != win::ERROR_SUCCESS) {
      Stop();
      return result;
    }
    Wake();  // the I/O thread now watches the server's silence too
    return result;
  }

  // Runs on the caller's thread.
  win::DWORD Configure(const win::DCB& dcb) override {
    std::uint8_t parity;
    switch (dcb.Parity) {
      case win::NOPARITY:
        parity = rfc::parity::kNone;
        break;
      case win::ODDPARITY:
        parity = rfc::parity::kOdd;
        break;
      case win::EVENPARITY:
        parity = rfc::parity::kEven;
        break;
      case win::MARKPARITY:
        parity = rfc::parity::kMark;
        break;
      case win::SPACEPARITY:
        parity = rfc::parity::kSpace;
        break;
      default:
        return win::ERROR_INVALID_PARAMETER;
    }
    std::uint8_t stop;
    switch (dcb.StopBits) {
      case win::ONESTOPBIT:
        stop = rfc::stopsize::kOne;
        break;
      case win::ONE5STOPBITS:
        stop = rfc::stopsize::kOneAndHalf;
        break;
      case win::TWOSTOPBITS:
        stop = rfc::stopsize::kTwo;
        break;
      default:
        return win::ERROR_INVALID_PARAMETER;
    }
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8) {
      return win::ERROR_INVALID_PARAMETER;
    }
    std::uint8_t flowOut = rfc::control::kFlowOutNone;
    if (dcb.Flags & win::DCB_fOutxCtsFlow) {
      flowOut = rfc::control::kFlowOutHardware;
    } else if (dcb.Flags & win::DCB_fOutxDsrFlow) {
      flowOut = rfc::control::kFlowDsr;
    } else if (dcb.Flags & win::DCB_fOutX) {
      flowOut = rfc::control::kFlowOutXonXoff;
    }
    std::uint8_t flowIn = rfc::control::kFlowInNone;
    if (win::DcbRtsControl(dcb) == win::RTS_CONTROL_HANDSHAKE) {
      flowIn = rfc::control::kFlowInHardware;
    } else if (win::DcbDtrControl(dcb) == win::DTR_CONTROL_HANDSHAKE) {
      flowIn = rfc::control::kFlowDtr;
    } else if (dcb.Flags & win::DCB_fInX) {
      flowIn = rfc::control::kFlowInXonXoff;
    }

    std::vector<std::uint8_t> out;
    rfc::AppendCommand32(out, rfc::command::kSetBaudRate, dcb.BaudRate);
    rfc::AppendCommand(out, rfc::command::kSetDataSize, dcb.ByteSize);
    rfc::AppendCommand(out, rfc::command::kSetParity, parity);
    rfc::AppendCommand(out, rfc::command::kSetStopSize, stop);
    rfc::AppendCommand(out, rfc::command::kSetControl, flowOut);
    rfc::AppendCommand(out, rfc::command::kSetControl, flowIn);
    return SendCommands(std::move(out));
  }

  // Runs on the caller's thread. Only lines that differ from what the
  // server was last told are sent.
  win::DWORD SetControlLines(bool dtr, bool rts) override {
    std::vector<std::uint8_t> out;
    {
      std::lock_guard lock(mu_);
      if (sentDtr_ != (dtr ? 1 : 0)) {
        rfc::AppendCommand(out, rfc::command::kSetControl,
                           dtr ? rfc::control::kDtrOn : rfc::control::kDtrOff);
      }
      if (sentRts_ != (rts ? 1 : 0)) {
        rfc::AppendCommand(out, rfc::command::kSetControl,
                           rts ? rfc::control::kRtsOn : rfc::control::kRtsOff);
      }
    }
    if (out.empty()) return CheckAlive();
    const win::DWORD result = SendCommands(std::move(out));
    if (result == win::ERROR_SUCCESS) {
      std::lock_guard lock(mu_);
      sentDtr_ = dtr ? 1 : 0;
      sentRts_ = rts ? 1 : 0;
    }
    return result;
  }

  // Runs on the caller's thread.
  win::DWORD SetBreak(bool on) override {
    std::vector<std::uint8_t> out;
    rfc::AppendCommand(out, rfc::command::kSetControl,
                       on ? rfc::control::kBreakOn : rfc::control::kBreakOff);
    return SendCommands(std::move(out));
  }

  // Runs on the caller's thread.
  std::size_t Transmit(const std::uint8_t* data, std::size_t size, win::DWORD& error) override {
    std::size_t taken = 0;
    win::DWORD failure;
    {
      std::lock_guard lock(mu_);
      error = AliveLocked();
      if (error != win::ERROR_SUCCESS) return 0;
      // Takes what the socket takes now, plus a bounded queue. Only a queue
      // that stays full (socket full or data suspended by the server) leaves
      // bytes over; the I/O thread then says TransmitReady when it drains.
      failure = win::ERROR_SUCCESS;
      while (taken < size && failure == win::ERROR_SUCCESS) {
        std::vector<std::uint8_t> encoded;
        while (taken < size) {
          const std::size_t need = data[taken] == rfc::telnet::kIac ? 2 : 1;
          if (dataQueued_ + encoded.size() + need > kDataLimit) break;
          rfc::AppendData(encoded, data + taken, 1);
          ++taken;
        }
        if (encoded.empty()) break;
        QueueLocked(std::move(encoded), true);
        failure = FlushLocked();
      }
      if (taken < size) wantTransmitReady_ = true;
    }
    if (failure != win::ERROR_SUCCESS) {
      LoseConnection();
      error = win::ERROR_NETNAME_DELETED;
      return 0;
    }
    return taken;
  }

  // Runs on the caller's thread. Answers from the last notification.
  win::DWORD ReadModemStatus(win::DWORD& modemStatus) override {
    std::lock_guard lock(mu_);
    modemStatus = 0;
    const win::DWORD error = AliveLocked();
    if (error != win::ERROR_SUCCESS) return error;
    modemStatus = modemState_;
    return win::ERROR_SUCCESS;
  }

  // Runs on the caller's thread.
  win::DWORD Purge(win::DWORD flags) override {
    const bool rx = (flags & win::PURGE_RXCLEAR) != 0;
    const bool tx = (flags & win::PURGE_TXCLEAR) != 0;
    if (!rx && !tx) return CheckAlive();
    if (tx) {
      // Data still queued here never reached the server: drop it too. A
      // segment already partly sent must finish, or the framing breaks.
      std::lock_guard lock(mu_);
      for (auto it = out_.begin(); it != out_.end();) {
        if (it->data && !(it == out_.begin() && frontSent_ > 0)) {
          dataQueued_ -= it->bytes.size();
          queued_ -= it->bytes.size();
          it = out_.erase(it);
        } else {
          ++it;
        }
      }
    }
    std::vector<std::uint8_t> out;
    rfc::AppendCommand(
        out, rfc::command::kPurgeData,
        rx && tx ? rfc::purge::kBoth : (rx ? rfc::purge::kReceive : rfc::purge::kTransmit));
    return SendCommands(std::move(out));
  }

  // Runs on the caller's thread, never on the I/O thread.
  void Stop() override {
    if (fd_ == net::kNoSocket) return;
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    Wake();
    if (io_.joinable()) io_.join();
    {
      std::unique_lock lock(mu_);
      // A caller thread may still be inside its Failed report.
      cv_.wait(lock, [this] { return !reporting_; });
      // Whatever the socket takes now still reaches the server.
      if (failError_ == win::ERROR_SUCCESS) FlushLocked();
    }
    net::ShutdownWrite(fd_);
    // Unread input at close would make the kernel reset the connection,
    // which can cost the server the last bytes it has not read yet.
    std::uint8_t discard[1024];
    net::Error ignored;
    while (net::Receive(fd_, discard, sizeof discard, ignored) > 0) {
    }
    net::Close(fd_);
    fd_ = net::kNoSocket;
    poller_.reset();
    sink_ = nullptr;
  }

 private:
  struct Segment {
    std::vector<std::uint8_t> bytes;
    bool data;
  };

  void ResetSessionLocked() {
    out_.clear();
    frontSent_ = 0;
    queued_ = 0;
    dataQueued_ = 0;
    options_.Reset();
    textBeforeComPort_ = false;
    haveModem_ = false;
    modemState_ = 0;
    suspended_ = false;
    sendBlocked_ = false;
    wantTransmitReady_ = false;
    started_ = false;
    stop_ = false;
    failError_ = win::ERROR_SUCCESS;
    sentDtr_ = -1;
    sentRts_ = -1;
    heardAt_ = Clock::now();
    owedSince_.reset();
    askedAt_.reset();
    parser_.Reset();
  }

  win::DWORD AliveLocked() const {
    if (fd_ == net::kNoSocket) return win::ERROR_INVALID_HANDLE;
    return failError_;
  }

  win::DWORD CheckAlive() {
    std::lock_guard lock(mu_);
    return AliveLocked();
  }

  void QueueLocked(std::vector<std::uint8_t> bytes, bool data) {
    queued_ += bytes.size();
    if (data) dataQueued_ += bytes.size();
    out_.push_back(Segment{std::move(bytes), data});
  }

  // Queues commands of the caller and sends what the socket takes.
  win::DWORD SendCommands(std::vector<std::uint8_t> bytes) {
    win::DWORD failure;
    {
      std::lock_guard lock(mu_);
      const win::DWORD error = AliveLocked();
      if (error != win::ERROR_SUCCESS) return error;
      if (queued_ + bytes.size() > kQueueLimit) return win::ERROR_WRITE_FAULT;
      QueueLocked(std::move(bytes), false);
      failure = FlushLocked();
    }
    if (failure != win::ERROR_SUCCESS) {
      LoseConnection();
      return win::ERROR_NETNAME_DELETED;
    }
    return win::ERROR_SUCCESS;
  }

  // Sends from the queue until it is empty, the socket is full or the server
  // has suspended data. Any thread, with mu_ held. Returns an error when the
  // connection broke.
  win::DWORD FlushLocked() {
    while (!out_.empty()) {
      Segment& front = out_.front();
      if (front.data && suspended_ && frontSent_ == 0) return win::ERROR_SUCCESS;
      net::Error error = net::Error::kNone;
      const long n =
          net::Send(fd_, front.bytes.data() + frontSent_, front.bytes.size() - frontSent_, error);
      if (n < 0) {
        if (error == net::Error::kWouldBlock) {
          if (!sendBlocked_) {
            sendBlocked_ = true;
            Wake();  // the I/O thread now waits for POLLOUT
          }
          return win::ERROR_SUCCESS;
        }
        return win::ERROR_NETNAME_DELETED;
      }
      frontSent_ += static_cast<std::size_t>(n);
      if (frontSent_ == front.bytes.size()) {
        queued_ -= front.bytes.size();
        if (front.data) dataQueued_ -= front.bytes.size();
        out_.pop_front();
        frontSent_ = 0;
      }
      if (out_.empty() && started_ && !owedSince_) {
        // All of it has left: from now on the server owes a sign of life.
        owedSince_ = Clock::now();
        Wake();
      }
    }
    return win::ERROR_SUCCESS;
  }

  // ---- The server's liveness (I/O thread, mu_ held) ----

  // Something came from the server: it lives.
  void HeardLocked() {
    heardAt_ = Clock::now();
    owedSince_.reset();
    askedAt_.reset();
  }

  // Asks the server when it has owed an answer too long, and gives up on it
  // when the question goes unanswered. Returns the poll's time-out (ms, -1:
  // none) and sets `lost` when the connection is taken for lost.
  int CheckLivenessLocked(win::DWORD& lost) {
    lost = win::ERROR_SUCCESS;
    if (!started_) return -1;
    const Clock::time_point now = Clock::now();
    if (!out_.empty()) {
      // Ours still waits for room: a server that reads slowly is flow
      // control, not silence. It owes an answer once the rest has left.
      owedSince_.reset();
      askedAt_.reset();
      return -1;
    }
    if (askedAt_) {
      if (now >= *askedAt_ + timeouts_.answer) {
        lost = win::ERROR_SEM_TIMEOUT;
        return -1;
      }
      return MsUntil(now, *askedAt_ + timeouts_.answer);
    }
    if (!owedSince_ && now >= heardAt_ + timeouts_.idle) owedSince_ = now - timeouts_.quiet;
    if (!owedSince_) return MsUntil(now, heardAt_ + timeouts_.idle);
    if (now < *owedSince_ + timeouts_.quiet) return MsUntil(now, *owedSince_ + timeouts_.quiet);
    std::vector<std::uint8_t> ask;
    rfc::AppendCommand(ask, rfc::command::kSetControl, rfc::control::kAskDtr);
    QueueLocked(std::move(ask), false);
    if (FlushLocked() != win::ERROR_SUCCESS) {
      lost = win::ERROR_NETNAME_DELETED;
      return -1;
    }
    if (!out_.empty()) return -1;  // it waits for room; asked once it has left
    askedAt_ = now;
    return MsUntil(now, now + timeouts_.answer);
  }

  static int MsUntil(Clock::time_point now, Clock::time_point then) {
    if (then <= now) return 0;
    return static_cast<int>(
               std::chrono::duration_cast<std::chrono::milliseconds>(then - now).count()) +
           1;
  }

  void Wake() { poller_->Wake(); }

  // Any thread, without mu_. Reports the loss once, and only for a session
  // that Start completed (before that, Start returns the error itself).
  void LoseConnection(win::DWORD error = win::ERROR_NETNAME_DELETED) {
    bool report = false;
    {
      std::lock_guard lock(mu_);
      if (failError_ != win::ERROR_SUCCESS) return;
      failError_ = !started_ && textBeforeComPort_ ? win::ERROR_ACCESS_DENIED : error;
      report = started_ && !stop_;
      // Stop may be on its way, and must not find a sink call still running.
      if (report) reporting_ = true;
    }
    cv_.notify_all();
    if (report) {
      sink_->Failed(error);
      std::lock_guard lock(mu_);
      reporting_ = false;
      cv_.notify_all();
    }
  }

  // ---- I/O thread ----

  void IoLoop() {
    std::uint8_t buffer[4096];
    {
      std::unique_lock lock(mu_);
      if (FlushLocked() != win::ERROR_SUCCESS) {
        lock.unlock();
        LoseConnection();
        return;
      }
    }
    for (;;) {
      net::Poller::Watch watch;
      watch.socket = fd_;
      int waitMs = -1;
      win::DWORD lost = win::ERROR_SUCCESS;
      {
        std::lock_guard lock(mu_);
        if (stop_) return;
        waitMs = CheckLivenessLocked(lost);
        watch.write = sendBlocked_;
      }
      if (lost != win::ERROR_SUCCESS) {
        LoseConnection(lost);
        return;
      }
      if (!poller_->Wait(&watch, 1, waitMs)) {
        LoseConnection();
        return;
      }
      if (stop_) return;
      if (watch.readable) {
        for (;;) {
          net::Error error = net::Error::kNone;
          const long n = net::Receive(fd_, buffer, sizeof buffer, error);
          if (n > 0) {
            {
              std::lock_guard lock(mu_);
              HeardLocked();
            }
            parser_.Feed(buffer, static_cast<std::size_t>(n), *this);
            if (stop_) return;
            continue;
          }
          if (n < 0 && error == net::Error::kWouldBlock) break;
          LoseConnection();  // closed by the server (n == 0) or broken
          return;
        }
      }
      bool transmitReady = false;
      win::DWORD failure = win::ERROR_SUCCESS;
      {
        std::lock_guard lock(mu_);
        if (watch.writable) sendBlocked_ = false;
        failure = FlushLocked();
        if (wantTransmitReady_ && dataQueued_ <= kDataLimit / 2) {
          wantTransmitReady_ = false;
          transmitReady = started_;
        }
      }
      if (failure != win::ERROR_SUCCESS) {
        LoseConnection();
        return;
      }
      if (transmitReady) sink_->TransmitReady();
    }
  }

  void OnData(const std::uint8_t* data, std::size_t size) override {
    {
      std::lock_guard lock(mu_);
      if (!options_.ComPortReady()) textBeforeComPort_ = true;
    }
    sink_->Received(data, size);
  }

  void OnOption(std::uint8_t verb, std::uint8_t option) override {
    std::vector<std::uint8_t> reply;
    {
      std::lock_guard lock(mu_);
      options_.Receive(verb, option, reply);
      // A server that floods requests without reading gets no more answers.
      if (!reply.empty() && queued_ + reply.size() <= kQueueLimit) {
        QueueLocked(std::move(reply), false);
      }
    }
    cv_.notify_all();
  }

  void OnComPortCommand(std::uint8_t code, const std::uint8_t* value, std::size_t size) override {
    // Servers answer with code + 100; a few send the bare code.
    const std::uint8_t base =
        code >= rfc::command::kServerOffset ? code - rfc::command::kServerOffset : code;
    switch (base) {
      case rfc::command::kNotifyModemState:
        if (size >= 1) ModemState(value[0]);
        break;
      case rfc::command::kNotifyLineState:
        if (size >= 1) LineState(value[0]);
        break;
      case rfc::command::kFlowControlSuspend:
      case rfc::command::kFlowControlResume: {
        std::lock_guard lock(mu_);
        suspended_ = base == rfc::command::kFlowControlSuspend;
        break;
      }
      default:
        break;  // answers to our settings: nothing to do with them
    }
  }

  void ModemState(std::uint8_t state) {
    const win::DWORD lines = state & rfc::modemstate::kLines;
    // The delta bits sit four places below the line they belong to.
    const win::DWORD deltas = static_cast<win::DWORD>(state & 0x0F) << 4;
    win::DWORD previous;
    bool first;
    {
      std::lock_guard lock(mu_);
      first = !haveModem_;
      previous = modemState_;
      modemState_ = lines;
    }
    if (first) {
      // The starting state: reported while Start still waits for it (no
      // event mask is set yet), so that later changes are measured against it.
      if (lines != 0) sink_->ModemStatusChanged(lines);
      {
        std::lock_guard lock(mu_);
        haveModem_ = true;
      }
      cv_.notify_all();
      return;
    }
    // A line whose delta bit is set but whose state is as before came and
    // went between two notifications (a ring pulse): two changes.
    const win::DWORD pulsed = deltas & ~(lines ^ previous);
    if (pulsed != 0) sink_->ModemStatusChanged(lines ^ pulsed);
    if (pulsed != 0 || lines != previous) sink_->ModemStatusChanged(lines);
  }

  void LineState(std::uint8_t state) {
    win::DWORD flags = 0;
    if (state & rfc::linestate::kBreak) flags |= win::CE_BREAK;
    if (state & rfc::linestate::kFraming) flags |= win::CE_FRAME;
    if (state & rfc::linestate::kParity) flags |= win::CE_RXPARITY;
    if (state & rfc::linestate::kOverrun) flags |= win::CE_OVERRUN;
    if (flags != 0) sink_->LineError(flags);
  }

  const std::string url_;
  const Rfc2217Timeouts timeouts_;
  net::Socket fd_ = net::kNoSocket;
  std::unique_ptr<net::Poller> poller_;
  CommSink* sink_ = nullptr;
  std::thread io_;
  rfc::Parser parser_;  // I/O thread only

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Segment> out_;
  std::size_t frontSent_ = 0;
  std::size_t queued_ = 0;
  std::size_t dataQueued_ = 0;
  Rfc2217Options options_;
  bool textBeforeComPort_ = false;  // a busy server's notice, if the connection ends now
  bool haveModem_ = false;
  win::DWORD modemState_ = 0;
  bool suspended_ = false;
  bool sendBlocked_ = false;
  bool wantTransmitReady_ = false;
  bool started_ = false;
  bool reporting_ = false;
  std::atomic<bool> stop_{false};
  win::DWORD failError_ = win::ERROR_SUCCESS;
  int sentDtr_ = -1;
  int sentRts_ = -1;
  Clock::time_point heardAt_;                   // the server was last heard from
  std::optional<Clock::time_point> owedSince_;  // all ours has left since, unanswered
  std::optional<Clock::time_point> askedAt_;    // the DTR state was asked for then
};

}  // namespace

std::unique_ptr<Transport> MakeRfc2217Transport(const std::string& url,
                                                const Rfc2217Timeouts& timeouts) {
  return std::make_unique<Rfc2217Transport>(url, timeouts);
}

std::unique_ptr<Transport> MakeRfc2217Transport(const std::string& url) {
  return MakeRfc2217Transport(url, Rfc2217Timeouts{});
}

}  // namespace platform
