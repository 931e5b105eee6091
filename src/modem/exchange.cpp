#include "modem/exchange.h"

namespace modem {

void ExchangeState::Receive(std::string_view bytes) {
  const std::uint64_t oldEnd = end_;
  buffer_.append(bytes);
  end_ += bytes.size();

  // Find each text where it can newly occur: starting in the last
  // (length - 1) old bytes or in the new ones.
  for (int i = 0; i < kPatCount; ++i) {
    if (!Active(i)) continue;
    Pattern& p = patterns_[i];
    const std::uint64_t reach = p.text.size() - 1;
    std::uint64_t from = oldEnd > start_ + reach ? oldEnd - reach : start_;
    for (;;) {
      const std::size_t at = buffer_.find(p.text, static_cast<std::size_t>(from - bufferBase_));
      if (at == std::string::npos) break;
      p.occurrences.push_back(bufferBase_ + at);
      from = bufferBase_ + at + 1;
    }
  }

  bool any = false;
  for (int i = 0; i < kPatCount; ++i) {
    if (!Active(i)) continue;
    Pattern& p = patterns_[i];
    std::uint64_t at = 0;
    if (!(this->*p.flag) && FirstOccurrence(i, at)) this->*p.flag = true;
    any = any || this->*p.flag;
  }
  if (any) TakeResults();
  // Every complete result text is recognised by now; older unrecognised
  // text can only lengthen the buffer.
  if (end_ - start_ > keep_) DropPrefix(end_ - keep_);
}

void ExchangeState::TakeResults() {
  std::uint64_t at = 0;
  if (GotOk && FirstOccurrence(kPatOk, at)) {
    if (at > start_)
      ReplyText.assign(ReceiveBuffer().substr(0, static_cast<std::size_t>(at - start_)));
    DropPrefix(at + patterns_[kPatOk].text.size());
  }
  for (int i : {kPatError, kPatRing, kPatConnect, kPatNoCarrier, kPatWelcome}) {
    if (!Active(i)) continue;
    Pattern& p = patterns_[i];
    if (this->*p.flag && FirstOccurrence(i, at)) DropPrefix(at + p.text.size());
  }
}

bool ExchangeState::FirstOccurrence(int index, std::uint64_t& at) {
  std::deque<std::uint64_t>& occ = patterns_[index].occurrences;
  while (!occ.empty() && occ.front() < start_) occ.pop_front();
  if (occ.empty()) return false;
  at = occ.front();
  return true;
}

void ExchangeState::DropPrefix(std::uint64_t newStart) {
  start_ = newStart;
  // Compact once the dead prefix outweighs the live text, so erasing stays
  // linear in what was received overall.
  const std::uint64_t dead = start_ - bufferBase_;
  if (dead > 4096 && dead > buffer_.size() / 2) {
    buffer_.erase(0, static_cast<std::size_t>(dead));
    bufferBase_ = start_;
  }
}

void ExchangeState::ClearFlags() {
  GotOk = GotError = GotConnect = GotNoCarrier = GotWelcome = GotRing = TimedOut = false;
}

void ExchangeState::ClearBuffer(bool alsoReplyText) {
  if (alsoReplyText) ReplyText.clear();
  buffer_.clear();
  bufferBase_ = start_ = end_;
  for (Pattern& p : patterns_) p.occurrences.clear();
}

unsigned ExchangeState::Flags() const {
  return (GotOk ? kOk : 0u) | (GotError ? kError : 0u) | (GotConnect ? kConnect : 0u) |
         (GotNoCarrier ? kNoCarrier : 0u) | (GotWelcome ? kWelcome : 0u) | (GotRing ? kRing : 0u) |
         (TimedOut ? kTimedOut : 0u);
}

}  // namespace modem
