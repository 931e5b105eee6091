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

#ifndef _WIN32
// A link stays a link: the file it names is replaced, as the batch's
// --report, --timeline and --result write through one; a dangling link is
// never followed to make a file.
TEST_F(AtomicFile, ReplaceFileWritesThroughALink) {
  const std::string real = Path("real.svg"), link = Path("link.svg"), chain = Path("chain.svg");
  std::ofstream(real, std::ios::binary) << "old";
  fs::create_symlink(real, link);
  fs::create_symlink(link, chain);
  for (const std::string& name : {link, chain}) {
    EXPECT_EQ(platform::TryFileBeside(name), "");
    EXPECT_EQ(platform::ReplaceFile(name, "new " + name), "");
    EXPECT_TRUE(fs::is_symlink(name));
    EXPECT_EQ(Read(real), "new " + name);
    EXPECT_EQ(Entries(), 3u);
  }
  const std::string dangling = Path("dangling.svg");
  fs::create_symlink(Path("missing.svg"), dangling);
  const std::string why = "it is a link to a missing file, and no file is made there";
  EXPECT_EQ(platform::ReplaceFile(dangling, "text"), why);
  EXPECT_EQ(platform::TryFileBeside(dangling), why);
  EXPECT_FALSE(fs::exists(Path("missing.svg")));
  EXPECT_EQ(Entries(), 4u);
}
#endif

}  // namespace
