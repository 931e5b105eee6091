#include "forms/about.h"

#include "version.h"

namespace forms {
namespace {

struct AboutRow {
  modem::Program program;
  const char* name;
  const char* purpose;
};

constexpr AboutRow kRows[] = {
    {modem::Program::Lineprobe, "lineprobe (Modem Tester)",
     "Qualifies the calling side: detects the modem, dials a test answering system under "
     "different control-line conditions, and checks that stored settings survive a power cycle."},
    {modem::Program::Answerprobe, "answerprobe (Modem Answer)",
     "Qualifies the answering side: answers on the third ring, reports the control lines and "
     "greets the caller."},
    {modem::Program::Callprobe, "callprobe (Modem Dial)",
     "The calling partner: resets the modem, dials, and reports whether the call connected."},
};

// As the LICENSE file states it.
constexpr const char* kLicence = "Copyright (c) 2026 The modemprobe developers. Licence: MIT.";

}  // namespace

const char* Version() { return MP_VERSION; }

std::string AboutText(modem::Program program) {
  const AboutRow* row = &kRows[0];
  for (const AboutRow& r : kRows) {
    if (r.program == program) row = &r;
  }
  return std::string(row->name) + " " + Version() + "\n" + row->purpose + "\n" + kLicence + "\n";
}

}  // namespace forms
