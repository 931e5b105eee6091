// The simulated exchange behind comm handles, on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/win32.h"
#include "sim/sim_device.h"

namespace {

using namespace win;

// `name` must be one that FindPersonality knows, because the result is dereferenced at once. The
// caller gets its own copy.
sim::Personality P(const char* name) { return *sim::FindPersonality(name); }

struct SimPorts : testing::Test {
  // First member, so virtual time is in force before the exchange is built and until after it is
  // gone.
  platform::clock::VirtualTimeScope clock{0};
  sim::SimExchange host;

  SimPorts() {
    host.With([](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber);
      ex.AddModem("COM5", P("standard"), "500");
      ex.AddModem("COM6", P("standard"), "600");
      return 0;
    });
    // The factory keeps `this` and a pointer to a string literal, so both are still valid when a
    // later CreateFileA calls it.
    for (const char* n : {"COM5", "COM6"})
      platform::RegisterDevice(std::string("\\\\.\\") + n,
                               [this, n] { return host.MakeTransport(n); });
  }
  ~SimPorts() override {
    // COM9 is registered by one test only, but is removed here as well. All factories must go
    // before `host` does, since they refer to it.
    for (const char* n : {"COM5", "COM6", "COM9"})
      platform::UnregisterDevice(std::string("\\\\.\\") + n);
  }

  // Gives a port with DTR and RTS raised, without which the modem would neither take commands nor
  // send its answers.
  HANDLE Open(const char* name) {
    HANDLE h = CreateFileA((std::string("\\\\.\\") + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << name << " error " << GetLastError();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The modem reports this rate in its CONNECT 19200.
    dcb.BaudRate = 19200;
    dcb.ByteSize = 8;
    dcb.Flags = DCB_fBinary | (DTR_CONTROL_ENABLE << DCB_fDtrControlShift) |
                (RTS_CONTROL_ENABLE << DCB_fRtsControlShift);
    EXPECT_TRUE(SetCommState(h, &dcb));
    // MAXDWORD with two zeros makes a read return at once with whatever has arrived, even nothing,
    // so Read never waits and tests move time with Sleep.
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
    EXPECT_TRUE(SetCommTimeouts(h, &t));
    return h;
  }
  // Returns void because the ASSERT macros need that; a failure leaves this helper, not the test.
  static void Write(HANDLE h, const std::string& s) {
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr));
    ASSERT_EQ(n, s.size());
  }
  static std::string Read(HANDLE h) {
    char buf[2048];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    return std::string(buf, n);
  }
  static DWORD Status(HANDLE h) {
    DWORD s = 0;
    EXPECT_TRUE(GetCommModemStatus(h, &s));
    return s;
  }
};

TEST_F(SimPorts, CommandsAndRtsFlowControl) {
  HANDLE h = Open("COM5");
  EXPECT_EQ(Status(h), MS_CTS_ON | MS_DSR_ON);
  Write(h, "AT V1\r\n");
  Sleep(100);
  EXPECT_EQ(Read(h), "\r\nOK\r\n");

  ASSERT_TRUE(EscapeCommFunction(h, CLRRTS));
  Write(h, "AT I3\r\n");
  Sleep(1000);
  EXPECT_EQ(Read(h), "") << "held while RTS is low";
  ASSERT_TRUE(EscapeCommFunction(h, SETRTS));
  // One virtual millisecond gives the released output time to reach the port.
  Sleep(1);
  EXPECT_EQ(Read(h), "\r\nSIM-33600 data/fax modem\r\n\r\nOK\r\n");
  CloseHandle(h);
}

TEST_F(SimPorts, CallToTheServiceRunsOnVirtualTime) {
  // steady_clock is real time here; the last check uses it to show that 15 virtual seconds are not
  // really waited for.
  const auto realStart = std::chrono::steady_clock::now();
  HANDLE h = Open("COM5");
  Write(h, "ATDT 1-555-555-0100\r\n");
  Sleep(15000);
  EXPECT_EQ(Read(h), "\r\nCONNECT 19200\r\nWelcome");
  EXPECT_EQ(Status(h) & MS_RLSD_ON, MS_RLSD_ON);
  EXPECT_EQ(host.With([](sim::Exchange& ex) { return ex.Calls().size(); }), 1u);

  // Closing the port drops DTR; with &D2 the modem hangs up.
  CloseHandle(h);
  // The hang-up is seen by the modem only as time passes, so the call is counted after a short
  // wait.
  Sleep(100);
  EXPECT_EQ(host.With([](sim::Exchange& ex) { return ex.Calls().size(); }), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
}

TEST_F(SimPorts, RingEventsReachTheAnsweringPort) {
  HANDLE caller = Open("COM5");
  HANDLE callee = Open("COM6");
  Write(callee, "AT S0=2\r\n");
  Sleep(100);
  // Reads the OK away, so the final read holds only what the call produced.
  ASSERT_EQ(Read(callee), "\r\nOK\r\n");
  // Set before dialling, so that the first ring cannot come while no event is asked for.
  ASSERT_TRUE(SetCommMask(callee, EV_RING | EV_RLSD));

  Write(caller, "ATDT600\r\n");
  // No virtual time passes between the write and this line, so the times below count from the CR.
  const std::uint64_t t0 = platform::clock::NowMs();
  std::vector<std::pair<DWORD, std::uint64_t>> events;
  while (events.size() < 3) {
    OVERLAPPED ov{};
    // Each wait gets its own manual-reset event, not signalled at first, so a finished wait cannot
    // complete the next one.
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD mask = 0, n = 0;
    if (!WaitCommEvent(callee, &mask, &ov)) {
      ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
      // TRUE blocks until the event comes, which also keeps `ov` and `mask` alive for as long as
      // the pending wait may write to them.
      ASSERT_TRUE(GetOverlappedResult(callee, &ov, &n, TRUE));
    }
    CloseHandle(ov.hEvent);
    events.emplace_back(mask, platform::clock::NowMs() - t0);
  }
  // The command runs 20 ms after its CR, dialling takes 1.3 s, the first ring
  // comes 1 s later, the second 6 s after it, the carrier 5 s after that.
  EXPECT_EQ(events[0], std::make_pair(DWORD{EV_RING}, std::uint64_t{2320}));
  EXPECT_EQ(events[1], std::make_pair(DWORD{EV_RING}, std::uint64_t{8320}));
  EXPECT_EQ(events[2], std::make_pair(DWORD{EV_RLSD}, std::uint64_t{13320}));
  EXPECT_EQ(Read(callee), "\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 19200\r\n");
  CloseHandle(caller);
  CloseHandle(callee);
}

TEST_F(SimPorts, UnknownModemCannotBeOpened) {
  // The device name is registered but the exchange has no such modem, so the open fails in the
  // transport and not in the name lookup.
  platform::RegisterDevice("\\\\.\\COM9", [this] { return host.MakeTransport("COM9"); });
  HANDLE h = CreateFileA("\\\\.\\COM9", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SimPorts, PowerCycleDropsTheLinesThePortSees) {
  HANDLE h = Open("COM5");
  ASSERT_TRUE(SetCommMask(h, EV_DSR | EV_CTS));
  host.With([](sim::Exchange& ex) {
    ex.FindModem("COM5")->PowerCycle(2000);
    return 0;
  });
  Sleep(10);
  EXPECT_EQ(Status(h), 0u);
  // With the 10 ms before it this makes 2010 ms, just past the 2000 ms the modem is off.
  Sleep(2000);
  EXPECT_EQ(Status(h), MS_CTS_ON | MS_DSR_ON);
  CloseHandle(h);
}

}  // namespace
