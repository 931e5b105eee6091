// The README's timeline pictures as committed (docs/timeline/, made by
// scripts/timeline-pictures.sh against modemsim in real time) show what the
// README says they show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/timeline/readme_claims.h"

namespace {

const std::string kPictures = MP_PICTURES_DIR;

// A Rover test's picture, rover-NAME.svg, made against the personality NAME.
struct RoverPicture {
  const char* name;
};

class ReadmePictures : public ::testing::TestWithParam<RoverPicture> {};

TEST_P(ReadmePictures, ShowWhatTheReadmeSays) {
  const std::string personality = GetParam().name;
  std::string error;
  const auto all = testsupport::ReadPicture(kPictures + "/rover-" + personality + ".svg", error);
  ASSERT_EQ(error, "");
  testsupport::ExpectEscapeBeforeEachHangUp(all);
  for (const testsupport::BandClaim& claim : testsupport::RoverPictureClaims(personality)) {
    testsupport::ExpectBand(all, claim);
  }
  testsupport::ExpectOnlyTheDtrLowDialsTimeOutsExpected(all);
  testsupport::ExpectFitsOnAScreen(all);
}

INSTANTIATE_TEST_SUITE_P(Rover, ReadmePictures,
                         ::testing::Values(RoverPicture{"standard"}, RoverPicture{"ignore-dtr"}),
                         testsupport::CaseName<RoverPicture>);

TEST(ReadmeLinkPicture, ShowsBothSidesTheBasesGreetingAndEachEscape) {
  std::string error;
  const auto all = testsupport::ReadPicture(kPictures + "/link-standard.svg", error);
  ASSERT_EQ(error, "");
  testsupport::ExpectEscapeBeforeEachHangUp(all);
  testsupport::ExpectBothSidesAndTheBasesGreeting(all);
  testsupport::ExpectOnlyTheDtrLowDialsTimeOutsExpected(all);
  testsupport::ExpectFitsOnAScreen(all);
}

// The Data Link Test's picture: a data lane with a tick for each frame of
// the half-minute stream, the damaged ones marked and gaps shaded, under
// the verdict the README names.
TEST(ReadmeDataPicture, ShowsEachFrameTheDamagedOnesAndTheGaps) {
  std::string error;
  const auto all = testsupport::ReadPicture(kPictures + "/data-noisy-no-ec.svg", error);
  ASSERT_EQ(error, "");
  testsupport::ExpectEscapeBeforeEachHangUp(all);
  ASSERT_EQ(testsupport::WithClass(all, "g", "data-lane").size(), 1u);
  const std::size_t intact = testsupport::WithClass(all, "line", "frame intact").size();
  const std::size_t damaged = testsupport::WithClass(all, "line", "frame damaged").size();
  const std::size_t lost = testsupport::WithClass(all, "line", "frame lost").size();
  EXPECT_EQ(intact + damaged + lost, 30u);
  EXPECT_GT(damaged, 0u);
  EXPECT_EQ(testsupport::WithClass(all, "path", "mark damaged").size(), damaged);
  EXPECT_EQ(testsupport::WithClass(all, "g", "mark lost").size(), lost);
  EXPECT_FALSE(testsupport::WithClass(all, "rect", "data-gap").empty());
  const auto verdict = testsupport::WithClass(all, "text", "verdict failed");
  ASSERT_EQ(verdict.size(), 1u);
  EXPECT_NE(verdict[0].text.find("frames damaged: switch error correction on"), std::string::npos)
      << verdict[0].text;
}

}  // namespace
