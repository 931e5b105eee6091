// TComThread: which handlers run, in which order, on which thread, and how
// delivery ends.
#include "tests/serial/serial_fixture.h"

namespace serial::testing {
namespace {

using testsupport::FakeDevice;
using testsupport::Pump;
using namespace win;

/// Assigns every handler slot of `port` to append its name to `calls`.
void RecordAll(TComPort& port, std::vector<std::string>& calls) {
  // This slot also receives the number of waiting bytes, so the shared one-argument recorder below
  // does not fit it.
  port.OnRxChar = [&calls](classlib::TObject*, int) { calls.push_back("RxChar"); };
  const auto record = [&calls](const char* name) {
    // The list is captured by reference. It must be declared before the port, since closing or
    // destroying a port can still run handlers.
    return [&calls, name](classlib::TObject*) { calls.push_back(name); };
  };
  port.OnTxEmpty = record("TxEmpty");
  port.OnBreak = record("Break");
  port.OnRing = record("Ring");
  port.OnCTS = record("CTS");
  port.OnDSR = record("DSR");
  port.OnRxFlag = record("RxFlag");
  port.OnRLSD = record("RLSD");
  port.OnError = record("Error");
  port.OnRx80Full = record("Rx80Full");
}

DWORD WatchMaskOf(const TComPort& port) {
  // A start value that no test expects, so a failed query cannot pass for the mask 0 of a port
  // that watches nothing.
  DWORD mask = 0xDEAD;
  EXPECT_TRUE(GetCommMask(port.Handle(), &mask));
  return mask;
}

/// Makes every one of the ten events happen on the device.
void TriggerAllEvents(TComPort& port, FakeDevice& device) {
  EXPECT_EQ(port.WriteText("ATZ\r\n", true), 5);  // the output queue runs empty
  // One report raises two events: the break flag leads to OnBreak, the framing flag to OnError.
  device.ReportLineError(CE_BREAK | CE_FRAME);
  device.SetModemStatus(MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
  // The event character among enough bytes to fill the queue past 80 percent.
  device.Deliver(std::string(3300, 'a') + "Z");
}

TEST_F(SerialTest, OneWakeUpCallsTheHandlersInTableOrder) {
  for (TSyncMethod method : {smSynchronize, smWindow}) {
    SCOPED_TRACE(method);
    std::vector<std::string> calls;
    TComPort port;
    port.SetSyncMethod(method);
    port.SetEventChar('Z');
    RecordAll(port, calls);
    port.Open();

    // The first byte's delivery waits for the main thread; what happens
    // meanwhile is reported by the next wait, as one wake-up.
    device_->Deliver("!");
    // Gives the event thread time to pick up the byte and block on its delivery. Without this, the
    // events triggered next could join the first wake-up and the expected list would change.
    Settle();
    TriggerAllEvents(port, *device_);
    EXPECT_TRUE(calls.empty());
    Pump(200);
    // The first RxChar belongs to "!", the other ten calls to the second wake-up. The order is
    // fixed and not that of the events: the bytes were delivered last, yet RxChar leads.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"RxChar", "RxChar", "TxEmpty", "Break", "Ring", "CTS",
                                        "DSR", "RxFlag", "RLSD", "Error", "Rx80Full"}));
    port.Close();
    // The modem lines are still on and bytes are unread. A line that is already on does not
    // change, so it would raise no event in the next pass.
    FreshDevice();
  }
}

TEST_F(SerialTest, BytesAndACtsChangeTogetherCallRxCharFirst) {
  std::vector<std::string> calls;
  TComPort port;
  RecordAll(port, calls);
  // Replaces the slot that RecordAll filled, so the count can be recorded as well.
  port.OnRxChar = [&](classlib::TObject* sender, int inQue) {
    EXPECT_EQ(sender, &port);
    calls.push_back("RxChar " + std::to_string(inQue));
    std::string text;
    // The guard matters for the second call, where the count is 0: ReadText refuses a zero count,
    // and an exception leaving the handler would end delivery before CTS.
    if (inQue > 0) port.ReadText(text, inQue, true);
  };
  port.Open();
  device_->Deliver("A");
  Settle();
  // These bytes arrive while the delivery for "A" is waiting. The count is taken when the delivery
  // runs, so the first call reports 1 + 3 = 4 bytes.
  device_->Deliver("TZ\r");
  device_->SetModemStatus(MS_CTS_ON);
  Pump(200);
  // The first delivery read all four bytes, so the second finds none waiting.
  EXPECT_EQ(calls, (std::vector<std::string>{"RxChar 4", "RxChar 0", "CTS"}));
  EXPECT_TRUE(port.ReadCTS());
  port.Close();
}

TEST_F(SerialTest, WatchedEventsDecideWhichHandlersRun) {
  struct Case {
    const char* name;
    TEvents events;
    DWORD mask;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no events: no thread", {}, 0, {}},
      {"receive only", {evRxChar}, EV_RXCHAR, {"RxChar"}},
      {"lines only",
       {evCTS, evDSR, evRLSD, evRing},
       EV_CTS | EV_DSR | EV_RLSD | EV_RING,
       {"Ring", "CTS", "DSR", "RLSD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    TComPort port;
    port.SetEventChar('Z');
    port.SetEvents(c.events);
    RecordAll(port, calls);
    port.Open();
    EXPECT_EQ(WatchMaskOf(port), c.mask);
    TriggerAllEvents(port, *device_);
    Pump(200);
    // The line case shows that the calls follow the fixed order and not the order of the set: Ring
    // is listed last in the events but is called first.
    EXPECT_EQ(calls, c.expected);
    port.Close();
    FreshDevice();
  }
}

TEST_F(SerialTest, EventsChangedWhileOpenApplyAtTheNextOpen) {
  std::vector<std::string> calls;
  TComPort port;
  RecordAll(port, calls);
  port.Open();
  port.SetEvents({evCTS});
  // The running thread keeps its old mask. 0x05FF is ten bits: the nine from 0x0001 to 0x0100 plus
  // EV_RX80FULL at 0x0400. Bit 0x0200 is not among them.
  EXPECT_EQ(WatchMaskOf(port), 0x05FFu);
  device_->Deliver("x");
  Pump(200);
  EXPECT_EQ(calls, std::vector<std::string>{"RxChar"});
  // Opening an open port closes it first, which starts a new thread with the new mask. The byte
  // "y" then calls no handler, as receiving is no longer watched.
  port.Open();
  EXPECT_EQ(WatchMaskOf(port), EV_CTS);
  device_->Deliver("y");
  device_->SetModemStatus(MS_CTS_ON);
  Pump(200);
  EXPECT_EQ(calls, (std::vector<std::string>{"RxChar", "CTS"}));
  port.Close();
}

TEST_F(SerialTest, EmptyReceiveSlotDoesNotAskForWaitingBytes) {
  // Asking for the waiting bytes clears the line-error state, which shows
  // whether the delivery asked.
  for (bool assigned : {false, true}) {
    SCOPED_TRACE(assigned);
    int received = 0, errors = 0;
    TComPort port;
    if (assigned) port.OnRxChar = [&](classlib::TObject*, int) { ++received; };
    port.OnError = [&](classlib::TObject*) { ++errors; };
    port.Open();
    device_->ReportLineError(CE_FRAME);
    device_->Deliver("data");
    Pump(200);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(received, assigned ? 1 : 0);
    DWORD flags = 0;
    ASSERT_TRUE(ClearCommError(port.Handle(), &flags, nullptr));
    // ClearCommError reports the error state and resets it. With the slot empty, this call is the
    // first to ask and still finds CE_FRAME; with a handler, the delivery has already taken it and
    // 0 is left.
    EXPECT_EQ(flags, assigned ? 0u : CE_FRAME);
    port.Close();
    FreshDevice();
  }
}

TEST_F(SerialTest, CloseServesADeliveryThatIsWaiting) {
  for (TSyncMethod method : {smSynchronize, smWindow}) {
    SCOPED_TRACE(method);
    std::vector<std::string> calls;
    TComPort port;
    port.SetSyncMethod(method);
    port.OnRxChar = [&](classlib::TObject*, int inQue) {
      calls.push_back("RxChar " + std::to_string(inQue) + (port.Connected() ? " open" : " closed"));
    };
    port.OnClose = [&](classlib::TObject*) { calls.push_back("Close"); };
    port.Open();
    device_->Deliver("RING\r\n");
    Settle();  // the delivery now waits for the main thread
    EXPECT_TRUE(calls.empty());
    // The waiting delivery needs this thread, and Close waits for the event thread. Close must
    // therefore run the delivery itself, or both would wait for ever. The handler still sees an
    // open port, and OnClose comes last.
    port.Close();
    EXPECT_EQ(calls, (std::vector<std::string>{"RxChar 6 open", "Close"}));
    EXPECT_FALSE(port.Connected());
  }
}

TEST_F(SerialTest, StoppingTheThreadEmptiesTheDriverQueues) {
  for (bool withThread : {true, false}) {
    SCOPED_TRACE(withThread);
    TComPort port;
    // Without events no thread is started, so closing skips the step that empties the queues.
    if (!withThread) port.SetEvents({});
    port.Open();
    port.Close();
    const std::vector<DWORD> purges = device_->Purges();
    // The emptiness test comes first because back() on an empty vector is undefined. The last
    // purge must carry exactly the two clear flags, with no abort flags.
    const bool purged = !purges.empty() && purges.back() == (PURGE_TXCLEAR | PURGE_RXCLEAR);
    EXPECT_EQ(purged, withThread);
    FreshDevice();
  }
}

TEST_F(SerialTest, WindowDeliveryAndDefaultMessages) {
  std::vector<std::string> calls;
  TComPort port;
  port.SetSyncMethod(smWindow);
  RecordAll(port, calls);
  // The window exists from Open to Close only: there is none before, and its handle is no longer
  // valid afterwards.
  EXPECT_EQ(port.NotificationWindow(), nullptr);
  port.Open();
  const HWND window = port.NotificationWindow();
  ASSERT_NE(window, nullptr);

  device_->Deliver("OK");
  Pump(200);
  EXPECT_EQ(calls, std::vector<std::string>{"RxChar"});

  // Message 1033 calls the handler of the bit it carries; everything else is
  // answered as the default window procedure answers it.
  EXPECT_EQ(SendMessageA(window, 1033, EV_RLSD, 0), 0);
  EXPECT_EQ(SendMessageA(window, 1033, 0x0200, 0), 0);  // no such event
  EXPECT_EQ(calls, (std::vector<std::string>{"RxChar", "RLSD"}));
  // 1033 is WM_USER + 9, so WM_USER + 8 and + 10 are its direct neighbours. They carry a valid
  // event bit, yet must not call the CTS handler.
  for (UINT msg : {WM_NULL, WM_TIMER, WM_USER + 8, WM_USER + 10, WM_APP}) {
    SCOPED_TRACE(msg);
    EXPECT_EQ(SendMessageA(window, msg, EV_CTS, 77), DefWindowProcA(window, msg, EV_CTS, 77));
  }
  EXPECT_EQ(calls.size(), 2u);

  port.Close();
  EXPECT_EQ(port.NotificationWindow(), nullptr);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(SerialTest, NoSyncRunsHandlersOnTheEventThread) {
  TComPort port;
  port.SetSyncMethod(smNone);
  std::vector<std::string> calls;
  DWORD handlerThread = 0;
  RecordAll(port, calls);
  port.OnRxChar = [&](classlib::TObject*, int inQue) {
    handlerThread = GetCurrentThreadId();
    calls.push_back("RxChar " + std::to_string(inQue));
  };
  port.Open();
  device_->Deliver("abc");
  Settle();  // no main-thread message processing at all
  device_->SetModemStatus(MS_DSR_ON);
  Settle();
  EXPECT_EQ(calls, (std::vector<std::string>{"RxChar 3", "DSR"}));
  // The start value 0 would also differ from this thread's id, so this check is needed to show
  // that the handler ran at all.
  EXPECT_NE(handlerThread, 0u);
  EXPECT_NE(handlerThread, GetCurrentThreadId());
  port.Close();
}

TEST_F(SerialTest, AFailingReceiveHandlerEndsDeliverySilently) {
  struct Case {
    const char* name;
    bool deviceFails;
    const char* error;
  };
  const Case cases[] = {
      // The device goes away under the handler: its read fails.
      {"device fails", true, "Operation aborted: 1167"},
      // The bytes were taken before the delivery ran: a read of 0 bytes.
      {"nothing left to read", false, "Range check error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::string error;
    TComPort port;
    int closes = 0;
    port.OnClose = [&](classlib::TObject*) { ++closes; };
    port.OnRxChar = [&](classlib::TObject*, int inQue) {
      ++calls;
      if (c.deviceFails) device_->Fail(ERROR_DEVICE_NOT_CONNECTED);
      std::string text;
      try {
        port.ReadText(text, inQue, true);
      } catch (const std::exception& e) {
        error = e.what();
        // The text is saved before the rethrow because the port reports the exception nowhere: no
        // message box appears and delivery just stops.
        throw;
      }
    };
    port.Open();
    device_->Deliver("CONNECT 9600\r\n");
    Settle();
    if (!c.deviceFails) {
      std::string taken;
      // Takes all 14 bytes while the delivery is waiting, so the handler is called with a count of
      // 0 and its read is refused.
      EXPECT_EQ(port.ReadText(taken, port.BytesWaiting(), true), 14);
    }
    Pump(200);
    EXPECT_EQ(error, c.error);
    // New bytes and a line change after the failure must reach no handler, so the call count stays
    // at 1. The port itself remains connected until it is closed.
    device_->Deliver("NO CARRIER\r\n");
    device_->SetModemStatus(MS_CTS_ON);
    Pump(200);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(backend_->MessageBoxes.empty());
    EXPECT_TRUE(port.Connected());
    port.Close();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(device_->IsOpen());
    FreshDevice();
  }
}

TEST_F(SerialTest, AHandlerCannotCloseItsOwnPort) {
  // Closing would join the event thread that waits for this very handler.
  for (TSyncMethod method : {smSynchronize, smWindow, smNone}) {
    SCOPED_TRACE(method);
    TComPort port;
    port.SetSyncMethod(method);
    std::string refused;
    port.OnCTS = [&](classlib::TObject*) {
      try {
        port.Close();
      } catch (const std::logic_error& e) {
        // Caught inside the handler, so the refusal does not escape and end delivery. With smNone
        // the handler runs on the event thread itself, which could not join itself either.
        refused = e.what();
      }
    };
    port.Open();
    device_->SetModemStatus(MS_CTS_ON);
    Pump(200);
    EXPECT_EQ(refused, "Cannot close the port from one of its own event handlers");
    EXPECT_TRUE(port.Connected());
    // The same call succeeds from outside a handler, so the earlier refusal leaves the port fully
    // closable.
    port.Close();
    EXPECT_FALSE(port.Connected());
    FreshDevice();
  }
}

}  // namespace
}  // namespace serial::testing
