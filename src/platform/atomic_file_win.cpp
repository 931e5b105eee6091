// Replacing a file on Windows: a new file beside it, flushed, then moved over
// it. Windows has no permission bits to give it: `mode` is not used, the
// file takes its folder's access rules.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Our own ReplaceFile, not the system's macro for ReplaceFileA.
#undef ReplaceFile
// After windows.h: _write.
#include <io.h>

#include <atomic>
#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/system_text_win.h"

namespace platform {

bool WriteAll(int fd, const std::string& contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const std::size_t left = contents.size() - done;
    const unsigned chunk = left > 0x10000000u ? 0x10000000u : static_cast<unsigned>(left);
    const int n = _write(fd, contents.data() + done, chunk);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

unsigned long WriteAllTo(void* file, const std::string& contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const std::size_t left = contents.size() - done;
    const DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, contents.data() + done, chunk, &written, nullptr) || written == 0) {
      const DWORD error = GetLastError();
      return error != 0 ? error : ERROR_WRITE_FAULT;
    }
    done += written;
  }
  return 0;
}

namespace {

// A new file beside `path`, for writing, its name in `name`; on failure
// INVALID_HANDLE_VALUE with the last error set.
HANDLE CreateBeside(const std::string& path, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    const HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

std::string FileBehind(const std::string& path, std::string&) { return path; }

std::string ReplaceFile(const std::string& path, const std::string& contents, unsigned) {
  std::string name;
  const HANDLE h = CreateBeside(path, name);
  if (h == INVALID_HANDLE_VALUE) return SystemErrorText(GetLastError());
  DWORD error = WriteAllTo(h, contents);
  if (error == 0 && !FlushFileBuffers(h)) error = GetLastError();
  CloseHandle(h);
  if (error == 0 && !MoveFileExA(name.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != 0) {
    DeleteFileA(name.c_str());
    return SystemErrorText(error);
  }
  return {};
}

std::string TryFileBeside(const std::string& path) {
  std::string name;
  const HANDLE h = CreateBeside(path, name);
  if (h == INVALID_HANDLE_VALUE) return SystemErrorText(GetLastError());
  CloseHandle(h);
  DeleteFileA(name.c_str());
  return {};
}

}  // namespace platform
