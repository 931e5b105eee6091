#include "platform/rfc2217_options.h"

#include "platform/rfc2217_protocol.h"

namespace platform {

namespace rfc = rfc2217;

namespace {

/// Options this client agrees to, on its own side and on the server's.
bool Supported(std::uint8_t option) {
  return option == rfc::option::kBinary || option == rfc::option::kSga ||
         option == rfc::option::kComPort;
}

}  // namespace

void Rfc2217Options::Reset() { *this = Rfc2217Options{}; }

std::vector<std::uint8_t> Rfc2217Options::Opening() {
  std::vector<std::uint8_t> hello;
  for (const std::uint8_t opt : {rfc::option::kBinary, rfc::option::kSga}) {
    rfc::AppendOption(hello, rfc::telnet::kWill, opt);
    us_[opt] = Q::kWantYes;
    rfc::AppendOption(hello, rfc::telnet::kDo, opt);
    them_[opt] = Q::kWantYes;
  }
  rfc::AppendOption(hello, rfc::telnet::kWill, rfc::option::kComPort);
  us_[rfc::option::kComPort] = Q::kWantYes;
  return hello;
}

void Rfc2217Options::Receive(std::uint8_t verb, std::uint8_t option,
                             std::vector<std::uint8_t>& reply) {
  switch (verb) {
    case rfc::telnet::kWill:  // the server offers its side
      if (them_[option] == Q::kWantYes) {
        them_[option] = Q::kYes;
      } else if (them_[option] == Q::kNo) {
        const bool agree = Supported(option);
        if (agree) them_[option] = Q::kYes;
        rfc::AppendOption(reply, agree ? rfc::telnet::kDo : rfc::telnet::kDont, option);
      }
      break;
    case rfc::telnet::kWont:
      if (them_[option] == Q::kYes) rfc::AppendOption(reply, rfc::telnet::kDont, option);
      them_[option] = Q::kNo;
      break;
    case rfc::telnet::kDo:  // the server asks for our side
      if (us_[option] == Q::kWantYes) {
        us_[option] = Q::kYes;
      } else if (us_[option] == Q::kNo) {
        const bool agree = Supported(option);
        if (agree) us_[option] = Q::kYes;
        rfc::AppendOption(reply, agree ? rfc::telnet::kWill : rfc::telnet::kWont, option);
      }
      break;
    case rfc::telnet::kDont:
      if (us_[option] == Q::kYes) rfc::AppendOption(reply, rfc::telnet::kWont, option);
      if (option == rfc::option::kComPort && us_[option] != Q::kNo && !comPortReady_) {
        comPortRefused_ = true;
      }
      us_[option] = Q::kNo;
      break;
    default:
      break;
  }
  if (!comPortReady_ &&
      (us_[rfc::option::kComPort] == Q::kYes || them_[rfc::option::kComPort] == Q::kYes)) {
    comPortReady_ = true;
    rfc::AppendCommand(reply, rfc::command::kSetModemStateMask, std::uint8_t{0xFF});
    rfc::AppendCommand(reply, rfc::command::kSetLineStateMask,
                       std::uint8_t{rfc::linestate::kBreak | rfc::linestate::kFraming |
                                    rfc::linestate::kParity | rfc::linestate::kOverrun});
  }
}

}  // namespace platform
