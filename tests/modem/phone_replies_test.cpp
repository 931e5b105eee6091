// Reading what phones and cellular modules answer to the 27.007 commands,
// over replies taken from module manuals, and over odd and hostile ones.
#include <gtest/gtest.h>

#include <string>

#include "modem/phone_replies.h"

namespace modem {
namespace {

// The same reply as the session may hand it over: bare, framed, after an
// echo, among other lines.
std::vector<std::string> Framings(const std::string& line, const std::string& command) {
  return {line, "\r\n" + line + "\r\n\r\n", command + "\r\r\n" + line + "\r\n",
          "\r\n+CREG: 1\r\n\r\n" + line + "\r\n", "\r\n\r\n  " + line + "  \r\n\r\n"};
}

// ---- +CSQ ----
struct CsqCase {
  const char* reply;
  bool understood;
  int dbm;  // 0: not known
  int ber;
};
// Motorola G20 and G24-L AT Commands Reference Manuals ("+CSQ: 31, 99",
// "+CSQ: 031,000"), Westermo GDW-11 User Manual ("+CSQ: 21, 0"); the
// rest after 3GPP TS 27.007 8.5 (0..31, 99 not known) and odd inputs.
const CsqCase kCsq[] = {
    {"+CSQ: 31, 99", true, -51, 99},
    {"+CSQ: 031,000", true, -51, 0},
    {"+CSQ: 21, 0", true, -71, 0},
    {"+CSQ: 0,0", true, -113, 0},
    {"+CSQ: 3,5", true, -107, 5},
    {"+CSQ: 99,99", true, 0, 99},
    {"+CSQ: 32,0", false, 0, 0},
    {"+CSQ: 20,8", false, 0, 0},
    {"+CSQ: -1,0", false, 0, 0},
    {"+CSQ: 20", false, 0, 0},
    {"+CSQ: 20,0,1", false, 0, 0},
    {"+CSQ: 999999999999,0", false, 0, 0},
    {"+CSQ: ,", false, 0, 0},
    {"+CSQ 20,0", false, 0, 0},
    {"OK", false, 0, 0},
    {"", false, 0, 0},
};

TEST(PhoneReplies, SignalInDbm) {
  for (const CsqCase& c : kCsq) {
    for (const std::string& text : Framings(c.reply, "AT+CSQ")) {
      auto r = ParseCsq(text);
      ASSERT_EQ(r.has_value(), c.understood) << testing::PrintToString(text);
      if (!r) continue;
      EXPECT_EQ(r->dbm.value_or(0), c.dbm) << c.reply;
      EXPECT_EQ(r->ber, c.ber) << c.reply;
    }
  }
}

// ---- +CPIN ----
struct CpinCase {
  const char* reply;
  std::optional<SimStatus> status;
};
// 3GPP TS 27.007 8.3 codes; "+CME ERROR: 10" and its words as in the
// Westermo GD-01 manual (+CME ERROR: 10 without a card); "incorrect
// password" as the G24-L manual shows it is not a SIM state.
const CpinCase kCpin[] = {
    {"+CPIN: READY", SimStatus::kReady},
    {"+CPIN: SIM PIN", SimStatus::kPin},
    {"+CPIN: SIM PUK", SimStatus::kPuk},
    {"+CPIN: SIM PIN2", SimStatus::kPin2},
    {"+CPIN: SIM PUK2", SimStatus::kPuk2},
    {"+CPIN: PH-SIM PIN", SimStatus::kOther},
    {"+CPIN: \"READY\"", SimStatus::kReady},
    {"+cpin: ready", SimStatus::kReady},
    {"+CME ERROR: 10", SimStatus::kNotInserted},
    {"+CME ERROR: SIM not inserted", SimStatus::kNotInserted},
    {"+CME ERROR: SIM failure", SimStatus::kFailure},
    {"+CME ERROR: 11", SimStatus::kPin},
    {"+CME ERROR: incorrect password", std::nullopt},
    {"+CPIN:", std::nullopt},
    {"+CPIN: READY,1", std::nullopt},
    {"ERROR", std::nullopt},
};

TEST(PhoneReplies, SimState) {
  for (const CpinCase& c : kCpin) {
    for (const std::string& text : Framings(c.reply, "AT+CPIN?")) {
      auto r = ParseCpin(text);
      ASSERT_EQ(r.has_value(), c.status.has_value()) << testing::PrintToString(text);
      if (r) {
        EXPECT_EQ(r->status, *c.status) << c.reply;
      }
    }
  }
}

// 3GPP TS 27.007 8.65: one line per PIN, with the tries it started with.
TEST(PhoneReplies, PinTriesLeft) {
  auto r = ParseCpinr("AT+CPINR=\"SIM*\"\r\r\n+CPINR: SIM PIN,2,3\r\n+CPINR: SIM PUK,10,10\r\n");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].code, "SIM PIN");
  EXPECT_EQ(r[0].retries, 2);
  EXPECT_EQ(r[0].defaultRetries, 3);
  EXPECT_EQ(r[1].code, "SIM PUK");
  EXPECT_EQ(r[1].retries, 10);
  EXPECT_EQ(ParseCpinr("+CPINR: SIM PIN,x").size(), 0u);
  EXPECT_EQ(ParseCpinr("+CPINR: SIM PIN,1")[0].defaultRetries, std::nullopt);
}

// ---- +CME ERROR ----
TEST(PhoneReplies, CmeErrorsInNumbersAndWords) {
  struct Case {
    const char* reply;
    std::optional<int> code;
    const char* text;
  };
  // 3GPP TS 27.007 9.2; the G24-L manual's "+CME ERROR: incorrect password".
  const Case cases[] = {
      {"+CME ERROR: 10", 10, "SIM not inserted"},
      {"+CME ERROR: incorrect password", 16, "incorrect password"},
      {"+CME ERROR: SIM PIN required", 11, "SIM PIN required"},
      {"+CME ERROR: 4", 4, "operation not supported"},
      {"+CME ERROR: 999", 999, ""},
      {"+CME ERROR: something \x01 else", std::nullopt, "something ? else"},
  };
  for (const Case& c : cases) {
    auto r = ParseCmeError(std::string("\r\n") + c.reply + "\r\n");
    ASSERT_TRUE(r.has_value()) << c.reply;
    EXPECT_EQ(r->code, c.code) << c.reply;
    EXPECT_EQ(r->text, c.text) << c.reply;
  }
  EXPECT_FALSE(ParseCmeError("\r\nERROR\r\n"));
  EXPECT_FALSE(ParseCmeError("+CME ERROR:"));
}

// ---- +CREG ----
struct CregCase {
  const char* reply;
  bool understood;
  std::optional<int> mode;
  int stat;
  const char* lac;
};
// Replies as the Huawei MG323 and Telit UC864 AT command manuals show them
// (the read form, lac "00C3"), the G24-L manual's unsolicited forms, and
// 3GPP TS 27.007 7.2 for AcT and stat beyond 5.
const CregCase kCreg[] = {
    {"+CREG: 0,1", true, 0, 1, ""},
    {"+CREG: 2,1,\"00C3\",\"1A2B\"", true, 2, 1, "00C3"},
    {"+CREG: 2,5,\"00C3\",\"0F1E2D3C\",7", true, 2, 5, "00C3"},
    {"+CREG: 1,2", true, 1, 2, ""},
    {"+CREG: 0,3", true, 0, 3, ""},
    {"+CREG: 5", true, std::nullopt, 5, ""},
    {"+CREG: 1,\"00C3\",\"1A2B\"", true, std::nullopt, 1, "00C3"},
    {"+CREG: 0,11", true, 0, 11, ""},
    {"+CREG: 9,1", false, 0, 0, ""},
    {"+CREG: x,1", false, 0, 0, ""},
    {"+CREG: 1,1,\"00C3\"", false, 0, 0, ""},
    {"+CREG: \"00C3\"", false, 0, 0, ""},
    {"+CREG:", false, 0, 0, ""},
};

TEST(PhoneReplies, RegistrationInBothForms) {
  for (const CregCase& c : kCreg) {
    for (const std::string& text :
         {std::string(c.reply), "AT+CREG?\r\r\n" + std::string(c.reply) + "\r\n"}) {
      auto r = ParseCreg(text);
      ASSERT_EQ(r.has_value(), c.understood) << testing::PrintToString(text);
      if (!r) continue;
      EXPECT_EQ(r->mode, c.mode) << c.reply;
      EXPECT_EQ(r->stat, c.stat) << c.reply;
      EXPECT_EQ(r->lac, c.lac) << c.reply;
    }
  }
  // An unsolicited report just before the read form: the read form counts.
  auto r = ParseCreg("\r\n+CREG: 2\r\n\r\n+CREG: 1,1\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mode, 1);
  EXPECT_EQ(r->stat, 1);
  EXPECT_EQ(RegistrationWords(0), "not registered");
  EXPECT_EQ(RegistrationWords(1), "home");
  EXPECT_EQ(RegistrationWords(2), "searching");
  EXPECT_EQ(RegistrationWords(3), "denied");
  EXPECT_EQ(RegistrationWords(4), "unknown");
  EXPECT_EQ(RegistrationWords(5), "roaming");
  EXPECT_EQ(RegistrationWords(42), "unknown (42)");
}

// ---- +COPS? ----
TEST(PhoneReplies, OperatorNamesAreMadeSafe) {
  struct Case {
    std::string reply;
    bool understood;
    std::string name;
    bool cleaned;
    std::optional<int> act;
  };
  // 3GPP TS 27.007 7.3 forms: mode alone when not registered, long and
  // numeric names, AcT 7 for E-UTRAN.
  const Case cases[] = {
      {"+COPS: 0", true, "", false, std::nullopt},
      {"+COPS: 0,0,\"Vodafone D2\"", true, "Vodafone D2", false, std::nullopt},
      {"+COPS: 0,2,\"26202\",7", true, "26202", false, 7},
      {"+COPS: 1,0,\"Op, with comma\"", true, "Op, with comma", false, std::nullopt},
      {"+COPS: 0,0,\"T\xc3\xa9l\xc3\xa9phone\"", true, "T\xc3\xa9l\xc3\xa9phone", false,
       std::nullopt},
      {"+COPS: 0,0,\"Bad\x1b[2Jname\"", true, "Bad?[2Jname", true, std::nullopt},
      {"+COPS: 0,0,\"\xff\xfe\xc3\"", true, "???", true, std::nullopt},
      {"+COPS: 0,0,\"\xc0\xafx\"", true, "??x", true, std::nullopt},  // overlong '/'
      {"+COPS: 0,0,\"" + std::string(300, 'A') + "\"", true, std::string(64, 'A'), true,
       std::nullopt},
      {"+COPS: 0,0", false, "", false, std::nullopt},
      {"+COPS: 0,0,\"open", false, "", false, std::nullopt},
      {"+COPS: 7,0,\"x\"", false, "", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = ParseCops("AT+COPS?\r\r\n" + c.reply + "\r\n");
    ASSERT_EQ(r.has_value(), c.understood) << testing::PrintToString(c.reply);
    if (!r) continue;
    EXPECT_EQ(r->name, c.name);
    EXPECT_EQ(r->nameCleaned, c.cleaned) << testing::PrintToString(c.reply);
    EXPECT_EQ(r->act, c.act);
  }
}

// ---- +CBST ----
TEST(PhoneReplies, BearerListsWithOddRanges) {
  // The multi-range list is the kind GSM modules give (speeds 0-7 through
  // the V.110 ones 65..75, as the MTSGSM manual lists 7 = V.32 and 71 =
  // V.110); the single list as a SIM800-class module gives it.
  auto a = ParseCbstTest("\r\n+CBST: (0-7,12,14,65,66,68,70,71,75),(0,2),(0-3)\r\n");
  ASSERT_TRUE(a);
  for (int v : {0, 4, 7, 12, 14, 71, 75}) EXPECT_TRUE(a->speeds.Contains(v)) << v;
  for (int v : {8, 13, 67, 76}) EXPECT_FALSE(a->speeds.Contains(v)) << v;
  EXPECT_TRUE(a->names.Contains(2));
  EXPECT_FALSE(a->names.Contains(1));
  EXPECT_TRUE(a->elements.Contains(3));
  auto b = ParseCbstTest("+CBST: (0,4,6,7,12,14,68,70,71,75),(0),(0,1)");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->speeds.Contains(71));
  EXPECT_FALSE(b->speeds.Contains(1));
  // Reversed and blank-spaced ranges, bare values, an empty list.
  auto c = ParseCbstTest("+CBST: ( 7 - 0 , 71 ),0,()");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->speeds.Contains(3));
  EXPECT_TRUE(c->names.Contains(0));
  EXPECT_TRUE(c->elements.Empty());
  auto d = ParseCbstTest("+CBST: (7)");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->names.Empty());
  for (const char* bad : {"+CBST: (0-)", "+CBST: (0-7", "+CBST: (a),(0),(1)", "+CBST: 7,0,1",
                          "+CBST: (1),(2),(3),(4)", "+CBST: ((1))", "+CBST: (0--7)",
                          "+CBST: (1,,2)", "+CBST: (99999999)"})
    EXPECT_FALSE(ParseCbstTest(bad)) << bad;

  auto cur = ParseCbst("AT+CBST?\r\r\n+CBST: 71,0,1\r\n");
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->speed, 71);
  EXPECT_EQ(cur->name, 0);
  EXPECT_EQ(cur->element, 1);
  auto shortForm = ParseCbst("+CBST: 7");
  ASSERT_TRUE(shortForm);
  EXPECT_EQ(shortForm->name, std::nullopt);
  for (const char* bad : {"+CBST: (7),(0),(1)", "+CBST: 7,x,1", "+CBST:", "+CBST: 7,0,1,2"})
    EXPECT_FALSE(ParseCbst(bad)) << bad;
}

// ---- +CEER ----
struct CeerCase {
  std::string reply;
  std::optional<int> cause;
};
// Siemens TC35 and MC55 AT command sets (numbers: location, reason, SS
// release; "0,0,0" when nothing happened), Huawei MU509 (one line of text),
// a 4G module's page ("+CEER:userbusy"), Telit 80000ST10025a ("No error",
// "Normal, unspecified"), the quoted form with a module's own number past
// 127, and the bare number.
const CeerCase kCeer[] = {
    {"+CEER: 50", 50},
    {"+CEER: 0,0,0", std::nullopt},
    {"+CEER: 8,50,0", 50},
    {"+CEER: \"CC setup error\",277,\"No cause information available\"", std::nullopt},
    {"+CEER: \"CC setup error\",17,\"User busy\"", 17},
    {"+CEER: \"CC setup error\",999,\"Requested facility not subscribed\"", 50},
    {"+CEER: Requested facility not subscribed", 50},
    {"+CEER: Bearer capability not presently available", 58},
    {"+CEER:userbusy", 17},
    {"+CEER: No error", std::nullopt},
    {"+CEER: Normal, unspecified", 31},
    {"+CEER: Unassigned number", 1},
    {"+CEER: 0", std::nullopt},
    {"+CEER: 128", std::nullopt},
    {"+CEER: " + std::string(600, 'x') + " User busy " + std::string(300, 'y'), 17},
};

TEST(PhoneReplies, CallEndCauseFromNumbersAndWords) {
  for (const CeerCase& c : kCeer) {
    for (const std::string& text : Framings(c.reply, "AT+CEER")) {
      auto r = ParseCeer(text);
      ASSERT_TRUE(r.has_value()) << testing::PrintToString(text);
      EXPECT_EQ(r->cause, c.cause) << c.reply;
      EXPECT_LE(r->text.size(), 160u);
    }
  }
  EXPECT_FALSE(ParseCeer("\r\nOK\r\n"));
  EXPECT_FALSE(ParseCeer("+CEER: 1,2"));
  EXPECT_EQ(ParseCeer("+CEER: \x01\x02\xff")->text, "???");
}

// 3GPP TS 24.008 10.5.4.11: every cause asked for has its words; a value
// the table lacks is read as its class's "unspecified".
TEST(PhoneReplies, CauseWords) {
  for (int cause : {1,  16, 17, 18, 19, 21, 27, 31, 34, 38, 41, 42, 44, 47,  49,  50,  55,  57,
                    58, 63, 65, 68, 69, 70, 79, 81, 88, 96, 97, 98, 99, 100, 101, 102, 111, 127}) {
    const std::string w = CauseWords(cause);
    EXPECT_EQ(CauseFromWords(w), cause) << cause << " " << w;
  }
  EXPECT_EQ(CauseWords(50), "Requested facility not subscribed");
  EXPECT_EQ(CauseWords(68), "ACM equal to or greater than ACMmax");
  EXPECT_EQ(CauseWords(105), "Protocol error, unspecified");
  EXPECT_EQ(CauseWords(2), "Normal, unspecified");
  EXPECT_EQ(CauseWords(300), "unknown cause");
  EXPECT_EQ(CauseFromWords("Bearer capability not authorised"), 57);
  EXPECT_EQ(CauseFromWords("No cause information available"), std::nullopt);
  EXPECT_EQ(CauseFromWords("BEARER CAPABILITY NOT AUTHORIZED"), 57);
  EXPECT_EQ(CauseFromWords(""), std::nullopt);
}

// ---- +CSNS?, +CRC? ----
TEST(PhoneReplies, AnsweringSettings) {
  // 3GPP TS 27.007 6.19 and 6.11 (the G24-L manual lists both commands).
  EXPECT_EQ(ParseCsns("AT+CSNS?\r\r\n+CSNS: 4\r\n"), 4);
  EXPECT_EQ(ParseCsns("\r\n+CSNS: 0\r\n"), 0);
  EXPECT_EQ(ParseCsns("+CSNS: 12"), std::nullopt);
  EXPECT_EQ(ParseCsns("+CSNS: (0,2,4)"), std::nullopt);
  EXPECT_EQ(ParseCrc("\r\n+CRC: 1\r\n"), 1);
  EXPECT_EQ(ParseCrc("+CRC: 0"), 0);
  EXPECT_EQ(ParseCrc("+CRC: 2"), std::nullopt);
  EXPECT_EQ(ParseCrc("+CRC: on"), std::nullopt);
}

// Split anywhere: a reply cut in two is not read until it is whole, and
// never read wrong.
TEST(PhoneReplies, PiecesOfAReplyAreNeverMisread) {
  const std::string whole = "AT+CSQ\r\r\n+CSQ: 21,0\r\n";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    auto r = ParseCsq(whole.substr(0, cut));
    if (r) {
      EXPECT_TRUE(r->rssi == 21 || r->rssi == 2) << cut;
    }
  }
  EXPECT_EQ(ParseCsq(whole)->dbm, -71);
}

}  // namespace
}  // namespace modem
