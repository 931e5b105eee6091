// Finding a modem without a window: the detection exchange ("AT V1",
// answered "OK") on any device, at a given speed.
//
// How this works: the device is opened as a port of its own (COM12, which
// no menu offers, mapped to the device for the probe only), with the
// settings every window gives its port, DTR and RTS raised; the reply is
// polled, so nothing is needed of the message loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ports.h"

namespace modem {

/// Whether a modem answers on `device` (a /dev path, an rfc2217:// URL, or
/// "in-process:NAME" of a device registered in this process) at `speed`
/// (9600, 19200 or 38400). A device that cannot be opened raises
/// serial::EComPort with its exact message.
using DetectProbe = std::function<bool(const std::string& device, unsigned speed)>;

/// The probe over the serial port component.
bool ProbeDevice(const std::string& device, unsigned speed);

/// The speeds a search tries, in order.
inline constexpr unsigned kProbeSpeeds[] = {19200, 9600, 38400};

/// One try of a search for modems.
struct ProbeTry {
  enum class Outcome { Answered, NoAnswer, CannotOpen, Console };
  std::string device;
  unsigned speed = 0;  // 0 for a device not tried
  Outcome outcome = Outcome::NoAnswer;
  std::string error;  // CannotOpen: the port's exact message
  unsigned long errorNumber = 0;
};

/// Tries the detection exchange on each device at each speed of
/// kProbeSpeeds until one answers; a device that cannot be opened is
/// skipped after its first try, the system console is never tried, and a
/// stable name and the device it links to count once. `onTry` hears of each
/// try as it ends. Exit (the application's Terminated) or `stopped` (a
/// window's Stop) ends the search after the try under way; the try it cut
/// short is not told. Returns the devices that answered, with their speed.
std::vector<ProbeTry> FindModems(const std::vector<platform::SerialDevice>& devices,
                                 const DetectProbe& probe,
                                 const std::function<void(const ProbeTry&)>& onTry = {},
                                 const std::function<bool()>& stopped = {});

/// One try in a line, its outside text escaped: "/dev/ttyUSB0 at 19200: no
/// answer", "... cannot be opened (message: meaning)", "...: skipped, it is
/// the system console".
std::string DescribeTry(const ProbeTry& t);

/// The rfc2217:// addresses that COM1..COM10 are mapped to (saved or from
/// the environment), each once, described by the port that names it: a
/// search tries them besides the local devices.
std::vector<platform::SerialDevice> NetworkPortChoices();

}  // namespace modem
