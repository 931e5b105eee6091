#include "protocol/data_test.h"

#include <charconv>

namespace protocol {

namespace {

// A run of escape characters longer than this goes out but for its last
// three: they follow the others without a pause, so no modem takes them for
// an escape, and the run cannot grow without end.
constexpr std::size_t kMaxHeldPlus = 64;

bool ParseCount(std::string_view text, std::uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string DataTestDoneLine(std::uint64_t received, std::uint64_t echoed) {
  return std::string(kDataTestDone) + std::to_string(received) + " " + std::to_string(echoed) +
         "\r\n";
}

std::optional<DataTestCounts> ParseDataTestDone(std::string_view line) {
  if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") line.remove_suffix(2);
  if (line.substr(0, kDataTestDone.size()) != kDataTestDone) return std::nullopt;
  line.remove_prefix(kDataTestDone.size());
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  DataTestCounts c;
  if (!ParseCount(line.substr(0, space), c.received) ||
      !ParseCount(line.substr(space + 1), c.echoed))
    return std::nullopt;
  return c;
}

bool ContainsDataTestEnd(std::string_view bytes) {
  return bytes.find(kDataTestEnd) != std::string_view::npos;
}

std::size_t HeldBackTail(std::string_view p) {
  std::size_t keep = 0;
  for (std::size_t k = std::min(p.size(), kDataTestEnd.size() - 1); k > 0; --k) {
    if (p.substr(p.size() - k) == kDataTestEnd.substr(0, k)) {
      keep = k;
      break;
    }
  }
  std::size_t plus = 0;
  while (keep + plus < p.size() && p[p.size() - keep - plus - 1] == '+') ++plus;
  return keep + (plus > kMaxHeldPlus ? 3 : plus);
}

// What of `pending_` may go back now: all of it at the end, else all but
// the tail HeldBackTail keeps (the bytes after it go with it).
std::string DataTestResponder::Release(bool all) {
  const std::size_t keep = all ? 0 : HeldBackTail(pending_);
  std::string out = pending_.substr(0, pending_.size() - keep);
  pending_.erase(0, out.size());
  echoed_ += out.size();
  return out;
}

std::string DataTestResponder::Feed(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    switch (state_) {
      case State::kWaiting:
        if (c == '\n') {
          std::string_view line = line_;
          if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
          const bool request =
              !lineTooLong_ && line == kDataTestRequest.substr(0, kDataTestRequest.size() - 2);
          line_.clear();
          lineTooLong_ = false;
          if (request) {
            out += kDataTestReady;
            state_ = State::kEchoing;
          }
        } else if (line_.size() < kMaxLine) {
          line_ += c;
        } else {
          lineTooLong_ = true;
        }
        break;
      case State::kEchoing:
        pending_ += c;
        ++received_;
        if (pending_.size() >= kDataTestEnd.size() &&
            std::string_view(pending_).substr(pending_.size() - kDataTestEnd.size()) ==
                kDataTestEnd) {
          pending_.resize(pending_.size() - kDataTestEnd.size());
          received_ -= kDataTestEnd.size();
          out += Release(true);
          out += DataTestDoneLine(received_, echoed_);
          state_ = State::kDone;
        }
        break;
      case State::kDone:
        break;
    }
  }
  if (state_ == State::kEchoing) out += Release(false);
  return out;
}

}  // namespace protocol
