#include "sim/rfc2217_server.h"

#include <mutex>
#include <vector>

#include "platform/rfc2217_protocol.h"

namespace sim {

namespace rfc = platform::rfc2217;
namespace net = platform::net;
using win::DWORD;

namespace {

constexpr std::size_t kMaxPendingOutput = 64 * 1024;  // to one client; more is lost
// Read from one client per turn of the server loop, so that a client that
// never stops sending cannot keep the loop from stopping or accepting.
constexpr std::size_t kReadPerTurn = 16 * 1024;
// What a second client hears before its connection closes, as terminal
// servers tell a busy port.
constexpr char kPortInUse[] = "port in use\r\n";

std::uint8_t ModemStateBits(DWORD status) {
  std::uint8_t s = 0;
  if (status & win::MS_RLSD_ON) s |= rfc::modemstate::kCd;
  if (status & win::MS_RING_ON) s |= rfc::modemstate::kRi;
  if (status & win::MS_DSR_ON) s |= rfc::modemstate::kDsr;
  if (status & win::MS_CTS_ON) s |= rfc::modemstate::kCts;
  return s;
}

}  // namespace

/// One client. Runs on the server's thread, except the CommSink methods,
/// which the exchange's driver thread calls.
class Rfc2217Server::Connection : public platform::CommSink, public rfc::ParserEvents {
 public:
  Connection(SimExchange& host, const std::string& modem, net::Socket fd, net::Poller& poller)
      : fd_(fd), poller_(poller), transport_(host.MakeTransport(modem)) {}

  ~Connection() override {
    if (started_) transport_->Stop();
    net::Close(fd_);
  }

  net::Socket Fd() const { return fd_; }

  /// Opens the modem and offers the options. False when the modem is gone.
  bool Open() {
    if (transport_->Start(this) != 0) return false;
    started_ = true;
    std::vector<std::uint8_t> hello;
    Offer(hello, rfc::telnet::kWill, rfc::option::kBinary);
    Offer(hello, rfc::telnet::kDo, rfc::option::kBinary);
    Offer(hello, rfc::telnet::kWill, rfc::option::kSga);
    Offer(hello, rfc::telnet::kDo, rfc::option::kSga);
    Offer(hello, rfc::telnet::kDo, rfc::option::kComPort);
    Queue(hello);
    return true;
  }

  /// Socket readable: reads what there is, up to a bound per turn; false
  /// when the client has gone. A client that closes sends its last bytes and
  /// its end together, so one read would leave the end unseen and the port
  /// taken for the next open.
  bool OnReadable() {
    std::uint8_t buf[4096];
    for (std::size_t taken = 0; taken < kReadPerTurn;) {
      net::Error error = net::Error::kNone;
      const long n = net::Receive(fd_, buf, sizeof buf, error);
      if (n == 0) return false;
      if (n < 0) return error == net::Error::kWouldBlock;
      taken += static_cast<std::size_t>(n);
      parser_.Feed(buf, static_cast<std::size_t>(n), *this);
      if (failed_) return false;
    }
    return true;  // more may wait: the next turn reads it
  }

  /// Sends what is queued; false when the client has gone.
  bool Flush() {
    std::lock_guard<std::mutex> lock(outMu_);
    while (!out_.empty() && !suspended_) {
      net::Error error = net::Error::kNone;
      const long n = net::Send(fd_, out_.data(), out_.size(), error);
      if (n < 0) return error == net::Error::kWouldBlock;
      out_.erase(out_.begin(), out_.begin() + n);
    }
    return !failed_;
  }

  bool WantsWrite() {
    std::lock_guard<std::mutex> lock(outMu_);
    return !out_.empty() && !suspended_;
  }

  // ---- CommSink (exchange driver thread) ----
  void Received(const std::uint8_t* data, std::size_t size) override {
    std::vector<std::uint8_t> framed;
    rfc::AppendData(framed, data, size);
    Queue(framed);
  }

  void ModemStatusChanged(DWORD status) override {
    const std::uint8_t now = ModemStateBits(status);
    {
      std::lock_guard<std::mutex> lock(outMu_);
      const std::uint8_t before = lastModemState_;
      lastModemState_ = now;
      if (!comPortAgreed_) return;
      const std::uint8_t changed = static_cast<std::uint8_t>(before ^ now);
      std::uint8_t bits = now;
      if (changed & rfc::modemstate::kCd) bits |= rfc::modemstate::kDeltaCd;
      if (changed & rfc::modemstate::kDsr) bits |= rfc::modemstate::kDeltaDsr;
      if (changed & rfc::modemstate::kCts) bits |= rfc::modemstate::kDeltaCts;
      if ((before & rfc::modemstate::kRi) && !(now & rfc::modemstate::kRi))
        bits |= rfc::modemstate::kRiTrailing;
      if ((changed & modemStateMask_) == 0 &&
          !(bits & rfc::modemstate::kRiTrailing & modemStateMask_))
        return;
      NotifyLocked(static_cast<std::uint8_t>(bits & modemStateMask_));
    }
    poller_.Wake();
  }

  void LineError(DWORD) override {}
  void TransmitReady() override {}
  void Failed(DWORD) override { failed_ = true; }

  // ---- ParserEvents (server thread) ----
  void OnData(const std::uint8_t* data, std::size_t size) override {
    DWORD error = 0;
    transport_->Transmit(data, size, error);
    if (error != 0) failed_ = true;
  }

  void OnOption(std::uint8_t verb, std::uint8_t option) override {
    const bool supported = option == rfc::option::kBinary || option == rfc::option::kSga ||
                           (option == rfc::option::kComPort &&
                            (verb == rfc::telnet::kWill || verb == rfc::telnet::kWont));
    std::vector<std::uint8_t> reply;
    Side& side =
        (verb == rfc::telnet::kDo || verb == rfc::telnet::kDont) ? us_[option] : him_[option];
    const std::uint8_t yes = (verb == rfc::telnet::kDo) ? rfc::telnet::kWill : rfc::telnet::kDo;
    const std::uint8_t no = (verb == rfc::telnet::kDo || verb == rfc::telnet::kDont)
                                ? rfc::telnet::kWont
                                : rfc::telnet::kDont;
    if (verb == rfc::telnet::kDo || verb == rfc::telnet::kWill) {
      if (!supported) {
        rfc::AppendOption(reply, no, option);  // a refusal of a request, never of a refusal
      } else if (!side.enabled) {
        side.enabled = true;
        if (!side.requested) rfc::AppendOption(reply, yes, option);
        side.requested = false;
        if (option == rfc::option::kComPort) AgreeComPort();
      }
    } else {  // WONT or DONT
      side.requested = false;
      if (side.enabled) {
        side.enabled = false;
        rfc::AppendOption(reply, no, option);
      }
    }
    Queue(reply);
  }

  void OnComPortCommand(std::uint8_t code, const std::uint8_t* value, std::size_t size) override {
    namespace cmd = rfc::command;
    namespace ctl = rfc::control;
    // A client's first command is its agreement to the option, whether or
    // not its WILL came: a client that took our DO for the answer to a WILL
    // it had not sent yet never sends one (python3-serial, now and then).
    if (!him_[rfc::option::kComPort].enabled) {
      him_[rfc::option::kComPort] = Side{true, false};
      AgreeComPort();
    }
    std::vector<std::uint8_t> reply;
    const std::uint8_t answer = static_cast<std::uint8_t>(code + cmd::kServerOffset);
    const std::uint8_t v = size > 0 ? value[0] : 0;
    switch (code) {
      case cmd::kSignature: {
        const std::string sig = "modemsim";
        rfc::AppendCommand(reply, answer, reinterpret_cast<const std::uint8_t*>(sig.data()),
                           sig.size());
        break;
      }
      case cmd::kSetBaudRate: {
        std::uint32_t rate = 0;
        if (rfc::DecodeU32(value, size, rate) && rate != 0) {
          baud_ = rate;
          win::DCB dcb{};
          dcb.DCBlength = sizeof dcb;
          dcb.BaudRate = rate;
          dcb.ByteSize = 8;
          transport_->Configure(dcb);
        }
        rfc::AppendCommand32(reply, answer, baud_);
        break;
      }
      case cmd::kSetDataSize:
        if (v >= 5 && v <= 8) dataSize_ = v;
        rfc::AppendCommand(reply, answer, dataSize_);
        break;
      case cmd::kSetParity:
        if (v >= 1 && v <= 5) parity_ = v;
        rfc::AppendCommand(reply, answer, parity_);
        break;
      case cmd::kSetStopSize:
        if (v >= 1 && v <= 3) stopSize_ = v;
        rfc::AppendCommand(reply, answer, stopSize_);
        break;
      case cmd::kSetControl: {
        std::uint8_t state = v;
        switch (v) {
          case ctl::kAskFlowOut:
            state = flowOut_;
            break;
          case ctl::kFlowOutNone:
          case ctl::kFlowOutXonXoff:
          case ctl::kFlowOutHardware:
            flowOut_ = v;
            break;
          case ctl::kAskBreak:
            state = ctl::kBreakOff;
            break;
          case ctl::kAskDtr:
            state = dtr_ ? ctl::kDtrOn : ctl::kDtrOff;
            break;
          case ctl::kDtrOn:
          case ctl::kDtrOff:
            dtr_ = v == ctl::kDtrOn;
            transport_->SetControlLines(dtr_, rts_);
            break;
          case ctl::kAskRts:
            state = rts_ ? ctl::kRtsOn : ctl::kRtsOff;
            break;
          case ctl::kRtsOn:
          case ctl::kRtsOff:
            rts_ = v == ctl::kRtsOn;
            transport_->SetControlLines(dtr_, rts_);
            break;
          case ctl::kAskFlowIn:
            state = flowIn_;
            break;
          case ctl::kFlowInNone:
          case ctl::kFlowInXonXoff:
          case ctl::kFlowInHardware:
            flowIn_ = v;
            break;
          default:
            break;
        }
        rfc::AppendCommand(reply, answer, state);
        break;
      }
      case cmd::kFlowControlSuspend:
      case cmd::kFlowControlResume: {
        std::lock_guard<std::mutex> lock(outMu_);
        suspended_ = code == cmd::kFlowControlSuspend;
        break;
      }
      case cmd::kSetLineStateMask:
        rfc::AppendCommand(reply, answer, v);
        break;
      case cmd::kSetModemStateMask: {
        {
          std::lock_guard<std::mutex> lock(outMu_);
          modemStateMask_ = v;
          rfc::AppendCommand(reply, answer, v);
          AppendLocked(reply);
          reply.clear();
          // Tell the current lines at once, as servers do after the mask.
          NotifyLocked(static_cast<std::uint8_t>(lastModemState_ & v));
        }
        poller_.Wake();
        break;
      }
      case cmd::kNotifyModemState: {
        // Some clients (python3-serial) poll the lines this way when they
        // have not heard of them lately: answer with the lines as they are.
        {
          std::lock_guard<std::mutex> lock(outMu_);
          NotifyLocked(static_cast<std::uint8_t>(lastModemState_ & modemStateMask_));
        }
        poller_.Wake();
        break;
      }
      case cmd::kPurgeData:
        transport_->Purge(0);
        rfc::AppendCommand(reply, answer, v);
        break;
      default:
        break;  // notifications and answers from a confused peer: ignored
    }
    Queue(reply);
  }

 private:
  struct Side {
    bool enabled = false;
    bool requested = false;
  };

  void Offer(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
    Side& side = verb == rfc::telnet::kWill ? us_[option] : him_[option];
    side.requested = true;
    rfc::AppendOption(out, verb, option);
  }

  void AgreeComPort() {
    {
      std::lock_guard<std::mutex> lock(outMu_);
      comPortAgreed_ = true;
      NotifyLocked(lastModemState_);
    }
    poller_.Wake();
  }

  // A line state is queued under the lock it was read under, so that two
  // threads' notifications leave in the order the states were read.
  void NotifyLocked(std::uint8_t bits) {
    std::vector<std::uint8_t> msg;
    rfc::AppendCommand(msg, rfc::command::kNotifyModemState + rfc::command::kServerOffset, bits);
    AppendLocked(msg);
  }

  void AppendLocked(const std::vector<std::uint8_t>& bytes) {
    const std::size_t room = kMaxPendingOutput > out_.size() ? kMaxPendingOutput - out_.size() : 0;
    if (bytes.size() > room) return;  // the client does not read: drop, as an overrun
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }

  void Queue(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    {
      std::lock_guard<std::mutex> lock(outMu_);
      AppendLocked(bytes);
    }
    poller_.Wake();
  }

  net::Socket fd_;
  net::Poller& poller_;
  std::unique_ptr<platform::Transport> transport_;
  bool started_ = false;
  std::atomic<bool> failed_{false};
  rfc::Parser parser_;
  Side us_[256];
  Side him_[256];
  std::uint32_t baud_ = 9600;
  std::uint8_t dataSize_ = 8;
  std::uint8_t parity_ = rfc::parity::kNone;
  std::uint8_t stopSize_ = rfc::stopsize::kOne;
  std::uint8_t flowOut_ = rfc::control::kFlowOutNone;
  std::uint8_t flowIn_ = rfc::control::kFlowInNone;
  bool dtr_ = false;
  bool rts_ = false;

  std::mutex outMu_;  // guards the fields below
  std::vector<std::uint8_t> out_;
  bool suspended_ = false;
  bool comPortAgreed_ = false;
  std::uint8_t lastModemState_ = 0;
  std::uint8_t modemStateMask_ = 0xFF;
};

Rfc2217Server::Rfc2217Server(SimExchange& host, std::string modemName)
    : host_(host), modemName_(std::move(modemName)) {}

Rfc2217Server::~Rfc2217Server() { Stop(); }

bool Rfc2217Server::Start(std::uint16_t port, std::string& error) {
  if (!poller_.Ok()) {
    error = "no wake-up channel";
    return false;
  }
  listenFd_ = net::ListenLoopback(port, port_, error);
  if (listenFd_ == net::kNoSocket) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Rfc2217Server::Stop() {
  stopping_ = true;
  poller_.Wake();
  if (thread_.joinable()) thread_.join();
  net::Close(listenFd_);
  listenFd_ = net::kNoSocket;
}

// Tells a second client that the port is in use and hangs up. What it has
// sent already is read first: closing over unread input resets the
// connection, and a reset can cost the client the text.
void Rfc2217Server::RefuseBusy(net::Socket fd) {
  net::Error error = net::Error::kNone;
  [[maybe_unused]] const long sent = net::Send(fd, kPortInUse, sizeof kPortInUse - 1, error);
  net::ShutdownWrite(fd);
  char discard[512];
  while (net::Receive(fd, discard, sizeof discard, error) > 0) {
  }
  net::Close(fd);
}

// Server thread.
void Rfc2217Server::Run() {
  std::unique_ptr<Connection> client;
  while (!stopping_) {
    net::Poller::Watch watches[2];
    watches[0].socket = listenFd_;
    if (client) {
      watches[1].socket = client->Fd();
      watches[1].write = client->WantsWrite();
    }
    if (!poller_.Wait(watches, 2, 1000)) break;
    // The old client first: a program that closes the port and opens it
    // again at once has hung up before it connects, and must not be refused.
    if (client) {
      bool alive = true;
      if (watches[1].readable) alive = client->OnReadable();
      if (alive) alive = client->Flush();
      if (!alive) client.reset();
    }
    if (watches[0].readable) {
      const net::Socket fd = net::Accept(listenFd_);
      if (fd != net::kNoSocket) {
        // A client that has just closed may not have been seen to go yet.
        if (client && !client->OnReadable()) client.reset();
        if (client) {
          RefuseBusy(fd);
        } else {
          net::Tune(fd, false);
          client = std::make_unique<Connection>(host_, modemName_, fd, poller_);
          if (!client->Open()) client.reset();
        }
      }
    }
  }
  client.reset();
}

}  // namespace sim
