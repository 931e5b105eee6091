// What every desktop back end shows alike: text conversions, typed lines,
// the layout by Align, the title.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "classlib/view.h"

namespace classlib::view {
namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string shown;
};

TEST(ViewText, FromUtf8DecodesAndShowsStrayBytesAsLatin1) {
  const std::vector<Utf8Case> cases = {
      {"ascii", "COM1 (/dev/ttyUSB0)", u"COM1 (/dev/ttyUSB0)"},
      {"dash and disc", "Idle \xE2\x80\x93 \xE2\x97\x8F DTR", u"Idle \u2013 \u25CF DTR"},
      {"two bytes", "caf\xC3\xA9", u"caf\u00E9"},
      {"four bytes", "\xF0\x9F\x93\x9E", u"\U0001F4DE"},
      {"stray Latin-1 byte", "caf\xE9!", u"caf\u00E9!"},
      {"cut sequence", "x\xE2\x80", u"x\u00E2\u0080"},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(FromUtf8(c.utf8), c.shown) << c.name;
}

TEST(ViewText, TypedLinesKeepTheBytesOfLinesShownUnchanged) {
  TStrings lines;
  lines.Add("OK\rX");  // a lone CR stays part of its line
  lines.Add("Dial test");
  const std::vector<std::u16string> box = {ShownLine("OK\rX"), u"Dial \u2013 test", u"caf\u00E9"};
  EXPECT_EQ(box[0], u"OK\u240DX");
  const EditedText edited = EditedLines(lines, box);
  EXPECT_EQ(edited.lines, (std::vector<std::string>{"OK\rX", "Dial ? test", "caf\xE9"}));
  EXPECT_EQ(edited.typed, (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(edited.breakAt.has_value());
  TStrings empty;
  EXPECT_TRUE(EditedLines(empty, {u""}).lines.empty());
}

// A note typed onto the start or end of a line the program wrote becomes a
// line of its own, and the box is told where to break; a note's own line,
// a line typed into the middle of, and an empty line are edited as typed.
TEST(ViewText, ANoteTypedOntoALogLineBecomesALineOfItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::u16string> box;
    std::vector<std::string> lines;
    std::vector<bool> typed;
    std::optional<EditedText::Break> breakAt;
  };
  TStrings log;
  log.Add("Control DTR 1");
  log.Add("Control RTS 1");
  log.Add("");
  const std::vector<Case> cases = {
      {"after the last line",
       {u"Control DTR 1", u"Control RTS 1NOTE", u""},
       {"Control DTR 1", "Control RTS 1", "NOTE", ""},
       {false, false, true, false},
       EditedText::Break{1, 13}},
      {"before a line",
       {u"NOTE Control DTR 1", u"Control RTS 1", u""},
       {"NOTE ", "Control DTR 1", "Control RTS 1", ""},
       {true, false, false, false},
       EditedText::Break{0, 5}},
      {"pasted over two lines",
       {u"Control DTR 1", u"Control RTS 1one", u"two", u""},
       {"Control DTR 1", "Control RTS 1", "one", "two", ""},
       {false, false, true, true, false},
       EditedText::Break{1, 13}},
      {"on a line of its own",
       {u"Control DTR 1", u"Control RTS 1", u"NOTE", u""},
       {"Control DTR 1", "Control RTS 1", "NOTE", ""},
       {false, false, true, false},
       std::nullopt},
      {"into the middle",
       {u"Control DTR 1", u"Control NOTE RTS 1", u""},
       {"Control DTR 1", "Control NOTE RTS 1", ""},
       {false, true, false},
       std::nullopt},
      {"onto an empty line",
       {u"Control DTR 1", u"Control RTS 1", u"NOTE"},
       {"Control DTR 1", "Control RTS 1", "NOTE"},
       {false, false, true},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const EditedText edited = EditedLines(log, c.box);
    EXPECT_EQ(edited.lines, c.lines) << c.name;
    EXPECT_EQ(edited.typed, c.typed) << c.name;
    EXPECT_EQ(edited.breakAt, c.breakAt) << c.name;
  }
  // Typing on in a note only changes the note.
  TStrings noted;
  noted.Add("Control RTS 1");
  noted.EditedInBox({"Control RTS 1", "NOTE"}, {false, true});
  const EditedText more = EditedLines(noted, {u"Control RTS 1", u"NOTE 2"});
  EXPECT_EQ(more.lines, (std::vector<std::string>{"Control RTS 1", "NOTE 2"}));
  EXPECT_FALSE(more.breakAt.has_value());
}

// The marks a desktop font may lack come apart from the words around them,
// so that a window can draw them; the rest stays as it was, in runs.
TEST(ViewText, StatusPiecesCutOutTheMarks) {
  using Kind = StatusPiece::Kind;
  EXPECT_EQ(StatusPieces("\u2714 Passed \u2013 3 calls served"),
            (std::vector<StatusPiece>{{Kind::Check, u""},
                                      {Kind::Text, u" Passed \u2013 3 calls served"}}));
  EXPECT_EQ(StatusPieces("Rover: \u2718 Failed \u2502 Base: \u26a0 Port failure"),
            (std::vector<StatusPiece>{{Kind::Text, u"Rover: "},
                                      {Kind::Cross, u""},
                                      {Kind::Text, u" Failed "},
                                      {Kind::Divider, u""},
                                      {Kind::Text, u" Base: "},
                                      {Kind::Warning, u""},
                                      {Kind::Text, u" Port failure"}}));
  EXPECT_EQ(StatusPieces("\u25a0 Stopped"),
            (std::vector<StatusPiece>{{Kind::Square, u""}, {Kind::Text, u" Stopped"}}));
  EXPECT_EQ(StatusPieces("Idle"), (std::vector<StatusPiece>{{Kind::Text, u"Idle"}}));
  EXPECT_TRUE(StatusPieces("").empty());
}

// Both windows colour an outcome alike; a plain status keeps the toolkit's.
TEST(ViewText, ToneColours) {
  EXPECT_EQ(ToneColour(TStatusBar::TTone::Good), 0x1a7f37u);
  EXPECT_EQ(ToneColour(TStatusBar::TTone::Bad), 0xcf222eu);
  EXPECT_EQ(ToneColour(TStatusBar::TTone::Attention), 0x9a6700u);
  EXPECT_EQ(ToneColour(TStatusBar::TTone::Info), 0x0969dau);
  EXPECT_EQ(ToneColour(TStatusBar::TTone::Plain), std::nullopt);
}

TEST(ViewText, TitleJoinsTheLatin1CaptionAndTheDetail) {
  TForm form;
  form.Caption = "Modem T\xE9ster";
  EXPECT_EQ(Title(form), "Modem T\xC3\xA9ster");
  form.TitleDetail = "COM1 (simulated modem) \xE2\x80\x93 Idle";
  EXPECT_EQ(Title(form),
            "Modem T\xC3\xA9ster \xE2\x80\x93 COM1 (simulated modem) \xE2\x80\x93 Idle");
}

// A narrow title bar: the port's device goes first, then the port, then
// the headline; the caption and the outcome's word stay.
TEST(ViewText, FittedTitleShortensThePortFirst) {
  TForm form;
  form.Caption = "Modem Dial";
  form.TitleDetail = "COM1 (/dev/ttyUSB0) \u2013 \u2714 Passed \u2013 Connected and got Welcome";
  const std::string d = " \u2013 ";
  const std::string state = "\u2714 Passed" + d + "Connected and got Welcome";
  struct Case {
    std::size_t room;  // bytes the bar holds
    std::string title;
  };
  for (const Case& c :
       {Case{200, Title(form)}, Case{Title(form).size() - 1, "Modem Dial" + d + "COM1" + d + state},
        Case{60, "Modem Dial" + d + state}, Case{30, "Modem Dial" + d + "\u2714 Passed"},
        Case{5, "Modem Dial" + d + "\u2714 Passed"}}) {
    EXPECT_EQ(FittedTitle(form, [&c](const std::string& t) { return t.size() <= c.room; }), c.title)
        << c.room;
  }
  form.TitleDetail = "Idle";  // no port part: nothing to shorten
  EXPECT_EQ(FittedTitle(form, [](const std::string&) { return false; }), "Modem Dial \u2013 Idle");
}

TEST(ViewLayout, ArrangesByAlignInCreationOrder) {
  TControl top, bottom, left, right, client, fixed, hidden;
  top.Align = TAlign::alTop;
  top.Height = 10;
  bottom.Align = TAlign::alBottom;
  bottom.Height = 20;
  left.Align = TAlign::alLeft;
  left.Width = 30;
  right.Align = TAlign::alRight;
  right.Width = 40;
  client.Align = TAlign::alClient;
  fixed = TControl();
  fixed.Left = 5;
  fixed.Top = 6;
  fixed.Width = 7;
  fixed.Height = 8;
  hidden.Align = TAlign::alTop;
  hidden.Height = 99;
  hidden.Visible = false;
  const auto places =
      Arrange({&client, &hidden, &top, &bottom, &left, &right, &fixed}, {0, 0, 400, 300});
  ASSERT_EQ(places.size(), 7u);
  EXPECT_EQ(places[0], (Rect{30, 10, 330, 270}));
  EXPECT_FALSE(places[1].has_value());
  EXPECT_EQ(places[2], (Rect{0, 0, 400, 10}));
  EXPECT_EQ(places[3], (Rect{0, 280, 400, 20}));
  EXPECT_EQ(places[4], (Rect{0, 10, 30, 270}));
  EXPECT_EQ(places[5], (Rect{360, 10, 40, 270}));
  EXPECT_EQ(places[6], (Rect{5, 6, 7, 8}));
}

TEST(ViewLayout, ClientSizeIsTheClientControlWithWhatIsAlignedAround) {
  TForm form;
  form.Width = 640;
  form.Height = 480;
  TControl memo, bar;
  form.InsertControl(&memo);
  form.InsertControl(&bar);
  EXPECT_EQ(ClientSize(form), (Rect{0, 0, 640, 480}));  // no sized client control
  memo.Align = TAlign::alClient;
  memo.Width = 500;
  memo.Height = 300;
  bar.Align = TAlign::alBottom;
  bar.Height = 40;
  EXPECT_EQ(ClientSize(form), (Rect{0, 0, 500, 340}));
}

}  // namespace
}  // namespace classlib::view
