#include "forms/terminal_menu.h"

#include "forms/modem_form.h"
#include "modem/modem_query.h"
#include "modem/terminal_exchange.h"

namespace forms {

using namespace modem;  // the session and its tests, which this file keeps and runs

void AddTerminalItems(TModemForm& form, classlib::TMenuItem& port) {
  port.Add("N5", "-");
  form.DisableWhileTesting(port.Add("Terminal1", "&Terminal...", [&form](classlib::TObject*) {
    classlib::Application->GetBackend().OpenTerminalBox(
        "Terminal", [&form](const std::string& command) {
          std::string shown;
          // Each command is an exchange of its own, refused while a test
          // runs: nothing is written into the middle of a test's waits.
          const bool ran = form.RunTest("Terminal", [&] {
            shown = TerminalExchange(form.Modem, command);
            return Outcome{};  // the person judges what the modem said
          });
          return ran ? shown : std::string("(a test is running: the command was not sent)\n");
        });
  }));
  form.AddTestCommand(port, "QueryModem1", "&Query Modem", "Query Modem",
                      [&form](classlib::TObject*) { return QueryModem(form.Modem); });
}

}  // namespace forms
