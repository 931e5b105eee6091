// The simulated telephone world: modems, answering services and the exchange
// that connects them by number.
//
// How this works: everything here is single-threaded, deterministic and knows
// nothing of the platform. Time is injected: a driver calls Advance(nowMs),
// feeds computer-side input to a Modem (bytes, DTR, RTS, power), collects its
// output (TakeOutput) and line states (Lines), and calls again by
// NextDeadlineMs(). Every input is applied at the time of the last Advance.
// Each party (modem or service) keeps its own timers; the exchange keeps the
// calls (ringing cadence, handshake) and hands data between connected ends:
// at once, or through the call's line model when an end asks for one
// (LineSettings, line_model.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/data_test.h"
#include "sim/personality.h"

namespace sim {

class Exchange;
class Modem;

/// One end of a telephone line.
class Party {
 public:
  virtual ~Party() = default;
  virtual std::string Describe() const = 0;
  /// On-hook and free: an incoming call rings here (else the caller hears busy).
  virtual bool AcceptsCall() const = 0;
  /// The n-th ring of an incoming call starts (n = 1, 2, ...).
  virtual void Ring(int count) = 0;
  /// The caller gave up before this end answered.
  virtual void RingingStopped() = 0;
  /// Caller side: the far end picked up; carrier training begins.
  virtual void Answered() = 0;
  /// Both ends trained: data flows from now on.
  virtual void Connected() = 0;
  /// The far end went on-hook.
  virtual void PeerHungUp() = 0;
  virtual void DataFromPeer(std::string_view data) = 0;
  /// This end's part of the line a call gets (all zero: data at once).
  virtual LineOptions LineSettings() const { return {}; }
  /// The line took data from this end's buffer (it may have room again).
  virtual void LineMoved() {}
  virtual std::uint32_t HandshakeMs() const = 0;
  virtual std::optional<std::uint64_t> NextDeadlineMs() const = 0;
  /// Runs whatever of this party's timers are due at `nowMs`.
  virtual void Fire(std::uint64_t nowMs) = 0;
};

struct ServiceOptions {
  int answerOnRing = 1;                  ///< picks up during this ring
  std::uint32_t pickUpMs = 1500;         ///< from the start of that ring
  std::uint32_t greetingDelayMs = 1000;  ///< from CONNECT to the greeting
  std::string greeting = "Welcome";
  std::uint32_t handshakeMs = 3000;
  LineOptions line;  ///< the service's end of the line (all zero: the caller's decides)
  /// A far end that gets the data test wrong, for the tests: takes what the
  /// responder would send while it echoes and returns what goes out instead
  /// (empty: the responder's bytes as they are).
  std::function<std::string(std::string_view echo)> echoFault = {};
  bool takesDataTest = true;  ///< false: only greets, as a vendor's system does
};

/// A test answering system: answers, sends the greeting after it connects,
/// hangs up when the caller does. Busy while it has a call. After the
/// greeting it takes the data test (protocol/data_test.h) if the caller asks.
class AnsweringService : public Party {
 public:
  AnsweringService(Exchange& exchange, std::string number, ServiceOptions options);
  const std::string& Number() const { return number_; }
  int CallsAnswered() const { return answered_; }
  /// The last bytes the callers sent (bounded).
  const std::string& Received() const { return received_; }
  /// The data test of the current (or last) call.
  const protocol::DataTestResponder& DataTest() const { return dataTest_; }

  std::string Describe() const override;
  bool AcceptsCall() const override { return state_ == State::kIdle; }
  void Ring(int count) override;
  void RingingStopped() override;
  void Answered() override {}
  void Connected() override;
  void PeerHungUp() override;
  void DataFromPeer(std::string_view data) override;
  LineOptions LineSettings() const override { return options_.line; }
  void LineMoved() override { Flush(); }
  std::uint32_t HandshakeMs() const override { return options_.handshakeMs; }
  std::optional<std::uint64_t> NextDeadlineMs() const override;
  void Fire(std::uint64_t nowMs) override;

 private:
  enum class State { kIdle, kRinging, kConnecting, kConnected };
  /// Hands the outbox to the line, as much as it takes.
  void Flush();

  Exchange& exchange_;
  std::string number_;
  ServiceOptions options_;
  State state_ = State::kIdle;
  std::optional<std::uint64_t> pickUpAt_;
  std::optional<std::uint64_t> greetAt_;
  int answered_ = 0;
  std::string received_;
  bool greeted_ = false;
  protocol::DataTestResponder dataTest_;
  std::string outbox_;  // for the line, which takes a buffer's worth at a time
};

struct CallInfo {
  std::string caller;
  std::string callee;
  std::string state;  ///< "ringing", "connecting" or "connected"
  std::uint64_t sinceMs = 0;
};

class Exchange {
 public:
  /// The number both programs dial by default.
  static constexpr const char* kDefaultServiceNumber = "1-555-555-0100";

  explicit Exchange(std::uint64_t startMs = 0);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  /// Adds a modem named `name` (such as "COM1"); `number` may be empty
  /// (the modem can call out but nobody can call it).
  Modem& AddModem(const std::string& name, const Personality& personality,
                  const std::string& number = "");
  AnsweringService& AddService(const std::string& number, ServiceOptions options = {});
  Modem* FindModem(std::string_view name);
  std::vector<Modem*> Modems();

  std::uint64_t NowMs() const { return now_; }
  /// Runs every timer due up to `nowMs`, in time order, and sets the time.
  void Advance(std::uint64_t nowMs);
  /// The earliest pending timer, if any.
  std::optional<std::uint64_t> NextDeadlineMs() const;
  std::vector<CallInfo> Calls() const;

  /// Digits (and * #) only: "1-555-555-0100" and "15555550100" are one number.
  static std::string NormalizeNumber(std::string_view number);

  // ---- for parties ----
  enum class DialResult { kRinging, kBusy, kNoSuchNumber };
  DialResult PlaceCall(Party& caller, std::string_view number);
  /// The called end picks up its ringing call (no effect without one).
  bool Answer(Party& callee);
  /// Ends whatever call `party` is in.
  void HangUp(Party& party);
  /// Hands data to the far end, or to the line; returns how many bytes the
  /// line took (all of them without a line model; 0 without a call).
  std::size_t SendData(Party& from, std::string_view data);
  /// The line model of the connected call `party` is in, if it has one.
  const LineModel* Line(const Party& party) const;
  /// The line has no room for more from `party` / holds it back (CTS low).
  bool LineFull(const Party& party) const;
  bool LineHolds(const Party& party) const;

 private:
  struct Call;
  Call* FindCall(const Party& party) const;
  Party* FindNumber(const std::string& digits) const;
  void RunCallTimers();
  void RunLines();
  /// Which way data from `party` goes on its call's line.
  static int Direction(const Call& call, const Party& party);

  std::uint64_t now_;
  std::vector<std::unique_ptr<Modem>> modems_;
  std::vector<std::unique_ptr<AnsweringService>> services_;
  std::vector<std::unique_ptr<Call>> calls_;
};

}  // namespace sim
