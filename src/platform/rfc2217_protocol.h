// Telnet COM Port Control (RFC 2217) codec, shared by the client transport
// and the simulator's server.
//
// How this works: the encoder appends telnet framing to a byte vector (data
// with IAC doubled, option negotiations, COM-PORT-OPTION commands). The
// parser is a byte-level state machine that splits a received stream into
// data, option negotiations and COM-PORT-OPTION subnegotiations (code and
// value); it keeps its state between calls, so any split of the stream gives
// the same events. Neither side knows which role it plays: a server answers
// a client's code c with c + 100, and the parser reports whatever code came.
//
// Quirks of real peers that the parser tolerates:
// - a subnegotiation that never ends with IAC SE (the next IAC command ends
//   it and is processed as a command);
// - over-long subnegotiations (dropped, bounded buffer);
// - stray IAC SE, and option bytes that are themselves IAC;
// - NOP, GA and other bare telnet commands between data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::rfc2217 {

/// Telnet command bytes.
namespace telnet {
inline constexpr std::uint8_t kSe = 240;    ///< end of subnegotiation
inline constexpr std::uint8_t kNop = 241;   ///< no operation
inline constexpr std::uint8_t kSb = 250;    ///< start of subnegotiation
inline constexpr std::uint8_t kWill = 251;  ///< sender wants to enable an option on its side
inline constexpr std::uint8_t kWont = 252;  ///< sender refuses or disables an option on its side
inline constexpr std::uint8_t kDo = 253;    ///< sender asks the peer to enable an option
inline constexpr std::uint8_t kDont = 254;  ///< sender asks the peer to disable an option
inline constexpr std::uint8_t kIac = 255;   ///< "interpret as command"; doubled as data
}  // namespace telnet

/// Telnet options.
namespace option {
inline constexpr std::uint8_t kBinary = 0;    ///< 8-bit transparent data
inline constexpr std::uint8_t kEcho = 1;      ///< remote echo (not wanted on a serial port)
inline constexpr std::uint8_t kSga = 3;       ///< suppress go-ahead
inline constexpr std::uint8_t kComPort = 44;  ///< COM-PORT-OPTION
}  // namespace option

/// COM-PORT-OPTION command codes, client to server. A server answers with
/// the same code plus kServerOffset.
namespace command {
inline constexpr std::uint8_t kSignature = 0;           ///< text, optional
inline constexpr std::uint8_t kSetBaudRate = 1;         ///< 4 bytes, network order; 0 asks
inline constexpr std::uint8_t kSetDataSize = 2;         ///< 5..8; 0 asks
inline constexpr std::uint8_t kSetParity = 3;           ///< parity:: value; 0 asks
inline constexpr std::uint8_t kSetStopSize = 4;         ///< stopsize:: value; 0 asks
inline constexpr std::uint8_t kSetControl = 5;          ///< control:: value
inline constexpr std::uint8_t kNotifyLineState = 6;     ///< linestate:: bits
inline constexpr std::uint8_t kNotifyModemState = 7;    ///< modemstate:: bits
inline constexpr std::uint8_t kFlowControlSuspend = 8;  ///< stop sending data
inline constexpr std::uint8_t kFlowControlResume = 9;   ///< sending data may go on
inline constexpr std::uint8_t kSetLineStateMask = 10;   ///< which line state bits to notify
inline constexpr std::uint8_t kSetModemStateMask = 11;  ///< which modem state bits to notify
inline constexpr std::uint8_t kPurgeData = 12;          ///< purge:: value
inline constexpr std::uint8_t kServerOffset = 100;      ///< added to the code in a server's answer
}  // namespace command

/// SET-PARITY values.
namespace parity {
inline constexpr std::uint8_t kAsk = 0;    ///< request the current value
inline constexpr std::uint8_t kNone = 1;   ///< no parity bit
inline constexpr std::uint8_t kOdd = 2;    ///< odd parity
inline constexpr std::uint8_t kEven = 3;   ///< even parity
inline constexpr std::uint8_t kMark = 4;   ///< parity bit always 1
inline constexpr std::uint8_t kSpace = 5;  ///< parity bit always 0
}  // namespace parity

/// SET-STOPSIZE values.
namespace stopsize {
inline constexpr std::uint8_t kAsk = 0;         ///< request the current value
inline constexpr std::uint8_t kOne = 1;         ///< one stop bit
inline constexpr std::uint8_t kTwo = 2;         ///< two stop bits
inline constexpr std::uint8_t kOneAndHalf = 3;  ///< one and a half stop bits
}  // namespace stopsize

/// SET-CONTROL values.
namespace control {
inline constexpr std::uint8_t kAskFlowOut = 0;       ///< request outbound flow control
inline constexpr std::uint8_t kFlowOutNone = 1;      ///< outbound: no flow control
inline constexpr std::uint8_t kFlowOutXonXoff = 2;   ///< outbound: XON/XOFF
inline constexpr std::uint8_t kFlowOutHardware = 3;  ///< outbound: RTS/CTS
inline constexpr std::uint8_t kAskBreak = 4;         ///< request the BREAK state
inline constexpr std::uint8_t kBreakOn = 5;          ///< start a break
inline constexpr std::uint8_t kBreakOff = 6;         ///< end a break
inline constexpr std::uint8_t kAskDtr = 7;           ///< request the DTR state
inline constexpr std::uint8_t kDtrOn = 8;            ///< raise DTR
inline constexpr std::uint8_t kDtrOff = 9;           ///< lower DTR
inline constexpr std::uint8_t kAskRts = 10;          ///< request the RTS state
inline constexpr std::uint8_t kRtsOn = 11;           ///< raise RTS
inline constexpr std::uint8_t kRtsOff = 12;          ///< lower RTS
inline constexpr std::uint8_t kAskFlowIn = 13;       ///< request inbound flow control
inline constexpr std::uint8_t kFlowInNone = 14;      ///< inbound: no flow control
inline constexpr std::uint8_t kFlowInXonXoff = 15;   ///< inbound: XON/XOFF
inline constexpr std::uint8_t kFlowInHardware = 16;  ///< inbound: RTS/CTS
inline constexpr std::uint8_t kFlowDcd = 17;         ///< outbound flow on DCD
inline constexpr std::uint8_t kFlowDtr = 18;         ///< inbound flow on DTR
inline constexpr std::uint8_t kFlowDsr = 19;         ///< outbound flow on DSR
}  // namespace control

/// NOTIFY-MODEMSTATE bits.
namespace modemstate {
inline constexpr std::uint8_t kCd = 0x80;          ///< carrier detect
inline constexpr std::uint8_t kRi = 0x40;          ///< ring indicator
inline constexpr std::uint8_t kDsr = 0x20;         ///< data set ready
inline constexpr std::uint8_t kCts = 0x10;         ///< clear to send
inline constexpr std::uint8_t kDeltaCd = 0x08;     ///< CD changed
inline constexpr std::uint8_t kRiTrailing = 0x04;  ///< RI went off
inline constexpr std::uint8_t kDeltaDsr = 0x02;    ///< DSR changed
inline constexpr std::uint8_t kDeltaCts = 0x01;    ///< CTS changed
inline constexpr std::uint8_t kLines = 0xF0;       ///< the four line states
}  // namespace modemstate

/// NOTIFY-LINESTATE bits.
namespace linestate {
inline constexpr std::uint8_t kTimeout = 0x80;       ///< time-out error
inline constexpr std::uint8_t kShiftEmpty = 0x40;    ///< transmit shift register empty
inline constexpr std::uint8_t kHoldingEmpty = 0x20;  ///< transmit holding register empty
inline constexpr std::uint8_t kBreak = 0x10;         ///< break detected
inline constexpr std::uint8_t kFraming = 0x08;       ///< framing error
inline constexpr std::uint8_t kParity = 0x04;        ///< parity error
inline constexpr std::uint8_t kOverrun = 0x02;       ///< overrun error
inline constexpr std::uint8_t kDataReady = 0x01;     ///< data ready
}  // namespace linestate

/// PURGE-DATA values.
namespace purge {
inline constexpr std::uint8_t kReceive = 1;   ///< the access server's receive buffer
inline constexpr std::uint8_t kTransmit = 2;  ///< the access server's transmit buffer
inline constexpr std::uint8_t kBoth = 3;      ///< both buffers
}  // namespace purge

/// Appends data bytes, each IAC doubled.
void AppendData(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t size);
/// Appends IAC <verb> <option>; verb is telnet::kWill, kWont, kDo or kDont.
void AppendOption(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option);
/// Appends IAC SB COM-PORT-OPTION <code> <value, IAC doubled> IAC SE.
void AppendCommand(std::vector<std::uint8_t>& out, std::uint8_t code, const std::uint8_t* value,
                   std::size_t size);
/// The same with a one-byte value.
void AppendCommand(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint8_t value);
/// The same with a four-byte value in network order (SET-BAUDRATE).
void AppendCommand32(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint32_t value);
/// Reads a four-byte network-order value; false when `size` is not 4.
bool DecodeU32(const std::uint8_t* value, std::size_t size, std::uint32_t& result);

/// What the parser found. Called from inside Parser::Feed, in stream order.
class ParserEvents {
 public:
  virtual ~ParserEvents() = default;
  /// Data bytes, IAC doubling undone. A run may be split across calls.
  virtual void OnData(const std::uint8_t* data, std::size_t size) = 0;
  /// IAC <verb> <option>.
  virtual void OnOption(std::uint8_t verb, std::uint8_t option) = 0;
  /// A complete COM-PORT-OPTION subnegotiation: its code and the value bytes.
  virtual void OnComPortCommand(std::uint8_t code, const std::uint8_t* value, std::size_t size) = 0;
  /// Any other two-byte telnet command (NOP, GA, BRK, ...).
  virtual void OnOtherCommand(std::uint8_t /*command*/) {}
};

/// Splits a telnet byte stream; keeps its state between Feed calls.
class Parser {
 public:
  /// Longest subnegotiation body kept (option code excluded); longer ones are dropped.
  static constexpr std::size_t kMaxSubnegotiation = 256;

  /// Parses `size` bytes and reports what they complete.
  void Feed(const std::uint8_t* data, std::size_t size, ParserEvents& events);
  /// Forgets any partial sequence.
  void Reset();
  /// Number of malformed or over-long sequences dropped so far.
  std::size_t Dropped() const { return dropped_; }

 private:
  enum class State { kData, kIac, kVerb, kSbOption, kSbBody, kSbIac };

  void FlushData(ParserEvents& events);
  void AfterIac(std::uint8_t byte, ParserEvents& events);
  void EndSubnegotiation(ParserEvents& events);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::uint8_t sbOption_ = 0;
  bool sbOverflow_ = false;
  std::vector<std::uint8_t> sb_;
  std::vector<std::uint8_t> data_;
  std::size_t dropped_ = 0;
};

}  // namespace platform::rfc2217
