// "File › Save Report...": the log after a short header, to a file the
// person names.
#include <ctime>
#include <string>

#include "forms/about.h"
#include "forms/modem_form.h"
#include "modem/phone_findings.h"
#include "modem/saved_report.h"
#include "platform/printable.h"
#include "platform/ports.h"

namespace forms {

using classlib::Application;

classlib::TMenuItem* TModemForm::AddSaveReportItem(classlib::TMenuItem& parent) {
  return parent.Add("SaveReport1", "Save &Report...",
                    [this](classlib::TObject* sender) { SaveReportClick(sender); });
}

void TModemForm::SaveReportClick(classlib::TObject*) {
  OpenSaveReportBox(ProgramName() + "-report.txt");
}

void TModemForm::OpenSaveReportBox(const std::string& suggested) {
  // During a test: the log as it stands when the name is given.
  Application->GetBackend().OpenSaveFileBox(
      "Save Report", "Text files (*.txt)", suggested, [this](bool chosen, const std::string& path) {
        if (!chosen) return;
        const modem::ReportHeader header = Header(std::time(nullptr));
        if (const std::string failed = modem::SaveReport(path, header, SavedLines());
            !failed.empty()) {
          // Which file and why; then the box again with the name to correct.
          Application->GetBackend().OpenMessageBox(
              "Cannot save the report to " + platform::Printable(path) + ": " + failed,
              "Save Report", classlib::MB_OK | classlib::MB_ICONERROR,
              [this, path](int) { OpenSaveReportBox(path); });
        }
      });
}

modem::ReportHeader TModemForm::Header(std::time_t when) const {
  modem::Session::OpenedPort port = Modem.LastOpenedPort();
  if (port.number == 0) {
    // Nothing opened yet, so nothing was tested: the chosen port as it maps now.
    const platform::PortMappingInfo map = platform::PortMapping(Modem.PortNumber());
    port = {Modem.PortNumber(), map.device, platform::SourceName(map.source)};
  }
  return {.program = ProgramName(),
          .version = Version(),
          .port = port.number,
          .device = port.device,
          .source = port.source,
          .identity = Modem.ModemIdentity(),
          .outcome = modem::OutcomeText(Modem.LastOutcome()),
          .when = when,
          .phone = Modem.LastOutcome().phone ? modem::PhoneSummary(*Modem.LastOutcome().phone)
                                             : "",
          .query = Modem.ModemQuery()};
}

}  // namespace forms
