// The progress line of a batch run at a terminal: one status line on
// standard error, redrawn in place, with the status bar's text ("Rover Test
// – Dial test – Waiting for CONNECT – 37 s left").
//
// How this works: it watches the session through a StatusModel and draws
// "\r" + text + erase-to-end-of-line whenever the text changes; a timer of
// the class library redraws it during waits that handle messages, and
// Redraw() serves the pauses that handle none. Whoever prints a log line or
// a box calls Clear() first and Redraw() after, so the log stays clean.
#pragma once

#include <string>

#include "classlib/timer.h"
#include "forms/modem_form.h"
#include "modem/status_model.h"

namespace app {

class ProgressLine : public modem::SessionObserver {
 public:
  /// Draws on the terminal `fd` (standard error).
  explicit ProgressLine(int fd);
  ~ProgressLine() override;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Whether a progress line belongs on `fd`: it is a terminal.
  static bool WantedOn(int fd);
  /// The descriptor of standard error, where a batch run draws its line.
  static int StandardError();
  /// Follows `window`'s session, and redraws whenever the window refreshes
  /// its status (also in the sleeps that handle no messages). The window
  /// must go first.
  void Watch(forms::TModemForm& window);

  /// Draws the current text where it differs from what is shown.
  void Redraw();
  /// Takes the line away (before other output).
  void Clear();

  void TestStarted(const std::string& name) override;
  void TestFinished(const std::string& name, modem::TestEnd how) override;
  void StepStarted(const std::string& name) override;
  void WaitStarted(const modem::WaitInfo& wait) override;
  void WaitEnded(modem::WaitEnd how, unsigned flags) override;
  void PauseStarted(unsigned ms, bool handlesMessages) override;
  void PauseEnded() override;
  void LineChanged(modem::ControlLine line, bool high) override;

 private:
  /// Writes to the terminal; a terminal gone leaves the rest unwritten.
  void Write(const std::string& bytes);
  /// The terminal's width in columns, or 0 when it is not known.
  static int Columns(int fd);
  /// `text` cut to what fits the terminal's width without wrapping.
  std::string Fitted(const std::string& text) const;

  int fd_;
  modem::StatusModel model_;
  classlib::TTimer timer_;
  std::string shown_;
};

}  // namespace app
