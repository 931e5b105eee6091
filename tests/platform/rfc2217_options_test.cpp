// The RFC 2217 client's telnet option negotiation, without a socket: what
// it sends first, and its answer to each request of a server.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/rfc2217_options.h"
#include "platform/rfc2217_protocol.h"

namespace {

namespace rfc = platform::rfc2217;
using Bytes = std::vector<std::uint8_t>;
using rfc::telnet::kDo;
using rfc::telnet::kDont;
using rfc::telnet::kIac;
using rfc::telnet::kWill;
using rfc::telnet::kWont;
constexpr std::uint8_t kBinary = rfc::option::kBinary, kSga = rfc::option::kSga,
                       kComPort = rfc::option::kComPort, kEcho = rfc::option::kEcho,
                       kTerminalType = 24;

Bytes Opt(std::uint8_t verb, std::uint8_t option) { return {kIac, verb, option}; }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the client asks for once COM-PORT-OPTION is agreed: every modem
// state change (0xFF, doubled) and the line errors.
const Bytes kMasks = {kIac,
                      rfc::telnet::kSb,
                      kComPort,
                      rfc::command::kSetModemStateMask,
                      0xFF,
                      0xFF,
                      kIac,
                      rfc::telnet::kSe,
                      kIac,
                      rfc::telnet::kSb,
                      kComPort,
                      rfc::command::kSetLineStateMask,
                      0x1E,
                      kIac,
                      rfc::telnet::kSe};

TEST(Rfc2217Options, TheOpeningAsksForBinarySgaAndTheComPort) {
  platform::Rfc2217Options o;
  EXPECT_EQ(o.Opening(), Opt(kWill, kBinary) + Opt(kDo, kBinary) + Opt(kWill, kSga) +
                             Opt(kDo, kSga) + Opt(kWill, kComPort));
  EXPECT_FALSE(o.ComPortReady());
  EXPECT_FALSE(o.ComPortRefused());
}

TEST(Rfc2217Options, AnswersEachRequestOfTheServer) {
  struct Step {
    std::uint8_t verb, option;
    Bytes reply;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // after the opening
    bool ready, refused;
  };
  const Case cases[] = {
      {"DO COM-PORT confirms ours: no answer, then the masks",
       {{kDo, kComPort, kMasks}},
       true,
       false},
      {"WILL COM-PORT unasked: agreed, with the masks",
       {{kWill, kComPort, Opt(kDo, kComPort) + kMasks}},
       true,
       false},
      {"the masks go once",
       {{kDo, kComPort, kMasks}, {kWill, kComPort, Opt(kDo, kComPort)}},
       true,
       false},
      {"DONT COM-PORT before any agreement is a refusal, not answered",
       {{kDont, kComPort, {}}},
       false,
       true},
      {"DONT COM-PORT after it was agreed is no refusal",
       {{kDo, kComPort, kMasks}, {kDont, kComPort, Opt(kWont, kComPort)}},
       true,
       false},
      {"confirmations and refusals of our requests are not answered",
       {{kDo, kBinary, {}}, {kWill, kBinary, {}}, {kWont, kSga, {}}, {kDont, kSga, {}}},
       false,
       false},
      {"an agreed option that the server ends is confirmed ended",
       {{kWill, kBinary, {}},
        {kWont, kBinary, Opt(kDont, kBinary)},
        {kDo, kBinary, {}},
        {kDont, kBinary, Opt(kWont, kBinary)}},
       false,
       false},
      {"options of no use on a serial port are refused",
       {{kWill, kEcho, Opt(kDont, kEcho)}, {kDo, kTerminalType, Opt(kWont, kTerminalType)}},
       false,
       false},
      {"a refusal of an option never agreed is not answered",
       {{kWont, kEcho, {}}, {kDont, kTerminalType, {}}},
       false,
       false},
      {"a verb that is none of the four changes nothing",
       {{rfc::telnet::kNop, kComPort, {}}},
       false,
       false},
  };
  for (const Case& c : cases) {
    platform::Rfc2217Options o;
    o.Opening();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      Bytes reply;
      o.Receive(c.steps[i].verb, c.steps[i].option, reply);
      EXPECT_EQ(reply, c.steps[i].reply) << c.name << ", step " << i;
    }
    EXPECT_EQ(o.ComPortReady(), c.ready) << c.name;
    EXPECT_EQ(o.ComPortRefused(), c.refused) << c.name;
  }
}

TEST(Rfc2217Options, ResetForgetsTheAgreements) {
  platform::Rfc2217Options o;
  o.Opening();
  Bytes reply;
  o.Receive(kDo, kComPort, reply);
  ASSERT_TRUE(o.ComPortReady());
  o.Reset();
  EXPECT_FALSE(o.ComPortReady());
  // Without an opening, a server's DO is a request of its own again.
  reply.clear();
  o.Receive(kDo, kBinary, reply);
  EXPECT_EQ(reply, Opt(kWill, kBinary));
}

}  // namespace
