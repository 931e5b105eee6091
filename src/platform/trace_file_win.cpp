// Trace files on Windows (see trace_file.h). A new file takes the folder's
// permissions, which in a user's own folders are private already; another
// user's file is not checked for here.
#include <windows.h>

#include <string>

#include "platform/system_text_win.h"
#include "platform/trace_file.h"

namespace platform::tracefile {
namespace {

HANDLE H(Native file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

Native Open(const std::string& path, std::size_t& size, std::string& why) {
  // Appending only; a link is opened as itself so that it can be refused.
  const HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = SystemErrorText(GetLastError());
    return kNone;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const char* reason = nullptr;
  if (!GetFileInformationByHandle(h, &info)) {
    why = SystemErrorText(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    reason = "a symbolic link";
  } else if (GetFileType(h) != FILE_TYPE_DISK ||
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = "not a regular file";
  }
  if (reason != nullptr) why = reason;
  if (!why.empty()) {
    CloseHandle(h);
    return kNone;
  }
  size = static_cast<std::size_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  return reinterpret_cast<Native>(h);
}

bool Write(Native file, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    const DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(H(file), data + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

void Close(Native file) { CloseHandle(H(file)); }

std::string ProgramAndPid() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name(path, n);
  name = name.substr(name.find_last_of("\\/") + 1);
  if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0)
    name.resize(name.size() - 4);
  return name + " pid " + std::to_string(GetCurrentProcessId());
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

}  // namespace platform::tracefile
