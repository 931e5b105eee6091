// Bad input never crashes the simulator, never stalls it and never makes it
// grow without bound: the modem model on the virtual clock, and the RFC 2217
// server on loopback in real time (each case a fraction of a second).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/rfc2217_protocol.h"
#include "sim/rfc2217_server.h"
#include "tests/sim/sim_bench.h"

namespace simtest {
namespace {

namespace rfc = platform::rfc2217;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Both results are spelled out with the CR LF before and after the text. The cases compare them
// with the modem's whole output, so a stray echo or a second result also fails.
const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";
constexpr std::size_t kMiB = 1024 * 1024;

// Random bytes from a fixed seed, without 'A' and 'a', so that no command
// line can start in them by chance.
std::string Junk(std::size_t size, unsigned seed) {
  // The C++ standard fixes what mt19937 yields for a seed, so a case sees the same bytes on each
  // run and platform.
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < size) {
    const char c = static_cast<char>(gen() & 0xFF);
    // Rejected bytes are drawn again, so the result has exactly `size` bytes; CR, NUL and 0xFF can
    // all be among them.
    if (c != 'A' && c != 'a') s += c;
  }
  return s;
}

std::string Repeat(const std::string& part, std::size_t times) {
  std::string s;
  s.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += part;
  return s;
}

// ------------------------------------------------------------------ model

struct ModelCase {
  const char* name;
  // The inputs are built with explicit lengths because one of them is full of NUL bytes, at which
  // a C string would end.
  std::string input;
  std::string output;  // within 200 ms
};

// In the A/ case 100000 repeats bring only eight OKs, because commands that arrive faster than
// they run are dropped once the modem holds its limit. The backspace case expects OK because
// rubbing out stops at the AT, so the line is still a valid empty command.
TEST(BadInputModel, JunkIsAnsweredOrIgnoredAndTheModemStillWorks) {
  const ModelCase cases[] = {
      {"binary junk", Junk(64 * 1024, 1), ""},
      {"1 MiB command line", "AT" + std::string(kMiB, 'S') + "\r", kError},
      {"1 MiB of NUL in a line", "AT" + std::string(kMiB, '\0') + "\r", kError},
      {"1 MiB of line ends", Repeat("\r\n", kMiB / 2), ""},
      {"backspaces past the start", "AT" + std::string(1000, '\b') + "\r", kOk},
      {"telnet bytes in a line", "AT\xff\xfa\xf0 E1\r", kError},
      {"A/ before any line, 100000 times", Repeat("A/", 100000), Repeat(kOk, 8)},
      {"AT with no end, then junk", "AT" + Junk(300, 2) + "\r", kError},
  };
  for (const ModelCase& c : cases) {
    // A new bench for each case keeps one case's leftovers from hiding or causing a failure in the
    // next.
    Bench b;
    auto& m = b.Add("COM1", "standard");
    EXPECT_EQ(b.Send(m, c.input), c.output) << c.name;
    // This line also becomes the one that A/ repeats, so the next check would show ERROR if the
    // bad line were still remembered.
    EXPECT_EQ(b.Send(m, "AT\r"), kOk) << c.name;
    EXPECT_EQ(b.Send(m, "A/"), kOk) << c.name << ": A/ repeats AT, not the junk";
  }
}

TEST(BadInputModel, OutputNobodyReadsIsBounded) {
  // Echo of 1 MiB that the computer does not read (RTS low holds it).
  Bench b;
  auto& m = b.Add("COM1", "standard");
  // Echo starts with the line after E1, so this reply is still a bare OK.
  ASSERT_EQ(b.Send(m, "AT E1\r"), kOk);
  // RTS must fall before the flood; otherwise the echo could leave the modem as it is made and
  // never pile up.
  m.SetRts(false);
  m.FromComputer(Junk(kMiB, 3));
  b.Run(1000);
  m.SetRts(true);
  // SIZE_MAX asks for everything at once. A size equal to kMaxOutput shows that the buffer filled
  // to its limit and that the rest of the 1 MiB was dropped.
  std::string held = m.TakeOutput(SIZE_MAX);
  EXPECT_EQ(held.size(), sim::Modem::kMaxOutput);
  EXPECT_FALSE(m.HasOutput());
}

TEST(BadInputModel, DataModeFloodReachesThePeerBounded) {
  Bench b;
  // Nobody dials this service; the last check of the test uses it to show that a call to 200 does
  // not reach it.
  auto& svc = b.ex.AddService("100");
  auto& caller = b.Add("COM1", "standard");
  auto& callee = b.Add("COM2", "standard", "200");
  ASSERT_EQ(b.Send(callee, "AT S0=1\r"), kOk);
  caller.FromComputer("ATD200\r");
  // Ten virtual seconds cover dialling, the ring and the handshake, and reading here takes CONNECT
  // out of the way before data is sent.
  b.Collect(caller, 10000);
  b.Collect(callee, 10);
  ASSERT_TRUE(caller.InDataMode() && callee.InDataMode());
  // 1 MiB with IAC, NUL, CR and "+++" in it, and the callee never reads.
  caller.FromComputer(Junk(kMiB, 4) + "+++");
  // Only 100 ms pass, and data stands right before the "+++", so no guard time can turn it into an
  // escape.
  b.Run(100);
  EXPECT_EQ(callee.TakeOutput(SIZE_MAX).size(), sim::Modem::kMaxOutput);
  EXPECT_TRUE(callee.InDataMode()) << "the flood does not break the call";

  // The same flood to the answering service is kept bounded too.
  Bench b2;
  auto& svc2 = b2.ex.AddService("100");
  auto& m = b2.Add("COM1", "standard");
  m.FromComputer("ATD100\r");
  b2.Collect(m, 10000);
  ASSERT_TRUE(m.InDataMode());
  m.FromComputer(Junk(kMiB, 5));
  b2.Run(100);
  // The upper bound shows that the service keeps only part of the 1 MiB; the lower one shows that
  // the flood really reached it.
  EXPECT_LE(svc2.Received().size(), 4096u);
  EXPECT_GT(svc2.Received().size(), 0u);
  EXPECT_EQ(svc.CallsAnswered(), 0);
}

// ------------------------------------------------------------------ server

// A raw telnet client that reads while it writes, so that neither side can
// block the other however much is sent.
class RawClient : public rfc::ParserEvents {
 public:
  // A failed connect is only recorded, so a test has to check Connected() before it relies on the
  // client.
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Closing the socket is how the server learns that the client has gone; the tests rely on this
  // to free the modem for the next client.
  ~RawClient() override { ::close(fd_); }
  // A copy would share the descriptor, and the second destructor would close it again.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  bool Closed() const { return closed_; }
  const std::string& Data() const { return data_; }
  const std::string& Options() const { return options_; }
  std::size_t Commands() const { return commands_; }

  // Sends all of `bytes`, reading meanwhile; false when the server went.
  bool Send(const Bytes& bytes) {
    std::size_t sent = 0;
    // The five seconds cover the whole buffer, not one chunk. When they run out the result is
    // false, just as when the server closes.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (sent < bytes.size() && !closed_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      // A timeout or an error just goes round again; the deadline above ends the loop.
      if (::poll(&p, 1, 50) <= 0) continue;
      // Answers are read before more is sent. If they were left, the server could block on its own
      // writes and stop reading ours.
      if (p.revents & POLLIN) ReadSome();
      if (p.revents & POLLOUT) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. MSG_DONTWAIT may take only part of the rest, so `sent`
        // moves on by what was accepted.
        const ssize_t n =
            ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
    }
    return sent == bytes.size();
  }
  bool Send(const std::string& text) { return Send(Bytes(text.begin(), text.end())); }

  // Reads until `text` is in the data, or `limit` passes.
  bool WaitData(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The search covers everything since the connection was made, so text that came before this
    // call counts and returns at once.
    while (data_.find(text) == std::string::npos && !closed_ &&
           std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      // One poll may last 20 ms, so even a 5 ms limit can take about that long when nothing
      // arrives.
      if (::poll(&p, 1, 20) > 0) ReadSome();
    }
    return data_.find(text) != std::string::npos;
  }
  // Reads whatever comes within `ms`.
  void Settle(std::chrono::milliseconds ms) { WaitData(std::string(1, '\x01') + "never", ms); }

  void OnData(const std::uint8_t* d, std::size_t n) override {
    data_.append(reinterpret_cast<const char*>(d), n);
  }
  void OnOption(std::uint8_t verb, std::uint8_t option) override {
    // Each negotiation adds exactly two characters in order of arrival, which lets a test compare
    // the string with a list of verb and option pairs.
    options_ += {static_cast<char>(verb), static_cast<char>(option)};
  }
  void OnComPortCommand(std::uint8_t, const std::uint8_t*, std::size_t) override { ++commands_; }

 private:
  // Reads at most one buffer. Zero bytes means that the server closed its side; a negative result
  // is ignored, and the next poll tries again. Feed calls the On... methods above before it
  // returns, so the collected data is up to date afterwards.
  void ReadSome() {
    std::uint8_t buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) closed_ = true;
    if (n > 0) parser_.Feed(buf, static_cast<std::size_t>(n), *this);
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  // Lives as long as the connection, because a telnet sequence may be split between two reads.
  rfc::Parser parser_;
  std::string data_;
  std::string options_;
  std::size_t commands_ = 0;
};

// Builds IAC SB, the COM-PORT option, the code, the value and IAC SE, so the code is the fourth
// byte; the case names below depend on that.
Bytes Cmd(std::uint8_t code, Bytes value) {
  Bytes out;
  rfc::AppendCommand(out, code, value.data(), value.size());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

constexpr std::uint8_t IAC = rfc::telnet::kIac;
constexpr std::uint8_t SB = rfc::telnet::kSb;
constexpr std::uint8_t SE = rfc::telnet::kSe;
constexpr std::uint8_t WILL = rfc::telnet::kWill;
constexpr std::uint8_t WONT = rfc::telnet::kWont;
constexpr std::uint8_t DO = rfc::telnet::kDo;
constexpr std::uint8_t DONT = rfc::telnet::kDont;
constexpr std::uint8_t NOP = rfc::telnet::kNop;
constexpr std::uint8_t CPO = rfc::option::kComPort;

struct ServedModem : testing::Test {
  sim::SimExchange host;
  // Declared after `host`, which it is given, so it is also destroyed before it.
  sim::Rfc2217Server server{host, "COM1"};
  ServedModem() {
    host.With([](sim::Exchange& ex) {
      ex.AddModem("COM1", *sim::FindPersonality("standard"));
      return 0;
    });
    std::string error;
    // Port 0 lets the system pick a free port, so test runs do not collide; clients ask Port() for
    // the number. A constructor cannot use the ASSERT macros, hence EXPECT.
    EXPECT_TRUE(server.Start(0, error)) << error;
  }
  // A client that agreed to COM-PORT-OPTION and raised DTR and RTS.
  std::unique_ptr<RawClient> Client() {
    auto c = std::make_unique<RawClient>(server.Port());
    EXPECT_TRUE(c->Connected());
    // Both lines must be up before an AT is answered: with DTR low the modem ignores commands, and
    // with RTS low it holds its output.
    EXPECT_TRUE(c->Send(Cat({{IAC, WILL, CPO},
                             Cmd(rfc::command::kSetControl, {rfc::control::kDtrOn}),
                             Cmd(rfc::command::kSetControl, {rfc::control::kRtsOn})})));
    return c;
  }
};

// Ends whatever sequence the junk left open, in any parser state, then asks
// the modem for OK.
const Bytes kRecover = Cat({{IAC, NOP, IAC, NOP}, B("\rAT\r")});

struct ServerCase {
  std::string name;
  std::vector<Bytes> sends;  // each in its own send(), so buffers end where they do
};

std::vector<ServerCase> ServerCases() {
  std::vector<ServerCase> cases;
  // A subnegotiation cut off at any byte.
  const Bytes dtrOff = Cmd(rfc::command::kSetControl, {rfc::control::kDtrOff});
  // The rate is sent high byte first: 0x4B00 is 75 * 256 = 19200.
  const Bytes baud = Cmd(rfc::command::kSetBaudRate, {0, 0, 0x4B, 0});
  for (const Bytes* whole : {&dtrOff, &baud}) {
    // Stops one short of the full size, so the command is never complete: the 7 bytes of dtrOff
    // give 6 cases and the 10 of baud give 9.
    for (std::size_t cut = 1; cut < whole->size(); ++cut)
      cases.push_back({"command " + std::to_string((*whole)[3]) + " cut after " +
                           std::to_string(cut) + " bytes",
                       {Bytes(whole->begin(), whole->begin() + static_cast<long>(cut))}});
  }
  cases.push_back({"lone IAC at a buffer end", {B("x"), {IAC}}});
  cases.push_back({"IAC WILL at a buffer end", {{IAC, WILL}}});
  cases.push_back({"IAC SB at a buffer end", {{IAC, SB}}});
  cases.push_back({"unknown options", {{IAC, WILL, 200, IAC, DO,   200, IAC, WONT, 7, IAC, DONT, 7,
                                        IAC, DO,   CPO, IAC, WILL, 1,   IAC, DO,   1, IAC, 99}}});
  cases.push_back({"COM-PORT SB without a code", {{IAC, SB, CPO, IAC, SE}}});
  cases.push_back({"SB without an option", {{IAC, SB, IAC, SE}}});
  cases.push_back({"stray SE", {{IAC, SE}}});
  cases.push_back({"unknown and server codes",
                   {Cat({Cmd(99, {1}), Cmd(107, {0xFF}), Cmd(200, {}), Cmd(255, {1, 2})})}});
  cases.push_back({"wrong value lengths",
                   {Cat({Cmd(1, {}), Cmd(1, {1, 2, 3}), Cmd(1, {0, 0, 0, 0, 0}), Cmd(2, {}),
                         Cmd(3, {9}), Cmd(4, {0xFF}), Cmd(10, {}), Cmd(11, {}), Cmd(12, {7})})}});
  Bytes controls;
  // `v` is an int because a byte could never reach 256. The two values that lower DTR or RTS are
  // left out, since after them the recovery AT would get no answer.
  for (int v = 0; v < 256; ++v)
    if (v != rfc::control::kDtrOff && v != rfc::control::kRtsOff)
      controls = Cat({controls, Cmd(rfc::command::kSetControl, {static_cast<std::uint8_t>(v)})});
  cases.push_back({"every SET-CONTROL value", {controls}});
  // The AT arrives while output is suspended, so its OK can come only if code 9 lifts what code 8
  // set.
  cases.push_back({"flow suspended and resumed", {Cat({Cmd(8, {}), B("AT\r"), Cmd(9, {})})}});
  cases.push_back(
      {"over-long COM-PORT SB", {Cat({{IAC, SB, CPO, 0}, Bytes(10000, 'x'), {IAC, SE}})}});
  // Inside a subnegotiation two IACs stand for one data byte. 10000 of them make 5000 pairs, so
  // the final IAC SE still ends it; an odd count would swallow that IAC.
  cases.push_back(
      {"over-long SB of another option", {Cat({{IAC, SB, 24}, Bytes(10000, IAC), {IAC, SE}})}});
  cases.push_back({"SB that never ends", {Cat({{IAC, SB, CPO, 0}, Bytes(100000, 'x')})}});
  cases.push_back({"1 MiB command line", {B("AT" + std::string(kMiB, 'X') + "\r")}});
  const std::string junk = Junk(256 * 1024, 6);
  cases.push_back({"binary junk", {B(junk)}});
  return cases;
}

TEST_F(ServedModem, BadInputLeavesTheConnectionWorking) {
  for (const ServerCase& c : ServerCases()) {
    SCOPED_TRACE(c.name);
    auto client = Client();
    for (const Bytes& part : c.sends) {
      // The short pause after each part lets the server read it alone, so that an IAC really is
      // the last byte of a buffer.
      ASSERT_TRUE(client->Send(part));
      client->Settle(5ms);
    }
    // After a lone IAC, the first IAC of kRecover completes an escaped 0xFF and its NOP is plain
    // data; the second IAC NOP is then a whole command. The CR ends any open command line before
    // AT starts a new one.
    ASSERT_TRUE(client->Send(kRecover));
    EXPECT_TRUE(client->WaitData("OK\r\n", 3s)) << testing::PrintToString(client->Data());
    EXPECT_FALSE(client->Closed());
    client.reset();
    // The next client is served as the first was (the old one is gone).
    for (int i = 0; i < 100; ++i) {
      // DTR falls once the server has dropped the old client. The wait is at most 100 * 5 ms and
      // ends as soon as that is seen.
      if (!host.With([](sim::Exchange& ex) { return ex.FindModem("COM1")->Dtr(); })) break;
      std::this_thread::sleep_for(5ms);
    }
  }
}

// Telnet peers that answer every message could answer each other for ever, so a reply is due only
// to a refused request or a real change of state.
TEST_F(ServedModem, OptionAnswersNeverLoop) {
  struct Case {
    const char* name;
    Bytes send;
    Bytes answer;  // verb, option pairs
  };
  const Case cases[] = {
      {"unknown WILL refused", {IAC, WILL, 200}, {DONT, 200}},
      {"unknown DO refused", {IAC, DO, 200}, {WONT, 200}},
      {"asked twice, refused twice", {IAC, DO, 200, IAC, DO, 200}, {WONT, 200, WONT, 200}},
      {"echo is not for a serial port", {IAC, DO, 1}, {WONT, 1}},
      {"the server is no COM-PORT client", {IAC, DO, CPO}, {WONT, CPO}},
      {"refusals are not answered", {IAC, WONT, 200, IAC, DONT, 200}, {}},
      {"agreeing to an offer is silent", {IAC, DO, 0, IAC, WILL, 3}, {}},
      {"turning off what was on is confirmed", {IAC, DO, 0, IAC, DONT, 0}, {WONT, 0}},
  };
  for (const Case& c : cases) {
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.Settle(100ms);
    // This must be a copy, because Options() returns a reference to a string that goes on growing.
    // It holds what the server offers unasked, which is cut off before the comparison.
    const std::string offer = client.Options();
    ASSERT_TRUE(client.Send(c.send));
    // The full wait also catches an answer too many, not only a missing one.
    client.Settle(150ms);
    EXPECT_EQ(client.Options().substr(offer.size()), std::string(c.answer.begin(), c.answer.end()))
        << c.name;
  }
}

}  // namespace
}  // namespace simtest
