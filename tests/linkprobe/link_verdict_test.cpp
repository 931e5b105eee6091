// The link verdict's matching of base events to the rover's dials, and its wording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linkprobe/link_verdict.h"

namespace linkprobe {
namespace {

struct Case {
  const char* name;
  BaseEvents base;
  std::vector<std::string> lines;
};

// Two dials, at 1000 and 5000 ms.
const std::vector<RoverDial> kDials = {{"Dial test", 1000}, {"Dial with DTR low", 5000}};

const Case kCases[] = {
    {"AnsweredAndGreetedThenNeverRang",
     {.rings = {1200, 1800}, .answers = {2500}, .greetings = {3500}},
     {"The base answered 1 of 2 dials", "Dial 1 (Dial test): base rang, answered, greeted",
      "Dial 2 (Dial with DTR low): base never rang"}},
    {"RangButNoAnswerThenAnsweredWithoutGreeting",
     {.rings = {1200, 5100}, .answers = {5600}, .greetings = {}},
     {"The base answered 1 of 2 dials", "Dial 1 (Dial test): base rang, did not answer",
      "Dial 2 (Dial with DTR low): base rang, answered, did not greet"}},
    {"EventsBeforeTheFirstDialCountForNone",
     {.rings = {500}, .answers = {600}, .greetings = {700}},
     {"The base answered 0 of 2 dials", "Dial 1 (Dial test): base never rang",
      "Dial 2 (Dial with DTR low): base never rang"}},
    {"AGreetingAfterTheLastDialBelongsToIt",
     {.rings = {5100}, .answers = {5900}, .greetings = {90000}},
     {"The base answered 1 of 2 dials", "Dial 1 (Dial test): base never rang",
      "Dial 2 (Dial with DTR low): base rang, answered, greeted"}},
};

class LinkVerdictTest : public ::testing::TestWithParam<Case> {};

TEST_P(LinkVerdictTest, MatchesEventsToDials) {
  EXPECT_EQ(LinkVerdict(kDials, GetParam().base), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkVerdictTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

// A dial whose wait a stop ended is no evidence: it reads "stopped", even
// where the base had not rung yet, and is not counted.
TEST(LinkVerdict, ADialAStopCutIsNotJudged) {
  const std::vector<RoverDial> dials = {{"Dial test", 1000}, {"Dial with DTR low", 5000, true}};
  EXPECT_EQ(LinkVerdict(dials, {.rings = {1200}, .answers = {2500}, .greetings = {3500}}),
            (std::vector<std::string>{"The base answered 1 of 1 dial",
                                      "Dial 1 (Dial test): base rang, answered, greeted",
                                      "Dial 2 (Dial with DTR low): stopped"}));
}

TEST(LinkVerdict, OneDialReadsSingular) {
  EXPECT_EQ(LinkVerdict({{"Dial", 0}}, {.rings = {10}, .answers = {}, .greetings = {}}),
            (std::vector<std::string>{"The base answered 0 of 1 dial",
                                      "Dial 1 (Dial): base rang, did not answer"}));
}

}  // namespace
}  // namespace linkprobe
