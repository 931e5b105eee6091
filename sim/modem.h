// A Hayes-compatible modem: AT command interpreter, S-registers, active and
// stored profile, result codes, +++ escape with guard times, and the control
// lines DTR/RTS (from the computer) and CTS/DSR/CD/RI (to it).
//
// Command-mode input is echoed as it arrives (when E1); a command line runs
// `commandDelayMs` after its CR, so a LF that follows the CR is echoed under
// the old echo setting, as on real hardware. Output to the computer waits in a
// bounded queue while RTS flow control is on and RTS is low.
//
// In a call with a line model, data from the computer comes in at the port's
// speed (the simulated UART obeys CTS) into the line's buffer; the modem
// drops CTS while that buffer is over its mark, if its flow control is on;
// with flow control off, what does not fit in the buffer is lost.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/exchange.h"
#include "sim/personality.h"

namespace sim {

struct LineState {
  bool cts = false;
  bool dsr = false;
  bool cd = false;
  bool ri = false;
  bool operator==(const LineState&) const = default;
};

enum class ResultCode {
  kOk = 0,
  kConnect = 1,
  kRing = 2,
  kNoCarrier = 3,
  kError = 4,
  kNoDialtone = 6,
  kBusy = 7,
  kNoAnswer = 8,
};

class Modem : public Party {
 public:
  /// Longest command line kept (after "AT"); the rest up to CR is dropped
  /// and the line answers ERROR.
  static constexpr std::size_t kMaxCommandLine = 256;
  /// Output held for the computer beyond this is lost, as in a full buffer.
  static constexpr std::size_t kMaxOutput = 16384;

  Modem(Exchange& exchange, std::string name, Personality personality, std::string number);

  const std::string& Name() const { return name_; }
  const std::string& Number() const { return number_; }
  const Personality& GetPersonality() const { return personality_; }

  /// Bytes on the wire from the computer that the modem has not read yet
  /// (in a call with a line model); beyond this the computer must wait.
  static constexpr std::size_t kPortQueueBytes = 4096;

  // ---- the computer side (applied at the exchange's current time) ----
  /// Returns how many bytes the port took (all of them, but in a modelled
  /// call whose port queue is full).
  std::size_t FromComputer(std::string_view bytes);
  void SetDtr(bool on);
  void SetRts(bool on);
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  /// The serial speed the computer uses; CONNECT reports it.
  void SetDteRate(std::uint32_t bitsPerSecond) { dteRate_ = bitsPerSecond; }
  std::uint32_t DteRate() const { return dteRate_; }
  /// Drops data not yet delivered to the computer.
  void PurgeOutput() { out_.clear(); }

  /// Bytes ready for the computer now (nothing while flow control holds them).
  std::string TakeOutput(std::size_t max = kMaxOutput);
  bool HasOutput() const { return !out_.empty(); }
  bool OutputHeld() const;
  LineState Lines() const;
  /// Room on the wire from the computer (see kPortQueueBytes).
  std::size_t PortRoom() const { return kPortQueueBytes - portQueue_.size(); }
  /// Data from the computer lost because the line's buffer was full.
  std::uint64_t LostFromComputer() const { return lostFromComputer_; }

  // ---- the power switch ----
  void PowerOff();
  void PowerOn();
  /// Off now, on again after `offMs`.
  void PowerCycle(std::uint32_t offMs = 1000);
  bool Powered() const { return powered_; }

  // ---- the telephone line ----
  /// Unplugged: dialling gives NO DIALTONE and nobody can call in.
  void SetLineConnected(bool connected) { lineConnected_ = connected; }

  // ---- state, for tests and tools ----
  const Profile& Active() const { return active_; }
  const Profile& Stored() const { return stored_; }
  bool Carrier() const { return state_ == State::kOnline; }
  bool InDataMode() const { return state_ == State::kOnline && dataMode_; }
  bool OffHook() const { return state_ != State::kOnHook || offHookIdle_; }

  // ---- Party ----
  std::string Describe() const override { return name_; }
  bool AcceptsCall() const override;
  void Ring(int count) override;
  void RingingStopped() override;
  void Answered() override;
  void Connected() override;
  void PeerHungUp() override;
  void DataFromPeer(std::string_view data) override;
  LineOptions LineSettings() const override { return personality_.line; }
  void LineMoved() override;
  std::uint32_t HandshakeMs() const override;
  std::optional<std::uint64_t> NextDeadlineMs() const override;
  void Fire(std::uint64_t nowMs) override;

 private:
  enum class State { kOnHook, kDialing, kWaitAnswer, kHandshake, kOnline };
  enum class Assembler { kIdle, kGotA, kLine };
  struct PendingLine {
    std::string text;
    bool overflow = false;
  };

  std::uint64_t Now() const { return exchange_.NowMs(); }
  bool DtrBlocks() const;
  void FeedByte(std::uint8_t c);
  bool Paced() const;
  void DrainPort(std::uint64_t nowMs);
  void CommandByte(std::uint8_t c);
  void OnlineByte(std::uint8_t c);
  void QueueLine(PendingLine line);
  void ExecuteLine(const PendingLine& line);
  /// What one command line gave: the information text, and how it ended.
  struct LineResult {
    bool ok = true;         ///< false: the first bad or refused command stopped the line
    bool deferred = false;  ///< the result comes later (dial, answer, O)
    std::string info;
    std::string final;  ///< in place of ERROR: "+CME ERROR: ..." (with +CMEE=1 or 2)
  };
  /// The command table and its reader (at_commands.cpp).
  struct Commands;
  LineResult ExecuteCommands(std::string_view line);
  bool Refused(const std::string& word) const;
  void StartDial(std::string_view dialString);
  void StartAnswer();
  void GoOnHook();
  void EndAttempt(ResultCode code);
  void LoadProfile(const Profile& profile);
  void Result(ResultCode code);
  void Info(std::string_view text);
  void Output(std::string_view bytes);
  std::string ConnectText() const;
  int ConnectCode() const;
  void SetFlowOff(unsigned by);
  void SetFlowOn();
  /// A data carrier can come up: false for a modem that never trains and
  /// for a GSM module that took the ringing call as voice.
  bool TrainsData() const;

  // ---- a GSM module (personality_.gsm; at_commands.cpp) ----
  struct GsmState {
    int cmee = 0;  ///< +CMEE: 0 ERROR, 1 +CME ERROR: n, 2 +CME ERROR: text
    SimState sim = SimState::kReady;
    std::string pin;
    int pinTries = 3;
    int pukTries = 10;
    int cregMode = 0;      ///< +CREG=n
    int registration = 0;  ///< +CREG <stat>
    std::vector<int> cbst;
    int csns = 0;
    int crc = 0;
    int lastCause = 0;       ///< 24.008 cause of the last failed or ended call; 0 none
    bool voiceCall = false;  ///< the ringing call is taken as voice (+CSNS is not 4)
  };
  /// Power-up state: the SIM as the personality has it, registered if it is ready.
  void ResetGsm();
  void SetRegistration(int stat);
  /// Once the SIM opens: searching first, registered (or not) 2 s later.
  void RegistrationStep();
  /// The network refuses the call being dialled: NO CARRIER shortly, and
  /// +CEER then reports `cause` (0: no cause given).
  void NetworkRefuses(int cause);
  void RingResult();

  Exchange& exchange_;
  std::string name_;
  Personality personality_;
  std::string number_;

  Profile active_;
  Profile stored_;
  bool powered_ = true;
  bool dtr_ = false;
  bool rts_ = false;
  bool lineConnected_ = true;
  std::uint32_t dteRate_ = 9600;

  State state_ = State::kOnHook;
  bool dataMode_ = false;
  bool offHookIdle_ = false;  // ATH1
  bool originate_ = false;
  bool ringing_ = false;
  bool ri_ = false;

  Assembler asm_ = Assembler::kIdle;
  std::string line_;
  bool lineOverflow_ = false;
  std::string lastLine_;
  std::deque<PendingLine> pending_;

  std::uint64_t lastDataMs_ = 0;
  std::uint64_t lastPlusMs_ = 0;
  int plusCount_ = 0;

  std::optional<std::uint64_t> execAt_;
  std::optional<std::uint64_t> dialDoneAt_;
  std::optional<std::uint64_t> carrierWaitEndsAt_;
  std::optional<std::uint64_t> ringOffAt_;
  std::optional<std::uint64_t> answerAt_;
  std::optional<std::uint64_t> escapeAt_;
  std::optional<std::uint64_t> carrierLostAt_;
  std::optional<std::uint64_t> powerOnAt_;
  std::optional<std::uint64_t> resultAt_;
  std::optional<std::uint64_t> registerAt_;
  std::optional<std::uint64_t> storeDoneAt_;  // a slow &W says OK then
  GsmState gsm_;
  ResultCode pendingResult_ = ResultCode::kOk;
  std::string dialDigits_;
  bool ringback_ = false;  // the far end rang: a timeout is NO ANSWER

  std::string out_;

  // The wire from the computer, in a modelled call.
  ByteQueue portQueue_;
  std::uint64_t portFreeNs_ = 0;  // the last byte on it arrives then
  bool portHeld_ = false;         // CTS low stopped it
  std::optional<std::uint64_t> portAt_;
  std::uint64_t lostFromComputer_ = 0;
};

}  // namespace sim
