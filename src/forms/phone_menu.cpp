#include "forms/phone_menu.h"

#include "modem/phone_check.h"

namespace modem {

classlib::TMenuItem* AddPhoneMenuTo(TModemForm& form, classlib::TMenuItem& menuBar) {
  classlib::TMenuItem* menu = menuBar.Add("Phone1", "P&hone");
  form.AddTestCommand(*menu, "PhoneCheck1", "Phone &Check", kPhoneCheckTest,
                      [&form](classlib::TObject*) {
                        return PhoneCheck(form.Modem, PhoneCheck::Mode::Check).Run();
                      });
  if (PhoneCheckRule::For(form.Options().program).dialsBearers) {
    form.AddTestCommand(*menu, "WhichBearerWorks1", "Which &Bearer Works", kBearerTest,
                        [&form](classlib::TObject*) {
                          return PhoneCheck(form.Modem, PhoneCheck::Mode::Bearers).Run();
                        });
  }
  return menu;
}

}  // namespace modem
