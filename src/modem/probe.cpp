#include "modem/probe.h"

#include <algorithm>
#include <set>

#include "classlib/application.h"
#include "classlib/object.h"
#include "modem/exchange.h"
#include "modem/port_advice.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/device_rfc2217.h"
#include "platform/holders.h"
#include "serial/comms.h"

namespace modem {
namespace {

constexpr const char* kProbePort = "\\\\.\\COM12";
constexpr unsigned kSettleMs = 100;   // the lines just rose: let the modem see them
constexpr unsigned kAnswerMs = 1500;  // as the Detect menu waits for "AT V1"

serial::TBaudRate RateOf(unsigned speed) {
  switch (speed) {
    case 9600:
      return serial::br9600;
    case 19200:
      return serial::br19200;
    case 38400:
      return serial::br38400;
    default:
      throw classlib::ERangeError();
  }
}

// COM12 leads to the probed device while it lives.
class ProbeMapping {
 public:
  explicit ProbeMapping(const std::string& device) {
    platform::RegisterDevice(kProbePort,
                             [device] { return platform::MakeTransportForDevice(device); });
  }
  ~ProbeMapping() { platform::UnregisterDevice(kProbePort); }
  ProbeMapping(const ProbeMapping&) = delete;
  ProbeMapping& operator=(const ProbeMapping&) = delete;
};

}  // namespace

bool ProbeDevice(const std::string& device, unsigned speed) {
  const serial::TBaudRate rate = RateOf(speed);
  const ProbeMapping mapping(device);
  serial::TComPort port;
  port.SetPort(serial::COM12);
  port.SetBaudRate(rate);
  port.SetStopBits(serial::sbOneStopBit);
  port.SetDataBits(serial::dbEight);
  port.SetSyncMethod(serial::smNone);
  port.FlowControl().SetControlDtr(serial::dtrEnable);
  port.FlowControl().SetControlRts(serial::rtsEnable);
  port.Timeouts().SetReadInterval(-1);
  port.Timeouts().SetWriteTotalMultiplier(100);
  port.Timeouts().SetWriteTotalConstant(1000);
  port.Open();
  win::Sleep(kSettleMs);
  ExchangeState exchange(false);
  port.WriteText("AT V1\r\n", true);
  const std::uint64_t end = platform::clock::NowMs() + kAnswerMs;
  while ((exchange.Flags() & (kOk | kError)) == 0 && platform::clock::NowMs() < end) {
    // Exit or a stop signal ends the search at once, not after every device.
    classlib::Application->ProcessMessages();
    if (classlib::Application->Terminated()) break;
    if (const int waiting = port.BytesWaiting(); waiting > 0) {
      std::string bytes;
      const int n = port.ReadText(bytes, waiting, true);
      exchange.Receive(std::string_view(bytes).substr(0, n > 0 ? static_cast<std::size_t>(n) : 0));
    } else {
      port.CheckDevice();
      win::Sleep(10);
    }
  }
  port.Close();
  return (exchange.Flags() & kOk) != 0;
}

std::vector<ProbeTry> FindModems(const std::vector<platform::SerialDevice>& devices,
                                 const DetectProbe& probe,
                                 const std::function<void(const ProbeTry&)>& onTry,
                                 const std::function<bool()>& stopped) {
  const auto ended = [&stopped] {
    return classlib::Application->Terminated() || (stopped && stopped());
  };
  std::vector<ProbeTry> answered;
  std::set<std::string> tried;  // a stable name and its device are one device
  auto tell = [&onTry](const ProbeTry& t) {
    if (onTry) onTry(t);
  };
  for (const platform::SerialDevice& device : devices) {
    if (ended()) break;
    if (device.console) {
      tell({device.path, 0, ProbeTry::Outcome::Console, {}, 0});
      continue;
    }
    const std::string& real = device.target.empty() ? device.path : device.target;
    if (!tried.insert(real).second) continue;
    for (unsigned speed : kProbeSpeeds) {
      ProbeTry t{device.path, speed, ProbeTry::Outcome::NoAnswer, {}, 0};
      try {
        if (probe(device.path, speed)) t.outcome = ProbeTry::Outcome::Answered;
      } catch (const serial::EComPort& e) {
        t.outcome = ProbeTry::Outcome::CannotOpen;
        t.error = e.what();
        t.errorNumber = e.Error();
      }
      // A try that a stop cut short tells nothing of the device.
      if (ended()) break;
      tell(t);
      if (t.outcome == ProbeTry::Outcome::Answered) answered.push_back(t);
      if (t.outcome != ProbeTry::Outcome::NoAnswer) break;
    }
  }
  return answered;
}

std::string DescribeTry(const ProbeTry& t) {
  using Outcome = ProbeTry::Outcome;
  std::string line = platform::Printable(t.device);
  if (t.outcome == Outcome::Console) return line + ": skipped, it is the system console";
  line += " at " + std::to_string(t.speed) + ": ";
  if (t.outcome == Outcome::CannotOpen) {
    const std::string meaning = PortErrorMeaning(t.errorNumber);
    return line + "cannot be opened (" + t.error + (meaning.empty() ? "" : ": " + meaning) + ")";
  }
  return line + (t.outcome == Outcome::Answered ? "a modem answers" : "no answer");
}

std::vector<platform::SerialDevice> NetworkPortChoices() {
  std::vector<platform::SerialDevice> found;
  for (int n = 1; n <= platform::kSavablePorts; ++n) {
    const platform::PortMappingInfo map = platform::PortMapping(n);
    if (!platform::HasRfc2217Scheme(map.device)) continue;
    const bool listed = std::any_of(found.begin(), found.end(),
                                    [&map](const auto& d) { return d.path == map.device; });
    if (listed) continue;
    platform::SerialDevice device;
    device.path = map.device;
    device.describes = "COM" + std::to_string(n) + " (" + platform::SourceName(map.source) + ")";
    found.push_back(std::move(device));
  }
  return found;
}

}  // namespace modem
