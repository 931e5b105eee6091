// The data test protocol between a caller and a base (docs/data-test-protocol.md):
// its lines, and the base's side as a state machine that is fed the bytes
// that arrive and gives back the bytes to send.
//
//   protocol::DataTestResponder base;
//   std::string reply = base.Feed(bytesFromTheLine);  // write `reply`, all of it at once
//
// A caller that never sends the request line gets nothing back, ever.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

/// The caller's request, after the greeting.
inline constexpr std::string_view kDataTestRequest = "DATATEST 1\r\n";
/// The base's answer to it.
inline constexpr std::string_view kDataTestReady = "DATATEST READY\r\n";
/// Ends the echo; never part of the caller's data.
inline constexpr std::string_view kDataTestEnd = "DATATEST END\r\n";
/// The base's last line: "DATATEST DONE <received> <echoed>" CR LF.
inline constexpr std::string_view kDataTestDone = "DATATEST DONE ";

/// The base's last line for these counts, CR LF included.
std::string DataTestDoneLine(std::uint64_t received, std::uint64_t echoed);

struct DataTestCounts {
  std::uint64_t received = 0;
  std::uint64_t echoed = 0;
  bool operator==(const DataTestCounts&) const = default;
};
/// Reads a DONE line (with or without its CR LF); nullopt when it is not one.
std::optional<DataTestCounts> ParseDataTestDone(std::string_view line);

/// Whether `bytes` hold the END line anywhere.
bool ContainsDataTestEnd(std::string_view bytes);

/// How many bytes at the end of `echo` a base holds back until more come: a
/// tail that may start the END line, and the escape characters right before
/// it (so that it never writes a '+' last). A sender whose writes end in
/// none gets each write's echo without waiting for the next.
std::size_t HeldBackTail(std::string_view echo);

class DataTestResponder {
 public:
  enum class State {
    kWaiting,  ///< for the request line; nothing is echoed
    kEchoing,  ///< READY sent: every byte goes back
    kDone,     ///< END seen, DONE sent: waiting for the hang-up
  };
  /// Longest line looked at while waiting for the request.
  static constexpr std::size_t kMaxLine = 80;

  /// Takes the bytes that arrived; returns the bytes to send now (write
  /// them in one go: they never end in a '+' while the echo goes on).
  std::string Feed(std::string_view bytes);

  State GetState() const { return state_; }
  /// Data bytes received and echoed since READY (protocol lines not counted).
  DataTestCounts Counts() const { return {received_, echoed_}; }

 private:
  std::string Release(bool all);

  State state_ = State::kWaiting;
  std::string line_;
  bool lineTooLong_ = false;
  std::string pending_;  // received, not echoed yet
  std::uint64_t received_ = 0;
  std::uint64_t echoed_ = 0;
};

}  // namespace protocol
