// A TModemForm of one program on a scripted device (FakeDevice) or on the
// simulated exchange, under the virtual clock, for the tests of what the
// window adds to its session: its menus, its log box, its boxes.
#pragma once

#include <string>

#include "forms/modem_form.h"
#include "tests/support/menu_click.h"
#include "tests/support/program_fixture.h"

namespace modem::testing {

using forms::TModemForm;

class FormTest : public testsupport::OneModemTest<TModemForm> {
 protected:
  /// Chooses the item `name` ("COM21", "N192001") on the form's Port or
  /// Detect menu as a person would; a bare form gets both menus first.
  void Choose(const std::string& name) {
    if (form->Port1 == nullptr) form->AddPortMenu(form->Menu);
    if (form->Detec1 == nullptr) form->AddDetectMenu(form->Menu);
    testsupport::ClickItem(*form, name);
  }
};

}  // namespace modem::testing
