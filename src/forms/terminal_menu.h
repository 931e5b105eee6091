// The modem's own words, on the Port menu of every window: "Terminal...",
// where a person types AT commands when no test runs, and "Query Modem",
// which reads the modem's identity and settings.
#pragma once

#include "classlib/classlib.h"

namespace forms {

class TModemForm;

/// Adds a separator, "&Terminal..." and "&Query Modem" to `port`; both are
/// disabled while a test runs.
void AddTerminalItems(TModemForm& form, classlib::TMenuItem& port);

}  // namespace forms
