#include "forms/save_timeline_menu.h"

#include <memory>

#include "platform/clock.h"
#include "timeline/recorder.h"
#include "timeline/render.h"

namespace forms {

classlib::TMenuItem* AddSaveTimeline(TModemForm& form, classlib::TMenuItem& parent,
                                     TimelineSaver save) {
  if (!save) save = &timeline::SaveTimeline;
  // The item's handler owns the recorder. The menu is destroyed after the
  // window's own parts, so the recorder hears every event the window sends.
  auto recorder = std::make_shared<timeline::Recorder>(&platform::clock::NowMs);
  form.Modem.AddObserver(recorder.get());
  return parent.Add("SaveTimeline1", "Save Time&line...", [recorder, save](classlib::TObject*) {
    const char* caption = "Save Timeline";
    classlib::Backend& boxes = classlib::Application->GetBackend();
    // The boxes leave a running test going on meanwhile.
    if (!recorder->HasTest()) {
      boxes.OpenMessageBox("No test has run yet.", caption, classlib::MB_OK, [](int) {});
      return;
    }
    // Taken now: a test running under the box goes on meanwhile.
    timeline::Timeline picture = recorder->Current();
    boxes.OpenSaveFileBox(
        caption, timeline::CanWritePng() ? "Pictures (*.svg *.png)" : "Pictures (*.svg)",
        "timeline.svg",
        [picture = std::move(picture), caption, save](bool chosen, const std::string& path) {
          if (!chosen) return;
          if (const std::string why = save(picture, path); !why.empty()) {
            classlib::Application->GetBackend().OpenMessageBox(
                "Cannot write " + path + ": " + why, caption,
                classlib::MB_OK | classlib::MB_ICONERROR, [](int) {});
          }
        });
  });
}

}  // namespace forms
