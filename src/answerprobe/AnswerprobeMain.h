// The Modem Answer window: the answering side of the suite. It sets the
// modem to answer on the third ring, waits for a call, reports the control
// lines around the call, greets the caller with "Welcome" and waits for the
// hang-up. The shared operations (detection, the waits, the line-change
// reports, the log) live in modem::TModemForm; this window wires its menu to
// them and holds the answer test itself.
//
// Everything here runs on the main thread. The test is one long menu handler
// that keeps the window alive inside its waits and pauses.
#pragma once

#include <array>
#include <cstdint>

#include "classlib/classlib.h"
#include "modem/ModemForm.h"

namespace answerprobe {

/// The last line of the answer test's report.
inline constexpr const char* kAnswerTestVersion = "Base Test Version 1.00";
/// Written while the modem rings and answers in mode 1. It begins with
/// "Welcome", so a caller waiting for the greeting takes it for one.
inline constexpr const char* kDataMessage =
    "Welcome, This is a message to make the phone hang up\r\n";
/// The greeting written once the call is up.
inline constexpr const char* kGreeting = "Welcome";

/// The modes of the "&Wait For Connection" menu, in its order.
enum AnswerMode : std::uint8_t {
  kNormal = 0,
  kSendDataWhileAnswering = 1,
  kAnswerWithLowDtr = 2,
  kAnswerWithDtrIgnored = 3,
};

class TMain_Form : public modem::TModemForm {
 public:
  /// Builds the window as designed and runs FormCreate.
  TMain_Form();

  // ---- The menu as designed ----
  classlib::TMenuItem* File1 = nullptr;
  classlib::TMenuItem* ModemanswersonRing3 = nullptr;
  classlib::TMenuItem* N1 = nullptr;
  classlib::TMenuItem* ModemTakes05secondstoanswerafterring = nullptr;
  classlib::TMenuItem* ModemTakes35secondstoanswerafterring = nullptr;
  classlib::TMenuItem* ModemTakes65secondstoanswerafterring = nullptr;
  classlib::TMenuItem* ModemTakes105secondstoanswerafterring = nullptr;
  classlib::TMenuItem* ModemTakes155secondstoanswerafterring = nullptr;
  classlib::TMenuItem* N2 = nullptr;
  classlib::TMenuItem* Exit1 = nullptr;
  classlib::TMenuItem* Test1 = nullptr;  // "&Wait For Connection"
  classlib::TMenuItem* Normal1 = nullptr;
  classlib::TMenuItem* SendDataWhileAnswering1 = nullptr;
  classlib::TMenuItem* AnswerwithLowDTR1 = nullptr;
  classlib::TMenuItem* AnswerWithDTRignored1 = nullptr;
  classlib::TMenuItem* Help1 = nullptr;
  classlib::TMenuItem* About1 = nullptr;

  // ---- Handlers (main thread) ----
  void FormCreate(classlib::TObject* Sender);
  void ModemanswersonRing3Click(classlib::TObject* Sender);
  void ModemTakes05secondstoanswerafterringClick(classlib::TObject* Sender);
  void ModemTakes35secondstoanswerafterringClick(classlib::TObject* Sender);
  void ModemTakes65secondstoanswerafterringClick(classlib::TObject* Sender);
  void ModemTakes105secondstoanswerafterringClick(classlib::TObject* Sender);
  void ModemTakes155secondstoanswerafterringClick(classlib::TObject* Sender);
  void Exit1Click(classlib::TObject* Sender);
  void Normal1Click(classlib::TObject* Sender);
  void SendDataWhileAnswering1Click(classlib::TObject* Sender);
  void AnswerwithLowDTR1Click(classlib::TObject* Sender);
  void AnswerWithDTRignored1Click(classlib::TObject* Sender);

  /// The answer test in `mode` (0..3; anything else is a range error).
  /// Returns when the test has ended, early or not.
  void RunAnswerTest(std::uint8_t mode);

 private:
  /// The moments at which the test reads the control lines.
  enum class Stage { BeforeAnswering, AfterRing, AfterAnswering, AfterHangUp };

  void BuildMenu();
  /// Moves the delay check mark to item `index` (0.5, 3.5, 6.5, 10.5, 15.5 s).
  void SelectAnswerDelay(std::size_t index);
  /// Reads CD, DSR and (before answering and after the ring) CTS, one line each.
  void LineCheck(Stage stage);
  /// Mode 1 after the first ring: data while it rings again and while the
  /// modem answers; false when the test ended.
  bool AnswerWhileSendingData();
  /// The version line, the clipboard copy and the line after it.
  void CopyReport();

  std::array<classlib::TMenuItem*, 5> delayItems_{};
};

}  // namespace answerprobe
