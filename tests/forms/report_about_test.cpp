// The report to keep (its header and LF line ends, written whole) and the
// About text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "forms/about.h"
#include "modem/saved_report.h"
#include "tests/support/temp_folder.h"

namespace modem {
namespace {

using forms::AboutText;
using forms::Version;

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

struct IdentityCase {
  const char* name;
  std::string reply;
  std::string identity;
};

const IdentityCase kIdentities[] = {
    {"none", "", ""},
    {"trimmed", "\r\n V.92 Data/Fax Modem\r\n", "V.92 Data/Fax Modem"},
    {"lines_joined", "\r\nAcme 56K\r\nRev 2.1  \r\n", "Acme 56K Rev 2.1"},
    {"exactly_the_limit", std::string(200, 'x'), std::string(200, 'x')},
    {"cut_with_a_mark", "\r\n" + std::string(150, 'a') + "\r\n" + std::string(150, 'b'),
     std::string(150, 'a') + " " + std::string(49, 'b') + "... (cut)"},
    // Characters, not bytes: 200 two-byte characters are within the limit,
    // and a cut never splits one (here 199 one-byte ones, then "é" whole).
    {"two_byte_characters_at_the_limit", Repeated("\u00e9", 200), Repeated("\u00e9", 200)},
    {"cut_after_a_whole_character", std::string(199, 'x') + "\u00e9\u00e9",
     std::string(199, 'x') + "\u00e9... (cut)"},
    {"four_byte_characters_cut_whole", Repeated("\U0001F4DE", 201),
     Repeated("\U0001F4DE", 200) + "... (cut)"},
    // A byte that is no UTF-8 counts as one character of its own.
    {"stray_bytes_count_one_each", std::string(201, '\xff'),
     std::string(200, '\xff') + "... (cut)"},
};

class Identity : public testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, FromTheReply) {
  EXPECT_EQ(IdentityFromReply(GetParam().reply), GetParam().identity);
}

INSTANTIATE_TEST_SUITE_P(Report, Identity, testing::ValuesIn(kIdentities),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Report, HeaderThenTheLogWithLfLineEndsWrittenWhole) {
  ::setenv("TZ", "UTC", 1);
  const ReportHeader header{.program = "answerprobe",
                            .version = Version(),
                            .port = 2,
                            .device = "rfc2217://127.0.0.1:4001",
                            .source = "environment",
                            .identity = "Acme 56K",
                            .outcome = "\u2718 Failed \u2013 Did not get connect message",
                            .when = 86400 + 3661};
  const std::vector<std::string> log = {"Modem Reset", "I3 , ID string responded with Acme 56K",
                                        "two\r\nlines", ""};
  const simtest::TempFolder folder("report");
  ASSERT_TRUE(folder.Made());
  const std::string path = folder.File("base report.txt");
  ASSERT_EQ(SaveReport(path, header, log), "");
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, std::string("Report of answerprobe ") + Version() +
                      ", 1970-01-02 01:01:01 +0000\n"
                      "Port: COM2 = rfc2217://127.0.0.1:4001 (environment)\n"
                      "Modem: Acme 56K\n"
                      "Outcome: \u2718 Failed \u2013 Did not get connect message\n"
                      "\n"
                      "Modem Reset\n"
                      "I3 , ID string responded with Acme 56K\n"
                      "two\nlines\n"
                      "\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
  EXPECT_NE(SaveReport(folder.File("missing/r.txt"), header, log), "");
}

// On Windows a saved report's lines end with CR LF, the modem's own line
// breaks inside a log line too: each LF of the POSIX report becomes CR LF.
TEST(Report, WindowsLineEndsAreCrLfThroughout) {
  ::setenv("TZ", "UTC", 1);
  const ReportHeader header{.program = "lineprobe",
                            .version = Version(),
                            .port = 1,
                            .device = "/dev/pts/3",
                            .source = "environment",
                            .identity = "Acme 56K",
                            .outcome = "\u2714 Passed",
                            .when = 0};
  const std::vector<std::string> log = {"Modem Reset", "two\r\nlines", "lone\rcr", "lone\nlf", ""};
  const std::string lf = ReportText(header, log, "\n");
  std::string crlf;
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(ReportText(header, log, "\r\n"), crlf);
  EXPECT_NE(lf.find("two\nlines\nlone\ncr\nlone\nlf\n\n"), std::string::npos) << lf;
}

TEST(About, NamesTheProgramVersionPurposeAndLicence) {
  const Program programs[] = {Program::Lineprobe, Program::Answerprobe, Program::Callprobe};
  const char* names[] = {"lineprobe (Modem Tester) ", "answerprobe (Modem Answer) ",
                         "callprobe (Modem Dial) "};
  for (int i = 0; i < 3; ++i) {
    const std::string text = AboutText(programs[i]);
    EXPECT_EQ(text.rfind(std::string(names[i]) + Version() + "\n", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_NE(text.find("\nCopyright (c) 2026 The modemprobe developers. Licence: MIT"),
              std::string::npos)
        << text;
  }
  EXPECT_STRNE(Version(), "");
}

}  // namespace
}  // namespace modem
