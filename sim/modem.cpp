#include "sim/modem.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

constexpr std::uint64_t kRingOnMs = 2000;           // RI high for the ringing part of a cycle
constexpr std::uint64_t kAnswerAfterRingMs = 2000;  // off-hook when the answering ring ends
constexpr std::uint64_t kBusyToneMs = 3000;         // time to recognise a busy tone
constexpr std::uint64_t kDigitMs = 100;             // one tone digit with its pause
constexpr std::size_t kMaxPendingLines = 8;
// The handshake of a modem without a data carrier: longer than any test runs.
constexpr std::uint32_t kNeverTrainsMs = 0xFFFFFFFFu;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

const char* ResultWord(ResultCode code) {
  switch (code) {
    case ResultCode::kOk:
      return "OK";
    case ResultCode::kConnect:
      return "CONNECT";
    case ResultCode::kRing:
      return "RING";
    case ResultCode::kNoCarrier:
      return "NO CARRIER";
    case ResultCode::kError:
      return "ERROR";
    case ResultCode::kNoDialtone:
      return "NO DIALTONE";
    case ResultCode::kBusy:
      return "BUSY";
    case ResultCode::kNoAnswer:
      return "NO ANSWER";
  }
  return "ERROR";
}

}  // namespace

Modem::Modem(Exchange& exchange, std::string name, Personality personality, std::string number)
    : exchange_(exchange),
      name_(std::move(name)),
      personality_(std::move(personality)),
      number_(std::move(number)) {
  stored_ = personality_.factory;
  LoadProfile(stored_);
  ResetGsm();
}

// ------------------------------------------------------------ profile, output

void Modem::LoadProfile(const Profile& profile) {
  active_ = profile;
  if (personality_.autoAnswerSwitch >= 0)
    active_.s[0] = static_cast<std::uint8_t>(personality_.autoAnswerSwitch);
}

void Modem::Output(std::string_view bytes) {
  if (!powered_) return;
  std::size_t room = kMaxOutput > out_.size() ? kMaxOutput - out_.size() : 0;
  out_.append(bytes.substr(0, std::min(room, bytes.size())));
}

void Modem::Result(ResultCode code) {
  if (active_.quiet) return;
  const std::string cr(1, static_cast<char>(active_.s[3]));
  const std::string lf(1, static_cast<char>(active_.s[4]));
  if (code == ResultCode::kConnect) {
    if (active_.verbose) {
      Output(cr + lf + ConnectText() + cr + lf);
    } else {
      Output(std::to_string(ConnectCode()) + cr);
    }
    return;
  }
  // Below X3 a busy line reads as a lost carrier.
  if (code == ResultCode::kBusy && active_.xLevel < 3) code = ResultCode::kNoCarrier;
  if (active_.verbose) {
    Output(cr + lf + ResultWord(code) + cr + lf);
  } else {
    Output(std::to_string(static_cast<int>(code)) + cr);
  }
}

void Modem::Info(std::string_view text) {
  const std::string cr(1, static_cast<char>(active_.s[3]));
  const std::string lf(1, static_cast<char>(active_.s[4]));
  if (active_.verbose) {
    Output(cr + lf + std::string(text) + cr + lf);
  } else {
    Output(std::string(text) + cr + lf);
  }
}

std::string Modem::ConnectText() const {
  if (active_.xLevel == 0) return "CONNECT";
  return "CONNECT " + std::to_string(dteRate_);
}

int Modem::ConnectCode() const {
  if (active_.xLevel == 0) return 1;
  switch (dteRate_) {
    case 1200:
      return 5;
    case 2400:
      return 10;
    case 4800:
      return 11;
    case 9600:
      return 12;
    case 19200:
      return 14;
    case 38400:
      return 28;
    case 57600:
      return 18;
    case 115200:
      return 19;
    default:
      return 1;
  }
}

bool Modem::OutputHeld() const { return powered_ && active_.rtsFlow && !rts_; }

std::string Modem::TakeOutput(std::size_t max) {
  if (OutputHeld() || out_.empty()) return {};
  std::size_t n = std::min(max, out_.size());
  std::string chunk = out_.substr(0, n);
  out_.erase(0, n);
  return chunk;
}

LineState Modem::Lines() const {
  LineState l;
  if (!powered_) return l;
  l.cts = !(active_.ctsFlow && exchange_.LineHolds(*this));
  switch (personality_.dsr) {
    case DsrQuirk::kAlwaysLow:
      l.dsr = false;
      break;
    case DsrQuirk::kFollowsDtr:
      l.dsr = dtr_;
      break;
    case DsrQuirk::kNormal:
      l.dsr = active_.dsrMode == 0 ? true : Carrier();
      break;
  }
  l.cd = active_.dcdMode == 0 ? true : Carrier();
  l.ri = ri_;
  return l;
}

// ------------------------------------------------------------ power

void Modem::PowerOff() {
  if (!powered_) return;
  if (state_ != State::kOnHook) exchange_.HangUp(*this);
  state_ = State::kOnHook;
  dataMode_ = false;
  offHookIdle_ = false;
  ringing_ = false;
  ri_ = false;
  asm_ = Assembler::kIdle;
  line_.clear();
  pending_.clear();
  execAt_.reset();
  dialDoneAt_.reset();
  carrierWaitEndsAt_.reset();
  ringOffAt_.reset();
  answerAt_.reset();
  escapeAt_.reset();
  carrierLostAt_.reset();
  resultAt_.reset();
  registerAt_.reset();
  storeDoneAt_.reset();
  powerOnAt_.reset();
  out_.clear();
  portQueue_.Clear();
  portAt_.reset();
  portHeld_ = false;
  powered_ = false;
}

void Modem::PowerOn() {
  powerOnAt_.reset();
  if (powered_) return;
  powered_ = true;
  if (personality_.forgetsOnPowerUp) stored_ = personality_.factory;
  LoadProfile(stored_);
  active_.s[1] = 0;
  ResetGsm();
}

void Modem::PowerCycle(std::uint32_t offMs) {
  PowerOff();
  powerOnAt_ = Now() + offMs;
}

// ------------------------------------------------------------ control lines

bool Modem::DtrBlocks() const { return !personality_.ignoresDtr && active_.dtrMode >= 2 && !dtr_; }

void Modem::SetDtr(bool on) {
  bool was = dtr_;
  dtr_ = on;
  if (!powered_ || personality_.ignoresDtr || !was || on) return;
  // DTR dropped.
  switch (active_.dtrMode) {
    case 0:
      break;
    case 1:
      if (InDataMode()) {
        dataMode_ = false;
        Result(ResultCode::kOk);
      }
      break;
    case 2:
      if (state_ != State::kOnHook) EndAttempt(ResultCode::kNoCarrier);
      offHookIdle_ = false;
      break;
    default:  // &D3: reset
      if (state_ != State::kOnHook) GoOnHook();
      offHookIdle_ = false;
      LoadProfile(stored_);
      break;
  }
}

void Modem::SetRts(bool on) { rts_ = on; }

// ------------------------------------------------------------ input

std::size_t Modem::FromComputer(std::string_view bytes) {
  if (!powered_) return bytes.size();
  if (portQueue_.empty() && !Paced()) {
    for (char ch : bytes) FeedByte(static_cast<std::uint8_t>(ch));
    return bytes.size();
  }
  const std::size_t n = std::min(bytes.size(), PortRoom());
  if (portQueue_.empty()) portFreeNs_ = std::max(portFreeNs_, Now() * 1000000);
  portQueue_.Append(bytes.substr(0, n));
  DrainPort(Now());
  return n;
}

bool Modem::Paced() const { return InDataMode() && exchange_.Line(*this) != nullptr; }

// The wire from the computer: a byte every 10 bit times of the port's speed,
// none while CTS is low.
void Modem::DrainPort(std::uint64_t nowMs) {
  const std::uint64_t nowNs = nowMs * 1000000;
  const std::uint64_t byteNs = 10ull * 1000000000ull / std::max<std::uint32_t>(dteRate_, 1);
  portAt_.reset();
  while (!portQueue_.empty()) {
    if (!Lines().cts) {
      portHeld_ = true;  // LineMoved looks again
      return;
    }
    if (portHeld_) {
      portHeld_ = false;
      portFreeNs_ = std::max(portFreeNs_, nowNs);
    }
    const std::uint64_t at = portFreeNs_ + byteNs;
    if (at > nowNs) {
      portAt_ = (at + 999999) / 1000000;
      return;
    }
    portFreeNs_ = at;
    const auto c = static_cast<std::uint8_t>(portQueue_.front());
    portQueue_.Pop(1);
    FeedByte(c);
    if (!powered_) return;
  }
}

void Modem::LineMoved() {
  if (!portQueue_.empty() && !portAt_) portAt_ = Now();
}

void Modem::FeedByte(std::uint8_t c) {
  switch (state_) {
    case State::kOnline:
      if (dataMode_) {
        OnlineByte(c);
      } else {
        CommandByte(c);
      }
      break;
    case State::kDialing:
    case State::kWaitAnswer:
    case State::kHandshake:
      // A modem without a data carrier takes keys as data once it is off-hook.
      if (state_ == State::kHandshake && !TrainsData()) break;
      // A key pressed while a call is being set up ends the attempt. A LF
      // is the tail of the line that started it, not a key.
      if (personality_.keyAbortsCall && c != active_.s[4]) EndAttempt(ResultCode::kNoCarrier);
      break;
    case State::kOnHook:
      CommandByte(c);
      break;
  }
}

void Modem::CommandByte(std::uint8_t c) {
  if (DtrBlocks()) return;
  if (active_.echo) Output(std::string(1, static_cast<char>(c)));
  const char ch = static_cast<char>(c);
  switch (asm_) {
    case Assembler::kIdle:
      if (Upper(ch) == 'A') asm_ = Assembler::kGotA;
      break;
    case Assembler::kGotA:
      if (Upper(ch) == 'T') {
        asm_ = Assembler::kLine;
        line_.clear();
        lineOverflow_ = false;
      } else if (ch == '/') {
        asm_ = Assembler::kIdle;
        QueueLine({lastLine_, false});
      } else if (Upper(ch) != 'A') {
        asm_ = Assembler::kIdle;
      }
      break;
    case Assembler::kLine:
      if (c == active_.s[3]) {
        asm_ = Assembler::kIdle;
        if (!lineOverflow_) lastLine_ = line_;
        QueueLine({line_, lineOverflow_});
        line_.clear();
      } else if (c == active_.s[5]) {
        if (!line_.empty()) line_.pop_back();
      } else if (line_.size() < kMaxCommandLine) {
        line_ += ch;
      } else {
        lineOverflow_ = true;
      }
      break;
  }
}

void Modem::QueueLine(PendingLine line) {
  if (pending_.size() >= kMaxPendingLines) return;  // typed ahead too far: lost
  pending_.push_back(std::move(line));
  if (!execAt_ && !storeDoneAt_) execAt_ = Now() + personality_.commandDelayMs;
}

void Modem::OnlineByte(std::uint8_t c) {
  const std::uint64_t now = Now();
  const std::uint64_t guard = std::uint64_t{active_.s[12]} * 20;
  const bool escapeChar = active_.s[2] <= 127 && c == active_.s[2];
  if (escapeChar) {
    if (plusCount_ == 0) {
      plusCount_ = now - lastDataMs_ >= guard ? 1 : 0;
    } else if (plusCount_ < 3 && now - lastPlusMs_ <= guard) {
      ++plusCount_;
    } else {
      plusCount_ = 0;
    }
    lastPlusMs_ = now;
    if (plusCount_ == 3) {
      escapeAt_ = now + guard;
    } else {
      escapeAt_.reset();
    }
  } else {
    plusCount_ = 0;
    escapeAt_.reset();
  }
  lastDataMs_ = now;
  // The escape characters go down the line too: they are data until the
  // guard time after them has passed.
  const std::string byte(1, static_cast<char>(c));
  if (exchange_.SendData(*this, byte) == 0 && exchange_.Line(*this) != nullptr)
    ++lostFromComputer_;  // the buffer is full and nothing holds the computer back
}

// ------------------------------------------------------------ commands

bool Modem::Refused(const std::string& word) const { return personality_.refused.count(word) != 0; }

void Modem::ExecuteLine(const PendingLine& line) {
  if (DtrBlocks()) return;
  if (line.overflow) {
    Result(ResultCode::kError);
    return;
  }
  const LineResult r = ExecuteCommands(line.text);
  if (!r.info.empty()) Info(r.info);
  if (!r.ok && !r.final.empty()) {
    if (!active_.quiet) Info(r.final);
  } else if (!r.ok) {
    Result(ResultCode::kError);
  } else if (!r.deferred) {
    Result(ResultCode::kOk);
  }
}

void Modem::SetFlowOff(unsigned by) {
  if ((personality_.flowOffBy & by) == 0) return;  // says OK, changes nothing
  active_.rtsFlow = false;
  active_.ctsFlow = false;
}

bool Modem::TrainsData() const { return personality_.trainsDataCarrier && !gsm_.voiceCall; }

void Modem::SetFlowOn() {
  active_.rtsFlow = true;
  active_.ctsFlow = true;
}

// ------------------------------------------------------------ calls

void Modem::StartDial(std::string_view dialString) {
  offHookIdle_ = false;
  originate_ = true;
  state_ = State::kDialing;
  dataMode_ = false;
  std::uint64_t ms = 0;
  dialDigits_.clear();
  ringback_ = false;
  gsm_.voiceCall = false;
  for (char c : dialString) {
    if (c == ',') ms += std::uint64_t{active_.s[8]} * 1000;
    if (dialDigits_.size() < 64 && ((c >= '0' && c <= '9') || c == '*' || c == '#')) {
      dialDigits_ += c;
      ms += kDigitMs;
    }
  }
  if (!lineConnected_) {
    pendingResult_ = ResultCode::kNoDialtone;
    resultAt_ = Now() + std::uint64_t{active_.s[6]} * 1000;
    return;
  }
  // Wait for the dial tone (about a second), then send the digits.
  dialDoneAt_ = Now() + 1000 + ms;
}

void Modem::StartAnswer() {
  offHookIdle_ = false;
  originate_ = false;
  state_ = State::kHandshake;
  dataMode_ = false;
  ringing_ = false;
  answerAt_.reset();
  // A modem that never trains waits for a carrier without end.
  if (TrainsData()) carrierWaitEndsAt_ = Now() + std::uint64_t{active_.s[7]} * 1000;
  exchange_.Answer(*this);
}

void Modem::GoOnHook() {
  if (state_ != State::kOnHook) exchange_.HangUp(*this);
  state_ = State::kOnHook;
  dataMode_ = false;
  dialDoneAt_.reset();
  carrierWaitEndsAt_.reset();
  escapeAt_.reset();
  carrierLostAt_.reset();
  resultAt_.reset();
  plusCount_ = 0;
}

void Modem::EndAttempt(ResultCode code) {
  GoOnHook();
  Result(code);
}

bool Modem::AcceptsCall() const {
  return lineConnected_ && state_ == State::kOnHook && !offHookIdle_ && !ringing_;
}

void Modem::Ring(int count) {
  ringing_ = true;
  if (!powered_) return;
  active_.s[1] = static_cast<std::uint8_t>(std::min(count, 255));
  ri_ = true;
  ringOffAt_ = Now() + kRingOnMs;
  RingResult();
  int rings = personality_.autoAnswerSwitch >= 0 ? personality_.autoAnswerSwitch : active_.s[0];
  if (rings > 0 && count >= rings && !DtrBlocks() && !answerAt_ && state_ == State::kOnHook)
    answerAt_ = Now() + kAnswerAfterRingMs + personality_.answerDelayMs;
}

void Modem::RingingStopped() {
  ringing_ = false;
  answerAt_.reset();
  active_.s[1] = 0;
}

void Modem::Answered() {
  if (state_ == State::kWaitAnswer) state_ = State::kHandshake;
  if (!TrainsData()) carrierWaitEndsAt_.reset();
}

std::uint32_t Modem::HandshakeMs() const {
  return TrainsData() ? personality_.handshakeMs : kNeverTrainsMs;
}

void Modem::Connected() {
  state_ = State::kOnline;
  dataMode_ = true;
  carrierWaitEndsAt_.reset();
  lastDataMs_ = Now();
  plusCount_ = 0;
  active_.s[1] = 0;
  Result(ResultCode::kConnect);
}

void Modem::PeerHungUp() {
  gsm_.lastCause = 16;  // normal call clearing
  if (state_ == State::kOnline) {
    // Carrier loss is noticed after S10 tenths of a second.
    carrierLostAt_ = Now() + std::uint64_t{active_.s[10]} * 100;
  } else {
    EndAttempt(ResultCode::kNoCarrier);
  }
}

void Modem::DataFromPeer(std::string_view data) {
  if (InDataMode()) Output(data);
}

// ------------------------------------------------------------ timers

std::optional<std::uint64_t> Modem::NextDeadlineMs() const {
  std::optional<std::uint64_t> best;
  for (const auto* t :
       {&execAt_, &dialDoneAt_, &carrierWaitEndsAt_, &ringOffAt_, &answerAt_, &escapeAt_,
        &carrierLostAt_, &powerOnAt_, &resultAt_, &registerAt_, &portAt_, &storeDoneAt_}) {
    if (*t && (!best || **t < *best)) best = *t;
  }
  return best;
}

void Modem::Fire(std::uint64_t nowMs) {
  auto due = [nowMs](std::optional<std::uint64_t>& t) {
    if (!t || *t > nowMs) return false;
    t.reset();
    return true;
  };
  if (due(powerOnAt_)) PowerOn();
  if (!powered_) return;
  if (due(portAt_)) DrainPort(nowMs);
  if (due(ringOffAt_)) ri_ = false;
  if (due(execAt_) && !pending_.empty()) {
    PendingLine line = std::move(pending_.front());
    pending_.pop_front();
    ExecuteLine(line);
    if (!pending_.empty() && !storeDoneAt_) execAt_ = nowMs + personality_.commandDelayMs;
  }
  if (due(storeDoneAt_)) {
    // The memory is written: the OK, then the lines typed meanwhile.
    Result(ResultCode::kOk);
    if (!pending_.empty()) execAt_ = nowMs + personality_.commandDelayMs;
  }
  if (due(resultAt_)) EndAttempt(pendingResult_);
  if (due(dialDoneAt_) && state_ == State::kDialing) {
    switch (exchange_.PlaceCall(*this, dialDigits_)) {
      case Exchange::DialResult::kRinging:
        state_ = State::kWaitAnswer;
        ringback_ = true;
        carrierWaitEndsAt_ =
            nowMs + (personality_.ringbackLimitMs > 0 ? std::uint64_t{personality_.ringbackLimitMs}
                                                      : std::uint64_t{active_.s[7]} * 1000);
        break;
      case Exchange::DialResult::kBusy:
        gsm_.lastCause = 17;  // user busy
        pendingResult_ = ResultCode::kBusy;
        resultAt_ = nowMs + kBusyToneMs;
        break;
      case Exchange::DialResult::kNoSuchNumber:
        // A mobile network says so at once; a telephone line stays silent.
        if (personality_.gsm) {
          NetworkRefuses(1);  // unassigned number
          break;
        }
        // Silence on the line: the modem waits for a carrier that never comes.
        state_ = State::kWaitAnswer;
        carrierWaitEndsAt_ = nowMs + std::uint64_t{active_.s[7]} * 1000;
        break;
    }
  }
  if (due(carrierWaitEndsAt_)) {
    if (state_ == State::kWaitAnswer && ringback_) gsm_.lastCause = 19;  // alerting, no answer
    EndAttempt(state_ == State::kWaitAnswer && ringback_ ? ResultCode::kNoAnswer
                                                         : ResultCode::kNoCarrier);
  }
  if (due(answerAt_) && state_ == State::kOnHook && ringing_ && !DtrBlocks()) StartAnswer();
  if (due(escapeAt_) && InDataMode()) {
    dataMode_ = false;
    plusCount_ = 0;
    Result(ResultCode::kOk);
  }
  if (due(carrierLostAt_)) EndAttempt(ResultCode::kNoCarrier);
  if (due(registerAt_) && personality_.gsm) RegistrationStep();
}

}  // namespace sim
