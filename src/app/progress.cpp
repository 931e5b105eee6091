#include "app/progress.h"

#include "platform/clock.h"

namespace app {

namespace {
constexpr unsigned kTickMs = 500;  // twice a second: a count in seconds never skips
constexpr const char* kEraseLine = "\x1b[K";
}  // namespace

ProgressLine::ProgressLine(int fd) : fd_(fd), model_(&platform::clock::NowMs) {
  timer_.SetInterval(kTickMs);
  timer_.OnTimer = [this](classlib::TObject*) { Redraw(); };
  timer_.SetEnabled(true);
}

ProgressLine::~ProgressLine() {
  timer_.SetEnabled(false);
  Clear();
}

std::string ProgressLine::Fitted(const std::string& text) const {
  const int columns = Columns(fd_);
  if (columns < 2) return text;
  // Counted in characters (UTF-8 lead bytes); the last column stays free so
  // the cursor never wraps.
  const std::size_t room = static_cast<std::size_t>(columns) - 1u;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters > room) return text.substr(0, i);
  }
  return text;
}

void ProgressLine::Watch(forms::TModemForm& window) {
  window.Modem.AddObserver(this);
  window.OnStatusRefresh = [this] { Redraw(); };
}

void ProgressLine::Redraw() {
  const std::string text = Fitted(model_.Text());
  if (text == shown_) return;
  Write("\r" + text + kEraseLine);
  shown_ = text;
}

void ProgressLine::Clear() {
  if (shown_.empty()) return;
  Write(std::string("\r") + kEraseLine);
  shown_.clear();
}

void ProgressLine::TestStarted(const std::string& name) {
  model_.TestStarted(name);
  Redraw();
}
void ProgressLine::TestFinished(const std::string& name, modem::TestEnd how) {
  model_.TestFinished(name, how);
  Redraw();
}
void ProgressLine::StepStarted(const std::string& name) {
  model_.StepStarted(name);
  Redraw();
}
void ProgressLine::WaitStarted(const modem::WaitInfo& wait) {
  model_.WaitStarted(wait);
  Redraw();
}
void ProgressLine::WaitEnded(modem::WaitEnd how, unsigned flags) {
  model_.WaitEnded(how, flags);
  Redraw();
}
void ProgressLine::PauseStarted(unsigned ms, bool handlesMessages) {
  model_.PauseStarted(ms, handlesMessages);
  Redraw();
}
void ProgressLine::PauseEnded() {
  model_.PauseEnded();
  Redraw();
}
void ProgressLine::LineChanged(modem::ControlLine line, bool high) {
  model_.LineChanged(line, high);
}

}  // namespace app
