// Call control: ResetModem, DialServer and HangUp of the tester and the
// dialler, on scripted replies at fixed virtual times.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modem/call_control.h"
#include "tests/support/scripted_host.h"

namespace modem {
namespace {

using testsupport::SessionTest;
using Lines = std::vector<std::string>;
using testsupport::FakeDevice;

enum class Op { Reset, Dial, HangUp };

/// At `atMs` the modem sends `text` (when not empty) and, when `status` is
/// not kKeep, its status lines become `status`.
struct Event {
  std::uint64_t atMs;
  std::string text;
  win::DWORD status = kKeep;
  static constexpr win::DWORD kKeep = 0xFFFFFFFF;
};

struct CallCase {
  const char* name;
  Program program;
  Op op;
  std::uint8_t level;
  win::DWORD statusAtStart;
  std::vector<Event> events;
  bool result;  // ResetModem and DialServer
  Lines log;
  std::string written;
  std::uint64_t endMs;
  bool nextel = false;
  bool numericBefore = false;
  bool numericAfter = false;  // NumericResults once ResetModem has run
};

const win::DWORD kCtsDsr = win::MS_CTS_ON | win::MS_DSR_ON;
const win::DWORD kCarrier = kCtsDsr | win::MS_RLSD_ON;
const std::string kTesterNumber = "1-555-555-0100";

const Lines kDebugLinesBeforeDial = {
    "Carrier Detect low before calling, expected.",
    "CTS line high before calling",
    "DSR line high before calling",
    "Output CTS flow control False",
    "Output DSR flow control False",
    "Output Xon/Xoff flow control False",
    "Input  Xon/Xoff flow control False",
    "Control DTR 1",
    "Control RTS 1",
};

Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const CallCase kCalls[] = {
    // ---- ResetModem ----
    {"reset_verbal_modem",
     Program::Lineprobe,
     Op::Reset,
     4,
     kCtsDsr,
     {{50, "OK\r\n"}, {200, "OK\r\n"}, {750, "OK\r\n"}},
     true,
     {"", "Modem Reseting", "Modem Reset using AT Z", "E0, No echo, responded OK",
      "V1, Verbal code, responded OK", ""},
     "AT Z\r\nAT E0\r\nAT V1\r\n",
     750},
    {"reset_nextel_uses_z0_quietly_at_normal",
     Program::Lineprobe,
     Op::Reset,
     2,
     kCtsDsr,
     {{50, "OK\r\n"}, {200, "OK\r\n"}, {750, "OK\r\n"}},
     true,
     {},
     "AT Z0\r\nAT E0\r\nAT V1\r\n",
     750,
     true},
    {"reset_numeric_answer",
     Program::Lineprobe,
     Op::Reset,
     4,
     kCtsDsr,
     {{50, "0\r"}, {3150, "OK\r\n"}, {3300, "OK\r\n"}, {3850, "OK\r\n"}},
     true,
     {"", "Modem Reseting", "Modem Returns Numeric Responses. Need init string of AT V1",
      "V1, Verbal codes, responded OK", "E0, No echo, responded OK",
      "V1, Verbal code, responded OK", ""},
     "AT Z\r\nAT V1\r\nAT E0\r\nAT V1\r\n",
     3850,
     false,
     false,
     true},
    {"reset_numeric_advice_only_once",
     Program::Lineprobe,
     Op::Reset,
     2,
     kCtsDsr,
     {{50, "0\r"}, {3150, "4\r"}, {4750, "OK\r\n"}, {5300, "OK\r\n"}},
     true,
     {"V1, Verbal codes, not supported, ignoring"},
     "AT Z\r\nAT V1\r\nAT E0\r\nAT V1\r\n",
     5300,
     false,
     true,
     true},
    {"reset_unanswered",
     Program::Lineprobe,
     Op::Reset,
     0,
     kCtsDsr,
     {{3150, "OK\r\n"}, {3700, "OK\r\n"}},
     true,
     {"Error Reseting modem!!, Ignoring"},
     "AT Z\r\nAT E0\r\nAT V1\r\n",
     3700},
    {"reset_answered_with_other_text",
     Program::Lineprobe,
     Op::Reset,
     0,
     kCtsDsr,
     {{50, "?\r\n"}, {3150, "OK\r\n"}, {3700, "OK\r\n"}},
     true,
     {"Error Reseting modem!!"},
     "AT Z\r\nAT E0\r\nAT V1\r\n",
     3700},
    {"reset_echo_cut_then_numeric_ok",
     Program::Lineprobe,
     Op::Reset,
     2,
     kCtsDsr,
     {{50, "OK\r\n"}, {200, "AT E0\r\n0\r"}, {2200, "OK\r\n"}, {2750, "OK\r\n"}},
     true,
     {"Modem Returns Numeric Responses (after reset responce). Need init string of AT V1"},
     "AT Z\r\nAT E0\r\nAT V1\r\nAT V1\r\n",
     2750,
     false,
     false,
     true},
    {"reset_echo_without_lf_eats_the_answer",
     Program::Lineprobe,
     Op::Reset,
     2,
     kCtsDsr,
     {{50, "OK\r\n"}, {200, "AT E0\r0\r"}, {2200, "OK\r\n"}},
     true,
     {"E0, No Echo, not supported"},
     "AT Z\r\nAT E0\r\nAT V1\r\n",
     2200},
    {"reset_echo_off_unanswered",
     Program::Lineprobe,
     Op::Reset,
     0,
     kCtsDsr,
     {{50, "OK\r\n"}, {2200, "OK\r\n"}},
     true,
     {"E0, No Echo, not supported"},
     "AT Z\r\nAT E0\r\nAT V1\r\n",
     2200},
    {"reset_numeric_after_echo_off_refuses_v1",
     Program::Lineprobe,
     Op::Reset,
     0,
     kCtsDsr,
     {{50, "OK\r\n"}, {200, "0\r"}, {2200, "4\r"}},
     false,
     {"V1, Verbal codes, not supported, aborting test"},
     "AT Z\r\nAT E0\r\nAT V1\r\n",
     3650,
     false,
     false,
     true},
    {"reset_refused_v1_at_the_end",
     Program::Lineprobe,
     Op::Reset,
     4,
     kCtsDsr,
     {{50, "OK\r\n"}, {200, "OK\r\n"}, {750, "ERROR\r\n"}},
     false,
     {"", "Modem Reseting", "Modem Reset using AT Z", "E0, No echo, responded OK",
      "V1, Verbal codes, not supported, aborting test"},
     "AT Z\r\nAT E0\r\nAT V1\r\n",
     750},

    // ---- DialServer, tester ----
    {"dial_connected_with_welcome",
     Program::Lineprobe,
     Op::Dial,
     4,
     kCtsDsr,
     {{900, "", kCarrier}, {1000, "CONNECT 9600\r\n"}, {2500, "Welcome"}},
     true,
     Concat(kDebugLinesBeforeDial,
            {"Dialed and Connected", "Carrier Detect high after calling, expected",
             "Got Welcome message from server"}),
     "ATDT " + kTesterNumber + "\r\n",
     5500},
    {"dial_welcome_during_the_deaf_sleep",
     Program::Lineprobe,
     Op::Dial,
     1,
     kCtsDsr,
     {{1000, "CONNECT\r\n"}, {4500, "Welcome"}},
     true,
     {"Carrier Detect low after calling, not expected."},
     "ATDT " + kTesterNumber + "\r\n",
     5500},
    {"dial_welcome_missing_at_normal",
     Program::Lineprobe,
     Op::Dial,
     2,
     kCtsDsr,
     {{900, "", kCarrier}, {1000, "CONNECT 2400\r\n"}},
     true,
     {"Dialed and Connected", "Did not get Welcome message from server"},
     "ATDT " + kTesterNumber + "\r\n",
     5500},
    {"dial_no_carrier_even_at_summary",
     Program::Lineprobe,
     Op::Dial,
     0,
     kCtsDsr,
     {{1000, "NO CARRIER\r\n"}},
     false,
     {"Dialed, no carrier. (Line busy?)"},
     "ATDT " + kTesterNumber + "\r\n",
     4000},
    {"dial_error",
     Program::Lineprobe,
     Op::Dial,
     0,
     kCtsDsr,
     {{100, "ERROR\r\n"}},
     false,
     {"Dial returned error, (Check phone number)"},
     "ATDT " + kTesterNumber + "\r\n",
     3100},
    {"dial_timed_out",
     Program::Lineprobe,
     Op::Dial,
     2,
     kCtsDsr,
     {{1000, "BUSY\r\n"}},
     false,
     {"Dial timed out"},
     "ATDT " + kTesterNumber + "\r\n",
     53000},
    {"dial_timed_out_quiet_at_minimal",
     Program::Lineprobe,
     Op::Dial,
     1,
     kCtsDsr,
     {},
     false,
     {},
     "ATDT " + kTesterNumber + "\r\n",
     53000},

    // ---- DialServer, dialler ----
    {"dialler_connected",
     Program::Callprobe,
     Op::Dial,
     0,
     kCtsDsr,
     {{50, "OK\r\n"}, {900, "", kCarrier}, {1050, "CONNECT 9600\r\n"}, {3000, "Welcome"}},
     true,
     {"Initing Phone", "Dialing 15555550100", "Carrier Detect low before calling, expected.",
      "Dialed and Connected", "Carrier Detect high after calling, expected",
      "Got Welcome message from server"},
     "ATZ0\r\nATDT 15555550100\r\n",
     7550},
    {"dialler_nextel_reset_refused_still_dials",
     Program::Callprobe,
     Op::Dial,
     0,
     kCarrier,
     {{50, "ERROR\r\n"}, {1050, "NO CARRIER\r\n"}},
     false,
     {"Initing Phone", "Dialing 15555550100", "Carrier Detect high before calling.",
      "Dialed, no carrier, try again"},
     "ATZ\r\nATDT 15555550100\r\n",
     6050,
     true},
    {"dialler_error",
     Program::Callprobe,
     Op::Dial,
     0,
     kCtsDsr,
     {{50, "OK\r\n"}, {150, "ERROR\r\n"}},
     false,
     {"Initing Phone", "Dialing 15555550100", "Carrier Detect low before calling, expected.",
      "Dial returned error, try again"},
     "ATZ0\r\nATDT 15555550100\r\n",
     5150},
    {"dialler_timed_out",
     Program::Callprobe,
     Op::Dial,
     0,
     kCtsDsr,
     {},
     false,
     {"Initing Phone", "Dialing 15555550100", "Carrier Detect low before calling, expected.",
      "Dial timed out, Check cables"},
     "ATZ0\r\nATDT 15555550100\r\n",
     100000},

    // ---- HangUp ----
    {"hangup_no_carrier_after_escape",
     Program::Lineprobe,
     Op::HangUp,
     4,
     kCarrier,
     {{4600, "NO CARRIER\r\n", kCtsDsr}},
     false,
     {"Hang up, takes upto 15 seconds", "Hangs up on return to command mode via +++"},
     "+++",
     7000},
    {"hangup_no_carrier_after_h0",
     Program::Lineprobe,
     Op::HangUp,
     4,
     kCarrier,
     {{4600, "OK\r\n"}, {5200, "NO CARRIER\r\n", kCtsDsr}},
     false,
     {"Hang up, takes upto 15 seconds", "Did return to command mode", "Phone hung up"},
     "+++AT H0\r\n",
     13100},
    {"hangup_silent_modem_carrier_gone",
     Program::Lineprobe,
     Op::HangUp,
     4,
     kCarrier,
     {{6000, "", kCtsDsr}},
     false,
     {"Hang up, takes upto 15 seconds",
      "Did not return message on return to command mode, may not have returned",
      "Phone hung up, without reply. This is not a problem"},
     "+++AT H0\r\n",
     15500},
    {"hangup_by_dtr",
     Program::Lineprobe,
     Op::HangUp,
     3,
     kCarrier,
     {{4600, "OK\r\n"}, {5200, "OK\r\n"}, {5700, "", kCtsDsr}},
     false,
     {"Hang up, takes upto 15 seconds",
      "Carrier Detect high after hang up. Most likely manual hang up required",
      "Attempting to hang up using DTR", "Dropped connection by lowering DTR."},
     "+++AT H0\r\n",
     6300},
    {"hangup_dtr_does_not_help",
     Program::Lineprobe,
     Op::HangUp,
     1,
     kCarrier,
     {{4600, "OK\r\n"}, {5200, "OK\r\n"}},
     false,
     {"Carrier Detect high after hang up. Most likely manual hang up required"},
     "+++AT H0\r\n",
     6300},
    {"dialler_hangup_no_quiet_wait",
     Program::Callprobe,
     Op::HangUp,
     0,
     kCarrier,
     {{4600, "OK\r\n"}, {4700, "NO CARRIER\r\n", kCtsDsr}},
     false,
     {"Hang up, takes upto 15 seconds", "Did return to command mode", "Phone hung up"},
     "+++AT H0\r\n",
     12600},
    {"dialler_hangup_advises_manual_hang_up",
     Program::Callprobe,
     Op::HangUp,
     0,
     kCarrier,
     {{4600, "OK\r\n"}, {4700, "OK\r\n"}},
     false,
     {"Hang up, takes upto 15 seconds", "Did return to command mode",
      "Carrier Detect high after hang up. Most likely manual hang up required"},
     "+++AT H0\r\n",
     4700},
    {"dialler_hangup_without_reply",
     Program::Callprobe,
     Op::HangUp,
     0,
     kCtsDsr,
     {},
     false,
     {"Hang up, takes upto 15 seconds",
      "Did not return message on return to command mode, may not have returned",
      "Phone hung up, without reply. This is not a problem"},
     "+++AT H0\r\n",
     15000},
};

class Calls : public SessionTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(Calls, LogExactLinesAndWriteExactCommands) {
  const CallCase& c = GetParam();
  Open(c.program);
  device->SetModemStatus(c.statusAtStart);
  testsupport::Pump(0);  // the line changes of the set-up are not part of the case
  Modem().MessageLevel = c.level;
  Modem().NumericResults = c.numericBefore;
  Modem().NextelPhone = c.nextel;
  const std::uint64_t start = Now();
  for (const Event& e : c.events) {
    device->At(start + e.atMs, [e](FakeDevice& d) {
      if (e.status != Event::kKeep) d.SetModemStatus(e.status);
      if (!e.text.empty()) d.Deliver(e.text);
    });
  }
  bool result = false;
  switch (c.op) {
    case Op::Reset:
      result = modem::ResetModem(Modem());
      break;
    case Op::Dial:
      result = modem::DialServer(Modem()).ok;
      break;
    case Op::HangUp:
      modem::HangUp(Modem());
      break;
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(Log(), c.log);
  EXPECT_EQ(device->Written(), c.written);
  EXPECT_EQ(Now() - start, c.endMs);
  EXPECT_TRUE(Modem().PortOpen());
  EXPECT_TRUE(device->CurrentLines().dtr);  // also after the DTR fall-back
  if (c.op == Op::Reset && c.log != Lines{"Error Reseting modem!!, Ignoring"}) {
    const bool numeric =
        c.numericBefore || std::string(c.name).find("numeric") != std::string::npos;
    EXPECT_EQ(Modem().NumericResults, numeric);
  }
}

INSTANTIATE_TEST_SUITE_P(CallControl, Calls, ::testing::ValuesIn(kCalls),
                         [](const auto& p) { return std::string(p.param.name); });

// Exit (or a stop signal) during one of the reset's waits: the reset ends
// there and says nothing of the modem, which did nothing wrong.
struct ResetStop {
  const char* name;
  int exitInWait;  // Exit as the n-th wait of the reset begins
  std::vector<Event> events;
  Lines log;
  std::string written;
};

const ResetStop kResetStops[] = {
    {"reset_command", 1, {}, {"", "Modem Reseting"}, "AT Z\r\n"},
    {"verbal_codes_after_a_numeric_reset",
     2,
     {{20, "0\r"}},
     {"", "Modem Reseting", "Modem Returns Numeric Responses. Need init string of AT V1"},
     "AT Z\r\nAT V1\r\n"},
    {"echo_off",
     2,
     {{20, "OK\r\n"}},
     {"", "Modem Reseting", "Modem Reset using AT Z"},
     "AT Z\r\nAT E0\r\n"},
    {"numeric_echo_off_answer",
     3,
     {{20, "OK\r\n"}, {200, "0\r"}},
     {"", "Modem Reseting", "Modem Reset using AT Z",
      "Modem Returns Numeric Responses (after reset responce). Need init string of AT V1"},
     "AT Z\r\nAT E0\r\nAT V1\r\n"},
    {"closing_verbal_codes",
     3,
     {{20, "OK\r\n"}, {200, "OK\r\n"}},
     {"", "Modem Reseting", "Modem Reset using AT Z", "E0, No echo, responded OK"},
     "AT Z\r\nAT E0\r\nAT V1\r\n"},
};

class ExitInWait : public SessionObserver {
 public:
  explicit ExitInWait(int n) : n_(n) {}
  void WaitStarted(const WaitInfo&) override {
    if (++waits_ == n_) classlib::Application->Terminate();
  }

 private:
  int n_;
  int waits_ = 0;
};

class ResetStops : public SessionTest, public ::testing::WithParamInterface<ResetStop> {};

TEST_P(ResetStops, BlameNoCommand) {
  const ResetStop& c = GetParam();
  Open(Program::Lineprobe);
  Modem().MessageLevel = 4;
  for (const Event& e : c.events) Reply(Now() + e.atMs, e.text);
  ExitInWait exit(c.exitInWait);
  Modem().AddObserver(&exit);
  EXPECT_FALSE(modem::ResetModem(Modem()));
  Modem().RemoveObserver(&exit);
  EXPECT_EQ(Log(), c.log);
  EXPECT_EQ(device->Written(), c.written);
}

INSTANTIATE_TEST_SUITE_P(CallControl, ResetStops, ::testing::ValuesIn(kResetStops),
                         [](const auto& p) { return std::string(p.param.name); });

class CallTest : public SessionTest {};

TEST_F(CallTest, DtrFallBackDropsDtrForASecond) {
  Open(Program::Lineprobe);
  device->SetModemStatus(kCarrier);
  device->At(4600, [](FakeDevice& d) { d.Deliver("OK\r\n"); });
  device->At(5200, [](FakeDevice& d) { d.Deliver("OK\r\n"); });
  std::uint64_t droppedAt = 0, raisedAt = 0;
  device->At(5700, [&](FakeDevice& d) { droppedAt = d.CurrentLines().dtr ? 0 : 5700; });
  device->At(6250, [&](FakeDevice& d) { raisedAt = d.CurrentLines().dtr ? 6250 : 0; });
  modem::HangUp(Modem());
  EXPECT_EQ(droppedAt, 5700u);
  EXPECT_EQ(raisedAt, 6250u);
  EXPECT_EQ(Modem().PortSettings().FlowControl().ControlDtr(), serial::dtrEnable);
}

TEST_F(CallTest, EmptyPhoneNumberDialsTheCommandAlone) {
  Open(Program::Lineprobe);
  Modem().PhoneNumber.clear();
  Modem().MessageLevel = 0;
  EXPECT_FALSE(modem::DialServer(Modem()));
  EXPECT_EQ(device->Written(), "ATDT \r\n");
}

TEST_F(CallTest, SimulatedCallToTheAnsweringServiceConnectsGreetsAndHangsUp) {
  UseSim("standard");
  Make(Program::Lineprobe);
  Modem().SetPort(2);
  Modem().OpenPort();
  Modem().MessageLevel = 2;
  ASSERT_TRUE(modem::ResetModem(Modem()));
  const WaitResult dial = modem::DialServer(Modem());
  ASSERT_TRUE(dial.ok);
  EXPECT_TRUE(dial.Got(kWelcome));
  // The modem answers "AT H0" with "OK" and drops the carrier: at Normal
  // that outcome has no line of its own.
  modem::HangUp(Modem());
  EXPECT_EQ(Log(), (Lines{"Dialed and Connected", "Got Welcome message from server",
                          "Hang up, takes upto 15 seconds"}));
  EXPECT_FALSE(Modem().ReadCD());
  Modem().ClosePort();
}

// The number to dial, asked of the person: a dial string is taken, Cancel
// keeps the number, and any other text is refused with a warning, kept out
// of PhoneNumber and, where the test is about to dial, offered again.
TEST_F(CallTest, ThePhoneNumberRequestTakesOnlyADialString) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> typed;
    Session::RefusedNumber refused;
    bool taken;
    std::string number;
    int requests;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"dial_string", {"5551234"}, Session::RefusedNumber::Keep, true, "5551234", 1, 0},
      {"cancel", {std::nullopt}, Session::RefusedNumber::Keep, true, kTesterNumber, 1, 0},
      {"refused_kept", {"555ATZ"}, Session::RefusedNumber::Keep, false, kTesterNumber, 1, 1},
      {"refused_asked_again",
       {"555ATZ", "5551234"},
       Session::RefusedNumber::AskAgain,
       true,
       "5551234",
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(Program::Lineprobe);
    Modem().PhoneNumber = kTesterNumber;
    Host().phoneNumbers.assign(c.typed.begin(), c.typed.end());
    EXPECT_EQ(Modem().AskPhoneNumber("Enter Phone Number", "Phone Number", c.refused), c.taken);
    EXPECT_EQ(Modem().PhoneNumber, c.number);
    EXPECT_EQ(Host().phoneNumberRequests, c.requests);
    ASSERT_EQ(Host().warnings.size(), c.warnings);
    for (const std::string& warning : Host().warnings) {
      EXPECT_NE(warning.find("character 6 (\"Z\")"), std::string::npos) << warning;
    }
  }
}

}  // namespace
}  // namespace modem
