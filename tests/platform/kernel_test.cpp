// The platform kernel: virtual clock, events, threads, sent messages, timers,
// and the comm object over an in-process transport.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/win32.h"
#include "tests/support/mapped_port.h"

using namespace win;
namespace clk = platform::clock;

namespace {

struct ThreadArgs {
  HANDLE event;
  DWORD sleepMs;
  std::vector<std::uint64_t>* times;
};

DWORD SleepThenSignal(void* p) {
  auto* a = static_cast<ThreadArgs*>(p);
  Sleep(a->sleepMs);
  a->times->push_back(clk::NowMs());
  SetEvent(a->event);
  return 7;
}

TEST(VirtualClock, SleepJumpsAndThreadsInterleaveByDeadline) {
  clk::VirtualTimeScope scope(1000);
  const auto realStart = std::chrono::steady_clock::now();
  std::vector<std::uint64_t> times;
  HANDLE e1 = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE e2 = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ThreadArgs a1{e1, 30000, &times}, a2{e2, 10000, &times};
  HANDLE t1 = CreateThread(nullptr, 0, SleepThenSignal, &a1, 0, nullptr);
  HANDLE t2 = CreateThread(nullptr, 0, SleepThenSignal, &a2, 0, nullptr);
  HANDLE both[] = {e1, e2};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(clk::NowMs(), 11000u);
  EXPECT_EQ(WaitForSingleObject(e1, 5000), WAIT_TIMEOUT);
  EXPECT_EQ(clk::NowMs(), 16000u);
  EXPECT_EQ(WaitForSingleObject(t1, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t2, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t1, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(times, (std::vector<std::uint64_t>{11000, 31000}));
  Sleep(600000);
  EXPECT_EQ(clk::NowMs(), 631000u);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2));
  for (HANDLE h : {e1, e2, t1, t2}) CloseHandle(h);
}

TEST(Events, AutoResetWakesOneAndInvalidHandlesFail) {
  clk::VirtualTimeScope scope;
  HANDLE e = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

LRESULT RecordProc(HWND w, UINT msg, WPARAM wp, LPARAM) {
  auto* log = static_cast<std::vector<std::string>*>(GetWindowUserData(w));
  log->push_back(std::to_string(msg) + ":" + std::to_string(wp) + "@" +
                 std::to_string(clk::NowMs()));
  return static_cast<LRESULT>(wp * 2);
}

struct SendArgs {
  HWND window;
  LRESULT result;
};

DWORD SendFromThread(void* p) {
  auto* a = static_cast<SendArgs*>(p);
  Sleep(5);
  a->result = SendMessageA(a->window, WM_USER + 9, 21, 0);
  return 0;
}

TEST(Messages, SentMessageWaitsUntilOwnerServesIt) {
  clk::VirtualTimeScope scope;
  std::vector<std::string> log;
  HWND w = CreateMessageWindow(RecordProc, &log);
  SendArgs args{w, 0};
  HANDLE t = CreateThread(nullptr, 0, SendFromThread, &args, 0, nullptr);
  Sleep(100);  // not serving messages: the sender waits
  EXPECT_TRUE(log.empty());
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // serves the sent message
  EXPECT_EQ(log, (std::vector<std::string>{"1033:21@100"}));
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(args.result, 42);
  CloseHandle(t);
  DestroyWindow(w);
}

TEST(Messages, TimersFireThroughTheQueueAndWakeMessageWaits) {
  clk::VirtualTimeScope scope;
  std::vector<std::string> log;
  HWND w = CreateMessageWindow(RecordProc, &log);
  SetTimer(w, 3, 1500, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageA(&msg);
  Sleep(3000);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // one WM_TIMER however late
  DispatchMessageA(&msg);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(KillTimer(w, 3));
  EXPECT_EQ(log, (std::vector<std::string>{"275:3@1500", "275:3@4500"}));
  DestroyWindow(w);
}

// A loopback-style transport: what is written comes back as input.
class EchoTransport : public platform::Transport {
 public:
  DWORD Start(platform::CommSink* sink) override {
    sink_ = sink;
    sink_->ModemStatusChanged(MS_CTS_ON | MS_DSR_ON);
    return 0;
  }
  DWORD Configure(const DCB& dcb) override {
    baud = dcb.BaudRate;
    return 0;
  }
  DWORD SetControlLines(bool dtr, bool rts) override {
    lines.push_back(std::string(dtr ? "D" : "d") + (rts ? "R" : "r"));
    return 0;
  }
  DWORD SetBreak(bool) override { return 0; }
  std::size_t Transmit(const std::uint8_t* data, std::size_t size, DWORD&) override {
    sink_->Received(data, size);
    return size;
  }
  DWORD ReadModemStatus(DWORD& s) override {
    s = MS_CTS_ON | MS_DSR_ON;
    return 0;
  }
  DWORD Purge(DWORD) override { return 0; }
  void Stop() override {}
  platform::CommSink* sink_ = nullptr;
  DWORD baud = 0;
  std::vector<std::string> lines;
};

TEST(Comm, OverlappedEchoEventsAndExclusiveOpen) {
  clk::VirtualTimeScope scope;
  EchoTransport* echo = nullptr;
  platform::RegisterDevice("\\\\.\\COM7", [&] {
    auto t = std::make_unique<EchoTransport>();
    echo = t.get();
    return t;
  });
  HANDLE h = CreateFileA("\\\\.\\com7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileA("\\\\.\\COM7", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 19200;
  dcb.ByteSize = 8;
  dcb.Flags = DCB_fBinary | (DTR_CONTROL_ENABLE << DCB_fDtrControlShift);
  ASSERT_TRUE(SetCommState(h, &dcb));
  EXPECT_EQ(echo->baud, 19200u);
  EXPECT_TRUE(EscapeCommFunction(h, SETRTS));
  EXPECT_EQ(echo->lines, (std::vector<std::string>{"Dr", "DR"}));
  COMMTIMEOUTS to{MAXDWORD, 0, 0, 100, 1000};
  ASSERT_TRUE(SetCommTimeouts(h, &to));
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR | EV_TXEMPTY | EV_CTS));

  OVERLAPPED ev{};
  ev.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  DWORD mask = 0;
  EXPECT_FALSE(WaitCommEvent(h, &mask, &ev));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  DWORD n = 0;
  EXPECT_FALSE(GetOverlappedResult(h, &ev, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

  OVERLAPPED wr{};
  wr.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(WriteFile(h, "AT\r\n", 4, &n, &wr));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(WaitForSingleObject(ev.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(h, &ev, &n, FALSE));
  EXPECT_EQ(mask, EV_RXCHAR);  // TXEMPTY came after the wait completed: kept for the next one
  EXPECT_TRUE(WaitCommEvent(h, &mask, &ev));
  EXPECT_EQ(mask, EV_TXEMPTY);

  COMSTAT st{};
  DWORD errors = 0;
  ASSERT_TRUE(ClearCommError(h, &errors, &st));
  EXPECT_EQ(st.cbInQue, 4u);
  char buf[8] = {};
  OVERLAPPED rd{};
  rd.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(ReadFile(h, buf, 8, &n, &rd));  // immediate mode: what is there
  EXPECT_EQ(std::string(buf, n), "AT\r\n");
  DWORD modem = 0;
  EXPECT_TRUE(GetCommModemStatus(h, &modem));
  EXPECT_EQ(modem, MS_CTS_ON | MS_DSR_ON);

  // A pending wait ends when the mask changes, and once the handle closes
  // everything fails with the invalid-handle number.
  EXPECT_FALSE(WaitCommEvent(h, &mask, &ev));
  EXPECT_TRUE(SetCommMask(h, 0));
  EXPECT_TRUE(GetOverlappedResult(h, &ev, &n, TRUE));
  EXPECT_EQ(mask, 0u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, &wr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(GetCommModemStatus(INVALID_HANDLE_VALUE, &modem));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  h = CreateFileA("\\\\.\\COM7", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);  // free again
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  for (HANDLE e : {ev.hEvent, wr.hEvent, rd.hEvent}) CloseHandle(e);
  platform::UnregisterDevice("\\\\.\\COM7");
}

TEST(Comm, UnknownNamesAndMissingDevices) {
  EXPECT_EQ(CreateFileA("COM1", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  {
    const testsupport::MappedPort map(12, "/nonexistent/modemprobe-tty");
    EXPECT_EQ(platform::ResolveDevice("\\\\.\\COM12"), "/nonexistent/modemprobe-tty");
    EXPECT_EQ(CreateFileA("\\\\.\\COM12", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
  // Resolved, never opened: the machine's own port.
  EXPECT_EQ(platform::ResolveDevice("\\\\.\\COM3"), platform::DefaultSerialDevice(3));
}

}  // namespace
