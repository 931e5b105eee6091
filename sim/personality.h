// Personalities: named sets of quirks that make a simulated modem behave like
// a particular kind of real device. Each is plain data; a modem reads it and
// never changes it. Names combine with "+" ("ignore-dtr+q0-only"): every part
// after the first overrides the fields in which it differs from "standard".
#pragma once

#include <array>
#include <cstdint>
#include <map>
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

// ---- phones and cellular modules ----

enum class SimState {
  kReady,
  kPin,      ///< wants its PIN (three tries, then it wants the PUK)
  kPuk,      ///< wants its PUK and a new PIN (ten tries, then it is blocked)
  kAbsent,   ///< no SIM in the holder
  kBlocked,  ///< the PUK was refused ten times: the SIM is dead
};

/// How +CEER reports the cause of the last failed or ended call.
enum class CeerStyle {
  kReport,   ///< +CEER: "CC setup error",50,"Requested facility not subscribed"
  kText,     ///< +CEER: Requested facility not subscribed
  kNumeric,  ///< +CEER: 50
};

/// A GSM module's answers to the 3GPP TS 27.007 commands. A personality
/// without one answers ERROR to every "+" command, as a Hayes modem does.
struct GsmModule {
  std::string manufacturer = "SIM Wireless";  ///< +CGMI
  std::string model = "SIM-GSM 900/1800";     ///< +CGMM
  std::string revision = "R01.02";            ///< +CGMR
  SimState sim = SimState::kReady;            ///< at power-up
  std::string pin = "1234";
  std::string puk = "12345678";
  /// +CREG <stat> once the SIM is ready: 0 not registered, 1 home,
  /// 2 searching, 3 denied, 5 roaming.
  int registration = 1;
  std::string lac = "00A1";  ///< location area code, hex
  std::string ci = "1B2C";   ///< cell id, hex
  /// +COPS? operator; empty: none shown. Shown whenever the SIM is ready and
  /// the module is registered or `act` is 7 (an LTE-only module camps on LTE).
  std::string operatorName = "SIM Mobile";
  int act = 0;    ///< +COPS access technology: 0 GSM, 7 E-UTRAN
  int rssi = 20;  ///< +CSQ: 0..31, 99 unknown
  int ber = 0;
  /// +CBST=? lists: speeds, names (0 asynchronous) and connection elements
  /// (0 transparent, 1 non-transparent).
  std::vector<int> speeds = {0, 4, 6, 7, 12, 14, 65, 66, 68, 70, 71, 75};
  std::vector<int> names = {0};
  std::vector<int> elements = {0, 1};
  std::vector<int> cbst = {7, 0, 1};  ///< +CBST at power-up
  int dataCause = 0;                  ///< > 0: every data call is refused with this 24.008 cause
  /// Per +CBST speed: a data call at that speed is refused with this cause.
  std::map<int, int> speedCauses;
  CeerStyle ceer = CeerStyle::kReport;
  std::vector<int> csnsModes = {0, 2, 4};  ///< +CSNS values taken (4: data)

  bool operator==(const GsmModule&) const = default;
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
  /// > 0: &W's OK comes this long after its line (a slow non-volatile
  /// memory); the line ends at &W and later lines wait for the OK.
  std::uint32_t storeDelayMs = 0;
  int autoAnswerSwitch = -1;          ///< >= 0: S0 after reset and power-up
  std::uint32_t answerDelayMs = 0;    ///< extra time from the answering ring to off-hook
  std::uint32_t handshakeMs = 3000;   ///< carrier training
  std::uint32_t commandDelayMs = 20;  ///< from the CR of a command line to its result
  bool keyAbortsCall = true;          ///< a byte while dialling or answering ends the attempt
  bool trainsDataCarrier = true;      ///< false: an answered data call never connects, silently
  std::uint32_t ringbackLimitMs = 0;  ///< > 0: NO ANSWER after this much ringing, whatever S7 says
  std::string identity = "SIM-33600 data/fax modem";  ///< the I3 text
  std::optional<GsmModule> gsm;                       ///< a phone or module that speaks 27.007
  /// The telephone line as this modem's end sees it (all zero: data at once).
  LineOptions line;
};

/// The built-in table, "standard" first.
const std::vector<Personality>& Personalities();

/// Looks a name up, with "+" combinations; nullopt when a part is unknown.
std::optional<Personality> FindPersonality(std::string_view names);

}  // namespace sim
