// A temporary folder of a test's own, for what it writes (reports, saved
// choices, data folders), removed with its contents when the test is done.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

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
