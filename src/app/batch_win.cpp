// The Windows side of batch runs: standard input as the console, and the
// report file: a regular file written through a temporary file and a
// replacing move, anything else (a device, a link) in place.
#include "app/batch_system.h"
#include "app/terminal_text.h"
#include "classlib/classlib.h"
#include "platform/atomic_file.h"
#include "platform/system_text_win.h"

// The class library brings the platform's Win32-shaped names; from here on
// the system's header owns the plain ones, and only they are used below.
#undef INVALID_HANDLE_VALUE
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Our own ReplaceFile, not the system's macro for ReplaceFileA.
#undef ReplaceFile
// After windows.h: _setmode and _O_BINARY.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace app {

namespace {

HANDLE Input() { return GetStdHandle(STD_INPUT_HANDLE); }

class StdinConsole : public Console {
 public:
  bool Interactive() override {
    DWORD mode = 0;
    return GetConsoleMode(Input(), &mode) != 0;
  }

  // Takes only what is there, so that it never blocks: key presses from a
  // console, bytes up to the line end from a pipe or a file.
  bool LineEntered() override {
    const HANDLE in = Input();
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) {
      DWORD waiting = 0;
      while (GetNumberOfConsoleInputEvents(in, &waiting) && waiting > 0) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!ReadConsoleInputA(in, &record, 1, &read) || read == 0) return true;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN) {
          return true;
        }
      }
      return false;
    }
    for (;;) {
      if (GetFileType(in) == FILE_TYPE_PIPE) {
        DWORD available = 0;
        if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return true;  // ended
        if (available == 0) return false;
      }
      char c = 0;
      DWORD n = 0;
      if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) return true;  // nobody is left to answer
      if (c == '\n') return true;
    }
  }
};

std::string Reason(DWORD error) { return platform::SystemErrorText(error); }

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// How a report reaches its file.
struct Target {
  enum Kind { Create, Replace, InPlace, StandardOutput } kind = Create;
  std::string error;  // why it cannot be written at all
};

Target Classify(const std::string& path) {
  Target target;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) target.error = Reason(error);
    return target;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    target.error = "it is a folder";
    return target;
  }
  const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  const bool isStdout =
      file != INVALID_HANDLE_VALUE && SameFile(file, GetStdHandle(STD_OUTPUT_HANDLE));
  const bool isDisk = file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (isStdout) {
    target.kind = Target::StandardOutput;
  } else if (!isDisk || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    target.kind = Target::InPlace;  // a device, or a file named through a link: the link stays
  } else {
    target.kind = Target::Replace;
  }
  return target;
}

std::string WriteInPlace(const std::string& path, const std::string& contents) {
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Reason(GetLastError());
  const DWORD error = GetFileType(h) == FILE_TYPE_DISK && !SetEndOfFile(h)
                          ? GetLastError()
                          : platform::WriteAllTo(h, contents);
  CloseHandle(h);
  return error != 0 ? Reason(error) : std::string();
}

}  // namespace

std::unique_ptr<Console> StandardInput() { return std::make_unique<StdinConsole>(); }

namespace {

// One argument as the C run-time's command-line parser reads it back:
// quoted, backslashes doubled only before a quote.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::string RunCommand(const std::vector<std::string>& argv) {
  if (argv.empty()) return "no command";
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    line += Quoted(a);
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = nul;
  // Its output is no part of the log: it goes where our messages go.
  start.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &start, &process);
  const DWORD startError = GetLastError();
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) return argv[0] + ": " + Reason(startError);
  CloseHandle(process.hThread);
  // Modal: the window keeps handling its messages meanwhile, and Exit or a
  // console stop ends the command instead of waiting for it.
  while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    classlib::Application->ProcessMessages();
    if (classlib::Application->Terminated()) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 2000);
      CloseHandle(process.hProcess);
      return argv[0] + " was stopped";
    }
    classlib::Application->GetBackend().WaitForWork(20);
  }
  DWORD status = 0;
  const BOOL known = GetExitCodeProcess(process.hProcess, &status);
  const DWORD error = GetLastError();
  CloseHandle(process.hProcess);
  if (!known) return argv[0] + ": " + Reason(error);
  if (status == 0) return {};
  return argv[0] + " exited with status " + std::to_string(status);
}

void UseBinaryStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::string CheckReportTarget(const std::string& path) {
  const Target target = Classify(path);
  if (!target.error.empty()) return target.error;
  switch (target.kind) {
    case Target::StandardOutput:
      return {};
    case Target::InPlace: {
      const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) return Reason(GetLastError());
      CloseHandle(h);
      return {};
    }
    case Target::Replace:
    case Target::Create:
      return platform::TryFileBeside(path);
  }
  return {};
}

std::string WriteReport(const std::string& path, const std::string& contents) {
  const Target target = Classify(path);
  if (!target.error.empty()) return target.error;
  switch (target.kind) {
    case Target::StandardOutput:
      // After the log lines written before.
      if (const DWORD error = platform::WriteAllTo(GetStdHandle(STD_OUTPUT_HANDLE), contents))
        return Reason(error);
      return {};
    case Target::InPlace:
      return WriteInPlace(path, contents);
    case Target::Create:
    case Target::Replace:
      break;
  }
  return platform::ReplaceFile(path, contents);
}

}  // namespace app
