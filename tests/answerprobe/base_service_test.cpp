// The base service ("Serve As Base") against a scripted modem on the virtual
// clock: each row plays its calls, then Exit comes (or the port fails), and
// the log, the bytes written, the counts in the status and the outcome must
// be as the row says.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "answerprobe/base_service.h"
#include "tests/answerprobe/fixture.h"

namespace answerprobe::testing_support {
namespace {

using Event = testsupport::ScriptedModem::Event;
using Lines = std::vector<std::string>;

const char* kReady = "AT S0=3";
const char* kGreeted = "Welcome";

Event At(const char* marker, int occurrence, std::uint64_t delayMs, std::string text,
         std::optional<win::DWORD> status = std::nullopt) {
  return Event{marker, occurrence, delayMs, std::move(text), status};
}

// The modem made ready once, as the service writes it.
const std::string kReadyBytes = "AT Z\r\nAT E0\r\nAT S0=3\r\n";

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

struct ServiceCase {
  const char* name;
  std::map<std::string, std::string> replies;
  std::vector<Event> events;
  std::uint64_t lookAtMs;                 // the status is read then
  bool exitThen;                          // and Exit chosen
  std::optional<std::uint64_t> failAtMs;  // the device fails then
  Lines log;                              // the whole log
  std::string written;
  const char* status;  // the status text at lookAtMs
  modem::OutcomeKind kind;
  const char* headline;
};

// Calls ring three times 6 s apart; the scripted modem answers at the third.
std::vector<Event> CallAnswered(int readyCount, const char* connect) {
  return {At(kReady, readyCount, 1000, "\r\nRING\r\n"),
          At(kReady, readyCount, 7000, "\r\nRING\r\n"),
          At(kReady, readyCount, 13000, "\r\nRING\r\n"),
          At(kReady, readyCount, 13500, connect, kCarrier)};
}

std::vector<Event> Join(std::initializer_list<std::vector<Event>> parts) {
  std::vector<Event> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Lines kStart = {"", "Base service: answering every call on ring 3 until Exit"};

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const ServiceCase kCases[] = {
    {"two_calls_served_then_exit",
     {},
     Join({CallAnswered(1, "\r\nCONNECT 9600\r\n"),
           {At(kGreeted, 1, 20000, "\r\nNO CARRIER\r\n", kCtsDsr)},
           CallAnswered(2, "\r\nCONNECT 19200/ARQ\r\n"),
           {At(kGreeted, 2, 5000, "\r\nNO CARRIER\r\n", kCtsDsr)}}),
     90000,
     true,
     std::nullopt,
     Concat({kStart,
             {"CD line raised", "Call 1 at 1250 ms: CONNECT 9600",
              "Call 1: lines at answer CTS high, DSR high, CD high", "CD line lowered",
              "Call 1: caller hung up after 21 s", "CD line raised",
              "Call 2 at 37030 ms: CONNECT 19200/ARQ",
              "Call 2: lines at answer CTS high, DSR high, CD high", "CD line lowered",
              "Call 2: caller hung up after 6 s", "Base service ended: 2 calls served, 0 failed",
              "Test Finished, results copied to clipboard"}}),
     Repeat(kReadyBytes + "Welcome", 2) + kReadyBytes,
     "Base service \u2013 2 calls served, 0 failed \u2013 Waiting for call 3 \u2013 Waiting for "
     "RING \u2013 567 s left",
     modem::OutcomeKind::Passed,
     "2 calls served, 0 failed"},
    // The connect wait's ten minutes run out; the next call is served.
    {"connect_never_comes_counts_failed_and_goes_on",
     {},
     Join({{At(kReady, 1, 1000, "\r\nRING\r\n")},
           CallAnswered(2, "\r\nCONNECT 9600\r\n"),
           {At(kGreeted, 1, 3000, "\r\nNO CARRIER\r\n", kCtsDsr)}}),
     700000,
     true,
     std::nullopt,
     Concat(
         {kStart,
          {"Call 1 at 1250 ms: no CONNECT", "CD line raised", "Call 2 at 603500 ms: CONNECT 9600",
           "Call 2: lines at answer CTS high, DSR high, CD high", "CD line lowered",
           "Call 2: caller hung up after 4 s", "Base service ended: 1 call served, 1 failed",
           "Test Finished, results copied to clipboard"}}),
     Repeat(kReadyBytes, 2) + "Welcome" + kReadyBytes,
     "Base service \u2013 1 call served, 1 failed \u2013 Waiting for call 3 \u2013 Waiting for "
     "RING \u2013 522 s left",
     modem::OutcomeKind::Failed,
     "1 call served, 1 failed"},
    // The carrier goes without "NO CARRIER": seen when the hang-up wait's
    // minute is up.
    {"line_drops",
     {},
     Join({CallAnswered(1, "\r\nCONNECT 2400\r\n"), {At(kGreeted, 1, 5000, "", kCtsDsr)}}),
     100000,
     true,
     std::nullopt,
     Concat({kStart,
             {"CD line raised", "Call 1 at 1250 ms: CONNECT 2400",
              "Call 1: lines at answer CTS high, DSR high, CD high", "CD line lowered",
              "Call 1: line dropped after 61 s", "Base service ended: 0 calls served, 1 failed",
              "Test Finished, results copied to clipboard"}}),
     kReadyBytes + "Welcome" + kReadyBytes,
     "Base service \u2013 0 calls served, 1 failed \u2013 Waiting for call 2 \u2013 Waiting for "
     "RING \u2013 577 s left",
     modem::OutcomeKind::Failed,
     "0 calls served, 1 failed"},
    // Exit while a call is up: the call counts neither way, and the stop
    // hangs it up.
    {"exit_during_a_call",
     {{"AT H0", ""}},
     Join({CallAnswered(1, "\r\nCONNECT 9600\r\n"),
           {At("AT H0", 1, 20, "\r\nNO CARRIER\r\n", kCtsDsr)}}),
     30000,
     true,
     std::nullopt,
     Concat(
         {kStart,
          {"CD line raised", "Call 1 at 1250 ms: CONNECT 9600",
           "Call 1: lines at answer CTS high, DSR high, CD high",
           "Call 1: still up when the service stopped after 16 s", "Hang up, takes upto 15 seconds",
           "Did not return message on return to command mode, may not have returned",
           "CD line lowered", "Phone hung up", "Base service ended: 0 calls served, 0 failed",
           "Test Finished, results copied to clipboard"}}),
     kReadyBytes + "Welcome+++AT H0\r\n",
     "Base service \u2013 0 calls served, 0 failed \u2013 Call 1: waiting for the hang-up \u2013 "
     "Waiting for NO CARRIER \u2013 45 s left",
     modem::OutcomeKind::Failed,
     "0 calls served, 0 failed"},
    // The modem does not hang up: the outcome says that the call may be up.
    {"exit_during_a_call_that_stays_up",
     {},
     CallAnswered(1, "\r\nCONNECT 9600\r\n"),
     30000,
     true,
     std::nullopt,
     Concat(
         {kStart,
          {"CD line raised", "Call 1 at 1250 ms: CONNECT 9600",
           "Call 1: lines at answer CTS high, DSR high, CD high",
           "Call 1: still up when the service stopped after 16 s", "Hang up, takes upto 15 seconds",
           "Did not return message on return to command mode, may not have returned",
           "Carrier Detect high after hang up. Most likely manual hang up required",
           "Base service ended: 0 calls served, 0 failed",
           "Test Finished, results copied to clipboard"}}),
     kReadyBytes + "Welcome+++AT H0\r\n",
     "Base service \u2013 0 calls served, 0 failed \u2013 Call 1: waiting for the hang-up \u2013 "
     "Waiting for NO CARRIER \u2013 45 s left",
     modem::OutcomeKind::Failed,
     "0 calls served, 0 failed; the call may still be up: switch the modem off"},
    // A modem that answers before its RING is seen: CONNECT ends the ring wait.
    {"connect_without_a_ring",
     {},
     {At(kReady, 1, 2000, "\r\nCONNECT 9600\r\n", kCarrier),
      At(kGreeted, 1, 2000, "\r\nNO CARRIER\r\n", kCtsDsr)},
     30000,
     true,
     std::nullopt,
     Concat({kStart,
             {"CD line raised", "Call 1 at 2260 ms: CONNECT 9600",
              "Call 1: lines at answer CTS high, DSR high, CD high", "CD line lowered",
              "Call 1: caller hung up after 3 s", "Base service ended: 1 call served, 0 failed",
              "Test Finished, results copied to clipboard"}}),
     kReadyBytes + "Welcome" + kReadyBytes,
     "Base service \u2013 1 call served, 0 failed \u2013 Waiting for call 2 \u2013 Waiting for "
     "RING \u2013 577 s left",
     modem::OutcomeKind::Passed,
     "1 call served, 0 failed"},
    // No result and no carrier change for ten minutes: DTR ends the call
    // (the modem drops the carrier while DTR is low).
    {"no_hang_up_seen",
     {},
     Join({CallAnswered(1, "\r\nCONNECT 9600\r\n"), {At(kGreeted, 1, 601500, "", kCtsDsr)}}),
     650000,
     true,
     std::nullopt,
     Concat({kStart,
             {"CD line raised", "Call 1 at 1250 ms: CONNECT 9600",
              "Call 1: lines at answer CTS high, DSR high, CD high",
              "Call 1: no hang-up seen after 601 s, hanging up with DTR", "CD line lowered",
              "Base service ended: 0 calls served, 1 failed",
              "Test Finished, results copied to clipboard"}}),
     kReadyBytes + "Welcome" + kReadyBytes,
     "Base service \u2013 0 calls served, 1 failed \u2013 Waiting for call 2 \u2013 Waiting for "
     "RING \u2013 568 s left",
     modem::OutcomeKind::Failed,
     "0 calls served, 1 failed"},
    // A reset without a reply is logged, and the service goes on.
    {"reset_unanswered",
     {{"AT Z", ""}},
     Join({CallAnswered(1, "\r\nCONNECT 9600\r\n"),
           {At(kGreeted, 1, 3000, "\r\nNO CARRIER\r\n", kCtsDsr)}}),
     40000,
     true,
     std::nullopt,
     Concat(
         {{"", "Modem did not accept AT Z",
           "Base service: answering every call on ring 3 until Exit", "CD line raised",
           "Call 1 at 3230 ms: CONNECT 9600", "Call 1: lines at answer CTS high, DSR high, CD high",
           "CD line lowered", "Call 1: caller hung up after 4 s", "Modem did not accept AT Z",
           "Base service ended: 1 call served, 0 failed",
           "Test Finished, results copied to clipboard"}}),
     kReadyBytes + "Welcome" + kReadyBytes,
     "Base service \u2013 1 call served, 0 failed \u2013 Waiting for call 2 \u2013 Waiting for "
     "RING \u2013 584 s left",
     modem::OutcomeKind::Passed,
     "1 call served, 0 failed"},
    // A caller rings while the modem is being made ready: the command's reply
    // comes after the RING, and the caller is served.
    {"ring_during_ready_is_a_caller",
     {{"AT S0=3", ""}},
     {At(kReady, 1, 5, "\r\nRING\r\n"), At(kReady, 1, 60, "\r\nOK\r\n"),
      At(kReady, 1, 6000, "\r\nRING\r\n"), At(kReady, 1, 12000, "\r\nRING\r\n"),
      At(kReady, 1, 12500, "\r\nCONNECT 9600\r\n", kCarrier),
      At(kGreeted, 1, 3000, "\r\nNO CARRIER\r\n", kCtsDsr), At(kReady, 2, 60, "\r\nOK\r\n")},
     40000,
     true,
     std::nullopt,
     Concat({kStart,
             {"CD line raised", "Call 1 at 6250 ms: CONNECT 9600",
              "Call 1: lines at answer CTS high, DSR high, CD high", "CD line lowered",
              "Call 1: caller hung up after 4 s", "Base service ended: 1 call served, 0 failed",
              "Test Finished, results copied to clipboard"}}),
     kReadyBytes + "Welcome" + kReadyBytes,
     "Base service \u2013 1 call served, 0 failed \u2013 Waiting for call 2 \u2013 Waiting for "
     "RING \u2013 579 s left",
     modem::OutcomeKind::Passed,
     "1 call served, 0 failed"},
    // A caller's modem connects while a command of the reset runs (the modem
    // still answered on ring 3 from before): the call is greeted and counted.
    {"connect_during_ready_is_a_call",
     {{"AT E0", ""}},
     {At("AT E0", 1, 5, "\r\nCONNECT 9600\r\n", kCarrier),
      At(kGreeted, 1, 3000, "\r\nNO CARRIER\r\n", kCtsDsr), At("AT E0", 2, 20, "\r\nOK\r\n")},
     30000,
     true,
     std::nullopt,
     {"", "CD line raised", "Base service: answering every call on ring 3 until Exit",
      "Call 1 at 150 ms: CONNECT 9600", "Call 1: lines at answer CTS high, DSR high, CD high",
      "CD line lowered", "Call 1: caller hung up after 4 s",
      "Base service ended: 1 call served, 0 failed", "Test Finished, results copied to clipboard"},
     "AT Z\r\nAT E0\r\nWelcome" + kReadyBytes,
     "Base service \u2013 1 call served, 0 failed \u2013 Waiting for call 2 \u2013 Waiting for "
     "RING \u2013 576 s left",
     modem::OutcomeKind::Passed,
     "1 call served, 0 failed"},
    {"ring_3_refused",
     {{"AT S0=3", "\r\nERROR\r\n"}},
     {},
     130,
     false,
     std::nullopt,
     {"", "Modem did not accept AT S0=3", "Base service ended: 0 calls served, 0 failed",
      "Test Finished, results copied to clipboard"},
     kReadyBytes,
     "Base service \u2013 0 calls served, 0 failed \u2013 Getting the modem ready \u2013 Waiting "
     "for OK \u2013 2 s left",
     modem::OutcomeKind::Failed,
     "Modem did not accept AT S0=3 (0 calls served, 0 failed)"},
    // The device fails while the service waits for the second call: the
    // window keeps the log so far, and nothing is copied.
    {"port_failure_ends_it",
     {},
     Join({CallAnswered(1, "\r\nCONNECT 9600\r\n"),
           {At(kGreeted, 1, 20000, "\r\nNO CARRIER\r\n", kCtsDsr)}}),
     50000,
     false,
     60000,
     Concat({kStart,
             {"CD line raised", "Call 1 at 1250 ms: CONNECT 9600",
              "Call 1: lines at answer CTS high, DSR high, CD high", "CD line lowered",
              "Call 1: caller hung up after 21 s"}}),
     kReadyBytes + "Welcome" + kReadyBytes,
     "Base service \u2013 1 call served, 0 failed \u2013 Waiting for call 2 \u2013 Waiting for "
     "RING \u2013 587 s left",
     modem::OutcomeKind::PortFailure,
     "Operation failed: 31"},
};

class ServiceTest : public AnswerRun, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceTest, ServesAsItsRowSays) {
  const ServiceCase& c = GetParam();
  UseScript(c.replies, c.events);
  form->CallTimeOfDay = [] { return std::to_string(platform::clock::NowMs()) + " ms"; };
  std::string status;
  classlib::TTimer look;
  look.SetInterval(static_cast<unsigned>(c.lookAtMs));
  look.OnTimer = [&](classlib::TObject*) {
    look.SetEnabled(false);
    status = form->Status().Text();
    if (c.exitThen) classlib::Application->Terminate();
  };
  look.SetEnabled(true);
  if (c.failAtMs) {
    device->At(*c.failAtMs, [](testsupport::FakeDevice& d) { d.Fail(win::ERROR_GEN_FAILURE); });
  }
  form->ServeAsBase1->Click();

  EXPECT_EQ(Log(), c.log);
  EXPECT_EQ(device->Written(), c.written);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(form->Modem.LastOutcome().kind, c.kind);
  EXPECT_EQ(form->Modem.LastOutcome().headline, c.headline);
  // The report is the log as it stood when it was copied: without the line
  // that says so.
  Lines copied = Log();
  if (!copied.empty() && copied.back() == "Test Finished, results copied to clipboard")
    copied.pop_back();
  std::string report;
  for (const std::string& line : copied) report += line + "\r\n";
  EXPECT_EQ(Clipboard(), c.kind == modem::OutcomeKind::PortFailure ? "" : report);
  if (c.kind == modem::OutcomeKind::PortFailure) {
    ASSERT_FALSE(backend->MessageBoxes.empty());
    EXPECT_EQ(backend->MessageBoxes.back().text, c.headline);
  } else {
    EXPECT_FALSE(form->Modem.PortOpen());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct ConnectCase {
  const char* afterConnect;
  const char* line;
};

TEST(BaseServiceText, ConnectLineIsTheResultLine) {
  const ConnectCase cases[] = {
      {" 9600\r\n", "CONNECT 9600"},
      {" 19200/ARQ/V42\r\nWelcome", "CONNECT 19200/ARQ/V42"},
      {"  33600  \r", "CONNECT 33600"},
      {"\r\n", "CONNECT"},
      {"", "CONNECT"},
  };
  for (const ConnectCase& c : cases)
    EXPECT_EQ(ConnectLine(c.afterConnect), c.line) << c.afterConnect;
}

TEST(BaseServiceText, TallyCountsCalls) {
  EXPECT_EQ(TallyText({.served = 1, .failed = 0}), "1 call served, 0 failed");
  EXPECT_EQ(TallyText({.served = 0, .failed = 2}), "0 calls served, 2 failed");
  EXPECT_EQ(TallyText({.served = 12, .failed = 1}), "12 calls served, 1 failed");
}

}  // namespace
}  // namespace answerprobe::testing_support
