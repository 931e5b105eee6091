// The text conversions, as one table of cases per direction.
#include "modem/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "classlib/classlib.h"

namespace modem {
namespace {

struct TextCase {
  const char* name;
  std::function<std::string()> call;
  std::string expected;
};

const TextCase kTexts[] = {
    // The lowest value has no positive counterpart; a byte is a number, not a character.
    {"int_min", [] { return IntToText(INT32_MIN); }, "-2147483648"},
    {"byte_max", [] { return ByteToText(255); }, "255"},
    {"bool_true", [] { return BoolToText(true); }, "True"},
    {"bool_false", [] { return BoolToText(false); }, "False"},
    {"strip_line_ends", [] { return StripControlChars("\r\n007\r\n"); }, "007"},
    {"strip_keeps_high_and_del",
     [] { return StripControlChars(std::string("a\x1f\x7f\xff\x00z", 6)); },
     "a\x7f\xff"
     "z"},
    {"strip_empty", [] { return StripControlChars(""); }, ""},
    {"trim_leading_blanks_only", [] { return TrimLeadingSpaces("  \ta "); }, "\ta "},
    {"trim_trailing_blanks_only", [] { return TrimTrailingSpaces(" a\t  "); }, " a\t"},
    {"trim_both", [] { return TrimSpaces("  a b  "); }, "a b"},
    {"trim_blanks_only", [] { return TrimSpaces("    "); }, ""},
    {"hex_digits_upper", [] { return ByteToHex(0xAB); }, "AB"},
    {"hex_low_value", [] { return ByteToHex(7); }, "07"},
    {"text_to_hex", [] { return TextToHex("abc"); }, "61 62 63"},
    {"text_to_hex_one_char", [] { return TextToHex("\x0d"); }, "0D"},
    {"text_to_hex_255", [] { return TextToHex("\xff"); }, "FF"},
    {"text_to_hex_blank_inside", [] { return TextToHex("a b"); }, "61 20 62"},
    {"text_to_hex_empty", [] { return TextToHex(""); }, ""},
};

class Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Texts, GiveTheExactText) { EXPECT_EQ(GetParam().call(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Strings, Texts, ::testing::ValuesIn(kTexts),
                         [](const auto& p) { return std::string(p.param.name); });

struct ByteCase {
  const char* text;
  std::uint8_t expected;
};

const ByteCase kBytes[] = {
    {"7", 7},
    {"007", 7},
    {" 30", 30},
    {"030", 30},
    {"300", 44},
    {"-1", 255},
    {"+5", 5},
    {"7\r\n", 0},
    {"", 0},
    {"   ", 0},
    {"abc", 0},
    {"7 ", 0},
    {"-", 0},
    {"$1F", 31},
    {"$ff", 255},
    {"x10", 16},
    {"X10", 16},
    {"0x1A", 26},
    {"0X1a", 26},
    {"-$1", 255},
    {"$", 0},
    {"0x", 0},
    {"1g", 0},
    {"12a", 0},
    {"2147483647", 255},
    {"2147483648", 0},
    {"-2147483647", 1},
    {"-2147483649", 0},
    {"$7FFFFFFF", 255},
    {"$80000000", 0},
    {"99999999999999999999", 0},
    {"0000000000000000000000000000259", 3},
};

class Bytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(Bytes, ReadTheWholeTextOrZero) {
  EXPECT_EQ(TextToByte(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Strings, Bytes, ::testing::ValuesIn(kBytes));

TEST(Strings, StripControlCharsRefusesTextsBeyondItsLength) {
  EXPECT_EQ(StripControlChars(std::string(65535, 'a')).size(), 65535u);
  EXPECT_THROW(StripControlChars(std::string(65536, 'a')), classlib::ERangeError);
}

}  // namespace
}  // namespace modem
