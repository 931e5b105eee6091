#include "forms/phone_menu.h"

#include "modem/phone_check.h"

namespace forms {

classlib::TMenuItem* AddPhoneMenuTo(TModemForm& form, classlib::TMenuItem& menuBar) {
  classlib::TMenuItem* menu = menuBar.Add("Phone1", "P&hone");
  form.AddTestCommand(*menu, "PhoneCheck1", "Phone &Check", modem::kPhoneCheckTest,
                      [&form](classlib::TObject*) {
                        return modem::PhoneCheck(form.Modem, modem::PhoneCheck::Mode::Check).Run();
                      });
  if (modem::PhoneCheckRule::For(form.Options().program).dialsBearers) {
    form.AddTestCommand(*menu, "WhichBearerWorks1", "Which &Bearer Works", modem::kBearerTest,
                        [&form](classlib::TObject*) {
                          return modem::PhoneCheck(form.Modem, modem::PhoneCheck::Mode::Bearers).Run();
                        });
  }
  return menu;
}

}  // namespace forms
