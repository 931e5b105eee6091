// What every desktop back end shows the same way, whatever its toolkit: the
// log lines as text, the typed text back as log lines, the layout of the
// controls by their Align, the title, the lights' marks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "classlib/controls.h"
#include "classlib/form.h"
#include "classlib/strings.h"

namespace classlib::view {

/// A log line as shown. Modem replies may carry any byte: control characters
/// become their visible symbols (U+2400 on), so a lone CR or LF never splits a
/// line and a box keeps exactly one line per line of the memo. The other
/// bytes are Latin-1.
std::u16string ShownLine(const std::string& line);
/// Latin-1 text as UTF-16, and back ('?' for what Latin-1 lacks).
std::u16string FromLatin1(const std::string& text);
std::string ToLatin1(const std::u16string& text);
/// UTF-8 (the status texts, the title's detail) as UTF-16.
std::u16string FromUtf8(const std::string& text);

/// The person typed into the box: `shown` is its text, line by line.
struct EditedText {
  /// The memo's lines as they now stand, and beside each whether the person
  /// wrote it (a note) rather than the program.
  std::vector<std::string> lines;
  std::vector<bool> typed;
  /// Where the box must break a line to show `lines`: a note typed onto the
  /// start or end of a line of the program's becomes a line of its own (the
  /// box line and the UTF-16 column of the break).
  struct Break {
    int line = 0;
    int column = 0;
    bool operator==(const Break&) const = default;
  };
  std::optional<Break> breakAt;
};
/// Lines the box shows unchanged keep their bytes and who wrote them
/// (control characters are shown as symbols and would not come back as they
/// were); what changed between them is the person's. A box with one empty
/// line over an empty memo holds no line.
EditedText EditedLines(const TStrings& lines, const std::vector<std::u16string>& shown);

/// The window's title in UTF-8: the caption, then " – " and the detail.
std::string Title(const TForm& form);
/// The title as a title bar as wide as `fits` allows shows it: whole when it
/// fits, else with the port's device left out ("COM1"), then without the
/// port, then with only the outcome's word ("✔ Passed"): the caption and the
/// outcome word stay. The shortest is returned also when it does not fit.
/// (A detail is "PORT – STATE", the state's word before its first " – ".)
std::string FittedTitle(const TForm& form, const std::function<bool(const std::string&)>& fits);

/// A light as a mark and its name ("● DTR"), in UTF-8: the state shows in the
/// shape, so it reads without colour; and its state in words ("DTR high").
std::string LightText(const TStatusBar::TLight& light);
std::string LightTip(const TStatusBar::TLight& light);

/// The colour (0xRRGGBB) an outcome's words take in every window; none for
/// Plain, which keeps the toolkit's own.
std::optional<std::uint32_t> ToneColour(TStatusBar::TTone tone);

/// A status text cut where it holds a mark that a desktop font may lack
/// ("✔", "✘", "■", "⚠", "│", "ℹ"), so that the window can draw the mark itself:
/// runs of text, each mark a piece of its own with no text.
struct StatusPiece {
  enum class Kind { Text, Check, Cross, Square, Warning, Divider, Info };
  Kind kind = Kind::Text;
  std::u16string text;
  bool operator==(const StatusPiece&) const = default;
};
std::vector<StatusPiece> StatusPieces(const std::string& utf8);

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
/// Where each control goes in `area` by its Align: top and bottom first,
/// then left and right, client controls in what remains; alNone at its own
/// place. No place for a hidden control.
std::vector<std::optional<Rect>> Arrange(const std::vector<TControl*>& controls, Rect area);
/// The client size the design asks for: the client control's size plus the
/// controls aligned around it; else the form's size.
Rect ClientSize(const TForm& form);

}  // namespace classlib::view
