/*
 * Builds telnet frames at the end of a caller's byte vector and takes a received stream apart
 * again. On the way in, Feed steps a state machine one byte at a time, gathering plain data in one
 * buffer and a subnegotiation body in another. Pending data is handed over before any other event
 * and at the end of Feed, which keeps the callbacks in stream order. The pointers given to the
 * callbacks lead into these buffers, which are cleared afterwards, so a receiver must copy what it
 * wants to keep.
 */
#include "platform/rfc2217_protocol.h"

namespace platform::rfc2217 {

// The bytes FF 41 go out as FF FF 41. `data` must not point into `out`, because push_back may move
// the vector's storage.
void AppendData(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    if (data[i] == telnet::kIac) out.push_back(telnet::kIac);
  }
}

void AppendOption(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(telnet::kIac);
  out.push_back(verb);
  out.push_back(option);
}

void AppendCommand(std::vector<std::uint8_t>& out, std::uint8_t code, const std::uint8_t* value,
                   std::size_t size) {
  out.push_back(telnet::kIac);
  out.push_back(telnet::kSb);
  out.push_back(option::kComPort);
  // The code is doubled like the value if it is 255; the framing bytes around them must stay
  // single to be read as commands.
  AppendData(out, &code, 1);
  AppendData(out, value, size);
  out.push_back(telnet::kIac);
  out.push_back(telnet::kSe);
}

void AppendCommand(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint8_t value) {
  AppendCommand(out, code, &value, 1);
}

// 115200 is 0x0001C200 and gives the bytes 00 01 C2 00. A byte of FF is doubled later, so the
// value can take more than four bytes in the stream.
void AppendCommand32(std::vector<std::uint8_t>& out, std::uint8_t code, std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  AppendCommand(out, code, bytes, sizeof bytes);
}

// On false `result` is left as it was. Each byte is widened before its shift, so a high first byte
// never lands in the sign bit of an int.
bool DecodeU32(const std::uint8_t* value, std::size_t size, std::uint32_t& result) {
  if (size != 4) return false;
  result = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
           (std::uint32_t{value[2]} << 8) | std::uint32_t{value[3]};
  return true;
}

// The drop count survives a reset. The saved verb and option need no clearing, since they are set
// before they are next read.
void Parser::Reset() {
  state_ = State::kData;
  sb_.clear();
  data_.clear();
  sbOverflow_ = false;
}

void Parser::FlushData(ParserEvents& events) {
  if (data_.empty()) return;
  events.OnData(data_.data(), data_.size());
  data_.clear();
}

// The byte after an IAC outside a subnegotiation, or after an IAC that cut a
// subnegotiation short.
void Parser::AfterIac(std::uint8_t byte, ParserEvents& events) {
  switch (byte) {
    case telnet::kIac:
      // No flush here: a doubled IAC is plain data and the current run goes on through it.
      data_.push_back(byte);
      state_ = State::kData;
      break;
    case telnet::kWill:
    case telnet::kWont:
    case telnet::kDo:
    case telnet::kDont:
      // Kept in a member because the option byte may come only with the next Feed.
      verb_ = byte;
      state_ = State::kVerb;
      break;
    case telnet::kSb:
      state_ = State::kSbOption;
      break;
    case telnet::kSe:
      ++dropped_;  // end of a subnegotiation that never started
      state_ = State::kData;
      break;
    default:
      FlushData(events);
      events.OnOtherCommand(byte);
      state_ = State::kData;
      break;
  }
}

void Parser::EndSubnegotiation(ParserEvents& events) {
  state_ = State::kData;
  if (sbOverflow_) {
    ++dropped_;
  } else if (sbOption_ == option::kComPort) {
    if (sb_.empty()) {
      ++dropped_;  // no command code
    } else {
      FlushData(events);
      // The first body byte is the command code and the rest its value, which may be empty: a body
      // of 05 alone reports code 5 with size 0.
      events.OnComPortCommand(sb_[0], sb_.data() + 1, sb_.size() - 1);
    }
  }
  // Subnegotiations of other options carry nothing this side understands.
  sb_.clear();
  sbOverflow_ = false;
}

void Parser::Feed(const std::uint8_t* data, std::size_t size, ParserEvents& events) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    switch (state_) {
      case State::kData:
        if (byte == telnet::kIac) {
          state_ = State::kIac;
        } else {
          data_.push_back(byte);
        }
        break;
      case State::kIac:
        AfterIac(byte, events);
        break;
      case State::kVerb:
        FlushData(events);
        events.OnOption(verb_, byte);
        state_ = State::kData;
        break;
      case State::kSbOption:
        if (byte == telnet::kIac) {
          // IAC SB IAC: no option code; read the IAC as the start of a command.
          ++dropped_;
          state_ = State::kIac;
        } else {
          sbOption_ = byte;
          sb_.clear();
          sbOverflow_ = false;
          state_ = State::kSbBody;
        }
        break;
      case State::kSbBody:
        if (byte == telnet::kIac) {
          // Up to 257 bytes are kept, the code and 256 of value. Beyond that only the flag is set,
          // and reading goes on to the closing IAC SE so that the rest of the body is not taken
          // for data.
          state_ = State::kSbIac;
        } else if (sb_.size() < kMaxSubnegotiation + 1) {  // +1: the command code
          sb_.push_back(byte);
        } else {
          sbOverflow_ = true;
        }
        break;
      case State::kSbIac:
        if (byte == telnet::kIac) {
          if (sb_.size() < kMaxSubnegotiation + 1) {
            sb_.push_back(byte);
          } else {
            sbOverflow_ = true;
          }
          state_ = State::kSbBody;
        } else if (byte == telnet::kSe) {
          EndSubnegotiation(events);
        } else {
          // A peer that lost the IAC SE: drop the body, keep the command.
          ++dropped_;
          sb_.clear();
          sbOverflow_ = false;
          // This byte already follows an IAC, so it is handled as a command at once, and AfterIac
          // picks the next state. In IAC SB 44 5 IAC WILL 0 the body 5 is dropped and WILL 0 is
          // still reported.
          AfterIac(byte, events);
        }
        break;
    }
  }
  // Data is not held back for the next call; an unfinished command or subnegotiation stays in the
  // parser's state.
  FlushData(events);
}

}  // namespace platform::rfc2217
