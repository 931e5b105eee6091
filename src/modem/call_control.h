// Hayes call control over a session: detection at a speed, the detection a
// test starts with, the reset, the dial to the answering system and the
// hang-up. Each is a sequence of the session's public operations (its
// waits, its lines, its log); what a wait's end means comes from the
// WaitResult the wait returns, so a stop (WaitEnd::Exit) is told apart from
// a modem that refused.
//
// The programs differ only through the session's ProgramOptions row (the
// CallRule: reset commands, time-outs, texts, the DTR fall-back).
#pragma once

#include <string>

#include "modem/session.h"
#include "serial/comms.h"

namespace modem {

// ---- Detection ----
/// A detection at `rate` (br9600, br19200 or br38400): clear the log, open
/// the port at that speed, DetectModem, record and report, close.
void DetectAt(Session& session, serial::TBaudRate rate);
/// A test's start: a detection at 19200 unless one has succeeded already;
/// when none has even then, logs "No Modem detected stopping test" and
/// returns false (the test ends).
bool EnsureDetected(Session& session);
/// How a test that found no modem came out: failed, "No Modem detected",
/// with what the detection saw after a colon when it saw something.
Outcome NoModemOutcome(const Session& session);
/// A detection's outcome: it decides nothing, but one that found no modem
/// carries what it saw as its headline, for the status and the title.
Outcome DetectionOutcome(const Session& session);
/// How a test that `failure` cut short came out: its exact message as the
/// headline, what it means and what to try (PortFailureDetail) as advice.
Outcome PortFailureOutcome(const serial::EComPort& failure);

// ---- Call control (tester and dialler; expects an open port) ----
/// Stored profile, echo off, verbal codes; false when verbal codes were
/// refused at the end, or when Exit ended one of its waits (then nothing
/// is logged of that wait: the modem refused nothing).
bool ResetModem(Session& session);
/// Dials the session's PhoneNumber; ok when "CONNECT" came (the call is
/// then up). The flags are as they stand at the end: after the connect pause
/// when the call is up ("Welcome" among them or not).
WaitResult DialServer(Session& session);
/// Ends the call: "+++", "AT H0", and the DTR fall-back where the program has it.
void HangUp(Session& session);
/// The reset command the session's NextelPhone selects for its program.
std::string ResetCommand(const Session& session);

}  // namespace modem
