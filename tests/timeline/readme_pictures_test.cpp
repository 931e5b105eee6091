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

}  // namespace
