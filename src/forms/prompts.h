// Box texts that more than the procedure showing them must recognise.
#pragma once

namespace forms {

/// The Saving Settings test's request to switch the modem off and on; a
/// batch run may answer it by running a command.
inline constexpr const char* kPowerCycleCaption = "Action Required";
inline constexpr const char* kPowerCycleText =
    "Please cycle power on modem, press OK when modem fully powered up. (";

}  // namespace forms
