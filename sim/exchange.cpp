#include "sim/exchange.h"

#include <algorithm>

#include "sim/modem.h"

namespace sim {

namespace {
constexpr std::uint64_t kFirstRingMs = 1000;   // from the call reaching the exchange
constexpr std::uint64_t kRingPeriodMs = 6000;  // a RING about every 6 s
constexpr std::size_t kMaxServiceRecord = 4096;
}  // namespace

struct Exchange::Call {
  Party* caller;
  Party* callee;
  enum class State { kRinging, kConnecting, kConnected } state = State::kRinging;
  std::uint64_t sinceMs;
  int rings = 0;
  std::uint64_t nextRingMs;
  std::uint64_t connectAtMs = 0;
  std::unique_ptr<LineModel> line;  // from connect on, when an end wants one
};

// ---------------------------------------------------------------- service

AnsweringService::AnsweringService(Exchange& exchange, std::string number, ServiceOptions options)
    : exchange_(exchange), number_(std::move(number)), options_(std::move(options)) {}

std::string AnsweringService::Describe() const { return "service " + number_; }

void AnsweringService::Ring(int count) {
  state_ = State::kRinging;
  if (count == std::max(1, options_.answerOnRing))
    pickUpAt_ = exchange_.NowMs() + options_.pickUpMs;
}

void AnsweringService::RingingStopped() {
  state_ = State::kIdle;
  pickUpAt_.reset();
}

void AnsweringService::Connected() {
  state_ = State::kConnected;
  ++answered_;
  greeted_ = false;
  dataTest_ = {};
  outbox_.clear();
  greetAt_ = exchange_.NowMs() + options_.greetingDelayMs;
}

void AnsweringService::PeerHungUp() {
  // The caller hung up: so do we.
  exchange_.HangUp(*this);
  state_ = State::kIdle;
  pickUpAt_.reset();
  greetAt_.reset();
}

void AnsweringService::DataFromPeer(std::string_view data) {
  received_.append(data);
  if (received_.size() > kMaxServiceRecord)
    received_.erase(0, received_.size() - kMaxServiceRecord);
  if (state_ != State::kConnected || !greeted_) return;
  if (!options_.takesDataTest) return;
  const bool echoing = dataTest_.GetState() == protocol::DataTestResponder::State::kEchoing;
  std::string reply = dataTest_.Feed(data);
  // Only a pure echo is spoilt: READY and DONE go out as they are.
  if (options_.echoFault && echoing &&
      dataTest_.GetState() == protocol::DataTestResponder::State::kEchoing)
    reply = options_.echoFault(reply);
  outbox_ += reply;
  Flush();
}

void AnsweringService::Flush() {
  if (outbox_.empty() || state_ != State::kConnected) return;
  outbox_.erase(0, exchange_.SendData(*this, outbox_));
}

std::optional<std::uint64_t> AnsweringService::NextDeadlineMs() const {
  if (pickUpAt_ && greetAt_) return std::min(*pickUpAt_, *greetAt_);
  return pickUpAt_ ? pickUpAt_ : greetAt_;
}

void AnsweringService::Fire(std::uint64_t nowMs) {
  if (pickUpAt_ && *pickUpAt_ <= nowMs) {
    pickUpAt_.reset();
    if (state_ == State::kRinging && exchange_.Answer(*this)) state_ = State::kConnecting;
  }
  if (greetAt_ && *greetAt_ <= nowMs) {
    greetAt_.reset();
    if (state_ == State::kConnected) {
      greeted_ = true;
      outbox_ += options_.greeting;
      Flush();
    }
  }
}

// ---------------------------------------------------------------- exchange

Exchange::Exchange(std::uint64_t startMs) : now_(startMs) {}
Exchange::~Exchange() = default;

Modem& Exchange::AddModem(const std::string& name, const Personality& personality,
                          const std::string& number) {
  modems_.push_back(std::make_unique<Modem>(*this, name, personality, number));
  return *modems_.back();
}

AnsweringService& Exchange::AddService(const std::string& number, ServiceOptions options) {
  services_.push_back(std::make_unique<AnsweringService>(*this, number, std::move(options)));
  return *services_.back();
}

Modem* Exchange::FindModem(std::string_view name) {
  for (auto& m : modems_)
    if (m->Name() == name) return m.get();
  return nullptr;
}

std::vector<Modem*> Exchange::Modems() {
  std::vector<Modem*> out;
  for (auto& m : modems_) out.push_back(m.get());
  return out;
}

std::string Exchange::NormalizeNumber(std::string_view number) {
  std::string digits;
  for (char c : number)
    if ((c >= '0' && c <= '9') || c == '*' || c == '#') digits += c;
  return digits;
}

Party* Exchange::FindNumber(const std::string& digits) const {
  if (digits.empty()) return nullptr;
  for (auto& m : modems_)
    if (!m->Number().empty() && NormalizeNumber(m->Number()) == digits) return m.get();
  for (auto& s : services_)
    if (NormalizeNumber(s->Number()) == digits) return s.get();
  return nullptr;
}

Exchange::Call* Exchange::FindCall(const Party& party) const {
  for (auto& c : calls_)
    if (c->caller == &party || c->callee == &party) return c.get();
  return nullptr;
}

Exchange::DialResult Exchange::PlaceCall(Party& caller, std::string_view number) {
  HangUp(caller);  // a party is in at most one call
  Party* callee = FindNumber(NormalizeNumber(number));
  if (callee == nullptr) return DialResult::kNoSuchNumber;
  if (callee == &caller || !callee->AcceptsCall() || FindCall(*callee) != nullptr)
    return DialResult::kBusy;
  auto call = std::make_unique<Call>();
  call->caller = &caller;
  call->callee = callee;
  call->sinceMs = now_;
  call->nextRingMs = now_ + kFirstRingMs;
  calls_.push_back(std::move(call));
  return DialResult::kRinging;
}

bool Exchange::Answer(Party& callee) {
  Call* call = FindCall(callee);
  if (call == nullptr || call->callee != &callee || call->state != Call::State::kRinging)
    return false;
  call->state = Call::State::kConnecting;
  call->sinceMs = now_;
  call->connectAtMs = now_ + std::max(call->caller->HandshakeMs(), callee.HandshakeMs());
  call->caller->Answered();
  return true;
}

void Exchange::HangUp(Party& party) {
  auto it = std::find_if(calls_.begin(), calls_.end(), [&](const std::unique_ptr<Call>& c) {
    return c->caller == &party || c->callee == &party;
  });
  if (it == calls_.end()) return;
  std::unique_ptr<Call> call = std::move(*it);
  calls_.erase(it);
  Party* other = call->caller == &party ? call->callee : call->caller;
  if (call->state == Call::State::kRinging) {
    if (other == call->callee) other->RingingStopped();
    // A callee cannot hang up a call it has not answered; nothing to tell.
  } else {
    other->PeerHungUp();
  }
}

int Exchange::Direction(const Call& call, const Party& party) {
  return call.caller == &party ? 0 : 1;
}

std::size_t Exchange::SendData(Party& from, std::string_view data) {
  Call* call = FindCall(from);
  if (call == nullptr || call->state != Call::State::kConnected || data.empty()) return 0;
  if (call->line) return call->line->Send(Direction(*call, from), data, now_);
  Party* other = call->caller == &from ? call->callee : call->caller;
  other->DataFromPeer(data);
  return data.size();
}

const LineModel* Exchange::Line(const Party& party) const {
  Call* call = FindCall(party);
  if (call == nullptr || call->state != Call::State::kConnected) return nullptr;
  return call->line.get();
}

bool Exchange::LineFull(const Party& party) const {
  Call* call = FindCall(party);
  return call != nullptr && call->line && call->line->Room(Direction(*call, party)) == 0;
}

bool Exchange::LineHolds(const Party& party) const {
  Call* call = FindCall(party);
  return call != nullptr && call->line && call->line->Holding(Direction(*call, party));
}

std::optional<std::uint64_t> Exchange::NextDeadlineMs() const {
  std::optional<std::uint64_t> best;
  auto consider = [&](std::optional<std::uint64_t> t) {
    if (t && (!best || *t < *best)) best = t;
  };
  for (auto& c : calls_) {
    if (c->state == Call::State::kRinging) consider(c->nextRingMs);
    if (c->state == Call::State::kConnecting) consider(c->connectAtMs);
    if (c->line) consider(c->line->NextEventMs());
  }
  for (auto& m : modems_) consider(m->NextDeadlineMs());
  for (auto& s : services_) consider(s->NextDeadlineMs());
  return best;
}

void Exchange::RunCallTimers() {
  // Parties may hang up (and so remove calls) from inside the callbacks:
  // handle one due call at a time and look again.
  for (bool again = true; again;) {
    again = false;
    for (auto& c : calls_) {
      if (c->state == Call::State::kRinging && c->nextRingMs <= now_) {
        c->nextRingMs += kRingPeriodMs;
        Party* callee = c->callee;
        callee->Ring(++c->rings);
        again = true;
        break;
      }
      if (c->state == Call::State::kConnecting && c->connectAtMs <= now_) {
        c->state = Call::State::kConnected;
        c->sinceMs = now_;
        Party* caller = c->caller;
        Party* callee = c->callee;
        const LineOptions line = CombineLines(caller->LineSettings(), callee->LineSettings());
        if (!line.Ideal()) c->line = std::make_unique<LineModel>(line, now_);
        caller->Connected();
        callee->Connected();
        again = true;
        break;
      }
    }
  }
}

// Lines: what has arrived goes to its end; a lost carrier ends the call as
// a hang-up of both ends would.
void Exchange::RunLines() {
  for (bool again = true; again;) {
    again = false;
    for (auto& c : calls_) {
      if (!c->line) continue;
      auto loss = c->line->CarrierLossMs();
      if (loss && *loss <= now_) {
        std::unique_ptr<Call> call = std::move(c);
        calls_.erase(std::find(calls_.begin(), calls_.end(), nullptr));
        call->caller->PeerHungUp();
        call->callee->PeerHungUp();
        again = true;
        break;
      }
    }
  }
  // Parties only queue data and set timers here; no call comes or goes.
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    Call& c = *calls_[i];
    if (!c.line) continue;
    auto next = c.line->NextEventMs();
    if (!next || *next > now_) continue;
    c.line->Advance(now_);
    if (std::string in = c.line->TakeArrived(0); !in.empty()) c.callee->DataFromPeer(in);
    if (std::string back = c.line->TakeArrived(1); !back.empty()) c.caller->DataFromPeer(back);
    c.caller->LineMoved();
    c.callee->LineMoved();
  }
}

void Exchange::Advance(std::uint64_t nowMs) {
  // Bounded so that a party that fails to clear a due timer cannot hang us.
  for (int step = 0; step < 100000; ++step) {
    auto next = NextDeadlineMs();
    if (!next || *next > nowMs) break;
    now_ = std::max(now_, *next);
    RunCallTimers();
    RunLines();
    for (std::size_t i = 0; i < modems_.size(); ++i) {
      auto t = modems_[i]->NextDeadlineMs();
      if (t && *t <= now_) modems_[i]->Fire(now_);
    }
    for (std::size_t i = 0; i < services_.size(); ++i) {
      auto t = services_[i]->NextDeadlineMs();
      if (t && *t <= now_) services_[i]->Fire(now_);
    }
  }
  now_ = std::max(now_, nowMs);
}

std::vector<CallInfo> Exchange::Calls() const {
  std::vector<CallInfo> out;
  for (auto& c : calls_) {
    CallInfo info;
    info.caller = c->caller->Describe();
    info.callee = c->callee->Describe();
    info.state = c->state == Call::State::kRinging      ? "ringing"
                 : c->state == Call::State::kConnecting ? "connecting"
                                                        : "connected";
    info.sinceMs = c->sinceMs;
    out.push_back(info);
  }
  return out;
}

}  // namespace sim
