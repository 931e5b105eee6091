// The RFC 2217 codec: encoder output, and the parser on well-formed and
// malformed streams fed in every possible split.
#include "platform/rfc2217_protocol.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace rfc = platform::rfc2217;
using Bytes = std::vector<std::uint8_t>;

// The expected events spell these in decimal: WILL is 251, DO 253, DONT 254, NOP 241 and the COM
// port option 44.
constexpr std::uint8_t IAC = rfc::telnet::kIac;
constexpr std::uint8_t SB = rfc::telnet::kSb;
constexpr std::uint8_t SE = rfc::telnet::kSe;
constexpr std::uint8_t WILL = rfc::telnet::kWill;
constexpr std::uint8_t DO = rfc::telnet::kDo;
constexpr std::uint8_t DONT = rfc::telnet::kDont;
constexpr std::uint8_t NOP = rfc::telnet::kNop;
constexpr std::uint8_t CPO = rfc::option::kComPort;

// Writes the events as text; adjacent data runs are merged so that the
// record does not depend on how the input was split.
class Recorder : public rfc::ParserEvents {
 public:
  // Only an entry that starts with D: is extended; a C, O or X entry ends the run. Data 61 and
  // then ff therefore reads D:61ff, however it was delivered. A call with size 0 would still open
  // a bare D: entry, so an empty run is not neutral.
  void OnData(const std::uint8_t* data, std::size_t size) override {
    if (log_.empty() || log_.back().rfind("D:", 0) != 0) log_.push_back("D:");
    for (std::size_t i = 0; i < size; ++i) log_.back() += Hex(data[i]);
  }
  void OnOption(std::uint8_t verb, std::uint8_t option) override {
    log_.push_back("O:" + std::to_string(verb) + "," + std::to_string(option));
  }
  // The code is written in decimal and the value in hex, so command 107 with the value byte 255
  // becomes C:107:ff. An empty value leaves nothing after the second colon.
  void OnComPortCommand(std::uint8_t code, const std::uint8_t* value, std::size_t size) override {
    std::string e = "C:" + std::to_string(code) + ":";
    for (std::size_t i = 0; i < size; ++i) e += Hex(value[i]);
    log_.push_back(e);
  }
  void OnOtherCommand(std::uint8_t command) override {
    log_.push_back("X:" + std::to_string(command));
  }
  const std::vector<std::string>& Log() const { return log_; }

 private:
  static std::string Hex(std::uint8_t b) {
    static const char* digits = "0123456789abcdef";
    return {digits[b >> 4], digits[b & 15]};
  }
  std::vector<std::string> log_;
};

struct ParseCase {
  const char* name;
  Bytes input;
  std::vector<std::string> events;
  std::size_t dropped;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The parentheses pick the count-and-value constructor; braces would ask for a list of two
// elements.
Bytes Repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }

std::string HexRun(std::uint8_t b, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

// The last field of a case is the number of sequences the parser must count as dropped. A
// subnegotiation of another option is skipped without counting, while a malformed or over-long one
// counts once. The length limit applies to the value after undoubling and leaves out the code
// byte: 2 * max + 2 bytes of IAC are max + 1 pairs, one value byte too many.
std::vector<ParseCase> ParseCases() {
  return {
      {"plain data", {'A', 'T', '\r'}, {"D:41540d"}, 0},
      {"doubled IAC is one data byte", {'a', IAC, IAC, 'b'}, {"D:61ff62"}, 0},
      {"negotiations split data",
       {'x', IAC, WILL, CPO, IAC, DO, 0, 'y'},
       {"D:78", "O:251,44", "O:253,0", "D:79"},
       0},
      {"modem state with IAC doubled inside SB",
       {IAC, SB, CPO, 107, IAC, IAC, IAC, SE, 'z'},
       {"C:107:ff", "D:7a"},
       0},
      {"baud rate value", {IAC, SB, CPO, 101, 0, 0, 0x25, 0x80, IAC, SE}, {"C:101:00002580"}, 0},
      {"NOP between data", {'a', IAC, NOP, 'b'}, {"D:61", "X:241", "D:62"}, 0},
      {"SB cut short by a negotiation",
       {IAC, SB, CPO, 7, 0x30, IAC, WILL, 1, 'q'},
       {"O:251,1", "D:71"},
       1},
      {"stray SE is dropped", {'a', IAC, SE, 'b'}, {"D:6162"}, 1},
      {"SB of another option is ignored", {IAC, SB, 24, 1, IAC, SE, 'k'}, {"D:6b"}, 0},
      {"IAC as SB option", {IAC, SB, IAC, DONT, 3}, {"O:254,3"}, 1},
      {"COM-PORT SB without a code", {IAC, SB, CPO, IAC, SE, 'e'}, {"D:65"}, 1},
      {"longest value kept",
       Concat({{IAC, SB, CPO, 0}, Repeat('v', rfc::Parser::kMaxSubnegotiation), {IAC, SE}}),
       {"C:0:" + HexRun('v', rfc::Parser::kMaxSubnegotiation)},
       0},
      {"over-long SB dropped, stream goes on",
       Concat(
           {{IAC, SB, CPO, 0}, Repeat('v', rfc::Parser::kMaxSubnegotiation + 1), {IAC, SE, 'n'}}),
       {"D:6e"},
       1},
      {"over-long SB of doubled IACs dropped",
       Concat({{IAC, SB, CPO, 0}, Repeat(IAC, 2 * rfc::Parser::kMaxSubnegotiation + 2), {IAC, SE}}),
       {},
       1},
  };
}

// Feeds one parser piece by piece, so its state has to carry over each cut. The cuts are offsets
// in ascending order, none beyond the input; two equal ones give an empty feed. The final call
// takes what is left, which is the whole input when there are no cuts.
std::vector<std::string> ParseInChunks(const Bytes& input, const std::vector<std::size_t>& cuts,
                                       std::size_t& dropped) {
  rfc::Parser parser;
  Recorder rec;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    parser.Feed(input.data() + from, cut - from, rec);
    from = cut;
  }
  parser.Feed(input.data() + from, input.size() - from, rec);
  dropped = parser.Dropped();
  return rec.Log();
}

TEST(Rfc2217Parser, CasesGiveTheirEventsWhole) {
  for (const ParseCase& c : ParseCases()) {
    std::size_t dropped = 0;
    EXPECT_EQ(ParseInChunks(c.input, {}, dropped), c.events) << c.name;
    EXPECT_EQ(dropped, c.dropped) << c.name;
  }
}

TEST(Rfc2217Parser, EverySplitInTwoOrThreeGivesTheSameEvents) {
  for (const ParseCase& c : ParseCases()) {
    const std::size_t n = c.input.size();
    // The step is odd, so in the long run of doubled IACs the cuts fall both between pairs and
    // inside them.
    const std::size_t step = n > 40 ? 7 : 1;  // long cases: a sample of cut points
    for (std::size_t a = 0; a <= n; a += step) {
      // Starting b at a, and letting both reach n, includes empty first, middle and last pieces.
      // An input of 4 bytes gives 15 pairs of cuts.
      for (std::size_t b = a; b <= n; b += step) {
        std::size_t dropped = 0;
        ASSERT_EQ(ParseInChunks(c.input, {a, b}, dropped), c.events)
            << c.name << " cut at " << a << "," << b;
        ASSERT_EQ(dropped, c.dropped) << c.name;
      }
    }
  }
}

TEST(Rfc2217Parser, ByteByByteGivesTheSameEvents) {
  for (const ParseCase& c : ParseCases()) {
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < c.input.size(); ++i) cuts.push_back(i);
    std::size_t dropped = 0;
    EXPECT_EQ(ParseInChunks(c.input, cuts, dropped), c.events) << c.name;
  }
}

TEST(Rfc2217Parser, LoneIacAtTheEndWaitsForItsSecondByte) {
  rfc::Parser parser;
  Recorder rec;
  const Bytes first = {'a', IAC};
  // The data before the IAC is reported at once. The IAC itself has to be held back, since only
  // the next byte tells whether it is data or starts a command.
  parser.Feed(first.data(), first.size(), rec);
  EXPECT_EQ(rec.Log(), std::vector<std::string>{"D:61"});
  const Bytes second = {IAC, 'b'};
  parser.Feed(second.data(), second.size(), rec);
  EXPECT_EQ(rec.Log(), std::vector<std::string>{"D:61ff62"});
}

TEST(Rfc2217Parser, ResetForgetsAPartialSequence) {
  rfc::Parser parser;
  Recorder rec;
  const Bytes partial = {IAC, SB, CPO, 107, 0x30};
  parser.Feed(partial.data(), partial.size(), rec);
  parser.Reset();
  // Had the partial command survived the reset, these bytes would finish it as C:107:306f6b. After
  // it, the text is plain data and the closing IAC SE is a stray that raises no event.
  const Bytes next = {'o', 'k', IAC, SE};
  parser.Feed(next.data(), next.size(), rec);
  EXPECT_EQ(rec.Log(), std::vector<std::string>{"D:6f6b"});
}

TEST(Rfc2217Encoder, FramesAsTheProtocolSays) {
  struct Case {
    const char* name;
    Bytes encoded;
    Bytes expected;
  };
  const Bytes data = {'a', IAC, 'b', IAC, IAC};
  Bytes d, o, c1, c32, cv;
  rfc::AppendData(d, data.data(), data.size());
  rfc::AppendOption(o, WILL, CPO);
  // The value 255 equals IAC, so even a one-byte value has to be doubled inside the frame.
  rfc::AppendCommand(c1, rfc::command::kSetModemStateMask, std::uint8_t{255});
  // 115200 is 0x0001C200, sent with its highest byte first as 00 01 C2 00.
  rfc::AppendCommand32(c32, rfc::command::kSetBaudRate, 115200);
  const Bytes value = {'x', IAC};
  rfc::AppendCommand(cv, rfc::command::kSignature, value.data(), value.size());
  const Case cases[] = {
      {"data doubles IAC", d, {'a', IAC, IAC, 'b', IAC, IAC, IAC, IAC}},
      {"option", o, {IAC, WILL, CPO}},
      {"one-byte command, IAC doubled", c1, {IAC, SB, CPO, 11, IAC, IAC, IAC, SE}},
      {"baud rate in network order", c32, {IAC, SB, CPO, 1, 0x00, 0x01, 0xC2, 0x00, IAC, SE}},
      {"text value", cv, {IAC, SB, CPO, 0, 'x', IAC, IAC, IAC, SE}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.name;
}

TEST(Rfc2217Encoder, DecodeU32ReadsNetworkOrderOfFourBytesOnly) {
  const Bytes four = {0x00, 0x01, 0xC2, 0x00};
  std::uint32_t v = 7;
  EXPECT_TRUE(rfc::DecodeU32(four.data(), 4, v));
  EXPECT_EQ(v, 115200u);
  EXPECT_FALSE(rfc::DecodeU32(four.data(), 3, v));
  EXPECT_FALSE(rfc::DecodeU32(four.data(), 0, v));
}

TEST(Rfc2217Codec, RandomStreamsSurviveEncodeAndParse) {
  // The fixed seed gives the same streams on each run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(2217);
  for (int round = 0; round < 50; ++round) {
    Bytes stream;
    std::vector<std::string> expected;
    Recorder model;  // builds the expected record through the same merging
    for (int item = 0; item < 20; ++item) {
      switch (rng() % 3) {
        case 0: {
          // At least one byte: an empty run encodes to nothing, yet the model would log a bare D:
          // for it and the records would differ.
          Bytes data(1 + rng() % 8);
          // About one byte in four is forced to IAC, since plain random bytes would seldom need
          // doubling.
          for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? IAC : rng());
          rfc::AppendData(stream, data.data(), data.size());
          model.OnData(data.data(), data.size());
          break;
        }
        case 1: {
          // WILL plus 0 to 3 covers the four verbs, 251 to 254.
          const std::uint8_t verb = static_cast<std::uint8_t>(WILL + rng() % 4);
          const std::uint8_t opt = static_cast<std::uint8_t>(rng());
          rfc::AppendOption(stream, verb, opt);
          model.OnOption(verb, opt);
          break;
        }
        default: {
          // Zero to four bytes. An empty value is fine here, because the command still yields an
          // event of its own.
          Bytes value(rng() % 5);
          for (auto& b : value) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? IAC : rng());
          const std::uint8_t code = static_cast<std::uint8_t>(rng());
          rfc::AppendCommand(stream, code, value.data(), value.size());
          model.OnComPortCommand(code, value.data(), value.size());
          break;
        }
      }
    }
    std::vector<std::size_t> cuts;
    // The first cut is at 0 to 4 and the gaps are 1 to 6 bytes, so pieces are short enough to
    // split frames in many places. The cuts ascend and stay below the size, as ParseInChunks
    // needs.
    for (std::size_t at = rng() % 5; at < stream.size(); at += 1 + rng() % 6) cuts.push_back(at);
    std::size_t dropped = 0;
    ASSERT_EQ(ParseInChunks(stream, cuts, dropped), model.Log()) << "round " << round;
    ASSERT_EQ(dropped, 0u);
  }
}

}  // namespace
