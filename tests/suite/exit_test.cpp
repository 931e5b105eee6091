// Exit chosen while a run of each program is inside each kind of wait it goes
// through. The run must wind down as the program has it (every wait ending
// at once, the remaining steps only, no later test stage), and a wait that
// Exit ended is no evidence about the modem: nothing is logged after Exit
// but what runs to its end regardless (putting stored settings back, the
// hang-up of a call still up), no line blames the modem or the cables, and
// the log kept as the report ends where the stop took effect. No call is
// left up, also one whose dial was still under way. The message loop must
// end, and the port must be closed once the window is gone. Each row starts the program's command
// from inside Application->Run, as a person would, and chooses Exit with a timer of the main
// thread, so Exit arrives where a menu command does: in a message step of the running wait. A run
// that never returns is caught by a watchdog on the virtual clock, which names the row and aborts.
// Every row runs a second time with Stop chosen instead of Exit: the run winds down alike (the same
// lines, report and outcome), and then the window stays open and idle. (Not the rows whose Exit
// comes while a modal box is open: the box holds the window's menu and keys then, and Esc answers
// the box.)
//
// The table's rows, by program and kind of wait:
//   lineprobe, Rover test:
//     Rover_phone_input_box         the phone number's input box
//     Rover_detection_reply         the detection's reply wait ("AT V1")
//     Rover_reset_reply             ResetModem's reply wait ("AT Z")
//     Rover_probe_reply             a probe's reply wait ("AT &W", 5 s)
//     Rover_dial_connect_wait       the dial test's connect wait (50 s)
//     Rover_pause_after_connect     the 3 s pause after the connect
//     Rover_hang_up_listen          the hang-up's listen-only wait after "+++"
//     Rover_hang_up_guard_sleep     Exit due in the hang-up's guard sleep, which
//                                   handles no messages: it lands in the next step
//     Rover_DSR_stage_pause         the per-step pause of the DSR stage
//     Rover_DTR_low_dial            the DTR-low dial (the run's own Exit check)
//     Rover_ignore_DTR_dial         the ignore-DTR dial (the other Exit check)
//     Rover_RTS_low_dial            the RTS-low dial
//     Rover_wait_after_raising_RTS  the pause after raising RTS, where the held
//                                   connect arrives: the 45 s wait still takes it
//     Rover_Q0_dial                 the \Q0 dial with RTS low
//     Rover_K0_dial                 the &K0 dial with RTS low (the last one)
//     Rover_closing_pause           the verdict's closing pause
//   (every lineprobe row also says whether the run leaves the line-change
//   reports on: the Rover test always does, the Saving Settings test when
//   Exit lands in a reset or after the power-cycle request)
//   lineprobe, Saving Settings test:
//     Settings_reset_reply, Settings_write_reply ("AT &W"),
//     Settings_register_read ("AT S7?"), Settings_step_pause (before "AT S7="),
//     Settings_power_cycle_box (the modal box; the stored test values are
//     then put back), Settings_closing_pause
//   answerprobe:
//     Answer_detection_reply, Answer_command_reply ("AT Z"),
//     Answer_ring_wait and Answer_connect_wait (600 s each, mode 0),
//     Answer_pause_after_answering, Answer_hang_up_wait (60 s),
//     Answer_carrier_recheck_pause (5 s), Answer_closing_pause (3 s),
//     Answer_mode1_first_ring, Answer_mode1_second_ring,
//     Answer_mode1_answer_delay (15.5 s), Answer_mode1_send_loop,
//     Answer_mode2_connect_wait (DTR low), Answer_mode3_D0_reply ("AT &D0")
//   callprobe:
//     Dial_detection_reply, Dial_pause_after_opening, Dial_reset_reply ("ATZ0"),
//     Dial_connect_wait (90 s), Dial_pause_after_connect (5 s),
//     Dial_sleep_after_connect (Exit due in the 1.5 s sleep),
//     Dial_hang_up_listen (after "+++"), Dial_H0_reply ("AT H0")
//
// Timings come from the simulated modem: a command is answered about 20 ms
// after its CR, so an Exit 5 ms after the line logged just before a command
// lands in that command's wait before the reply; a call connects about 7.6 s
// after "ATDT".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "answerprobe/answerprobe_main.h"
#include "callprobe/callprobe_main.h"
#include "classlib/classlib.h"
#include "lineprobe/lineprobe_main.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "serial/comms.h"
#include "sim/sim_device.h"
#include "tests/support/case_name.h"

namespace {

using Lines = std::vector<std::string>;
const char* kCom1 = "\\\\.\\COM1";
constexpr const char* kFinished = "Test Finished, results copied to clipboard";
// A run that has not returned this long (virtual time) after it started has
// hung: the longest complete run here is well under half of it.
constexpr win::DWORD kRunBoundMs = 30 * 60 * 1000;

enum class Program { Lineprobe, Answerprobe, Callprobe };
enum class Act { Exit, CallerDials, CallerHangsUp };
/// A control line as the run leaves it in the port settings.
enum class Signal { Any, Low, High };
/// lineprobe's line-change reports as the run leaves them.
enum class Reports { Any, Off, On };

/// On the first time the log gets `line` (or, with no line, when the run
/// starts), do `act`; Exit is chosen `delayMs` later.
struct Hook {
  const char* line;
  Act act;
  unsigned delayMs = 0;
};

struct Row {
  const char* name;
  Program program;
  const char* command;  // menu path of the run
  const char* personality = "standard";
  std::vector<Hook> hooks;
  /// The lines logged after Exit: the first is the very first one, the last
  /// is the log's last, the others follow in this order between them.
  std::vector<const char*> after{};
  /// Steps the run must no longer reach once Exit was chosen.
  std::vector<const char*> never{};
  bool portOpen;        // at the end of the run, before the window closes
  bool copied;          // the report reached the clipboard
  unsigned windDownMs;  // virtual time from Exit to the end of the run, at most
  Signal dtr = Signal::Any;
  Signal rts = Signal::Any;
  Reports lineReports = Reports::Any;
  bool detected = true;      // a detection at 19200 succeeded before the run
  std::uint8_t level = 2;    // lineprobe's message level
  bool confirmPhone = true;  // lineprobe: the number was confirmed before
  bool clearsLog = false;    // a step after Exit clears the log (the run's start)
  unsigned modalMs = 0;      // how long a person takes to answer a box
  void (*prepare)(forms::TModemForm&) = nullptr;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

constexpr const char* kRover = "Rover Test";
constexpr const char* kSettings = "Saving Settings Test";
constexpr const char* kNormaly = "Wait For Connection/Normaly";
constexpr const char* kSendData = "Wait For Connection/Send Data While Answering";
constexpr const char* kLowDtr = "Wait For Connection/Answer with Low DTR";
constexpr const char* kDtrIgnored = "Wait For Connection/Answer With DTR ignored";
constexpr const char* kDial = "Dial";

constexpr const char* kNoV1 = "V1, Verbal codes, not supported, aborting test";
constexpr const char* kRoverVersion = "Dial Test Version 2.01";
constexpr const char* kWaitingForCall = "Waiting for connection (10 minute time out)";
constexpr const char* kNoConnect = "Did not get connect message, aborting test";

std::vector<Row> Rows() {
  return {
      // ---- lineprobe, Rover test ----
      {.name = "Rover_phone_input_box",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{nullptr, Act::Exit, 2000}},
       .never = {"Modem detected at 19200"},
       .portOpen = false,
       .copied = false,
       .windDownMs = 1100,
       .lineReports = Reports::On,
       .detected = false,
       .confirmPhone = false,
       .modalMs = 60000},
      {.name = "Rover_detection_reply",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Detecting modem", Act::Exit, 5}},
       .never = {"Modem detected at 19200"},
       .portOpen = false,
       .copied = false,
       .windDownMs = 100,
       .lineReports = Reports::On,
       .detected = false},
      {.name = "Rover_reset_reply",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Modem detected at 19200", Act::Exit, 105}},
       // The modem refused nothing: Exit ended the wait.
       .never = {"Dial test, 1-555-555-0100", "Error Reseting modem!!, Ignoring", kNoV1},
       .portOpen = true,
       .copied = false,
       .windDownMs = 1000,
       .lineReports = Reports::On,
       .detected = false},
      {.name = "Rover_probe_reply",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"V1, Verbal code, responded OK", Act::Exit, 5}},
       .never = {"Dial test, 1-555-555-0100", kNoV1},
       .portOpen = true,
       .copied = false,
       .windDownMs = 2000,
       .lineReports = Reports::On,
       .level = 4},
      {.name = "Rover_dial_connect_wait",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Dial test, 1-555-555-0100", Act::Exit, 3000}},
       .never = {"Dialed and Connected"},
       .portOpen = true,
       .copied = false,
       .windDownMs = 4100,
       .lineReports = Reports::On},
      {.name = "Rover_pause_after_connect",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Dial test, 1-555-555-0100", Act::Exit, 9000}},
       .never = {"Dial in default mode without DTR test, 1-555-555-0100", kRoverVersion, kNoV1},
       .portOpen = true,
       .copied = false,
       .windDownMs = 15000,
       .lineReports = Reports::On},
      {.name = "Rover_hang_up_listen",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Hang up, takes upto 15 seconds", Act::Exit, 3600}},
       .never = {"Dial in default mode without DTR test, 1-555-555-0100", kRoverVersion, kNoV1},
       .portOpen = true,
       .copied = false,
       .windDownMs = 15000,
       .lineReports = Reports::On,
       .level = 4},
      {.name = "Rover_hang_up_guard_sleep",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Hang up, takes upto 15 seconds", Act::Exit, 1000}},
       .never = {"Dial in default mode without DTR test, 1-555-555-0100", kRoverVersion, kNoV1},
       .portOpen = true,
       .copied = false,
       .windDownMs = 15000,
       .lineReports = Reports::On,
       .level = 4},
      {.name = "Rover_DSR_stage_pause",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Lowering DTR", Act::Exit, 500}},
       .never = {"Rasing DTR"},
       .portOpen = true,
       .copied = false,
       .windDownMs = 4100,
       .dtr = Signal::Low,
       .lineReports = Reports::On,
       .level = 4},
      {.name = "Rover_DTR_low_dial",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Expected to fail", Act::Exit, 2000}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 4100,
       .dtr = Signal::Low,
       .lineReports = Reports::On},
      {.name = "Rover_ignore_DTR_dial",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Dial in ignore DTR mode without DTR test, 1-555-555-0100", Act::Exit, 3000}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 4100,
       .dtr = Signal::Low,
       .lineReports = Reports::On},
      // The stop comes while the ignore-DTR call is up: DTR no longer ends
      // it, so the stop's own hang-up does.
      {.name = "Rover_ignore_DTR_call_up",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Dial in ignore DTR mode without DTR test, 1-555-555-0100", Act::Exit, 9000}},
       .after = {"Hang up, takes upto 15 seconds"},
       .portOpen = true,
       .copied = false,
       .windDownMs = 20000,
       .dtr = Signal::Low,
       .lineReports = Reports::On},
      // The stages after the Exit checks run on, each wait failing at once
      // (a late reply may still answer one command), until a reset ends
      // the run without blaming the modem.
      {.name = "Rover_RTS_low_dial",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Testing dial with RTS low, expected to time out", Act::Exit, 20000}},
       .never = {kRoverVersion, kNoV1},
       .portOpen = true,
       .copied = false,
       .windDownMs = 30000,
       .lineReports = Reports::On},
      {.name = "Rover_wait_after_raising_RTS",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Will wait upto 45 seconds", Act::Exit, 50}},
       .never = {kRoverVersion, kNoV1},
       .portOpen = true,
       .copied = false,
       .windDownMs = 30000,
       .lineReports = Reports::On,
       .level = 3},
      {.name = "Rover_Q0_dial",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Testing \\Q0 with RTS low", Act::Exit, 3000}},
       .never = {kRoverVersion},
       .portOpen = true,
       .copied = false,
       .windDownMs = 4100,
       .rts = Signal::Low,
       .lineReports = Reports::On},
      // The last dial: without a reset after it, only the run's own check
      // keeps the cut-short dials from being judged and copied as a report.
      {.name = "Rover_K0_dial",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{"Attempting to connect without flow control and &K0", Act::Exit, 3000}},
       .never = {kRoverVersion},
       .portOpen = true,
       .copied = false,
       .windDownMs = 30000,
       .lineReports = Reports::On},
      {.name = "Rover_closing_pause",
       .program = Program::Lineprobe,
       .command = kRover,
       .hooks = {{kFinished, Act::Exit, 500}},
       .portOpen = false,
       .copied = true,
       .windDownMs = 600,
       .lineReports = Reports::On},

      // ---- lineprobe, Saving Settings test ----
      {.name = "Settings_reset_reply",
       .program = Program::Lineprobe,
       .command = kSettings,
       .hooks = {{"", Act::Exit, 5}},
       .never = {"Indicated supports writing of settings", "Error Reseting modem!!, Ignoring",
                 kNoV1},
       .portOpen = true,
       .copied = false,
       .windDownMs = 1000,
       .lineReports = Reports::On},
      {.name = "Settings_write_reply",
       .program = Program::Lineprobe,
       .command = kSettings,
       .hooks = {{"V1, Verbal code, responded OK", Act::Exit, 205}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 100,
       .lineReports = Reports::Off,
       .level = 4},
      {.name = "Settings_register_read",
       .program = Program::Lineprobe,
       .command = kSettings,
       .hooks = {{"Indicated supports writing of settings", Act::Exit, 105}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 100,
       .lineReports = Reports::Off},
      {.name = "Settings_step_pause",
       .program = Program::Lineprobe,
       .command = kSettings,
       .hooks = {{"Orginal auto answer value 0", Act::Exit, 50}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 100,
       .lineReports = Reports::Off},
      {.name = "Settings_power_cycle_box",
       .program = Program::Lineprobe,
       .command = kSettings,
       .hooks = {{"Waiting for power cycle of modem.", Act::Exit, 5000}},
       .after = {"", "Test stopped with the test values stored, restoring the original settings",
                 "Restored and stored the original settings: dial timeout 50, auto answer 0"},
       .never = {"Detected modem after power cycle."},
       .portOpen = true,
       .copied = false,
       .windDownMs = 2500,  // the stored test values are put back first
       .lineReports = Reports::On,
       .modalMs = 600000},
      {.name = "Settings_closing_pause",
       .program = Program::Lineprobe,
       .command = kSettings,
       .hooks = {{kFinished, Act::Exit, 500}},
       .portOpen = false,
       .copied = true,
       .windDownMs = 600,
       .lineReports = Reports::Off},

      // ---- answerprobe ----
      {.name = "Answer_detection_reply",
       .program = Program::Answerprobe,
       .command = kNormaly,
       .hooks = {{"Detecting modem", Act::Exit, 5}},
       .never = {"Normal Test"},
       .portOpen = false,
       .copied = false,
       .windDownMs = 100,
       .detected = false},
      {.name = "Answer_command_reply",
       .program = Program::Answerprobe,
       .command = kNormaly,
       .hooks = {{"Modem Reseting", Act::Exit, 5}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 1300},
      {.name = "Answer_ring_wait",
       .program = Program::Answerprobe,
       .command = kNormaly,
       .hooks = {{kWaitingForCall, Act::Exit, 60000}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 1100},
      {.name = "Answer_connect_wait",
       .program = Program::Answerprobe,
       .command = kNormaly,
       .hooks = {{kWaitingForCall, Act::CallerDials}, {"Got RING message", Act::Exit, 3000}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 1100},
      // From here the test runs through its remaining steps, pauses
      // included, to its normal end: the report is copied, the port closed.
      {.name = "Answer_pause_after_answering",
       .program = Program::Answerprobe,
       .command = kNormaly,
       .hooks = {{kWaitingForCall, Act::CallerDials}, {"Got Connect message", Act::Exit, 500}},
       .portOpen = false,
       .copied = false,
       .windDownMs = 10000},
      {.name = "Answer_hang_up_wait",
       .program = Program::Answerprobe,
       .command = kNormaly,
       .hooks = {{kWaitingForCall, Act::CallerDials},
                 {"Wating for other modem to hang up", Act::Exit, 10000}},
       .portOpen = false,
       .copied = false,
       .windDownMs = 10000},
      {.name = "Answer_carrier_recheck_pause",
       .program = Program::Answerprobe,
       .command = kNormaly,
       .hooks = {{kWaitingForCall, Act::CallerDials},
                 {"Carrier Detect high after hang up, not expected. Waiting 5 seconds", Act::Exit,
                  2000}},
       .portOpen = false,
       .copied = false,
       .windDownMs = 7000},
      {.name = "Answer_closing_pause",
       .program = Program::Answerprobe,
       .command = kNormaly,
       .hooks = {{kWaitingForCall, Act::CallerDials},
                 {"Wating for other modem to hang up", Act::CallerHangsUp},
                 {"Carrier Detect low after hang up, expected.", Act::Exit, 1500}},
       .portOpen = false,
       .copied = false,
       .windDownMs = 3000},
      {.name = "Answer_mode1_first_ring",
       .program = Program::Answerprobe,
       .command = kSendData,
       .hooks = {{kWaitingForCall, Act::Exit, 30000}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 100},
      {.name = "Answer_mode1_second_ring",
       .program = Program::Answerprobe,
       .command = kSendData,
       .hooks = {{kWaitingForCall, Act::CallerDials}, {"CTS high after ring", Act::Exit, 2000}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 100},
      {.name = "Answer_mode1_answer_delay",
       .program = Program::Answerprobe,
       .command = kSendData,
       .hooks = {{kWaitingForCall, Act::CallerDials},
                 {"Waiting 15.5 seconds for phone to pick up", Act::Exit, 5000}},
       .never = {"Sending data message while answering, answering may stop. Message 2"},
       .portOpen = false,
       .copied = false,
       .windDownMs = 20000,
       .prepare =
           [](forms::TModemForm& f) {
             f.Menu.FindByName("ModemTakes155secondstoanswerafterring")->Click();
           }},
      {.name = "Answer_mode1_send_loop",
       .program = Program::Answerprobe,
       .command = kSendData,
       .hooks = {{kWaitingForCall, Act::CallerDials},
                 {"Sending data message while answering, answering may stop. Message 3", Act::Exit,
                  200}},
       .never = {"Sending data message while answering, answering may stop. Message 4"},
       .portOpen = false,
       .copied = false,
       .windDownMs = 20000},
      {.name = "Answer_mode2_connect_wait",
       .program = Program::Answerprobe,
       .command = kLowDtr,
       .hooks = {{kWaitingForCall, Act::CallerDials}, {"Got RING message", Act::Exit, 10000}},
       .portOpen = true,
       .copied = false,
       .windDownMs = 1100,
       .dtr = Signal::Low},
      {.name = "Answer_mode3_D0_reply",
       .program = Program::Answerprobe,
       .command = kDtrIgnored,
       .hooks = {{"SIM-33600 data/fax modem", Act::Exit, 5}},
       .never = {kWaitingForCall},
       .portOpen = true,
       .copied = false,
       .windDownMs = 100,
       .dtr = Signal::Low},

      // ---- callprobe ----
      {.name = "Dial_detection_reply",
       .program = Program::Callprobe,
       .command = kDial,
       .hooks = {{"Detecting modem", Act::Exit, 5}},
       .never = {"Initing Phone"},
       .portOpen = false,
       .copied = false,
       .windDownMs = 100,
       .detected = false},
      {.name = "Dial_pause_after_opening",
       .program = Program::Callprobe,
       .command = kDial,
       .hooks = {{nullptr, Act::Exit, 50}},
       .never = {"Dialed and Connected"},
       .portOpen = true,
       .copied = false,
       .windDownMs = 6100},
      {.name = "Dial_reset_reply",
       .program = Program::Callprobe,
       .command = kDial,
       .hooks = {{"Initing Phone", Act::Exit, 5}},
       .never = {"Dialed and Connected"},
       .portOpen = true,
       .copied = false,
       .windDownMs = 6100},
      {.name = "Dial_connect_wait",
       .program = Program::Callprobe,
       .command = kDial,
       .hooks = {{"Carrier Detect low before calling, expected.", Act::Exit, 3000}},
       .after = {"Hang up, takes upto 15 seconds", "Did return to command mode",
                 "Phone hung up, without reply. This is not a problem"},
       .never = {"Dialed and Connected"},
       .portOpen = true,
       .copied = false,
       .windDownMs = 9600},
      {.name = "Dial_pause_after_connect",
       .program = Program::Callprobe,
       .command = kDial,
       .hooks = {{"Carrier Detect low before calling, expected.", Act::Exit, 9000}},
       .after = {"Hang up, takes upto 15 seconds", "Did return to command mode",
                 "Phone hung up, without reply. This is not a problem"},
       .portOpen = true,
       .copied = false,
       .windDownMs = 10000},
      {.name = "Dial_sleep_after_connect",
       .program = Program::Callprobe,
       .command = kDial,
       .hooks = {{"Dialed and Connected", Act::Exit, 500}},
       .after = {"Hang up, takes upto 15 seconds", "Did return to command mode",
                 "Phone hung up, without reply. This is not a problem"},
       .portOpen = true,
       .copied = false,
       .windDownMs = 10000},
      {.name = "Dial_hang_up_listen",
       .program = Program::Callprobe,
       .command = kDial,
       .hooks = {{"Hang up, takes upto 15 seconds", Act::Exit, 3600}},
       .after = {"Hang up, takes upto 15 seconds", "Did return to command mode",
                 "Phone hung up, without reply. This is not a problem"},
       .portOpen = true,
       .copied = false,
       .windDownMs = 4600},
      {.name = "Dial_H0_reply",
       .program = Program::Callprobe,
       .command = kDial,
       .hooks = {{"Did return to command mode", Act::Exit, 5}},
       .after = {"Hang up, takes upto 15 seconds", "Did return to command mode",
                 "Phone hung up, without reply. This is not a problem"},
       .never = {"Phone hung up"},
       .portOpen = true,
       .copied = false,
       .windDownMs = 3600},
  };
}

// ---- The fixture ----

class ExitTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    const Row& row = GetParam();
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
    backend->ModalMs = row.modalMs;
    sim.With([&row](sim::Exchange& ex) {
      if (row.program == Program::Answerprobe) {
        ex.AddModem("COM1", *sim::FindPersonality(row.personality), "200");
        ex.AddModem("CALLER", *sim::FindPersonality("standard"), "300");
      } else {
        ex.AddModem("COM1", *sim::FindPersonality(row.personality), "100");
        ex.AddService(sim::Exchange::kDefaultServiceNumber);
      }
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return sim.MakeTransport("COM1"); });
    switch (row.program) {
      case Program::Lineprobe: {
        auto tester = std::make_unique<lineprobe::TMain_Form>();
        tester->Modem.PhoneNumberConfirmed = row.confirmPhone;
        tester->SetMessageLevel(row.level);
        form = std::move(tester);
        break;
      }
      case Program::Answerprobe:
        form = std::make_unique<answerprobe::TMain_Form>();
        break;
      case Program::Callprobe:
        form = std::make_unique<callprobe::TMain_Form>();
        break;
    }
    classlib::Application->SetMainForm(form.get());
    if (row.detected) {
      form->Modem.DetectedAt19200 = true;
      form->Modem.SetBaudRate(serial::br19200);
    }
    if (row.prepare != nullptr) row.prepare(*form);
    watchdogStop = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
    watchdog = win::CreateThread(nullptr, 0, &ExitTest::Watchdog, this, 0, nullptr);
  }

  void TearDown() override {
    if (form) form->Modem.ClosePort();
    form.reset();
    StopWatchdog();
    platform::UnregisterDevice(kCom1);
    classlib::Application->Reset();
  }

  // Aborts the whole program when the run outlives its bound: a wait that
  // Exit did not end would otherwise hang the test silently.
  static win::DWORD Watchdog(void* self) {
    auto* test = static_cast<ExitTest*>(self);
    if (win::WaitForSingleObject(test->watchdogStop, kRunBoundMs) == win::WAIT_TIMEOUT) {
      std::fprintf(stderr,
                   "exit_test: row %s still running %u ms (virtual) after it started: a wait "
                   "did not end after Exit\n",
                   test->GetParam().name, static_cast<unsigned>(kRunBoundMs));
      std::fflush(stderr);
      std::abort();
    }
    return 0;
  }
  void StopWatchdog() {
    if (watchdog == nullptr) return;
    win::SetEvent(watchdogStop);
    win::WaitForSingleObject(watchdog, win::INFINITE);
    win::CloseHandle(watchdog);
    win::CloseHandle(watchdogStop);
    watchdog = nullptr;
  }

  void Caller(bool dial) {
    sim.With([dial](sim::Exchange& ex) {
      sim::Modem& m = *ex.FindModem("CALLER");
      if (dial) {
        m.SetDtr(true);
        m.SetRts(true);
        m.FromComputer("ATDT200\r");
      } else {
        m.SetDtr(false);
      }
      return 0;
    });
  }

  void Do(const Hook& hook) {
    switch (hook.act) {
      case Act::Exit:
        exitTimer.SetInterval(std::max(1u, hook.delayMs));
        exitTimer.SetEnabled(true);
        break;
      case Act::CallerDials:
        Caller(true);
        break;
      case Act::CallerHangsUp:
        Caller(false);
        break;
    }
  }

  /// Starts the row's command from the message loop and runs the loop until
  /// it ends.
  void RunProgram() {
    const Row& row = GetParam();
    std::vector<bool> done(row.hooks.size(), false);
    form->Output_Memo.Lines.OnChange = [this, &row, &done](int index) {
      if (index < 0) {
        if (exitAt) {
          clearedAfterExit = true;
          exitIndex = 0;
        }
        return;
      }
      const Lines& log = Log();
      for (std::size_t i = 0; i < row.hooks.size(); ++i) {
        if (done[i] || row.hooks[i].line == nullptr) continue;
        if (std::find(log.begin() + index, log.end(), row.hooks[i].line) == log.end()) continue;
        done[i] = true;
        Do(row.hooks[i]);
      }
    };
    exitTimer.SetEnabled(false);
    exitTimer.OnTimer = [this](classlib::TObject*) {
      exitTimer.SetEnabled(false);
      exitAt = platform::clock::NowMs();
      exitIndex = Log().size();
      form->Menu.FindByName(byStop ? "Stop1" : "Exit1")->Click();
    };
    classlib::TMenuItem* command = form->Menu.FindByPath(row.command);
    ASSERT_NE(command, nullptr) << row.command;
    classlib::TTimer start;
    start.SetEnabled(false);
    start.SetInterval(1);
    start.OnTimer = [&](classlib::TObject*) {
      start.SetEnabled(false);
      for (std::size_t i = 0; i < row.hooks.size(); ++i) {
        if (row.hooks[i].line != nullptr) continue;
        done[i] = true;
        Do(row.hooks[i]);
      }
      command->Click();
      runEndedAt = platform::clock::NowMs();
      if (byStop) {
        // The window as the person sees it once the run has wound down;
        // then the message loop ends as the window closes.
        terminatedByRun = classlib::Application->Terminated();
        stopEnabledAfter = form->Menu.FindByName("Stop1")->Enabled;
        titleAfter = form->TitleDetail;
        classlib::Application->Terminate();
      }
    };
    start.SetEnabled(true);
    classlib::Application->Run();
    exitTimer.SetEnabled(false);
    form->Output_Memo.Lines.OnChange = nullptr;
  }

  /// Runs the row and checks how it wound down (Exit's or Stop's way).
  void CheckWindDown();
  const Lines& Log() const { return form->Modem.LogLines().Lines(); }
  std::string Dump() const {
    std::string text;
    for (std::size_t i = 0; i < Log().size(); ++i) {
      if (exitAt && i == exitIndex) text += "  ---- Exit ----\n";
      text += "  [" + Log()[i] + "]\n";
    }
    if (exitAt && exitIndex == Log().size()) text += "  ---- Exit ----\n";
    return text;
  }

  platform::clock::VirtualTimeScope clock{0};
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  sim::SimExchange sim;
  std::unique_ptr<forms::TModemForm> form;
  classlib::TTimer exitTimer;
  std::optional<std::uint64_t> exitAt;
  std::size_t exitIndex = 0;
  std::optional<std::uint64_t> runEndedAt;
  bool clearedAfterExit = false;
  bool byStop = false;  // Stop instead of Exit
  bool terminatedByRun = false;
  bool stopEnabledAfter = true;
  std::string titleAfter;
  win::HANDLE watchdog = nullptr;
  win::HANDLE watchdogStop = nullptr;
};

bool SignalIs(Signal want, bool high) {
  return want == Signal::Any || (want == Signal::High) == high;
}

// The same rows with Stop chosen instead of Exit.
class StopTest : public ExitTest {
 protected:
  StopTest() { byStop = true; }
};

void ExitTest::CheckWindDown() {
  const Row& row = GetParam();
  RunProgram();

  // The message loop has ended, with the run's command returned inside it.
  ASSERT_TRUE(exitAt.has_value()) << "Exit was never chosen\n" << Dump();
  ASSERT_TRUE(runEndedAt.has_value()) << "the run did not return\n" << Dump();
  EXPECT_TRUE(classlib::Application->Terminated());
  if (byStop) {
    // Stop left the window open and idle, the test's outcome in its title.
    EXPECT_FALSE(terminatedByRun) << Dump();
    EXPECT_FALSE(stopEnabledAfter) << Dump();
    if (!row.copied) {
      EXPECT_NE(titleAfter.find("\u25a0 Stopped"), std::string::npos) << titleAfter;
    }
  }

  // Only the remaining steps ran, and every wait among them ended at once.
  EXPECT_LE(*runEndedAt - *exitAt, row.windDownMs) << Dump();
  EXPECT_EQ(clearedAfterExit, row.clearsLog) << "the log was cleared after Exit\n" << Dump();
  const Lines after(Log().begin() + static_cast<std::ptrdiff_t>(exitIndex), Log().end());
  if (row.after.empty()) {
    EXPECT_TRUE(after.empty()) << Dump();
  } else {
    ASSERT_FALSE(after.empty()) << Dump();
    EXPECT_EQ(after.front(), row.after.front()) << Dump();
    EXPECT_EQ(after.back(), row.after.back()) << Dump();
    auto from = after.begin();
    for (const char* line : row.after) {
      from = std::find(from, after.end(), line);
      ASSERT_NE(from, after.end()) << "missing or out of order after Exit: [" << line << "]\n"
                                   << Dump();
      ++from;
    }
  }
  // A wait that the stop ended is no evidence about the modem: nothing after
  // the stop blames the modem or the cables for it.
  for (const std::string& line : after) {
    for (const char* blame :
         {"not supported", "Check cables", "timed out", "manual hang up required", "aborting test",
          "check cables", "did not"}) {
      EXPECT_EQ(line.find(blame), std::string::npos) << "after Exit: [" << line << "]\n" << Dump();
    }
  }
  for (const char* line : row.never) {
    EXPECT_EQ(std::find(after.begin(), after.end(), line), after.end())
        << "still reached after Exit: [" << line << "]\n"
        << Dump();
  }

  // The report: a run that reached its normal end copied it with its last
  // lines; one that Exit cut short still leaves its log as the report, with
  // no line added.
  const std::string clipboard = backend->ClipboardText();
  if (row.copied) {
    EXPECT_NE(clipboard, "") << Dump();
    EXPECT_EQ(Log().back(), kFinished) << Dump();
  } else {
    EXPECT_EQ(clipboard, form->Modem.LogLines().Text()) << Dump();
    EXPECT_EQ(std::find(after.begin(), after.end(), kFinished), after.end()) << Dump();
  }
  if (!row.copied) {
    EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::Stopped) << Dump();
  }
  EXPECT_EQ(form->Modem.PortOpen(), row.portOpen) << Dump();
  if (row.lineReports != Reports::Any) {
    EXPECT_EQ(form->Modem.LineReportsActive(), row.lineReports == Reports::On) << Dump();
  }
  const serial::TFlowControl& flow = form->Modem.PortSettings().FlowControl();
  EXPECT_TRUE(SignalIs(row.dtr, flow.ControlDtr() == serial::dtrEnable)) << Dump();
  EXPECT_TRUE(SignalIs(row.rts, flow.ControlRts() == serial::rtsEnable)) << Dump();

  // The window closes: its port is closed, so the device opens again.
  form.reset();
  win::HANDLE again = win::CreateFileA(kCom1, win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                       win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the port stayed open after the window closed";
  if (again != INVALID_HANDLE_VALUE) win::CloseHandle(again);

  // A stop leaves no call up, also one whose dial was still under way: a
  // minute later the exchange connects nobody.
  win::Sleep(60000);
  for (const sim::CallInfo& call : sim.With([](sim::Exchange& e) { return e.Calls(); })) {
    EXPECT_EQ(call.state, "ringing") << call.caller << " -> " << call.callee << "\n" << Dump();
  }
}

TEST_P(ExitTest, TheRunWindsDownAndTheProgramEnds) { CheckWindDown(); }

TEST_P(StopTest, TheRunWindsDownAsAfterExitAndTheWindowStays) { CheckWindDown(); }

INSTANTIATE_TEST_SUITE_P(EveryWait, ExitTest, ::testing::ValuesIn(Rows()),
                         testsupport::CaseName<Row>);
// A modal box holds the window's menu and keys: there is no Stop while one is open.
std::vector<Row> StopRows() {
  std::vector<Row> rows = Rows();
  std::erase_if(rows, [](const Row& row) { return row.modalMs > 0; });
  return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryWait, StopTest, ::testing::ValuesIn(StopRows()),
                         testsupport::CaseName<Row>);

}  // namespace
