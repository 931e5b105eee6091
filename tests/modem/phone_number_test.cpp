// What the phone-number check lets through to "ATDT ".
#include "modem/phone_number.h"

#include <gtest/gtest.h>

#include <string>

namespace modem {
namespace {

struct NumberCase {
  const char* name;
  std::string number;
  const char* error;  // a part of the refusal, or null when it may be dialled
};

const NumberCase kNumbers[] = {
    {"empty", "", nullptr},
    {"digits", "15555550100", nullptr},
    {"written_with_blanks_dashes_brackets_dots", "+1 (555) 555-0100.", nullptr},
    {"dial_modifiers_and_tones", "*70,9W,,123#;!@PpTtWwABCD", nullptr},
    {"wait_for_bong", "18005550100$1234", nullptr},
    {"stored_number", "S=2", nullptr},
    {"stored_number_lower_case", "s=0", nullptr},
    {"reverse_and_redial", "R5550100", nullptr},
    {"last_number", "L", nullptr},
    {"calling_tone_and_flash", "^5550100>", nullptr},
    {"lower_case_tones_and_modifiers", "abcd5550100pwtr", nullptr},
    {"equals_without_s", "555=1", "character 4 (\"=\")"},
    {"carriage_return_starts_a_command", "15555550100\rATS7=99&W",
     "character 12 (0x0D) is not a dial character"},
    {"line_feed", "555\n", "character 4 (0x0A)"},
    {"escape", "\x1b[2J555", "character 1 (0x1B)"},
    {"letters_of_a_command", "555ATZ", "character 6 (\"Z\")"},
    {"ampersand", "555&W", "character 4 (\"&\")"},
    {"letter_that_is_no_modifier", "555e", "character 4 (\"e\")"},
    {"semicolon_then_command", "555;&F", "character 5 (\"&\")"},
    {"delete", "555\x7f", "character 4 (0x7F)"},
    {"high_byte", "555\xff", "character 4 (0xFF)"},
    {"nul",
     std::string("55\0"
                 "5",
                 4),
     "character 3 (0x00)"},
};

class PhoneNumberCheck : public ::testing::TestWithParam<NumberCase> {};

TEST_P(PhoneNumberCheck, OnlyDialStringsPass) {
  const NumberCase& c = GetParam();
  const std::string error = PhoneNumberError(c.number);
  if (c.error == nullptr) {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    for (const char ch : error) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Dial, PhoneNumberCheck, ::testing::ValuesIn(kNumbers),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace modem
