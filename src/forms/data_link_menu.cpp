#include "forms/data_link_menu.h"

#include <memory>
#include <string>
#include <vector>

#include "modem/data_frames.h"
#include "modem/data_link_test.h"

namespace forms {

using modem::kDataMinuteChoices;
using modem::SizeProfile;
using modem::SizeProfiles;

namespace {

// Checks `chosen` among `items`, as a radio group.
void Choose(const std::vector<classlib::TMenuItem*>& items, classlib::TMenuItem* chosen) {
  for (classlib::TMenuItem* item : items) item->Checked = item == chosen;
}

}  // namespace

classlib::TMenuItem* AddDataMenu(TModemForm& form, classlib::TMenuItem& menuBar) {
  classlib::TMenuItem* data = menuBar.Add("Data1", "D&ata");
  classlib::TMenuItem* minutes = data->Add("DataMinutes1", "&Minutes");
  auto minuteItems = std::make_shared<std::vector<classlib::TMenuItem*>>();
  for (double m : kDataMinuteChoices) {
    const auto whole = static_cast<int>(m);
    // Each choice's own key: 1, 5, I(15), 6(0).
    std::string caption = std::to_string(whole);
    caption.append(whole == 1 ? " minute" : " minutes");
    if (whole == 15) {
      caption.insert(4, 1, '&');  // "15 m&inutes"
    } else {
      caption.insert(0, 1, '&');
    }
    classlib::TMenuItem* item =
        minutes->Add("DataMinutes" + std::to_string(whole) + "1", caption,
                     [&form, m, minuteItems](classlib::TObject* sender) {
                       form.Modem.DataMinutes = m;
                       Choose(*minuteItems, dynamic_cast<classlib::TMenuItem*>(sender));
                     });
    item->RadioItem = true;
    item->Checked = m == form.Modem.DataMinutes;
    minuteItems->push_back(item);
    form.DisableWhileTesting(item);
  }
  classlib::TMenuItem* profile = data->Add("DataProfile1", "&Profile");
  auto profileItems = std::make_shared<std::vector<classlib::TMenuItem*>>();
  const std::vector<SizeProfile>& profiles = SizeProfiles();
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    std::string caption(1, '&');  // the name's first letter chooses it
    caption += profiles[i].name;
    std::string name = "DataProfileItem";
    name += std::to_string(i + 1);
    classlib::TMenuItem* item =
        profile->Add(name, caption,
                     [&form, i, profileItems](classlib::TObject* sender) {
                       form.Modem.DataProfile = i;
                       Choose(*profileItems, dynamic_cast<classlib::TMenuItem*>(sender));
                     });
    item->RadioItem = true;
    item->Checked = i == form.Modem.DataProfile;
    profileItems->push_back(item);
    form.DisableWhileTesting(item);
  }
  return data;
}

}  // namespace forms
