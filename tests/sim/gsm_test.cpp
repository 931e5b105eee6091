// The gsm family: 3GPP TS 27.007 commands, the SIM's PIN, registration and
// data calls refused by the network with a cause that +CEER reports.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/sim/sim_bench.h"

namespace simtest {
namespace {

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";
const std::string kConnect = "\r\nCONNECT 9600\r\n";
const std::string kNoCarrier = "\r\nNO CARRIER\r\n";

// An information line, then OK.
std::string Info(const std::string& text) { return "\r\n" + text + "\r\n" + kOk; }
std::string Line(const std::string& text) { return "\r\n" + text + "\r\n"; }

struct ScriptCase {
  const char* name;
  const char* personality;
  std::vector<Step> script;
};

class Scripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(Scripts, AnswerAsTheModuleWould) {
  Bench b;
  auto& m = b.Add("COM1", GetParam().personality);
  b.RunScript(m, GetParam().script);
}

// Every 3GPP command a phone check sends; a Hayes modem knows none of them.
const char* const kPhoneCommands[] = {
    "AT+CMEE=2\r", "AT+CMEE=0\r",        "AT+CGMI\r",  "AT+CGMM\r",        "AT+CGMR\r",
    "AT+CPIN?\r",  "AT+CPIN=\"1234\"\r", "AT+CSQ\r",   "AT+CREG?\r",       "AT+CREG=2\r",
    "AT+COPS?\r",  "AT+CBST=?\r",        "AT+CBST?\r", "AT+CBST=71,0,1\r", "AT+CEER\r",
    "AT+CSNS?\r",  "AT+CSNS=4\r",        "AT+CRC?\r",  "AT+CRC=1\r",       "AT+CPINR\r",
};

std::vector<Step> AllRefused() {
  std::vector<Step> steps;
  for (const char* c : kPhoneCommands) steps.push_back({c, kError});
  steps.push_back({"AT\r", kOk});
  return steps;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Scripts,
    testing::Values(
        ScriptCase{"standard_knows_no_3gpp_command", "standard", AllRefused()},
        ScriptCase{"phone_knows_no_3gpp_command", "phone", AllRefused()},
        ScriptCase{
            "ready_module",
            "gsm",
            {{"AT+CMEE=2\r", kOk},
             {"AT+CMEE?\r", Info("+CMEE: 2")},
             {"AT+CGMI\r", Info("SIM Wireless")},
             {"AT+CGMM\r", Info("SIM-GSM 900/1800")},
             {"AT+CGMR\r", Info("R01.02")},
             {"AT+CPIN?\r", Info("+CPIN: READY")},
             {"AT+CSQ\r", Info("+CSQ: 20,0")},
             {"AT+CSQ=?\r", Info("+CSQ: (0-31,99),(0-7,99)")},
             {"AT+CREG?\r", Info("+CREG: 0,1")},
             {"AT+CREG=2\r", kOk},
             {"AT+CREG?\r", Info("+CREG: 2,1,\"00A1\",\"1B2C\"")},
             {"AT+CREG=3\r", Line("+CME ERROR: Incorrect parameters")},
             {"AT+COPS?\r", Info("+COPS: 0,0,\"SIM Mobile\"")},
             {"AT+CBST=?\r", Info("+CBST: (0,4,6,7,12,14,65,66,68,70,71,75),(0),(0,1)")},
             {"AT+CBST?\r", Info("+CBST: 7,0,1")},
             {"AT+CBST=71,0,1\r", kOk},
             {"AT+CBST?\r", Info("+CBST: 71,0,1")},
             {"AT+CBST=0\r", kOk},
             {"AT+CBST?\r", Info("+CBST: 0,0,1")},
             {"AT+CBST=8,0,1\r", Line("+CME ERROR: Incorrect parameters")},
             {"AT+CBST?\r", Info("+CBST: 0,0,1")},
             {"AT+CEER\r", Info("+CEER: \"No report available\"")},
             {"AT+CSNS?\r", Info("+CSNS: 0")},
             {"AT+CSNS=4\r", kOk},
             {"AT+CSNS?\r", Info("+CSNS: 4")},
             {"AT+CRC?\r", Info("+CRC: 0")},
             {"AT+CRC=1\r", kOk},
             {"AT+CRC?\r", Info("+CRC: 1")},
             {"AT+CPINR\r", "\r\n+CPINR: SIM PIN,3,3\r\n\r\n+CPINR: SIM PUK,10,10\r\n" + kOk},
             {"AT+CXYZ\r", kError},
             {"AT+CSQ;+CREG?\r", "\r\n+CSQ: 20,0\r\n\r\n+CREG: 2,1,\"00A1\",\"1B2C\"\r\n" + kOk},
             {"AT E1 +CMEE=0;+CBST=99\r", kError},
             {"AT I3\r", "AT I3\r" + Info("SIM-GSM 900/1800 module")}}},
        ScriptCase{"errors_follow_cmee",
                   "gsm-no-sim",
                   {{"AT+CPIN?\r", kError},
                    {"AT+CMEE=1\r", kOk},
                    {"AT+CPIN?\r", Line("+CME ERROR: 10")},
                    {"AT+CMEE=2\r", kOk},
                    {"AT+CPIN?\r", Line("+CME ERROR: SIM not inserted")},
                    {"AT+CPINR\r", Line("+CME ERROR: SIM not inserted")},
                    {"AT D123\r", Line("+CME ERROR: SIM not inserted")},
                    {"AT+CREG?\r", Info("+CREG: 0,0")},
                    {"AT+COPS?\r", Info("+COPS: 0")},
                    {"AT+CSQ\r", Info("+CSQ: 20,0")},
                    {"AT+CMEE=3\r", kError},
                    {"AT V0 +CPIN?\r", "+CME ERROR: SIM not inserted\r\n"},
                    {"AT Q1 +CPIN?\r", ""}}},
        // Three wrong PINs, and the SIM wants its PUK; each try is counted.
        ScriptCase{"three_wrong_pins_lock",
                   "gsm-pin",
                   {{"AT+CMEE=2\r", kOk},
                    {"AT+CPIN?\r", Info("+CPIN: SIM PIN")},
                    {"AT+CREG?\r", Info("+CREG: 0,0")},
                    {"AT D123\r", Line("+CME ERROR: SIM PIN required")},
                    {"AT+CPIN=\"0000\"\r", Line("+CME ERROR: incorrect password")},
                    {"AT+CPINR=\"SIM PIN\"\r", Info("+CPINR: SIM PIN,2,3")},
                    {"AT+CPIN=1111\r", Line("+CME ERROR: incorrect password")},
                    {"AT+CPINR=\"SIM*\"\r",
                     "\r\n+CPINR: SIM PIN,1,3\r\n\r\n+CPINR: SIM PUK,10,10\r\n" + kOk},
                    {"AT+CPIN=\"2222\"\r", Line("+CME ERROR: incorrect password")},
                    {"AT+CPIN?\r", Info("+CPIN: SIM PUK")},
                    {"AT+CPIN=\"1234\"\r", Line("+CME ERROR: Incorrect parameters")},
                    {"AT+CPIN=\"1234\",\"1234\"\r", Line("+CME ERROR: incorrect password")},
                    {"AT+CPINR=\"SIM PUK\"\r", Info("+CPINR: SIM PUK,9,10")}}},
        ScriptCase{"right_pin_registers",
                   "gsm-pin",
                   {{"AT+CMEE=2;+CREG=1\r", kOk},
                    {"AT+CPIN=\"0000\"\r", Line("+CME ERROR: incorrect password")},
                    {"AT+CPIN=\"1234\"\r", kOk + Line("+CREG: 2")},
                    {"AT+CPIN?\r", Info("+CPIN: READY")},
                    {"AT+CPINR=\"SIM PIN\"\r", Info("+CPINR: SIM PIN,3,3")},
                    {"AT+CPIN=\"1234\"\r", Line("+CME ERROR: operation not allowed")},
                    {"<wait>", Line("+CREG: 1")},
                    {"AT+CREG?\r", Info("+CREG: 1,1")}}},
        ScriptCase{"puk_sets_a_new_pin",
                   "gsm-puk",
                   {{"AT+CMEE=1\r", kOk},
                    {"AT+CPIN?\r", Info("+CPIN: SIM PUK")},
                    {"AT+CPIN=\"12345678\",\"4321\"\r", kOk},
                    {"AT+CPIN?\r", Info("+CPIN: READY")},
                    {"<cycle>", ""},
                    {"AT+CPIN?\r", Info("+CPIN: SIM PUK")}}},
        ScriptCase{"searching",
                   "gsm-searching",
                   {{"AT+CREG=2;+CREG?;+COPS?\r", "\r\n+CREG: 2,2\r\n\r\n+COPS: 0\r\n" + kOk}}},
        ScriptCase{"denied", "gsm-denied", {{"AT+CREG=2;+CREG?\r", Info("+CREG: 2,3")}}},
        ScriptCase{"roaming",
                   "gsm-roaming",
                   {{"AT+CREG=2;+CREG?;+COPS?\r",
                     "\r\n+CREG: 2,5,\"00A1\",\"1B2C\"\r\n\r\n+COPS: 0,0,\"SIM Roam\"\r\n" + kOk}}},
        ScriptCase{"weak_signal", "gsm-weak", {{"AT+CSQ\r", Info("+CSQ: 3,5")}}},
        ScriptCase{
            "lte_only",
            "gsm-lte-only",
            {{"AT+CREG?;+COPS?\r", "\r\n+CREG: 0,0\r\n\r\n+COPS: 0,0,\"SIM Mobile\",7\r\n" + kOk}}},
        ScriptCase{"base_module_without_csns_4",
                   "gsm-no-csns",
                   {{"AT+CMEE=2\r", kOk},
                    {"AT+CSNS=?\r", Info("+CSNS: (0)")},
                    {"AT+CSNS=4\r", Line("+CME ERROR: operation not supported")},
                    {"AT+CSNS?\r", Info("+CSNS: 0")}}},
        ScriptCase{"combined_parts",
                   "gsm-roaming+gsm-weak",
                   {{"AT+CSQ;+CREG?\r", "\r\n+CSQ: 3,5\r\n\r\n+CREG: 0,5\r\n" + kOk}}}),
    [](const testing::TestParamInfo<ScriptCase>& p) { return std::string(p.param.name); });

// A data call from each module to the answering service, with the bearer
// set first; then +CEER.
struct DialCase {
  const char* name;
  const char* personality;
  const char* setup;
  std::string result;  // the dial's result
  std::string ceer;    // then AT+CEER says "+CEER: " and this
};

class Dials : public testing::TestWithParam<DialCase> {};

TEST_P(Dials, GiveTheNetworksVerdict) {
  const DialCase& c = GetParam();
  Bench b;
  b.ex.AddService("555");
  auto& m = b.Add("COM1", c.personality);
  ASSERT_EQ(b.Send(m, c.setup), kOk);
  m.FromComputer("ATD555\r");
  std::string got;
  for (int t = 0; t < 60000 && got.find("\r\n", 2) == std::string::npos; t += 100) {
    b.Run(100);
    got += m.TakeOutput();
  }
  EXPECT_EQ(got, c.result);
  if (c.result.find("CONNECT") != std::string::npos) {
    b.Run(2000);
    EXPECT_EQ(m.TakeOutput(), "Welcome");
    m.SetDtr(false);
    b.Run(200);
    m.SetDtr(true);
    m.TakeOutput();
  }
  EXPECT_EQ(b.Send(m, "AT+CEER\r"), Info("+CEER: " + c.ceer));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Dials,
    testing::Values(
        DialCase{"ready_connects", "gsm", "AT+CBST=7,0,1\r", kConnect, "\"No report available\""},
        DialCase{"no_data_cause_50", "gsm-no-data", "AT+CBST=71,0,1\r", kNoCarrier,
                 "\"CC setup error\",50,\"Requested facility not subscribed\""},
        DialCase{"no_data_in_words", "gsm-no-data+gsm-ceer-text", "AT\r", kNoCarrier,
                 "Requested facility not subscribed"},
        DialCase{"no_data_in_numbers", "gsm-no-data+gsm-ceer-numeric", "AT\r", kNoCarrier, "50"},
        DialCase{"v110_only_v32_fails", "gsm-v110-only", "AT+CBST=7,0,1\r", kNoCarrier,
                 "\"CC setup error\",58,\"Bearer capability not presently available\""},
        DialCase{"v110_only_autobaud_fails", "gsm-v110-only+gsm-ceer-numeric", "AT+CBST=0,0,1\r",
                 kNoCarrier, "58"},
        DialCase{"v110_only_v110_connects", "gsm-v110-only", "AT+CBST=71,0,1\r", kConnect,
                 "\"No report available\""},
        DialCase{"lte_only_fails", "gsm-lte-only+gsm-ceer-text", "AT\r", kNoCarrier, "No error"},
        DialCase{"searching_fails", "gsm-searching+gsm-ceer-numeric", "AT\r", kNoCarrier, "0"},
        DialCase{"roaming_connects", "gsm-roaming", "AT\r", kConnect, "\"No report available\""}),
    [](const testing::TestParamInfo<DialCase>& p) { return std::string(p.param.name); });

TEST(GsmCalls, CausesOfEndedCallsAndUnknownNumbers) {
  Bench b;
  b.ex.AddService("555");
  auto& m = b.Add("COM1", "gsm+gsm-ceer-numeric");
  auto& far = b.Add("COM2", "standard", "200");
  ASSERT_EQ(b.Send(far, "ATH1\r"), kOk);
  b.RunScript(m, {{"ATD999\r", ""},
                  {"<wait>", kNoCarrier},
                  {"AT+CEER\r", Info("+CEER: 1")},
                  {"ATD200\r", ""},
                  {"<wait>", "\r\nBUSY\r\n"},
                  {"AT+CEER\r", Info("+CEER: 17")}});
  // The far end ends a connected call: normal clearing.
  ASSERT_EQ(b.Send(far, "ATH0 S0=1\r"), kOk);
  m.FromComputer("ATD200\r");
  b.Run(20000);
  EXPECT_EQ(m.TakeOutput(), kConnect);
  far.SetDtr(false);
  b.Run(3000);
  EXPECT_EQ(m.TakeOutput(), kNoCarrier);
  EXPECT_EQ(b.Send(m, "AT+CEER\r"), Info("+CEER: 16"));
}

// A call from a landline carries no bearer: a module takes it as voice
// unless +CSNS=4, and says which with +CRC=1.
TEST(GsmCalls, IncomingCallsAreVoiceUnlessCsnsIsData) {
  struct Case {
    const char* setup;
    std::string ring;
    bool connects;
  };
  for (const Case& c : {Case{"AT+CRC=1;S0=1\r", "\r\n+CRING: VOICE\r\n", false},
                        Case{"AT+CRC=1;+CSNS=4;S0=1\r", "\r\n+CRING: REL ASYNC\r\n", true},
                        Case{"AT+CSNS=4;S0=1\r", "\r\nRING\r\n", true}}) {
    Bench b;
    auto& caller = b.Add("COM1", "standard");
    auto& module = b.Add("COM2", "gsm", "200");
    ASSERT_EQ(b.Send(module, c.setup), kOk) << c.setup;
    caller.FromComputer("ATD200\r");
    b.Run(30000);
    const std::string got = module.TakeOutput();
    EXPECT_EQ(got.substr(0, c.ring.size()), c.ring) << c.setup;
    EXPECT_EQ(got.find("CONNECT") != std::string::npos, c.connects) << c.setup << got;
  }
}

}  // namespace
}  // namespace simtest
