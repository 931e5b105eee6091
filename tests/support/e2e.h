// What every real-time end-to-end test shares: the programs it starts (each
// named by mp_add_e2e_test in tests/CMakeLists.txt as MP_<PROGRAM>), the
// child processes, and a temporary folder for its reports.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/child_process.h"

#ifndef MP_E2E
#error "an end-to-end test is added by mp_add_e2e_test, which names the programs it starts"
#endif

namespace simtest {

/// A folder of its own under /tmp, removed with what the test wrote into it.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "mp_e2e") : path_("/tmp/" + prefix + "_XXXXXX") {
    made_ = ::mkdtemp(path_.data()) != nullptr;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (made_) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool Made() const { return made_; }
  const std::string& Path() const { return path_; }
  /// `name` in the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool made_ = false;
};

}  // namespace simtest
