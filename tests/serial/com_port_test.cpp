// TComPort on the main thread: settings, open and close, reads and writes,
// pending operations and failure messages.
#include "tests/serial/serial_fixture.h"

namespace serial::testing {
namespace {

using testsupport::FakeDevice;
using namespace win;

// Asks the driver itself through the port's handle, so a test sees what the device holds and not
// what the component has stored. The port must be open. A failed query is recorded without ending
// the test, and the caller then gets the zero-initialised record.
COMMTIMEOUTS DeviceTimeouts(const TComPort& port) {
  COMMTIMEOUTS t{};
  EXPECT_TRUE(GetCommTimeouts(port.Handle(), &t));
  return t;
}

TEST_F(SerialTest, OpenAppliesTheStoredFormSettings) {
  TComPort port;
  ApplyFormSettings(port);
  int opens = 0;
  port.OnOpen = [&](classlib::TObject* sender) {
    EXPECT_EQ(sender, &port);
    ++opens;
  };
  port.Open();
  ASSERT_TRUE(port.Connected());
  EXPECT_EQ(opens, 1);
  // Open writes the line settings as one record, however many setters ran while the port was
  // closed. ASSERT stops here on a mismatch because the checks below read that record.
  ASSERT_EQ(device_->Configurations().size(), 1u);
  const DCB dcb = device_->LastConfiguration();
  EXPECT_EQ(dcb.DCBlength, 28u);
  EXPECT_EQ(dcb.BaudRate, 9600u);
  // 0x1011 is binary mode (0x0001) plus DTR enabled (0x0010) plus RTS enabled (0x1000). The other
  // tests take this word as their baseline.
  EXPECT_EQ(dcb.Flags, 0x1011u);
  // Both limits are a quarter of the read buffer: 1024 / 4 = 256.
  EXPECT_EQ(dcb.XonLim, 256);
  EXPECT_EQ(dcb.XoffLim, 256);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.XonChar, 17);
  EXPECT_EQ(dcb.XoffChar, 19);
  EXPECT_EQ(dcb.ErrorChar, 0);
  EXPECT_EQ(dcb.EofChar, 0);
  EXPECT_EQ(dcb.EvtChar, 0);
  EXPECT_EQ(device_->CurrentLines(), (FakeDevice::Lines{true, true}));
  const COMMTIMEOUTS t = DeviceTimeouts(port);
  // An interval of MAXDWORD with both read totals at 0 makes a read return at once with the bytes
  // already received. Writes get 100 ms for each byte plus 1000 ms, so 4 bytes may take up to 1400
  // ms.
  EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 100u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 1000u);
  port.Close();
}

TEST_F(SerialTest, LineSettingsRecordFollowsEverySetting) {
  struct Case {
    const char* name;
    std::function<void(TComPort&)> set;
    DWORD flags;  // expected flags word (form settings give 0x1011)
    std::function<void(const DCB&)> check;
  };
  const Case cases[] = {
      {"parity check, even",
       [](TComPort& p) {
         // Checking and the kind of parity are stored apart: SetCheck adds 0x0002 to the flags
         // word (0x1011 becomes 0x1013), while SetBits goes to the record's Parity byte.
         p.Parity().SetCheck(true);
         p.Parity().SetBits(prEven);
       },
       0x1013, [](const DCB& d) { EXPECT_EQ(d.Parity, EVENPARITY); }},
      {"CTS and DSR output flow",
       [](TComPort& p) {
         // CTS flow is bit 0x0004 and DSR flow is 0x0008, so 0x1011 + 0x000C = 0x101D.
         p.FlowControl().SetOutCtsFlow(true);
         p.FlowControl().SetOutDsrFlow(true);
       },
       0x101D, nullptr},
      {"DTR handshake, RTS toggle",
       [](TComPort& p) {
         // Each control is a two-bit field, not a single flag: handshake is 2 in the DTR field
         // (0x0020) and toggle is 3 in the RTS field (0x3000). With binary mode that makes 0x3021;
         // the old enable bits must be replaced, not added to.
         p.FlowControl().SetControlDtr(dtrHandshake);
         p.FlowControl().SetControlRts(rtsToggle);
       },
       0x3021, nullptr},
      {"DTR and RTS held low",
       [](TComPort& p) {
         // Disable is 0 in both fields, so just the binary bit is left.
         p.FlowControl().SetControlDtr(dtrDisable);
         p.FlowControl().SetControlRts(rtsDisable);
       },
       0x0001, nullptr},
      {"Xon/Xoff both ways",
       [](TComPort& p) {
         // Output control is 0x0100 and input control 0x0200, together 0x0300 on top of 0x1011.
         p.FlowControl().SetXonXoffOut(true);
         p.FlowControl().SetXonXoffIn(true);
       },
       0x1311, nullptr},
      {"replace with '?'",
       [](TComPort& p) {
         // Replacement sets bit 0x0400 and lets the character through to ErrorChar. The next case
         // sets the character alone and expects 0 there, so a stored character has no effect until
         // replacement is on.
         p.Parity().SetReplace(true);
         p.Parity().SetReplaceChar('?');
       },
       0x1411, [](const DCB& d) { EXPECT_EQ(d.ErrorChar, '?'); }},
      {"replace char without replace", [](TComPort& p) { p.Parity().SetReplaceChar('?'); }, 0x1011,
       [](const DCB& d) { EXPECT_EQ(d.ErrorChar, 0); }},
      {"discard null", [](TComPort& p) { p.SetDiscardNull(true); }, 0x1811, nullptr},
      {"7 data bits, 2 stop bits, mark",
       [](TComPort& p) {
         // Data bits, stop bits and parity kind have their own bytes in the record, so the flags
         // word stays at 0x1011. Mark parity is passed on even though parity checking is off.
         p.SetDataBits(dbSeven);
         p.SetStopBits(sbTwoStopBits);
         p.Parity().SetBits(prMark);
       },
       0x1011,
       [](const DCB& d) {
         EXPECT_EQ(d.ByteSize, 7);
         EXPECT_EQ(d.StopBits, TWOSTOPBITS);
         EXPECT_EQ(d.Parity, MARKPARITY);
       }},
      {"115200 baud, event char",
       [](TComPort& p) {
         p.SetBaudRate(br115200);
         p.SetEventChar('Z');
       },
       0x1011,
       [](const DCB& d) {
         EXPECT_EQ(d.BaudRate, 115200u);
         EXPECT_EQ(d.EvtChar, 'Z');
       }},
      {"110 baud, 5 data bits",
       [](TComPort& p) {
         p.SetBaudRate(br110);
         p.SetDataBits(dbFive);
       },
       0x1011,
       [](const DCB& d) {
         EXPECT_EQ(d.BaudRate, 110u);
         EXPECT_EQ(d.ByteSize, 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TComPort port;
    ApplyFormSettings(port);
    // Counted per case because the device is shared by the whole table and keeps the records of
    // earlier cases.
    const std::size_t records = device_->Configurations().size();
    c.set(port);  // while closed: stored only
    EXPECT_EQ(device_->Configurations().size(), records);
    port.Open();
    EXPECT_EQ(device_->Configurations().size(), records + 1);
    const DCB dcb = device_->LastConfiguration();
    EXPECT_EQ(dcb.Flags, c.flags);
    // Cases that show up in the flags word alone have no check; calling an empty std::function
    // would throw.
    if (c.check) c.check(dcb);
    port.Close();
  }
}

TEST_F(SerialTest, SettersReapplyLineSettingsOnlyOnChange) {
  struct Case {
    const char* name;
    std::function<void(TComPort&)> set;
    // How many line-settings records the device should receive from the setters, not counting the
    // one Open wrote.
    std::size_t newRecords;
  };
  const Case cases[] = {
      {"same baud rate", [](TComPort& p) { p.SetBaudRate(br9600); }, 0},
      {"same DTR control", [](TComPort& p) { p.FlowControl().SetControlDtr(dtrEnable); }, 0},
      {"same parity", [](TComPort& p) { p.Parity().SetBits(prNone); }, 0},
      {"same stop bits and data bits",
       [](TComPort& p) {
         p.SetStopBits(sbOneStopBit);
         p.SetDataBits(dbEight);
       },
       0},
      {"same buffer size and time-out",
       [](TComPort& p) {
         // Both values are already in force from the form settings, so the setters have nothing to
         // pass on.
         p.SetReadBufSize(1024);
         p.Timeouts().SetWriteTotalConstant(1000);
       },
       0},
      {"new baud rate", [](TComPort& p) { p.SetBaudRate(br19200); }, 1},
      {"new parity, twice the same",
       [](TComPort& p) {
         // The first call stores prOdd and writes a record; the second finds the same value and
         // writes none, so two calls give one record.
         p.Parity().SetBits(prOdd);
         p.Parity().SetBits(prOdd);
       },
       1},
      {"new event char and discard null",
       [](TComPort& p) {
         // Changes on an open port are not gathered up: two different settings mean two complete
         // records.
         p.SetEventChar(13);
         p.SetDiscardNull(true);
       },
       2},
      {"a time-out is not a line setting", [](TComPort& p) { p.Timeouts().SetReadInterval(20); },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TComPort port;
    ApplyFormSettings(port);
    port.Open();
    const std::size_t before = device_->Configurations().size();
    c.set(port);
    EXPECT_EQ(device_->Configurations().size() - before, c.newRecords);
    port.Close();
  }
}

TEST_F(SerialTest, DtrAndRtsFollowTheirControlsAtOnce) {
  TComPort port;
  ApplyFormSettings(port);
  port.Open();
  // The record written for a DTR change carries the RTS control as well, so RTS keeps its level
  // while DTR drops.
  port.FlowControl().SetControlDtr(dtrDisable);
  EXPECT_EQ(device_->CurrentLines(), (FakeDevice::Lines{false, true}));
  port.FlowControl().SetControlRts(rtsDisable);
  EXPECT_EQ(device_->CurrentLines(), (FakeDevice::Lines{false, false}));
  port.FlowControl().SetControlDtr(dtrEnable);
  EXPECT_EQ(device_->CurrentLines(), (FakeDevice::Lines{true, false}));

  // SwitchRts acts on the line only; the next line-settings write restores
  // RTS from ControlRts.
  port.SwitchRts(true);
  EXPECT_EQ(device_->CurrentLines(), (FakeDevice::Lines{true, true}));
  EXPECT_EQ(port.FlowControl().ControlRts(), rtsDisable);
  port.SetBaudRate(br38400);
  EXPECT_EQ(device_->CurrentLines(), (FakeDevice::Lines{true, false}));
  port.Close();
}

TEST_F(SerialTest, TimeoutsPassMinusOneAsMaxdwordAndRefuseBelow) {
  TComPort port;
  port.Open();
  port.Timeouts().SetReadTotalConstant(250);
  // -1 is the one negative value accepted; as an unsigned 32-bit number it is MAXDWORD. From -2
  // downwards the setter raises a range error.
  port.Timeouts().SetWriteTotalMultiplier(-1);
  COMMTIMEOUTS t = DeviceTimeouts(port);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 250u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, MAXDWORD);

  EXPECT_THROW(port.Timeouts().SetReadInterval(-2), classlib::ERangeError);
  EXPECT_THROW(port.Timeouts().SetWriteTotalConstant(-1000), classlib::ERangeError);
  // A refused value must leave no trace: the getters still give the defaults -1 and 1000, and the
  // driver still holds the matching time-outs.
  EXPECT_EQ(port.Timeouts().ReadInterval(), -1);
  EXPECT_EQ(port.Timeouts().WriteTotalConstant(), 1000);
  t = DeviceTimeouts(port);
  EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 1000u);
  port.Close();

  // Refused on a closed port too, so that no later Open can fail on it.
  EXPECT_THROW(port.Timeouts().SetReadTotalMultiplier(-2), classlib::ERangeError);
  EXPECT_EQ(port.Timeouts().ReadTotalMultiplier(), 0);
  EXPECT_NO_THROW(port.Open());
  port.Close();
}

TEST_F(SerialTest, ReadBufSizeReachesXonLimitsOnlyWithTheNextLineSettings) {
  TComPort port;
  ApplyFormSettings(port);
  port.Open();
  const std::size_t records = device_->Configurations().size();
  port.SetReadBufSize(4096);
  // The new size writes no line-settings record, so the device goes on with 1024 / 4 = 256. The
  // next setting that does write one brings in 4096 / 4 = 1024.
  EXPECT_EQ(device_->Configurations().size(), records);
  EXPECT_EQ(device_->LastConfiguration().XonLim, 256);

  port.SetBaudRate(br19200);
  EXPECT_EQ(device_->LastConfiguration().XonLim, 1024);
  EXPECT_EQ(device_->LastConfiguration().XoffLim, 1024);

  port.SetBaudRate(br9600);
  // The size is changed last, so the limit of 2048 / 4 = 512 can come from nothing but the record
  // that reopening writes.
  port.SetReadBufSize(2048);
  port.Close();
  port.Open();
  EXPECT_EQ(device_->LastConfiguration().XonLim, 512);
  port.Close();

  // The limits are 16-bit fields, which bounds the buffer size: 262144 / 4 = 65536 no longer fits,
  // while 262143 / 4 rounds down to 65535. The refused size is not stored.
  EXPECT_THROW(port.SetReadBufSize(262144), classlib::ERangeError);
  EXPECT_EQ(port.ReadBufSize(), 2048u);
  port.SetReadBufSize(262143);
  port.Open();
  EXPECT_EQ(device_->LastConfiguration().XonLim, 65535);
  port.Close();
}

// A program's own wording of the two failures that differ between programs;
// a brace that names no field stays as written.
const TComPortTexts kOwnTexts{.openFailed = "open {device}: {error} ({x})",
                              .setQueuesFailed = "queues {error}{"};

TEST_F(SerialTest, BufferSizesCallSetupCommWithTheTextsGiven) {
  // A failed device makes every call that reaches it observable.
  struct Case {
    TComPortTexts texts;
    // For kOwnTexts, "queues {error}{" becomes "queues 31{": the named field is filled in and the
    // lone brace is kept.
    const char* expected;
  };
  const Case cases[] = {
      {TComPortTexts{}, "Unable to set com state error code: 31"},
      {kOwnTexts, "queues 31{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TComPort port(nullptr, c.texts);
    port.Open();
    // The device has to fail after Open, or Open itself would raise the error. ERROR_GEN_FAILURE
    // is the 31 in the messages.
    device_->Fail(ERROR_GEN_FAILURE);
    // 1024 is the size already in force, so the setter makes no driver call and there is no error
    // even on a failed device. The change to 4096 does reach it.
    EXPECT_EQ(ComPortError([&] { port.SetReadBufSize(1024); }), "");
    EXPECT_EQ(ComPortError([&] { port.SetReadBufSize(4096); }), c.expected);
    EXPECT_EQ(port.ReadBufSize(), 4096u);  // stored; the port stays open
    EXPECT_EQ(ComPortError([&] { port.SetWriteBufSize(512); }), c.expected);
    // The caller's texts do not cover this message, so both cases expect the same wording; failed
    // time-outs share it.
    EXPECT_EQ(ComPortError([&] { port.SetBaudRate(br2400); }), "Unable to set com state: 31");
    EXPECT_EQ(ComPortError([&] { port.Timeouts().SetReadInterval(5); }),
              "Unable to set com state: 31");
    EXPECT_TRUE(port.Connected());
    port.Close();
    EXPECT_FALSE(device_->IsOpen());
  }
}

TEST_F(SerialTest, OpenFailureUsesTheTextsGivenAndNamesARefusedDevice) {
  const std::string com3 = "\\\\.\\COM3";
  // The table needs two causes of failure: COM3 does not exist (error 2), and COM1 is already open
  // elsewhere (error 5, access denied).
  FakeDevice::RegisterAbsent(com3);
  const std::string held = platform::ResolveDevice(kCom1);
  // An empty name here would equal the value expected when no device is named, and the COM1 cases
  // would then prove nothing.
  ASSERT_FALSE(held.empty());
  struct Case {
    TComPortTexts texts;
    TPortType port;
    const char* expected;
    std::string refusedDevice;  // only a device in use (error 5) is named
  };
  const Case cases[] = {
      {TComPortTexts{}, COM3, "Unable to open \\\\.\\COM3(Error: 2)", ""},
      {kOwnTexts, COM3, "open \\\\.\\COM3: 2 ({x})", ""},
      {TComPortTexts{}, COM1, "Unable to open \\\\.\\COM1(Error: 5)", held},
      {kOwnTexts, COM1, "open \\\\.\\COM1: 5 ({x})", held},
  };
  TComPort holder;  // holds COM1, so a second open is denied
  holder.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TComPort port(nullptr, c.texts);
    port.SetPort(c.port);
    int opens = 0;
    port.OnOpen = [&](classlib::TObject*) { ++opens; };
    try {
      port.Open();
      // Records the failure and goes on. An assertion that returns would skip the clean-up at the
      // end and leave COM3 registered as absent.
      ADD_FAILURE() << "opened";
    } catch (const EComPort& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
      EXPECT_EQ(e.RefusedDevice(), c.refusedDevice);
    }
    EXPECT_FALSE(port.Connected());
    // A failed open must leave the same state as a closed port: no handle, not connected, and no
    // OnOpen call.
    EXPECT_EQ(port.Handle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(opens, 0);
  }
  EXPECT_TRUE(holder.Connected());
  holder.Close();
  platform::UnregisterDevice(com3);
}

TEST_F(SerialTest, OpenThatCannotApplySettingsEndsClosed) {
  // The device can still be opened but rejects its line settings with error 87. Open therefore has
  // to close the device it has just opened, and must do so without calling OnOpen or OnClose.
  device_->SetConfigureError(ERROR_INVALID_PARAMETER);
  TComPort port;
  int events = 0;
  port.OnOpen = [&](classlib::TObject*) { ++events; };
  port.OnClose = [&](classlib::TObject*) { ++events; };
  EXPECT_EQ(ComPortError([&] { port.Open(); }), "Unable to set com state: 87");
  EXPECT_FALSE(port.Connected());
  EXPECT_FALSE(device_->IsOpen());
  EXPECT_EQ(events, 0);

  // The same object opens normally once the device accepts settings, so the failed attempt leaves
  // nothing behind that blocks a retry.
  device_->SetConfigureError(0);
  port.Open();
  EXPECT_TRUE(port.Connected());
  port.Close();
}

TEST_F(SerialTest, EveryOperationOnAClosedPortFailsWithInvalidHandle) {
  struct Case {
    const char* expected;
    std::function<void(TComPort&)> op;
  };
  // The read case captures this string by reference, so it has to outlive the loop over the table.
  std::string text = "x";
  const Case cases[] = {
      {"Operation failed: 6", [](TComPort& p) { p.WriteText("AT\r\n", true); }},
      {"Operation failed: 6", [](TComPort& p) { p.WriteText("AT\r\n", false); }},
      {"Operation aborted: 6", [&](TComPort& p) { p.ReadText(text, 4, true); }},
      {"Unable to read com status: 6", [](TComPort& p) { p.BytesWaiting(); }},
      {"Unable to read com status: 6", [](TComPort& p) { p.ReadCTS(); }},
      {"Unable to read com status: 6", [](TComPort& p) { p.ReadDSR(); }},
      {"Unable to read com status: 6", [](TComPort& p) { p.ReadRLSD(); }},
      {"Unable to read com status: 6", [](TComPort& p) { p.ReadRing(); }},
      {"Unable to set signal: 6", [](TComPort& p) { p.SwitchRts(true); }},
  };
  // Two ways of being closed are tested, since a port that was open before could keep a stale
  // handle. Both must give error 6, invalid handle.
  TComPort never;  // never opened
  TComPort closed;
  closed.Open();
  closed.Close();
  for (TComPort* port : {&never, &closed}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.expected);
      EXPECT_EQ(ComPortError([&] { c.op(*port); }), c.expected);
      EXPECT_FALSE(port->HasPendingOperation());
    }
    // -2 means there was no operation to wait for. It differs from -1, which reads and writes
    // return when they have started but are not complete.
    EXPECT_EQ(port->WaitForLastOperation(), -2);
  }
}

TEST_F(SerialTest, OpenAndCloseCallTheirHandlersOnlyOnChange) {
  std::vector<std::string> calls;
  TComPort port;
  port.OnOpen = [&](classlib::TObject*) { calls.push_back("open"); };
  port.OnClose = [&](classlib::TObject*) { calls.push_back("close"); };
  port.Close();
  EXPECT_TRUE(calls.empty());
  port.Open();
  port.Open();  // an open port is closed first
  EXPECT_TRUE(port.Connected());
  port.Close();
  port.Close();
  // The second Open supplies the middle "close" and "open". Closing a port that is already closed
  // adds no call, neither before the first Open nor at the end.
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "close", "open", "close"}));
  EXPECT_EQ(device_->OpenCount(), 2);
}

TEST_F(SerialTest, WriteAndReadText) {
  TComPort port;
  port.Open();
  EXPECT_EQ(port.WriteText("AT V1\r\n", true), 7);
  // Without wait the result still is the byte count if the device takes the data immediately; -1
  // comes back just when the write has to stay pending.
  EXPECT_EQ(port.WriteText("+++", false), 3);  // complete at once
  EXPECT_EQ(device_->Written(), "AT V1\r\n+++");
  EXPECT_FALSE(port.HasPendingOperation());

  device_->Deliver("OK\r\n");
  EXPECT_EQ(port.BytesWaiting(), 4);
  std::string text = "previous";
  EXPECT_EQ(port.ReadText(text, 10, true), 4);  // returns at once with what is there
  // The string is sized to the 10 bytes asked for and is not cut to the 4 received. Callers must
  // go by the returned count, as the rest of the string is not received data.
  EXPECT_EQ(text.size(), 10u);
  EXPECT_EQ(text.substr(0, 4), "OK\r\n");
  EXPECT_EQ(port.BytesWaiting(), 0);

  device_->Deliver("RING\r\n");
  // Asking for exactly the waiting count gives a string with no surplus at the end.
  EXPECT_EQ(port.ReadText(text, port.BytesWaiting(), false), 6);
  EXPECT_EQ(text, "RING\r\n");

  // A count of zero or less is refused before any operation starts and before the string is
  // resized, so text still holds the previous read.
  EXPECT_THROW(port.WriteText("", true), classlib::ERangeError);
  EXPECT_THROW(port.ReadText(text, 0, true), classlib::ERangeError);
  EXPECT_THROW(port.ReadText(text, -5, false), classlib::ERangeError);
  EXPECT_EQ(text, "RING\r\n");
  EXPECT_FALSE(port.HasPendingOperation());
  port.Close();
}

TEST_F(SerialTest, HeldWriteStaysPendingUntilWaitedFor) {
  TComPort port;
  port.Open();
  device_->HoldWrites(true);
  EXPECT_EQ(port.WriteText("ATDT 5551234\r\n", false), -1);
  EXPECT_TRUE(port.HasPendingOperation());
  EXPECT_EQ(device_->Written(), "");

  device_->HoldWrites(false);
  // Waiting returns the 14 bytes of the held write and uses the operation up, so a second wait
  // finds none and returns -2.
  EXPECT_EQ(port.WaitForLastOperation(), 14);
  EXPECT_FALSE(port.HasPendingOperation());
  EXPECT_EQ(port.WaitForLastOperation(), -2);
  EXPECT_EQ(device_->Written(), "ATDT 5551234\r\n");

  // With wait, the write returns once the device took it (here at 50 ms).
  device_->HoldWrites(true);
  const std::uint64_t start = platform::clock::NowMs();
  // The release must be scheduled beforehand, because this thread will be blocked inside
  // WriteText. The clock check below then shows that the call returned at the moment of release.
  device_->At(start + 50, [](FakeDevice& d) { d.HoldWrites(false); });
  EXPECT_EQ(port.WriteText("ATH0\r\n", true), 6);
  EXPECT_EQ(platform::clock::NowMs(), start + 50);
  port.Close();
}

TEST_F(SerialTest, CloseAbortsAPendingWrite) {
  TComPort port;
  port.Open();
  device_->HoldWrites(true);
  EXPECT_EQ(port.WriteText("first", false), -1);
  // A second write may be started while the first is pending, so Close has more than one operation
  // to abort.
  EXPECT_EQ(port.WriteText("second", false), -1);
  EXPECT_TRUE(port.HasPendingOperation());
  port.Close();
  EXPECT_FALSE(port.HasPendingOperation());
  EXPECT_EQ(port.WaitForLastOperation(), -2);
  EXPECT_FALSE(device_->IsOpen());
  // Lifting the hold would let a surviving write through, so empty output shows that both were
  // really cancelled.
  device_->HoldWrites(false);
  EXPECT_EQ(device_->Written(), "");
}

TEST_F(SerialTest, PendingReadFillsTheTextWhenWaitedFor) {
  TComPort port;
  port.Open();
  // With the default interval the read would return at once with nothing. An interval of 0, with
  // both totals 0, sets no time limit, so the read stays pending until 5 bytes are there.
  port.Timeouts().SetReadInterval(0);  // wait for the full count
  std::string text = "xy";
  EXPECT_EQ(port.ReadText(text, 5, false), -1);
  EXPECT_TRUE(port.HasPendingOperation());
  // The string gets its full length when the read starts, while the data arrives with the wait. It
  // must stay alive until the operation is waited for or aborted.
  EXPECT_EQ(text.size(), 5u);
  device_->Deliver("CONN");
  device_->Deliver("ECT");
  // 7 bytes were delivered and 5 asked for: "CONNE" goes into the string and "CT" stays in the
  // queue.
  EXPECT_EQ(port.WaitForLastOperation(), 5);
  EXPECT_EQ(text, "CONNE");
  EXPECT_EQ(port.BytesWaiting(), 2);

  // An aborted read leaves the text as it was.
  std::string other = "abcdef";
  EXPECT_EQ(port.ReadText(other, 9, false), -1);
  port.AbortPendingOperations();
  EXPECT_FALSE(port.HasPendingOperation());
  // Just the original six characters are compared, because starting the read may already have
  // lengthened the string to 9.
  EXPECT_EQ(other.substr(0, 6), "abcdef");
  port.Close();
}

TEST_F(SerialTest, AbortOnAFailedDeviceKeepsThePortOpenUntilClosedAgain) {
  TComPort port;
  int closes = 0;
  port.OnClose = [&](classlib::TObject*) { ++closes; };
  port.Open();
  device_->HoldWrites(true);
  EXPECT_EQ(port.WriteText("AT\r\n", false), -1);
  // The device fails with a write pending, so the abort inside Close fails and Close gives up
  // before closing the handle.
  device_->Fail(ERROR_GEN_FAILURE);
  EXPECT_EQ(ComPortError([&] { port.Close(); }), "Cannot abort operation: 31");
  EXPECT_TRUE(port.Connected());
  // The operation is forgotten although its abort failed. That is what lets the second Close
  // succeed: it has nothing left to abort. OnClose runs for that one alone.
  EXPECT_FALSE(port.HasPendingOperation());
  EXPECT_EQ(closes, 0);
  port.Close();
  EXPECT_FALSE(port.Connected());
  EXPECT_FALSE(device_->IsOpen());
  EXPECT_EQ(closes, 1);
}

TEST_F(SerialTest, ModemLinesAreReadFromTheDevice) {
  struct Case {
    DWORD status;
    bool cts, dsr, rlsd, ring;
  };
  const Case cases[] = {
      {0, false, false, false, false},
      {MS_CTS_ON | MS_RLSD_ON, true, false, true, false},
      {MS_DSR_ON | MS_RING_ON, false, true, false, true},
      {MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON, true, true, true, true},
  };
  TComPort port;
  // With no watched events there is no event thread, so changing the lines below starts no
  // deliveries and the readers are tested alone.
  port.SetEvents({});
  port.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    device_->SetModemStatus(c.status);
    EXPECT_EQ(port.ReadCTS(), c.cts);
    EXPECT_EQ(port.ReadDSR(), c.dsr);
    EXPECT_EQ(port.ReadRLSD(), c.rlsd);
    EXPECT_EQ(port.ReadRing(), c.ring);
  }
  device_->Fail(ERROR_DEVICE_NOT_CONNECTED);
  // One device error, 1167, appears behind a different prefix for each kind of operation, so the
  // message tells which call failed.
  EXPECT_EQ(ComPortError([&] { port.ReadCTS(); }), "Unable to read com status: 1167");
  EXPECT_EQ(ComPortError([&] { port.SwitchRts(false); }), "Unable to set signal: 1167");
  EXPECT_EQ(ComPortError([&] { port.WriteText("x", true); }), "Operation failed: 1167");
  std::string text;
  EXPECT_EQ(ComPortError([&] { port.ReadText(text, 1, true); }), "Operation aborted: 1167");
  EXPECT_FALSE(port.HasPendingOperation());
  port.Close();
}

TEST_F(SerialTest, SyncMethodIsRefusedWhileConnected) {
  TComPort port;
  port.Open();
  EXPECT_EQ(ComPortError([&] { port.SetSyncMethod(smWindow); }),
            "Cannot set SyncMethod while connected");
  // The refusal comes before the new value is stored. Once the port is closed, the same setter
  // accepts a change.
  EXPECT_EQ(port.SyncMethod(), smSynchronize);
  port.Close();
  port.SetSyncMethod(smNone);
  EXPECT_EQ(port.SyncMethod(), smNone);
}

TEST_F(SerialTest, PortChangeReopensAnOpenPort) {
  auto com2 = FakeDevice::Register("\\\\.\\COM2");
  std::vector<std::string> calls;
  TComPort port;
  port.OnOpen = [&](classlib::TObject*) { calls.push_back("open"); };
  port.OnClose = [&](classlib::TObject*) { calls.push_back("close"); };
  port.SetPort(COM2);  // closed: stored only
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(com2->OpenCount(), 0);
  port.SetPort(COM1);
  port.Open();
  port.SetPort(COM2);
  EXPECT_EQ(calls, (std::vector<std::string>{"open", "close", "open"}));
  EXPECT_FALSE(device_->IsOpen());
  EXPECT_TRUE(com2->IsOpen());

  // A port that cannot be opened leaves the component closed.
  FakeDevice::RegisterAbsent("\\\\.\\COM4");
  // The open port is closed before the new one is tried, and COM2 is not reopened when COM4 fails.
  // The component ends closed but keeps COM4 as its chosen port.
  EXPECT_EQ(ComPortError([&] { port.SetPort(COM4); }), "Unable to open \\\\.\\COM4(Error: 2)");
  EXPECT_FALSE(port.Connected());
  EXPECT_EQ(port.Port(), COM4);
  EXPECT_FALSE(com2->IsOpen());
  platform::UnregisterDevice("\\\\.\\COM4");
}

TEST_F(SerialTest, EveryPortOpensItsOwnDevicePath) {
  for (int n = 1; n <= 12; ++n) {
    const std::string path = "\\\\.\\COM" + std::to_string(n);
    SCOPED_TRACE(path);
    // COM1 is already provided by the fixture, so its device is used in place of a new
    // registration.
    auto device = n == 1 ? device_ : FakeDevice::Register(path);
    TComPort port;
    // Port values count from 0: COM1 is 0 and COM12 is 11.
    port.SetPort(static_cast<TPortType>(n - 1));
    port.Open();
    EXPECT_TRUE(device->IsOpen());
    port.Close();
    EXPECT_EQ(device->OpenCount(), 1);
  }
}

TEST_F(SerialTest, SettingsCopyValuesWithoutReapplying) {
  TComPort port, other;
  ApplyFormSettings(port);
  other.Parity().SetBits(prEven);
  other.Parity().SetReplace(true);
  other.Parity().SetReplaceChar('#');
  other.Timeouts().SetReadInterval(40);
  port.Open();
  const std::size_t records = device_->Configurations().size();
  port.Parity().Assign(other.Parity());
  port.Timeouts().Assign(other.Timeouts());
  EXPECT_EQ(port.Parity().Bits(), prEven);
  EXPECT_EQ(port.Parity().ReplaceChar(), '#');
  EXPECT_EQ(port.Timeouts().ReadInterval(), 40);
  EXPECT_EQ(device_->Configurations().size(), records);
  // Assign changes stored values alone, so the driver still has the old interval although the
  // getter gives 40.
  EXPECT_EQ(DeviceTimeouts(port).ReadIntervalTimeout, MAXDWORD);

  // The copy keeps acting on its own port.
  port.Parity().SetCheck(true);
  // This setter writes the first record since the copy, and that record also carries the even
  // parity that Assign had only stored.
  EXPECT_EQ(device_->Configurations().size(), records + 1);
  EXPECT_EQ(device_->LastConfiguration().Parity, EVENPARITY);

  try {
    port.Parity().Assign(other.FlowControl());
    FAIL() << "copy across classes accepted";
  } catch (const classlib::EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TFlowControl to a TParity");
  }
  EXPECT_THROW(port.Timeouts().Assign(other.Parity()), classlib::EConvertError);
  port.Close();
}

TEST_F(SerialTest, OutOfRangeEnumerationValuesAreRefused) {
  TComPort port;
  EXPECT_THROW(port.SetBaudRate(static_cast<TBaudRate>(13)), classlib::ERangeError);
  // 12 is one past COM12, whose value is 11, so this is the first number that is out of range.
  EXPECT_THROW(port.SetPort(static_cast<TPortType>(12)), classlib::ERangeError);
  EXPECT_THROW(port.SetDataBits(static_cast<TDataBits>(-1)), classlib::ERangeError);
  EXPECT_THROW(port.FlowControl().SetControlRts(static_cast<TRtsFlowControl>(4)),
               classlib::ERangeError);
  EXPECT_EQ(port.BaudRate(), br9600);
  EXPECT_EQ(port.Port(), COM1);
  // Unlike the setters, FromMask does not refuse unknown bits but drops them: 0xFFFF comes out as
  // 0x03FF, one bit for each of the ten events.
  EXPECT_EQ(TEvents::FromMask(0xFFFF).Mask(), 0x03FF);
}

TEST_F(SerialTest, DestructionClosesAnOpenPort) {
  int closes = 0;
  {
    TComPort port;
    port.OnClose = [&](classlib::TObject*) { ++closes; };
    port.Open();
    device_->HoldWrites(true);
    // Leaves a write pending, so the destructor has to abort it before it can close the device.
    EXPECT_EQ(port.WriteText("AT\r\n", false), -1);
  }
  // The destructor still calls OnClose, so whatever that handler captures must outlive the port;
  // closes is therefore declared outside the block.
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(device_->IsOpen());
}

}  // namespace
}  // namespace serial::testing
