// What the programs write about a spandsp modem (the AT interpreter of the
// iaxmodem software fax modem): the same lines against the real modem
// (e2e_test.cpp) and against modemsim's "spandsp" personality (sim_test.cpp).
#pragma once

#include <string>
#include <vector>

namespace iaxtest {

using Lines = std::vector<std::string>;

/// Detections at 9600, 19200 and 38400 in a row. The three programs write
/// "Detecting modem" before each; lineprobe does so at its default level.
inline const Lines kDetections = {
    "Detecting modem",         "Modem detected at 9600", "Detecting modem",
    "Modem detected at 19200", "Detecting modem",        "Modem detected at 38400",
};

/// The Saving Settings test from its own detection at 19200 to its version
/// line (the clipboard copy). spandsp says OK to "AT &W" but "AT Z" brings
/// back its factory values: S7 = 060, S0 = 000. A register reply is framed
/// by line ends, which the read-back lines show as they came.
inline const Lines kSavingSettingsReport = {
    "Detecting modem",
    "Modem detected at 19200",
    "",
    "",
    "Indicated supports writing of settings",
    "",
    "Dial Time out setting 60",
    "Orginal auto answer value 0",
    "Dial Timeout set to 61 Seconds",
    "Auto Answer Set to 1 rings",
    "Dial Time out setting checked",  // read-back 1: set, not stored
    "Did get correct auto answer value",
    "Wrote Settings.",
    "",
    "Dial Time out setting checked",  // read-back 2: "stored"
    "Did get correct auto answer value",
    "",
    "Modem Reseting",
    "",
    "Did not get correct dial timeout (S7) value",  // read-back 3: after AT Z
    "Read S7, Returned ",
    "060",
    "",
    "",
    "Did not get correct auto answer (S0) value",
    "Read S0, Got ",
    "000",
    "",
    "",
    "Note: if your modem has a dip switch setting for Auto Answer",
    "then this is most likely set to not auto answer. In this case failing this is expected",
    "If the setting of the dial timeout worked, then the saving of settings works",
    "",
    "Waiting for power cycle of modem.",
    "Detecting modem",
    "Detected modem after power cycle.",
    "",
    "",
    "Did not get correct dial timeout (S7) value",  // read-back 4: after the power cycle
    "Read S7, Returned ",
    "060",
    "",
    "",
    "Did not get correct auto answer (S0) value",
    "Read S0, Got ",
    "000",
    "",
    "",
    "Note: if your modem has a dip switch setting for Auto Answer",
    "then this is most likely set to not auto answer. In this case this is expected",
    "If the setting of the dial timeout worked, then the saving of settings works",
    "",
    "Testing turning auto answer off.",
    "",
    "Auto Answer Set to 0 rings (Do not answer)",
    "",
    "",
    "Did get correct auto answer value",
    "",
    "Restoring modem to orginal settings",
    "",
    "Dial Timeout set to 60 Seconds",
    "Auto Answer Set to 0 rings",
    "Wrote Settings.",
    "",
    "",
    "Settings Test Version 1.10",
};

/// The end of answerprobe's "Normaly" run when a call rings in, is answered
/// on the third ring and never connects: one RING ends the ring wait, and the
/// connect wait ends without CONNECT.
inline const Lines kAnswerWithoutConnect = {
    "Waiting for connection (10 minute time out)",
    "",
    "Got RING message",
    "Did not get connect message, aborting test",
};

/// callprobe dialling "200", a modem that rings and never answers: the modem
/// gives up with "NO ANSWER", which callprobe does not recognise, so its
/// connect wait runs out.
inline const Lines kDialNeverAnswered = {
    "Detecting modem",
    "Modem detected at 19200",
    "Initing Phone",
    "Dialing 200",
    "Carrier Detect low before calling, expected.",
    "Dial timed out, Check cables",
    "Dialer Version 1.00",
};

/// The identification line of answerprobe ("AT I3"), as the reply framed it.
inline const Lines kIdentity = {"I3 , ID string responded with ", "www.soft-switch.org", "", ""};

}  // namespace iaxtest
