#include "modem/call_control.h"

#include <cstdint>

#include "modem/detection_finding.h"
#include "modem/log_level.h"
#include "modem/port_advice.h"
#include "modem/replies.h"
#include "modem/strings.h"

namespace modem {

// ---- Detection ----

void DetectAt(Session& s, serial::TBaudRate rate) {
  bool* flag = nullptr;
  const char* speed = nullptr;
  switch (rate) {
    case serial::br9600:
      flag = &s.DetectedAt9600, speed = "9600";
      break;
    case serial::br19200:
      flag = &s.DetectedAt19200, speed = "19200";
      break;
    case serial::br38400:
      flag = &s.DetectedAt38400, speed = "38400";
      break;
    default:
      throw classlib::ERangeError();
  }
  s.Step(std::string("Detection at ") + speed);
  s.ClearLog();
  s.SetBaudRate(rate);
  s.OpenPort();
  const WaitResult detected = s.DetectModem();
  *flag = detected.ok;
  s.DetectionFinding.clear();
  if (!detected && !detected.Got(kError) && detected.how != WaitEnd::Exit)
    s.DetectionFinding = DescribeNoModem(!detected.received.empty(), s.ReadCTS(), s.ReadDSR());
  if (detected) {
    s.LogAtLeast(level::Normal, std::string("Modem detected at ") + speed);
  } else if (detected.Got(kError)) {
    s.Log(std::string("Error returned, try again at ") + speed);
  } else {
    s.Log(std::string("Modem NOT detected at ") + speed + ", Try again");
    s.Log(detected.received);
  }
  s.ClosePort();
}

bool EnsureDetected(Session& s) {
  if (!s.ModemDetected()) DetectAt(s, serial::br19200);
  if (s.ModemDetected()) return true;
  s.Log("No Modem detected stopping test");
  return false;
}

Outcome NoModemOutcome(const Session& s) {
  if (s.DetectionFinding.empty()) return Outcome::Failed(kNoModemHeadline);
  return Outcome::Failed(std::string(kNoModemHeadline) + ": " + s.DetectionFinding);
}

Outcome DetectionOutcome(const Session& s) {
  if (s.ModemDetected() || s.DetectionFinding.empty()) return {};
  return {OutcomeKind::None, std::string(kNoModemHeadline) + ": " + s.DetectionFinding};
}

Outcome PortFailureOutcome(const serial::EComPort& failure) {
  Outcome outcome{OutcomeKind::PortFailure, failure.what()};
  outcome.advice = PortFailureDetail(failure);
  return outcome;
}

// ---- Call control ----

std::string ResetCommand(const Session& s) {
  return s.NextelPhone ? s.Options().call.resetNextel : s.Options().call.resetPlain;
}

bool ResetModem(Session& s) {
  s.LogAtLeast(level::Verbose, "");
  s.LogAtLeast(level::Verbose, "Modem Reseting");
  const std::string reset = ResetCommand(s);
  // Exit ends the waits early: what did not come then is no fault of the
  // modem, so the reset ends without a line about it.
  const auto stopped = [](const WaitResult& r) { return r.how == WaitEnd::Exit; };
  if (const WaitResult r = s.SendCommand(reset, 3000)) {
    s.LogAtLeast(level::Verbose, "Modem Reset using " + reset);
  } else if (stopped(r)) {
    return false;
  } else if (r.received.empty()) {
    s.Log("Error Reseting modem!!, Ignoring");
  } else if (StartsNumeric(r.received)) {
    // Numeric result code: the modem needs V1 before anything else is readable.
    if (s.LevelAtLeast(level::Normal) && !s.NumericResults)
      s.Log("Modem Returns Numeric Responses. Need init string of AT V1");
    s.NumericResults = true;
    s.Pause(100);
    if (const WaitResult v1 = s.SendCommand("AT V1", 1500)) {
      s.LogAtLeast(level::Debug, "V1, Verbal codes, responded OK");
    } else if (stopped(v1)) {
      return false;
    } else {
      s.Log("V1, Verbal codes, not supported, ignoring");
    }
  } else {
    s.Log("Error Reseting modem!!");
  }

  s.Pause(100);
  if (const WaitResult r = s.SendCommand("AT E0", 1500)) {
    s.LogAtLeast(level::Debug, "E0, No echo, responded OK");
  } else if (stopped(r)) {
    return false;
  } else if (r.received.empty()) {
    s.Log("E0, No Echo, not supported");
  } else {
    const std::string reply = CutEcho(r.received, "AT E0");
    if (reply.size() < 2) {
      s.Log("E0, No Echo, not supported");
    } else if (IsNumericOk(reply)) {
      if (s.LevelAtLeast(level::Normal) && !s.NumericResults) {
        s.Log("Modem Returns Numeric Responses (after reset responce). Need init string of AT V1");
      }
      s.NumericResults = true;
      s.Pause(500);
      if (const WaitResult v1 = s.SendCommand("AT V1", 1500)) {
        s.LogAtLeast(level::Debug, "V1, Verbal code, responded OK");
      } else {
        if (stopped(v1)) return false;
        s.Log("V1, Verbal codes, not supported, aborting test");
        return false;
      }
    } else {
      s.Log("E0, No Echo, not supported");
    }
  }

  s.Pause(500);
  const WaitResult v1 = s.SendCommand("AT V1", 500);
  if (v1) {
    s.LogAtLeast(level::Debug, "V1, Verbal code, responded OK");
    s.LogAtLeast(level::Verbose, "");
    return true;
  }
  if (stopped(v1)) return false;
  s.Log("V1, Verbal codes, not supported, aborting test");
  return false;
}

WaitResult DialServer(Session& s) {
  const CallRule& rule = s.Options().call;
  if (rule.initsPhone) {
    s.Log("Initing Phone");
    // Whatever it answers, the dial goes on.
    s.SendCommand(ResetCommand(s), rule.initResetMs);
    s.Log("Dialing " + s.PhoneNumber);
  }
  s.LogAtLeast(level::Verbose, s.ReadCD() ? "Carrier Detect high before calling."
                                          : "Carrier Detect low before calling, expected.");
  if (rule.reportsAllLines) {
    s.LogAtLeast(level::Debug,
                 s.ReadCTS() ? "CTS line high before calling" : "CTS line low before calling");
    s.LogAtLeast(level::Debug,
                 s.ReadDSR() ? "DSR line high before calling" : "DSR line low before calling");
    const serial::TFlowControl& flow = s.PortSettings().FlowControl();
    s.LogAtLeast(level::Debug, "Output CTS flow control " + BoolToText(flow.OutCtsFlow()));
    s.LogAtLeast(level::Debug, "Output DSR flow control " + BoolToText(flow.OutDsrFlow()));
    s.LogAtLeast(level::Debug, "Output Xon/Xoff flow control " + BoolToText(flow.XonXoffOut()));
    s.LogAtLeast(level::Debug, "Input  Xon/Xoff flow control " + BoolToText(flow.XonXoffIn()));
    s.LogAtLeast(level::Debug,
                 "Control DTR " + ByteToText(static_cast<std::uint8_t>(flow.ControlDtr())));
    s.LogAtLeast(level::Debug,
                 "Control RTS " + ByteToText(static_cast<std::uint8_t>(flow.ControlRts())));
  }

  WaitResult dial = s.SendAndWaitConnect("ATDT " + s.PhoneNumber);
  if (dial) {
    s.LogAtLeast(level::Normal, "Dialed and Connected");
    if (s.ReadCD()) {
      s.LogAtLeast(level::Verbose, "Carrier Detect high after calling, expected");
    } else {
      s.LogAtLeast(level::Minimal, "Carrier Detect low after calling, not expected.");
    }
    // Deliberately deaf: a "Welcome" later than the connect pause counts as missing.
    s.SleepWithoutMessages(1500);
    dial = s.AsItStandsNow(dial);
    s.LogAtLeast(level::Normal, dial.Got(kWelcome) ? "Got Welcome message from server"
                                                   : "Did not get Welcome message from server");
    return dial;
  }
  if (dial.Got(kNoCarrier)) {
    s.Log(rule.noCarrierText);
  } else if (dial.Got(kError)) {
    s.Log(rule.errorText);
  } else {
    s.LogAtLeast(level::Normal, rule.timedOutText);
  }
  return dial;
}

void HangUp(Session& s) {
  const CallRule& rule = s.Options().call;
  s.LogAtLeast(level::Normal, "Hang up, takes upto 15 seconds");
  s.SleepWithoutMessages(3500);  // guard time of silence before the escape
  s.Write("+++");
  const WaitResult back = s.SendCommand("", 3500);
  if (back) {
    s.LogAtLeast(level::Debug, "Did return to command mode");
  } else if (back.Got(kNoCarrier)) {
    s.LogAtLeast(level::Debug, "Hangs up on return to command mode via +++");
  } else {
    s.LogAtLeast(level::Debug,
                 "Did not return message on return to command mode, may not have returned");
  }
  if (back.Got(kNoCarrier)) return;  // the modem ended the call itself

  if (rule.quietWaitMs > 0) s.SendCommand("", rule.quietWaitMs);
  if (s.SendCommand("AT H0", 8000).Got(kNoCarrier)) {
    s.LogAtLeast(level::Normal, "Phone hung up");
    return;
  }
  if (!s.ReadCD()) {
    s.LogAtLeast(level::Debug, "Phone hung up, without reply. This is not a problem");
    return;
  }
  s.LogAtLeast(level::Minimal,
               "Carrier Detect high after hang up. Most likely manual hang up required");
  if (!rule.dtrFallback) return;
  s.LogAtLeast(level::Verbose, "Attempting to hang up using DTR");
  s.SetDtr(false);
  s.Pause(1000);
  s.SetDtr(true);
  s.Pause(100);
  s.LogAtLeast(level::Verbose, s.ReadCD() ? "Carrier Detect still high after DTR hang up."
                                          : "Dropped connection by lowering DTR.");
}

}  // namespace modem
