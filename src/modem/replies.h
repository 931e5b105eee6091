// Reading what a modem said: small pure functions over reply texts, as the
// exchange leaves them (ReplyText: the text before "OK\r\n"; the received
// text of a wait that ended otherwise).
//
// Replies as real modems send them: with echo on the command comes back
// first, ended by CR and the LF of the first line ("ATS7?\r\r\n060\r\n");
// register values come as three digits on some (spandsp-based soft modems
// such as iaxmodem), without leading zeros on others; a modem set to numeric
// result codes answers "0\r" for OK, "4\r" for ERROR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace modem {

/// `reply` without the echo of `command`: the command, its CR and the
/// character after it (the LF) where it occurs, then a leading LF.
std::string CutEcho(std::string_view reply, std::string_view command);

/// The value of an "AT Sn?" reply: its digits without the line ends and
/// other control characters (TextToByte of what is left: 0 when that is no
/// number, as with an echo still in front of it).
std::uint8_t RegisterValue(std::string_view reply);

/// The text starts as a numeric result code would ("0", OK in numeric form).
bool StartsNumeric(std::string_view reply);

/// The text is a numeric OK: "0" ended by CR.
bool IsNumericOk(std::string_view reply);

/// A result code that says why a dial did not connect. No wait ends on it
/// (the dial still waits out its time-out), but what the modem said, and
/// when, is what a person acts on.
enum class CallProgress { None, Busy, NoAnswer, NoDialtone };

/// The first such code in `received` that stands as a line of its own: the
/// verbal "BUSY", "NO ANSWER", "NO DIALTONE" (or "NO DIAL TONE") ended by CR
/// or LF; with `numeric`, also the numeric 7, 8, 6 ended by CR.
CallProgress FindCallProgress(std::string_view received, bool numeric);

/// The modem's word for `code`: "BUSY", "NO ANSWER", "NO DIALTONE" (empty for None).
const char* CallProgressWord(CallProgress code);

/// A dial's headline after `code` came `afterMs` into its wait, with what to
/// do: "Line busy (the modem said BUSY after 4 s): …". Empty for None.
std::string CallProgressHeadline(CallProgress code, unsigned afterMs);

}  // namespace modem
