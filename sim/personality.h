// Personalities: named sets of quirks that make a simulated modem behave like
// a particular kind of real device. Each is plain data; a modem reads it and
// never changes it. Names combine with "+" ("ignore-dtr+q0-only"): every part
// after the first overrides the fields in which it differs from "standard".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/line_model.h"

namespace sim {

/// S0..S99; higher register numbers answer ERROR.
constexpr int kSRegisterCount = 100;

/// The settings that "AT &W" stores and "AT Z" reloads.
struct Profile {
  bool echo = false;    ///< E1
  bool verbose = true;  ///< V1: words framed by CR LF; V0: digit and CR
  bool quiet = false;   ///< Q1: no result codes at all
  int xLevel = 4;       ///< X0 gives a bare CONNECT; X3+ reports BUSY
  int dcdMode = 1;      ///< &C: 0 CD always on, 1 CD shows the carrier
  int dtrMode = 2;      ///< &D: 0 ignore, 1 command mode, 2 hang up, 3 reset
  int dsrMode = 0;      ///< &S: 0 DSR always on, 1 (and 5) DSR shows the carrier
  bool rtsFlow = true;  ///< data to the computer waits while RTS is low
  bool ctsFlow = true;  ///< the modem may drop CTS (kept for &H/&K/\Q readback)
  std::array<std::uint8_t, kSRegisterCount> s{};

  Profile();
  bool operator==(const Profile&) const = default;
};

enum class DsrQuirk { kNormal, kFollowsDtr, kAlwaysLow };

/// Which commands are able to switch RTS flow control off.
enum FlowOff : unsigned {
  kFlowOffByQ0 = 1,  ///< \Q0 (and \Q1)
  kFlowOffByK0 = 2,  ///< &K0 (and &K4)
  kFlowOffByR1 = 4,  ///< &R1, as in "AT &H0 &R1"
  kFlowOffByAny = 7,
};

struct Personality {
  std::string name;
  std::string description;
  Profile factory;
  /// Command words answered ERROR, as written after "AT" in capitals with
  /// their digits: "&D0", "Z" (bare Z, but not "Z0"), "&W", "S7?", "S0=".
  std::set<std::string> refused;
  bool ignoresDtr = false;  ///< DTR changes nothing, whatever &D says
  unsigned flowOffBy = kFlowOffByAny;
  DsrQuirk dsr = DsrQuirk::kNormal;
  bool forgetsOnPowerUp = false;      ///< the stored profile is lost at power-up
  bool storesProfile = true;          ///< false: &W says OK and stores nothing
  int autoAnswerSwitch = -1;          ///< >= 0: S0 after reset and power-up
  std::uint32_t answerDelayMs = 0;    ///< extra time from the answering ring to off-hook
  std::uint32_t handshakeMs = 3000;   ///< carrier training
  std::uint32_t commandDelayMs = 20;  ///< from the CR of a command line to its result
  bool keyAbortsCall = true;          ///< a byte while dialling or answering ends the attempt
  bool trainsDataCarrier = true;      ///< false: an answered data call never connects, silently
  std::uint32_t ringbackLimitMs = 0;  ///< > 0: NO ANSWER after this much ringing, whatever S7 says
  std::string identity = "SIM-33600 data/fax modem";  ///< the I3 text
  /// The telephone line as this modem's end sees it (all zero: data at once).
  LineOptions line;
};

/// The built-in table, "standard" first.
const std::vector<Personality>& Personalities();

/// Looks a name up, with "+" combinations; nullopt when a part is unknown.
std::optional<Personality> FindPersonality(std::string_view names);

}  // namespace sim
