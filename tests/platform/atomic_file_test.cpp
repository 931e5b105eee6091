// Replacing a file through a temporary one beside it, on every system (under
// Wine too), in a folder of the test's own.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

class AtomicFile : public testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    folder_ = fs::temp_directory_path() / ("mp-atomic-" + std::to_string(stamp));
    ASSERT_TRUE(fs::create_directory(folder_));
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const char* name) const { return (folder_ / name).string(); }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
};

TEST_F(AtomicFile, ReplaceFileReplacesAndLeavesNoTemporaryFile) {
  const std::string path = Path("report.txt");
  std::ofstream(path, std::ios::binary) << "old";
  EXPECT_EQ(platform::ReplaceFile(path, "new\r\n"), "");
  EXPECT_EQ(Read(path), "new\r\n");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, TryFileBesideLeavesTheFolderAsItWas) {
  const std::string path = Path("report.txt");
  EXPECT_EQ(platform::TryFileBeside(path), "");
  EXPECT_EQ(Entries(), 0u);
  std::ofstream(path, std::ios::binary) << "old";
  EXPECT_EQ(platform::TryFileBeside(path), "");
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, TryFileBesideSaysWhyAsReplaceFileWould) {
  const std::string path = Path("no-such-folder/report.txt");
  const std::string why = platform::TryFileBeside(path);
  EXPECT_NE(why, "");
  EXPECT_EQ(why, platform::ReplaceFile(path, "text"));
  EXPECT_EQ(Entries(), 0u);
}

}  // namespace
