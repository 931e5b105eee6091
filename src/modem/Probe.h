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

}  // namespace modem
