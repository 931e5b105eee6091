// The Port and Detect menus: the COM port choice, the device each COM port
// maps to (Choose Device, Find Modem) and a detection at each speed.
#include <string>
#include <vector>

#include "forms/modem_form.h"
#include "forms/terminal_menu.h"
#include "modem/call_control.h"
#include "platform/device.h"
#include "platform/ports.h"

namespace forms {

using classlib::Application;

std::string PortCaption(int n) {
  const std::string digits = std::to_string(n);
  return "COM" + digits.substr(0, digits.size() - 1) + "&" + digits.back();
}

classlib::TMenuItem* TModemForm::AddPortMenu(classlib::TMenuItem& menuBar) {
  Port1 = menuBar.Add("Port1", "&Port");
  for (int n = 1; n <= 10; ++n) {
    PortItems[n - 1] = Port1->Add("COM" + std::to_string(n) + "1", PortCaption(n),
                                  [this, n](classlib::TObject*) { ChoosePort(n); });
    DisableWhileTesting(PortItems[n - 1]);
  }
  PortItems[0]->Checked = true;
  Port1->Add("N4", "-");
  DisableWhileTesting(Port1->Add("ChooseDevice1", "Choose &Device...",
                                 [this](classlib::TObject* sender) { ChooseDeviceClick(sender); }));
  DisableWhileTesting(Port1->Add("FindModem1", "&Find Modem",
                                 [this](classlib::TObject* sender) { FindModemClick(sender); }));
  AddTerminalItems(*this, *Port1);
  return Port1;
}

classlib::TMenuItem* TModemForm::AddDetectMenu(classlib::TMenuItem& menuBar) {
  Detec1 = menuBar.Add("Detec1", "&Detect");
  AddTestCommand(*Detec1, "N96001", "&9600", "Detection at 9600", [this](classlib::TObject* sender) {
    N96001Click(sender);
    return modem::DetectionOutcome(Modem);
  });
  AddTestCommand(*Detec1, "N192001", "&19200", "Detection at 19200",
                 [this](classlib::TObject* sender) {
                   N192001Click(sender);
                   return modem::DetectionOutcome(Modem);
                 });
  AddTestCommand(*Detec1, "N384001", "&38400", "Detection at 38400",
                 [this](classlib::TObject* sender) {
                   N384001Click(sender);
                   return modem::DetectionOutcome(Modem);
                 });
  return Detec1;
}

void TModemForm::ChoosePort(int n) {
  Modem.SetPort(n);
  status_.PortChanged();
  for (int i = 0; i < 10; ++i) {
    if (PortItems[i] != nullptr) PortItems[i]->Checked = i == n - 1;
  }
  RefreshStatus();
}

namespace {
// A device's line in a list: the path first, then what it is.
std::string DeviceItem(const std::string& path, const std::string& what) {
  return what.empty() ? path : path + "  " + what;
}
// The path of such a line (or a typed address).
std::string DeviceOfItem(const std::string& item) {
  const std::size_t gap = item.find("  ");
  std::string device = gap == std::string::npos ? item : item.substr(0, gap);
  while (!device.empty() && device.back() == ' ') device.pop_back();
  while (!device.empty() && device.front() == ' ') device.erase(0, 1);
  return device;
}
}  // namespace

// The boxes below open without a modal loop of their own, so a test that
// runs meanwhile goes on while they are open.

std::string TModemForm::AssignDevice(const std::string& device) {
  std::string refused = platform::DeviceTextError(device);
  if (refused.empty()) refused = platform::SavePortChoice(Modem.PortNumber(), device);
  if (refused.empty()) {
    status_.PortChanged();
    RefreshStatus();
  }
  return refused;
}

void TModemForm::DeviceAssigned(const std::string& device, const std::string& caption) {
  const int n = Modem.PortNumber();
  const std::string com = "COM" + std::to_string(n);
  if (platform::PortMapping(n).source == platform::PortMappingInfo::Source::Environment) {
    Application->GetBackend().OpenMessageBox(
        "Saved " + device + " for " + com + ", but MODEMPROBE_" + com +
            " is set in the environment and wins until it is unset.",
        caption, classlib::MB_OK | classlib::MB_ICONWARNING, [](int) {});
  }
}

void TModemForm::OfferDevices(const std::string& caption, const std::string& prompt,
                              const std::vector<std::string>& items, const std::string& value) {
  // A refused text keeps the box open with the text and the reason.
  Application->GetBackend().OpenChooseItem(
      caption, prompt, items, value,
      [this](const std::string& chosen) { return AssignDevice(DeviceOfItem(chosen)); },
      [this, caption](bool confirmed, const std::string& chosen) {
        if (confirmed) DeviceAssigned(DeviceOfItem(chosen), caption);
      });
}

void TModemForm::ChooseDeviceClick(classlib::TObject*) {
  const std::string com = "COM" + std::to_string(Modem.PortNumber());
  std::vector<std::string> items;
  for (const platform::SerialDevice& d : ListDevices()) {
    if (!d.console) items.push_back(DeviceItem(d.path, d.describes));
  }
  OfferDevices("Choose Device", "Device for " + com + " (or type rfc2217://host:port)", items,
               platform::PortMapping(Modem.PortNumber()).device);
}

void TModemForm::FindModemClick(classlib::TObject*) {
  const std::string com = "COM" + std::to_string(Modem.PortNumber());
  std::vector<platform::SerialDevice> devices = ListDevices();
  for (platform::SerialDevice& d : modem::NetworkPortChoices()) devices.push_back(std::move(d));
  std::vector<modem::ProbeTry> found;
  std::string tried, skipped;
  RunTest("Find Modem", [&] {
    Modem.Step("Trying each device");
    found = modem::FindModems(
        devices, Probe,
        [&](const modem::ProbeTry& t) {
          (t.outcome == modem::ProbeTry::Outcome::Console ? skipped : tried) +=
              modem::DescribeTry(t) + "\n";
        },
        [this] { return Terminated(); });
    return modem::Outcome{};  // what was found is offered, not judged
  });
  // Exit or Stop ended the search.
  if (Application->Terminated() || Modem.LastOutcome().kind == modem::OutcomeKind::Stopped) return;
  if (found.empty()) {
    const std::string text =
        tried.empty()
            ? "No serial device could be tried: none was found" +
                  std::string(skipped.empty() ? ""
                                              : " but the system console, which is never tried") +
                  ". Connect the modem, or give its rfc2217://host:port in Choose Device." +
                  (skipped.empty() ? "" : "\n\n" + skipped)
            : "No modem answered. Check that it is switched on and connected, then try again.\n\n"
              "Tried:\n" +
                  tried + skipped;
    Application->GetBackend().OpenMessageBox(
        text, "Find Modem", classlib::MB_OK | classlib::MB_ICONINFORMATION, [](int) {});
    return;
  }
  std::vector<std::string> items;
  for (const modem::ProbeTry& t : found)
    items.push_back(DeviceItem(t.device, "answers at " + std::to_string(t.speed)));
  OfferDevices("Find Modem", "A modem answers. Use it for " + com + ":", items, items.front());
}

void TModemForm::N96001Click(classlib::TObject*) { modem::DetectAt(Modem, serial::br9600); }
void TModemForm::N192001Click(classlib::TObject*) { modem::DetectAt(Modem, serial::br19200); }
void TModemForm::N384001Click(classlib::TObject*) { modem::DetectAt(Modem, serial::br38400); }

}  // namespace forms
