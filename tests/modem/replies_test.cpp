// Reading replies: echo cutting, register values and numeric result codes,
// over replies as real modems send them.
#include <gtest/gtest.h>

#include <string>

#include "modem/exchange.h"
#include "modem/replies.h"

namespace modem {
namespace {

struct EchoCase {
  const char* name;
  std::string received;
  const char* command;
  std::string cut;
};

const EchoCase kEchoes[] = {
    // The command's CR and the LF typed after it come back with the echo.
    {"echo_on_numeric", "AT E0\r\n0\r", "AT E0", "0\r"},
    // spandsp (iaxmodem): the echo, then the verbal reply's own CR LF.
    {"echo_on_verbal", "AT E0\r\r\nERROR\r\n", "AT E0", "ERROR\r\n"},
    {"echo_off_numeric", "0\r", "AT E0", "0\r"},
    {"echo_off_verbal_kept", "\r\nERROR\r\n", "AT E0", "\r\nERROR\r\n"},
    {"echo_at_the_end", "AT E0\r", "AT E0", ""},
    {"echo_after_noise", "x\rAT E0\r\n4\r", "AT E0", "x\r4\r"},
    {"other_command_not_cut", "AT V1\r\n0\r", "AT E0", "AT V1\r\n0\r"},
    {"empty", "", "AT E0", ""},
    {"garbage", "\xff\xfe~\x01", "AT E0", "\xff\xfe~\x01"},
};

class Echoes : public ::testing::TestWithParam<EchoCase> {};

TEST_P(Echoes, CutTheCommandWithItsLineEnd) {
  const EchoCase& c = GetParam();
  EXPECT_EQ(CutEcho(c.received, c.command), c.cut);
}

INSTANTIATE_TEST_SUITE_P(Replies, Echoes, ::testing::ValuesIn(kEchoes),
                         [](const auto& p) { return std::string(p.param.name); });

struct RegisterCase {
  const char* name;
  std::string replyText;  // the text before "OK\r\n"
  unsigned value;
};

const RegisterCase kRegisters[] = {
    // spandsp (iaxmodem) with echo on: the echo in front is no number.
    {"echo_on_three_digits", "ATS7?\r\r\n060\r\n\r\n", 0},
    {"echo_off_three_digits", "\r\n060\r\n\r\n", 60},
    {"echo_off_plain", "\r\n50\r\n\r\n", 50},
    {"bare_digits", "060", 60},
    {"largest", "\r\n255\r\n", 255},
    {"beyond_a_byte_keeps_the_low_bits", "\r\n256\r\n", 0},
    // Numeric codes: the OK ("0\r") runs into the value's digits.
    {"numeric_codes", "60\r\n0\r", 88},
    {"empty", "", 0},
    {"garbage", "ERROR\r\n", 0},
};

class Registers : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(Registers, ValueOfTheReply) {
  const RegisterCase& c = GetParam();
  EXPECT_EQ(RegisterValue(c.replyText), c.value);
}

INSTANTIATE_TEST_SUITE_P(Replies, Registers, ::testing::ValuesIn(kRegisters),
                         [](const auto& p) { return std::string(p.param.name); });

// What the exchange keeps of a reply is what the helpers read.
TEST(Replies, EchoedRegisterReadBackThroughTheExchange) {
  ExchangeState exchange(false);
  exchange.Receive("ATS7?\r\r\n060\r\n\r\nOK\r\n");
  ASSERT_EQ(exchange.ReplyText, "ATS7?\r\r\n060\r\n\r\n");
  EXPECT_EQ(RegisterValue(exchange.ReplyText), 0u);
  EXPECT_EQ(RegisterValue(CutEcho(exchange.ReplyText, "ATS7?")), 60u);
}

struct NumericCase {
  const char* name;
  std::string text;
  bool startsNumeric;
  bool numericOk;
};

const NumericCase kNumerics[] = {
    {"numeric_ok", "0\r", true, true},
    {"numeric_ok_then_more", "0\r4\r", true, true},
    {"zero_without_cr", "0", true, false},
    {"zero_zero", "00\r", true, false},
    {"numeric_error", "4\r", false, false},
    {"verbal_ok", "\r\nOK\r\n", false, false},
    {"empty", "", false, false},
};

class Numerics : public ::testing::TestWithParam<NumericCase> {};

TEST_P(Numerics, RecogniseNumericCodes) {
  const NumericCase& c = GetParam();
  EXPECT_EQ(StartsNumeric(c.text), c.startsNumeric);
  EXPECT_EQ(IsNumericOk(c.text), c.numericOk);
}

INSTANTIATE_TEST_SUITE_P(Replies, Numerics, ::testing::ValuesIn(kNumerics),
                         [](const auto& p) { return std::string(p.param.name); });

struct ProgressCase {
  const char* name;
  std::string received;
  bool numeric;
  CallProgress code;
};

const ProgressCase kProgress[] = {
    {"busy", "\r\nBUSY\r\n", false, CallProgress::Busy},
    {"no_answer", "\r\nNO ANSWER\r\n", false, CallProgress::NoAnswer},
    {"no_dialtone", "\r\nNO DIALTONE\r\n", false, CallProgress::NoDialtone},
    {"no_dial_tone_spaced", "\r\nNO DIAL TONE\r\n", false, CallProgress::NoDialtone},
    {"after_echo", "ATDT 700\r\r\nBUSY\r\n", false, CallProgress::Busy},
    {"bare_cr", "BUSY\r", false, CallProgress::Busy},
    {"the_first_counts", "\r\nNO ANSWER\r\n\r\nBUSY\r\n", false, CallProgress::NoAnswer},
    {"not_yet_ended", "\r\nBUSY", false, CallProgress::None},
    {"inside_a_line", "\r\nLINE BUSY NOW\r\n", false, CallProgress::None},
    {"in_the_dialled_number", "ATDT BUSY7\r", false, CallProgress::None},
    {"numeric_busy", "7\r", true, CallProgress::Busy},
    {"numeric_no_answer", "8\r", true, CallProgress::NoAnswer},
    {"numeric_no_dialtone", "6\r", true, CallProgress::NoDialtone},
    {"numeric_when_verbal", "7\r", false, CallProgress::None},
    {"numeric_in_a_number", "ATDT 17\r", true, CallProgress::None},
    {"nothing", "", true, CallProgress::None},
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, FindsTheCodeAsALineOfItsOwn) {
  const ProgressCase& c = GetParam();
  EXPECT_EQ(FindCallProgress(c.received, c.numeric), c.code);
}

INSTANTIATE_TEST_SUITE_P(Replies, Progress, ::testing::ValuesIn(kProgress),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ProgressHeadline, NamesTheCodeAndTheTimeWithAdvice) {
  EXPECT_EQ(CallProgressHeadline(CallProgress::Busy, 4400),
            "Line busy (the modem said BUSY after 4 s): the number is in use; try again later, or "
            "check the number");
  EXPECT_EQ(CallProgressHeadline(CallProgress::NoDialtone, 1600)
                .rfind("No dial tone (the modem said NO DIALTONE after 2 s): ", 0),
            0u);
  EXPECT_EQ(CallProgressHeadline(CallProgress::NoAnswer, 30000)
                .rfind("No answer (the modem said NO ANSWER after 30 s): ", 0),
            0u);
  EXPECT_EQ(CallProgressHeadline(CallProgress::None, 0), "");
}

}  // namespace
}  // namespace modem
