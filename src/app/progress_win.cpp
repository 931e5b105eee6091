// The progress line's terminal on Windows: a console that takes the
// terminal's escape sequences (the line is erased with one), its width from
// the console's window.
#include "app/progress.h"

// The class library brings the platform's Win32-shaped names; from here on
// the system's header owns the plain ones.
#undef INVALID_HANDLE_VALUE
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h: _get_osfhandle.
#include <io.h>

#include <cstdio>

namespace app {

namespace {
HANDLE Handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }
}  // namespace

bool ProgressLine::WantedOn(int fd) {
  const HANDLE h = Handle(fd);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  // A console too old for the sequences would show them as text: no line there.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int ProgressLine::StandardError() { return _fileno(stderr); }

int ProgressLine::Columns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(Handle(fd), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void ProgressLine::Write(const std::string& bytes) {
  const HANDLE h = Handle(fd_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr) ||
        written == 0)
      return;  // a console gone: the run goes on without its line
    done += written;
  }
}

}  // namespace app
