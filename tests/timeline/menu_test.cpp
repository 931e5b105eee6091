// File > Save Timeline... in the Modem Tester's window: the last test's
// picture goes where the save-file box says; Cancel writes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/lineprobe/fixture.h"
#include "tests/timeline/svg_reader.h"

namespace {

using lineprobe::testing_support::LineprobeTest;

class SaveTimelineMenu : public LineprobeTest {
 protected:
  void TearDown() override {
    ::unlink(path.c_str());
    LineprobeTest::TearDown();
  }
  classlib::TMenuItem& Item() { return *form->Menu.FindByPath("File/Save Timeline..."); }
  std::string Written() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Each test its own file: CTest runs this fixture's tests side by side, and
  // each removes its file as it ends.
  const std::string path = testing::TempDir() + "save_timeline_menu_test_" +
                           std::to_string(::getpid()) + ".svg";
};

TEST_F(SaveTimelineMenu, WritesTheLastTestWhereTheBoxSays) {
  AddModem("standard");
  ::unlink(path.c_str());
  Item().Click();  // no test yet: said, nothing asked
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(backend->MessageBoxes[0].text, "No test has run yet.");
  EXPECT_TRUE(backend->FileBoxes.empty());

  form->Menu.FindByPath("Detect/19200")->Click();
  Item().Click();  // cancelled
  ASSERT_EQ(backend->FileBoxes.size(), 1u);
  EXPECT_EQ(backend->FileBoxes[0].caption, "Save Timeline");
  EXPECT_EQ(backend->FileBoxes[0].value, "timeline.svg");
  EXPECT_TRUE(Written().empty());

  backend->FileAnswers.push_back({true, path});
  Item().Click();
  std::string error;
  const auto all = testsupport::ParseSvg(Written(), error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(testsupport::WithClass(all, "text", "title").at(0).text, "Detection at 19200");
  bool asked = false;
  for (const auto& e : testsupport::WithClass(all, "text", "label command")) {
    asked = asked || e.text == "AT V1";
  }
  EXPECT_TRUE(asked);
  EXPECT_EQ(backend->MessageBoxes.size(), 1u);  // no error
}

TEST_F(SaveTimelineMenu, AFileThatCannotBeWrittenIsSaidInABox) {
  AddModem("standard");
  form->Menu.FindByPath("Detect/19200")->Click();
  backend->FileAnswers.push_back({true, testing::TempDir() + "no/such/folder/t.svg"});
  Item().Click();
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_NE(backend->MessageBoxes[0].text.find("Cannot write"), std::string::npos)
      << backend->MessageBoxes[0].text;
}

}  // namespace
