// The Modem Link window: both ends of a modem link in one run. The rover
// (the tester's session, on the main thread, the Port menu's port) runs the
// Rover test or a plain dial to the base's number, while the base (Modem
// Answer's base service, on a thread of its own, the Base Port menu's port)
// answers every call. The log box shows both logs interleaved in time, each
// line marked with its side; at the run's end the link verdict follows and
// the whole is copied as the report.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "forms/modem_form.h"
#include "lineprobe/rover_procedure.h"
#include "linkprobe/base_side.h"
#include "linkprobe/link_log.h"
#include "linkprobe/link_timeline.h"
#include "linkprobe/link_verdict.h"
#include "platform/clock.h"

namespace linkprobe {

/// The line that opens the verdict at the end of the combined report.
inline constexpr const char* kLinkVerdictTitle = "Link verdict";

/// Why the base cannot serve on COM`basePort` while the rover tests on
/// COM`roverPort` (empty when it can): the same COM number, or two that
/// lead to the same device or address.
std::string BasePortConflict(int roverPort, int basePort);

class TMain_Form : public forms::TModemForm {
 public:
  /// Builds the window as designed and runs FormCreate.
  TMain_Form();
  /// Stops a base still serving and joins its thread.
  ~TMain_Form() override;

  // ---- The menu ----
  classlib::TMenuItem* File1 = nullptr;
  classlib::TMenuItem* N1 = nullptr;  // "Phone Number"
  classlib::TMenuItem* N2 = nullptr;
  classlib::TMenuItem* Exit1 = nullptr;
  classlib::TMenuItem* BasePort1 = nullptr;  // "&Base Port": COM1 .. COM10
  classlib::TMenuItem* Test1 = nullptr;      // "Rover &Test"
  classlib::TMenuItem* Dial1 = nullptr;      // "D&ial"
  classlib::TMenuItem* Help1 = nullptr;
  classlib::TMenuItem* About1 = nullptr;
  /// The Base Port menu's items, COM1 first.
  std::array<classlib::TMenuItem*, 10> BasePortItems{};
  classlib::TMenuItem* BaseNumber1 = nullptr;  // "Base &Number..."
  /// The number the base's modem answers, as entered (empty: not known).
  /// A Rover test or a dial that has still to confirm its number offers it.
  std::string BaseNumber;

  /// Both logs as one, in time order (before the base, which writes to it).
  LinkLog Link{&platform::clock::NowMs};
  /// The base side; its port is COM2 until another is chosen.
  BaseSide Base{Link};
  /// The rover's test; its outcomes outlast a run until the next one.
  lineprobe::RoverProcedure Rover{Modem};

  // ---- Handlers (main thread) ----
  void FormCreate(classlib::TObject* Sender);
  /// Asks for the base's number; Cancel keeps it but still confirms it;
  /// a refused entry leaves it unconfirmed, so the next Rover test asks.
  void N1Click(classlib::TObject* Sender);
  void Exit1Click(classlib::TObject* Sender);
  /// The Rover test against the base.
  modem::Outcome Test1Click(classlib::TObject* Sender);
  /// One plain dial to the base (asks for the number first unless confirmed).
  modem::Outcome Dial1Click(classlib::TObject* Sender);
  /// The Data Link Test: dials, sends corrections over the call and
  /// measures what comes back (modem/data_link_test.h).
  modem::Outcome DataLinkTest1Click(classlib::TObject* Sender);
  void About1Click(classlib::TObject* Sender);
  /// Chooses COMn (1..10) for the base: moves the check mark.
  void ChooseBasePort(int n);
  /// Asks for the number the base answers; Cancel keeps it, a text that is
  /// no dial string is refused with a warning. A new number leaves the
  /// dialling number unconfirmed, so the next test offers it to confirm.
  void BaseNumberClick();

  /// The last run's verdict lines (without the test's outcome line).
  const std::vector<std::string>& VerdictLines() const { return verdict_; }
  /// The last run's dials, as the rover made them.
  const std::vector<RoverDial>& Dials() const { return dials_.Dials(); }
  /// The last run's timelines and verdict, for the timeline file; `rover`
  /// is the rover's test as recorded.
  LinkTimeline TimelineOf(const timeline::Timeline& rover) const;
  /// The combined report as it was copied: marked lines, the verdict.
  std::vector<std::string> ReportLines() const { return Output_Memo.Lines.Lines(); }

 protected:
  // The log box shows both sides (the link log), not the rover session's
  // log alone; the report is the combined one, copied at the run's end.
  void ShowLogLine(const std::string&) override {}
  void ShowLogCleared() override {}
  std::vector<std::string> SavedLines() const override { return ReportLines(); }
  void CopyReport(const classlib::TStrings&) override { roverReportCopied_ = true; }
  /// The rover's test cut short keeps nothing of its own: RunLink has kept
  /// the combined report already (and after a port failure not on the
  /// clipboard).
  void KeepReport(modem::TestEnd, const classlib::TStrings&) override {}
  /// "Rover: … │ Base: COM2 – …".
  std::string StatusText() const override;

 private:
  void BuildMenu();
  /// Adds the Base Port menu to the menu bar (a menu table row).
  static classlib::TMenuItem* AddBasePortMenu(TMain_Form& form, classlib::TMenuItem& menuBar);
  /// Adds "Save Timeline...": the last link run's timeline (a menu table row).
  static classlib::TMenuItem* AddSaveLinkTimeline(TMain_Form& form, classlib::TMenuItem& parent);
  /// The link run `test`: the base started and ready, `rover` run against
  /// it, the base stopped, the verdict, the combined report copied. Returns
  /// how the run came out.
  modem::Outcome RunLink(const std::string& test, const std::function<modem::Outcome()>& rover);
  /// Shows the link log's new lines in the log box (all again after a side
  /// was cleared). One box with both sides keeps the one time order that the
  /// report has; each line carries its side's mark.
  void ShowLinkLines();

  /// Feeds the rover's lines to the link log and shows them at once.
  class RoverFeed : public LinkLog::Feed {
   public:
    explicit RoverFeed(TMain_Form& form) : LinkLog::Feed(form.Link, Side::Rover), form_(form) {}
    void LogLineAdded(const std::string& line) override {
      LinkLog::Feed::LogLineAdded(line);
      form_.ShowLinkLines();
    }
    void LogCleared() override {
      LinkLog::Feed::LogCleared();
      form_.ShowLinkLines();
    }

   private:
    TMain_Form& form_;
  };

  bool roverReportCopied_ = false;
  RoverFeed feed_{*this};
  DialWatch dials_{&platform::clock::NowMs};
  classlib::TTimer linkTimer_;  // shows the base's lines while a run goes on
  unsigned shownGeneration_ = 0;
  std::size_t shown_ = 0;
  std::string test_;
  modem::Outcome outcome_;
  std::vector<std::string> verdict_;
};

}  // namespace linkprobe
