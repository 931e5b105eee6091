// The socket layer on loopback, on every system (under Wine too): one shared
// file with a few per-system pieces below it, so each call is checked here.
#include "platform/net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

namespace net = platform::net;

// `v6` chooses the family that the text is checked against, so one text can be a literal in one
// case and not in another.
struct LiteralCase {
  const char* text;
  bool v6;
  bool literal;
};

class AddressLiteral : public testing::TestWithParam<LiteralCase> {};

TEST_P(AddressLiteral, TellsAddressesFromOtherText) {
  const LiteralCase& c = GetParam();
  EXPECT_EQ(net::IsAddressLiteral(c.text, c.v6), c.literal) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Net, AddressLiteral,
                         testing::Values(LiteralCase{"127.0.0.1", false, true},
                                         LiteralCase{"::1", true, true},
                                         LiteralCase{"::1", false, false},
                                         LiteralCase{"127.0.0.1", true, false},
                                         LiteralCase{"300.1.2.3", false, false},
                                         LiteralCase{"modem.example", false, false}));

TEST(Net, NumericLookupGivesTheAddressAndAsksNoResolver) {
  std::vector<net::Address> addresses;
  // The `true` allows numeric text only, so the name further down fails without a query and the
  // test needs no network.
  ASSERT_TRUE(net::Lookup("127.0.0.1", "2217", true, addresses));
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0].length, 16);  // an IPv4 socket address

  std::vector<net::Address> none;
  EXPECT_FALSE(net::Lookup("modem.example", "2217", true, none));
  EXPECT_TRUE(none.empty());
}

// Waits for `socket` to be readable (or writable); false after 5 s.
bool Ready(net::Poller& poller, net::Socket socket, bool write = false) {
  // A new watch for each call keeps the flags of an earlier wait from being taken for this one.
  net::Poller::Watch watch{socket, write};
  if (!poller.Wait(&watch, 1, 5000)) return false;
  // Wait also returns true when its time runs out, as the wake-up test shows, so the flag and not
  // the return value says whether the socket is ready.
  return write ? watch.writable : watch.readable;
}

net::Address Loopback(std::uint16_t port) {
  std::vector<net::Address> addresses;
  net::Lookup("127.0.0.1", std::to_string(port), true, addresses);
  // at() throws if the lookup gave nothing, so a connect never starts from a missing address.
  return addresses.at(0);
}

// A listener on a free loopback port, its number in `port`.
net::Socket Listen(std::uint16_t& port) {
  std::string why;
  // Port 0 lets the system pick a free port, which keeps test runs from clashing over a fixed
  // number.
  const net::Socket listener = net::ListenLoopback(0, port, why);
  // ASSERT cannot be used in a function that returns a value, so callers check for kNoSocket
  // themselves.
  EXPECT_NE(listener, net::kNoSocket) << why;
  EXPECT_NE(port, 0);
  return listener;
}

// Connects to `port` on loopback: how the connect ended, `socket` set.
net::Error Connect(std::uint16_t port, net::Socket& socket) {
  const net::Error started = net::StartConnect(Loopback(port), socket);
  // A connect may end at once or be left in progress. Only the second needs FinishConnect, here
  // with a limit of 5 s.
  return started == net::Error::kInProgress ? net::FinishConnect(socket, 5000) : started;
}

TEST(Net, LoopbackConnectionCarriesBytesBothWaysAndEnds) {
  net::Poller poller;
  ASSERT_TRUE(poller.Ok());
  std::uint16_t port = 0;
  const net::Socket listener = Listen(port);
  ASSERT_NE(listener, net::kNoSocket);

  net::Socket client = net::kNoSocket;
  ASSERT_EQ(Connect(port, client), net::Error::kNone);
  net::Tune(client, true);
  // A listener turns readable when a connection is waiting, so Accept has one to take.
  ASSERT_TRUE(Ready(poller, listener));
  const net::Socket server = net::Accept(listener);
  ASSERT_NE(server, net::kNoSocket);

  net::Error error = net::Error::kNone;
  char buffer[16] = {};
  // Nothing has been sent yet, so a blocking socket would hang here. -1 with kWouldBlock shows
  // that the accepted socket does not block.
  EXPECT_EQ(net::Receive(server, buffer, sizeof buffer, error), -1);
  EXPECT_EQ(error, net::Error::kWouldBlock);

  ASSERT_TRUE(Ready(poller, client, true));
  EXPECT_EQ(net::Send(client, "ATZ\r", 4, error), 4);
  ASSERT_TRUE(Ready(poller, server));
  // ASSERT, because the next line reads four bytes from the buffer.
  ASSERT_EQ(net::Receive(server, buffer, sizeof buffer, error), 4);
  EXPECT_EQ(std::string(buffer, 4), "ATZ\r");
  EXPECT_EQ(net::Send(server, "OK", 2, error), 2);
  ASSERT_TRUE(Ready(poller, client));
  ASSERT_EQ(net::Receive(client, buffer, sizeof buffer, error), 2);
  EXPECT_EQ(std::string(buffer, 2), "OK");

  // Ends one direction only. The server sees it as a Receive of 0, which differs from the -1 for
  // no data yet.
  net::ShutdownWrite(client);
  ASSERT_TRUE(Ready(poller, server));
  EXPECT_EQ(net::Receive(server, buffer, sizeof buffer, error), 0);

  net::Close(server);
  net::Close(client);
  net::Close(listener);
}

TEST(Net, ConnectToAClosedPortIsRefused) {
  std::uint16_t port = 0;
  const net::Socket listener = Listen(port);
  ASSERT_NE(listener, net::kNoSocket);
  // Opening and closing a listener yields a port number that was free a moment ago, so nothing
  // should answer on it.
  net::Close(listener);

  net::Socket client = net::kNoSocket;
  EXPECT_EQ(Connect(port, client), net::Error::kRefused);
  net::Close(client);
}

TEST(Net, ListeningOnATakenPortSaysWhere) {
  std::uint16_t port = 0;
  const net::Socket first = Listen(port);
  ASSERT_NE(first, net::kNoSocket);
  // A second variable keeps the taken number in `port`, which the expected message needs.
  std::uint16_t again = 0;
  std::string why;
  EXPECT_EQ(net::ListenLoopback(port, again, why), net::kNoSocket);
  EXPECT_EQ(why.rfind("127.0.0.1:" + std::to_string(port) + ": ", 0), 0u) << why;
  net::Close(first);
}

TEST(Net, WakeEndsTheNextWaitOnceAndIgnoresEmptyWatches) {
  net::Poller poller;
  ASSERT_TRUE(poller.Ok());
  // The flags start out true, so finding them false later proves that Wait clears them even for an
  // entry without a socket.
  net::Poller::Watch watch{net::kNoSocket, true, true, true};
  // Wake comes before any wait, so it must be remembered until the next one.
  poller.Wake();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(poller.Wait(&watch, 1, 10000));
  // Five seconds is half the limit of the wait: slack for a slow machine, yet clearly not a
  // timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(watch.readable);
  EXPECT_FALSE(watch.writable);
  // The wake-up was used up: the next wait runs to its limit.
  const auto again = std::chrono::steady_clock::now();
  ASSERT_TRUE(poller.Wait(&watch, 1, 50));
  // 40 for a wait of 50 allows for coarse system timers that end a little early.
  EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(40));
}

}  // namespace
