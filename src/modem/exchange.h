// Response recognition of the AT dialogue.
//
// How this works: the modem's replies are never parsed; the received text is
// searched for a handful of result texts ("OK\r\n", "ERROR\r\n", "CONNECT",
// "NO CARRIER\r\n", "Welcome", and "RING\r\n" where the program listens for
// rings). Each sets a sticky flag; a recognised text and everything before it
// leave the buffer, so what follows (the speed after "CONNECT") stays for
// the caller. Only the start of a wait clears the flags and the buffer.
//
// Text that completes no result is kept only as far back as kReceiveKeep
// bytes: a peer that sends without line ends cannot grow memory for the
// length of a wait, and the longest result text fits many times over, so
// what is recognised stays the same.
//
// The buffer only ever grows at its end and loses a prefix, so each result
// text's occurrences are found once, in the newly arrived bytes, and kept as
// positions in the received stream: a receive event costs work in proportion
// to its new bytes, however long the unrecognised text before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "modem/response_flag.h"

namespace modem {

/// How much of the received text ReceiveBuffer keeps at most: after each
/// receive event, only its last kReceiveKeep bytes.
inline constexpr std::size_t kReceiveKeep = 4096;

class ExchangeState {
 public:
  /// `recognisesRing`: "RING\r\n" sets GotRing (the answering program only).
  /// `keep`: the most ReceiveBuffer holds after a receive event (at least 16).
  explicit ExchangeState(bool recognisesRing, std::size_t keep = kReceiveKeep)
      : recognisesRing_(recognisesRing), keep_(keep < 16 ? 16 : keep) {}

  bool GotOk = false;
  bool GotError = false;
  bool GotConnect = false;
  bool GotNoCarrier = false;
  bool GotWelcome = false;
  bool GotRing = false;
  bool TimedOut = false;
  /// The text before "OK\r\n" in the reply to the current command.
  std::string ReplyText;

  /// Text received since the current wait began, less the recognised texts.
  std::string_view ReceiveBuffer() const {
    return std::string_view(buffer_).substr(static_cast<std::size_t>(start_ - bufferBase_));
  }

  /// Appends received bytes and recognises result texts (the receive
  /// handler's work after it has read the bytes).
  void Receive(std::string_view bytes);
  /// Start of a wait: all flags false.
  void ClearFlags();
  /// Start of a wait: `ReceiveBuffer` empty (and `ReplyText` when asked).
  void ClearBuffer(bool alsoReplyText);
  bool RecognisesRing() const { return recognisesRing_; }
  /// The flags as ResponseFlag bits.
  unsigned Flags() const;
  /// Bytes held in memory for ReceiveBuffer (it and a dead prefix not yet
  /// compacted away).
  std::size_t RetainedBytes() const { return buffer_.size(); }

 private:
  struct Pattern {
    std::string_view text;
    bool ExchangeState::*flag;
    std::deque<std::uint64_t> occurrences;  // stream offsets, ascending
  };
  // In the order the handler takes them out after "OK\r\n".
  enum { kPatOk, kPatError, kPatRing, kPatConnect, kPatNoCarrier, kPatWelcome, kPatCount };

  bool Active(int index) const { return index != kPatRing || recognisesRing_; }
  /// Takes the recognised texts, and the text before them, out of the buffer.
  void TakeResults();
  /// First occurrence at or after the buffer start, dropping older ones.
  bool FirstOccurrence(int index, std::uint64_t& at);
  void DropPrefix(std::uint64_t newStart);

  bool recognisesRing_;
  std::size_t keep_;
  std::string buffer_;            // stream bytes from bufferBase_ on
  std::uint64_t bufferBase_ = 0;  // stream offset of buffer_[0]
  std::uint64_t start_ = 0;       // stream offset where ReceiveBuffer begins
  std::uint64_t end_ = 0;         // stream offset after the last byte
  Pattern patterns_[kPatCount] = {
      {"OK\r\n", &ExchangeState::GotOk, {}},
      {"ERROR\r\n", &ExchangeState::GotError, {}},
      {"RING\r\n", &ExchangeState::GotRing, {}},
      {"CONNECT", &ExchangeState::GotConnect, {}},
      {"NO CARRIER\r\n", &ExchangeState::GotNoCarrier, {}},
      {"Welcome", &ExchangeState::GotWelcome, {}},
  };
};

}  // namespace modem
